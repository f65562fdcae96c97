// Zeroed storage that a process seldom or never touches: the buffers of the
// way out by a signal, the alternate signal stack, paths kept for a removal
// at the end. Marked ZEL_SELDOM_TOUCHED, it is placed after the rest of the
// zeroed data, so that the small variables that every start writes share as
// few pages as they can instead of lying between large buffers; a page of
// zeroed data is memory of the process only once it is written.
//
// x86-64 ELF has a section for it (.lbss, which the linker puts after
// .bss); elsewhere, and under the address sanitizer (which leaves variables
// in a named section unchecked), the storage stays where it is.
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_ADDRESS__)
#define ZEL_SELDOM_TOUCHED [[gnu::section(".lbss.seldom")]]
#else
#define ZEL_SELDOM_TOUCHED
#endif

// Code that a run of a program seldom runs: the interpreter's commands that
// work on files, the start of a DOS program in the emulator, batch files.
// Each process of ours runs one command line or a menu, and the pager runs
// in the interpreter's process. Marked ZEL_SELDOM_RUN, a function is
// placed in a mapping of its own (cmake/unwinder-apart.ld), so that a
// process that does not run it does not hold its pages: the kernel maps
// the pages around each page touched, up to 64 KiB, within one mapping.
// Mark whole functions that the start, the menu and the pager never reach.
#if defined(__ELF__)
#define ZEL_SELDOM_RUN [[gnu::section(".text.seldom")]]
#else
#define ZEL_SELDOM_RUN
#endif
