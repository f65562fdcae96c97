/* Added to GNU ld's own script (INSERT) for our programs: what only an
   exception runs or reads is laid out apart from what every start runs
   and reads, each part a mapping of its own.

   A page fault on a mapped file maps, with the page asked for, the pages
   of the file already in memory around it, up to 64 KiB, within the same
   mapping; each counts as the process's own while no other process maps
   the file. Laid out by the default script, the unwinder and the C++
   runtime's exception code (about 28 KiB in the interpreter) shared the
   code's mapping, and the unwinder's tables (.eh_frame_hdr, .eh_frame,
   .gcc_except_table: about 57 KiB) followed .rodata in one mapping, so
   they came into every process with what is around them, though they run
   and are read only when an exception is thrown.

   Here the code marked seldom run (ZEL_SELDOM_RUN, platform/host/seldom.h)
   comes first, then the code of every other file (in the default script's
   order of unlikely, exit, start-up, hot and other code), then the
   default .text with what is left, each after a page of addresses that
   nothing holds: the unwinder (libgcc_eh) and the runtime's throwing, catching and
   type matching. The unwinder's tables come before .rodata, and another
   page of addresses before .rodata. The gaps are addresses only, not bytes
   of the file; the linker makes each part a segment of its own, and the
   kernel keeps them apart (it joins neighbouring mappings of one file).
   tests/platform/unwind_layout_test.cpp checks the layout and that an
   exception is still caught. */
SECTIONS
{
  . = ALIGN(CONSTANT (MAXPAGESIZE)) + CONSTANT (MAXPAGESIZE);
  .text.seldom : { *(.text.seldom .text.seldom.*) }
  . = ALIGN(CONSTANT (MAXPAGESIZE)) + CONSTANT (MAXPAGESIZE);
  .text.main : {
    EXCLUDE_FILE(*libgcc_eh.a:* *libstdc++.a:eh_personality.o *libstdc++.a:eh_throw.o
                 *libstdc++.a:eh_catch.o *libstdc++.a:eh_ptr.o *libstdc++.a:eh_call.o
                 *libstdc++.a:eh_type.o *libstdc++.a:*type_info.o *libstdc++.a:functexcept.o)
    *(.text.unlikely .text.*_unlikely .text.unlikely.* .text.exit .text.exit.*
      .text.startup .text.startup.* .text.hot .text.hot.* .text .stub .text.* .gnu.linkonce.t.*)
  }
  . = ALIGN(CONSTANT (MAXPAGESIZE)) + CONSTANT (MAXPAGESIZE);
}
INSERT BEFORE .text;

SECTIONS
{
  . = ALIGN(CONSTANT (MAXPAGESIZE)) + (. & (CONSTANT (MAXPAGESIZE) - 1));
  .eh_frame_hdr : { *(.eh_frame_hdr) *(.eh_frame_entry .eh_frame_entry.*) }
  .eh_frame : ONLY_IF_RO { KEEP (*(.eh_frame)) *(.eh_frame.*) }
  .gcc_except_table : ONLY_IF_RO { *(.gcc_except_table .gcc_except_table.*) }
  . = ALIGN(CONSTANT (MAXPAGESIZE)) + CONSTANT (MAXPAGESIZE);
}
INSERT BEFORE .rodata;
