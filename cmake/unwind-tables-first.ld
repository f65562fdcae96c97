/* Added to GNU ld's own script (INSERT) for our programs: the tables that
   only an exception reads (.eh_frame_hdr, .eh_frame, .gcc_except_table)
   come first among the read-only data, then a page of addresses that
   nothing holds, then the data that every start reads (.rodata), which so
   becomes a segment and a mapping of its own.

   A page fault on a mapped file maps, with the page asked for, the pages
   of the file already in memory around it, up to 64 KiB, within the same
   mapping; each counts as the process's own while no other process maps
   the file. With .rodata at the front of one mapping with the tables, its
   first read brought in the tables too (57 KiB in the interpreter) in every
   process, though they are read only when an exception is thrown. The gap
   is addresses only: the file holds the sections back to back, as before,
   and the kernel keeps the two mappings apart (it joins neighbouring ones
   of one file). tests/platform/unwind_layout_test.cpp checks both. */
SECTIONS
{
  . = ALIGN(CONSTANT (MAXPAGESIZE)) + (. & (CONSTANT (MAXPAGESIZE) - 1));
  .eh_frame_hdr : { *(.eh_frame_hdr) *(.eh_frame_entry .eh_frame_entry.*) }
  .eh_frame : ONLY_IF_RO { KEEP (*(.eh_frame)) *(.eh_frame.*) }
  .gcc_except_table : ONLY_IF_RO { *(.gcc_except_table .gcc_except_table.*) }
  . = ALIGN(CONSTANT (MAXPAGESIZE)) + CONSTANT (MAXPAGESIZE);
}
INSERT BEFORE .rodata;
