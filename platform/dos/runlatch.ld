/* RUNLATCH.EXE: a tiny-model MZ program. The code segment is the program
   segment prefix, so the image is linked at 100h and every segment register
   holds the same value; the 32-byte MZ header sits just below it and is
   written out with the image by objcopy.

   The segment, from the bottom:
     the prefix, then the code and data of everything that runs after a
       launched command (the report, the end, the prompt, the handlers that
       stay in the vectors), the BSS and the stack;
     the launch's cut: the memory lent to a command starts here, and an
       arena header of DOS's takes its first paragraph;
     the code that runs only before the launch (start-up, the usage screen,
       the tail, the run log, the search of the environment);
     the heap, up to the end of the block.
   The code before the launch is loaded right behind the resident part and
   moved up to its place by the start-up code, so that the file holds no
   room for the BSS and the stack. Whatever a section is not named for the
   code before the launch stays below the cut. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* A painted stack showed at most 1,486 bytes used in the DOS tests: the
   return prompt after a report; a run that starts a command used 1,310, the interpreter's path copied to the stack included.
   2.25 KiB leave some 800 bytes for the handlers that DOS, the BIOS and
   resident programs run on it. */
STACK_SIZE = 0x900;

PHDRS
{
  resident PT_LOAD;
  before_launch PT_LOAD;
}

