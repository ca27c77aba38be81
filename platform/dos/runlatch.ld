/* RUNLATCH.EXE: a tiny-model MZ program. The code segment is the program
   segment prefix, so the image is linked at 100h and every segment register
   holds the same value; the 32-byte MZ header sits just below it and is
   written out with the image by objcopy. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* A painted stack showed at most 1,476 bytes used in the DOS tests: a
   memory block that DOS refuses to shrink or grow at the launch, then the
   report; a run that starts a command is 1,404 bytes deep at the call.
   2.25 KiB leave some 800 bytes for the handlers that DOS, the BIOS and
   resident programs run on it. The heap takes the rest of the segment. */
STACK_SIZE = 0x900;

SECTIONS
{
  . = 0xE0;
  .header : {
    SHORT(0x5A4D)                                       /* "MZ" */
    SHORT((__image_end - 0xE0) % 512)                   /* bytes in the last page */
    SHORT((__image_end - 0xE0 + 511) / 512)             /* pages in the file */
    SHORT(0)                                            /* relocations */
    SHORT(2)                                            /* header paragraphs */
    SHORT(0x1000 - 0x10 - (__image_end - 0x100 + 15) / 16) /* the rest of the segment */
    SHORT(0xFFFF)                                       /* and all memory DOS has */
    SHORT(0xFFF0)                                       /* SS: the prefix */
    SHORT(__stack_top)                                  /* SP */
    SHORT(0)                                            /* checksum */
    SHORT(0x100)                                        /* IP */
    SHORT(0xFFF0)                                       /* CS: the prefix */
    SHORT(0x1C)                                         /* relocation table */
    SHORT(0)                                            /* overlay */
    LONG(0)
  }
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  .stack (NOLOAD) : {
    . += STACK_SIZE;
    __stack_top = .;
  }
  __heap_start = .;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}