SECTIONS
{
  /* Named first, as the first section that names an input section gets
     it; placed above the cut. Only code that nothing after the command
     calls belongs here: tests/dos/check-launch-cut.sh holds the linked
     program to that, and the DOS tests' commands write over all the
     memory they get. */
  .before_launch (__launch_cut + 16) : AT(__resident_end) {
    __before_launch_start = .;
    /* The core: start-up, the main program up to the launch, the run log. */
    *(.text._ZN8runlatch7RunTime14start_run_time*)
    *(.text._ZN8runlatch12_GLOBAL__N_120run_up_to_the_launch*)
    *(.text._ZN8runlatch12_GLOBAL__N_117show_usage_screen*)
    *(.text._ZN8runlatch12_GLOBAL__N_112spelled_help*)
    *(.text._ZN8runlatch12_GLOBAL__N_112show_version*)
    *(.text._ZN8runlatch8Platform14help_spellings*)
    *(.text._ZN8runlatch12clear_screen*)
    *(.text._ZN8runlatch10write_line*)
    *(.text._ZN8runlatch12command_tail*)
    *(.text._ZN8runlatch3cut*)
    *(.text._ZN8runlatch11date_string*)
    *(.text._ZN8runlatch17today_date_string*)
    *(.text._ZN8runlatch14ensure_run_log*)
    *(.text._ZN8runlatch15find_run_record*)
    *(.text._ZZN8runlatch15find_run_record*)
    *(.text._ZN8runlatch17append_run_record*)
    *(.text._ZN8runlatch12run_log_path*)
    *(.text._ZN8runlatch12lock_run_log*)
    *(.text._ZN8runlatch14unlock_run_log*)
    *(.text._ZN8runlatch17record_reads_back*)
    *(.text._ZN8runlatch24refuse_unreadable_record*)
    *(.text._ZN8runlatch16find_interpreter*)
    *(.text._ZN8runlatch8TextFile*)
    *(.text._ZZN8runlatch8TextFile*)
    *(.text._ZN8runlatch13OpenFileTable3add*)
    *(.text._ZN8runlatch13OpenFileTable6remove*)
    *(.text._ZN8runlatch10text_bytes*)
    *(.text._ZN8runlatch17file_error_number*)
    *(.text._ZNSt10unique_ptrIA_c*)
    *(.text._ZNSt15__uniq_ptr_implIc*)
    *(.text._ZSteqIcSt11char_traitsIcEEbSt17basic_string_view*)
    /* The string class, but for what frees a string. */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC2*)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE12_M_construct*)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_create*)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_mutate*)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_append*)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE10_M_replace*)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEaS*)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9push_back*)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE7reserve*)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6append*)
    /* The DOS host: start-up, the console flags, the files, the display
       of the usage screen, the environment, the launch's preparation. */
    *(.text._ZN8runlatch3dos11DosPlatformC2*)
    *(.text._ZN8runlatch3dos11DosPlatform8start_up*)
    *(.text._ZN8runlatch3dos11DosPlatform24string_storage_available*)
    *(.text._ZN8runlatch3dos11DosPlatform12line_storage*)
    *(.text._ZN8runlatch3dos11DosPlatform12command_line*)
    *(.text._ZN8runlatch3dos11DosPlatform27hands_over_command_as_typed*)
    *(.text._ZN8runlatch3dos11DosPlatform5today*)
    *(.text._ZN8runlatch3dos11DosPlatform14run_log_folder*)
    *(.text._ZN8runlatch3dos11DosPlatform10path_rules*)
    *(.text._ZN8runlatch3dos11DosPlatform9open_file*)
    *(.text._ZN8runlatch3dos11DosPlatform11create_file*)
    *(.text._ZN8runlatch3dos11DosPlatform9read_file*)
    *(.text._ZN8runlatch8Platform16input_block_size*)
    *(.text._ZN8runlatch3dos11DosPlatform10write_file*)
    *(.text._ZN8runlatch3dos11DosPlatform9seek_file*)
    *(.text._ZN8runlatch3dos11DosPlatform10close_file*)
    *(.text._ZN8runlatch3dos11DosPlatform10is_console*)
    *(.text._ZN8runlatch3dos11DosPlatform13clear_display*)
    *(.text._ZN8runlatch3dos11DosPlatform13write_display*)
    *(.text._ZN8runlatch3dos11DosPlatform16end_display_line*)
    *(.text._ZN8runlatch3dos11DosPlatform30save_break_setting_and_disable*)
    *(.text._ZN8runlatch3dos11DosPlatform17environment_entry*)
    *(.text._ZN8runlatch3dos11DosPlatform19default_interpreter*)
    *(.text._ZN8runlatch3dos11DosPlatform15prepare_command*)
    *(.text._ZN8runlatch3dos11DosPlatform12last_failure*)
    *(.text._ZN8runlatch3dos11DosPlatform14open_or_create*)
    *(.text._ZN8runlatch3dos11DosPlatform21plug_standard_handles*)
    *(.text._ZN8runlatch3dos11DosPlatform23unplug_standard_handles*)
    *(.text._ZN8runlatch3dos7Display5clear*)
    *(.text._ZN8runlatch3dos7Display5write*)
    *(.text._ZN8runlatch3dos7Display8end_line*)
    *(.text._ZN8runlatch3dos7Display10save_state*)
    *(.text._ZN8runlatch3dos7Vectors7install*)
    *(.text._ZN8runlatch3dos19take_critical_error*)
    *(.text._ZN8runlatch3dos22failure_from_dos_error*)
    *(.text._ZN8runlatch3dos17heap_largest_free*)
    *(.text._ZN8runlatch3dos15heap_consistent*)
    *(.text._ZN8runlatch3dos12heap_scratch*)
    *(.text._ZN8runlatch3dos20heap_give_up_scratch*)
    *(.text._ZN8runlatch3dos16heap_room_at_top*)
    /* Their tables. */
    *(.rodata._ZZN8runlatch12_GLOBAL__N_117show_usage_screen*)
    *(.rodata._ZN8runlatch12_GLOBAL__N_116usage_rule_bytes*)
    *(.rodata._ZN8runlatch12_GLOBAL__N_111file_errors*)
    *(.rodata._ZN8runlatch17file_error_number*)
    *(.rodata._ZN8runlatch3dos12_GLOBAL__N_110dos_errors*)
    *(.rodata._ZN8runlatch3dos12_GLOBAL__N_115critical_errors*)
    *(.rodata._ZN8runlatch3dos12_GLOBAL__N_118interpreter_switch*)
    *(.rodata._ZZN8runlatch3dos11DosPlatform21plug_standard_handles*)
    __before_launch_end = .;
  } :before_launch

  . = 0xE0;
  .header 0xE0 : AT(0xE0) {
    SHORT(0x5A4D)                                       /* "MZ" */
    SHORT((__image_end - 0xE0) % 512)                   /* bytes in the last page */
    SHORT((__image_end - 0xE0 + 511) / 512)             /* pages in the file */
    SHORT(0)                                            /* relocations */
    SHORT(2)                                            /* header paragraphs */
    SHORT(__minimum_paragraphs)                         /* what loading and running need */
    SHORT(__maximum_paragraphs)                         /* the rest of the segment */
    SHORT(0xFFF0)                                       /* SS: the prefix */
    SHORT(__heap_start)                                 /* SP: clear of the image until it moves */
    SHORT(0)                                            /* checksum */
    SHORT(0x100)                                        /* IP */
    SHORT(0xFFF0)                                       /* CS: the prefix */
    SHORT(0x1C)                                         /* relocation table */
    SHORT(0)                                            /* overlay */
    LONG(0)
  } :resident
  .text 0x100 : AT(0x100) {
    KEEP(*(.text.start))
    *(.text .text.*)
  } :resident
  .rodata : { *(.rodata .rodata.*) } :resident
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } :resident
  .data : { *(.data .data.*) } :resident
  __resident_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  } :resident
  .stack (NOLOAD) : {
    . += STACK_SIZE;
    __stack_top = .;
  } :resident
  __launch_cut = ALIGN(16);
  __before_launch_load = __resident_end;
  __before_launch_size = __before_launch_end - __before_launch_start;
  __image_end = __resident_end + __before_launch_size;
  __heap_start = ALIGN(__before_launch_end, 4);
  /* In paragraphs beyond the image: the BSS, the stack and the room the
     code before the launch moves up by; the heap's storage for strings is
     what start-up checks, not what DOS needs to load the program. */
  __minimum_paragraphs = (__heap_start - 0x100 + 15) / 16 - (__image_end - 0x100 + 15) / 16;
  __maximum_paragraphs = 0x1000 - 0x10 - (__image_end - 0x100 + 15) / 16;
  /* The BSS and the stack lie where the code before the launch is loaded
     (the link is told not to check that): its place is set above them, at
     the cut. */
  ASSERT(__heap_start < 0xF000, "no room for a heap in the segment")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}
