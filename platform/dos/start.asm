; Start-up code of RUNLATCH.EXE. DOS enters with CS = DS = ES = SS = the
; program segment prefix (the MZ header asks for it), the image at 100h,
; and the stack above the whole image, clear of it.
;
; The code that runs only before a launch is loaded right behind the rest
; of the image and belongs above the stack (runlatch.ld): it is moved up
; first, before anything is pushed where it lay or the BSS is cleared.
;
; The rest of the program is 32-bit code run in real mode, which needs a
; 386. So the processor is tested first, with instructions every x86 runs:
; on an 8086 or 8088 bits 12-15 of FLAGS always read back set; on a 286 in
; real mode they always read back clear; only a 386 or later lets a program
; set and clear them (the IOPL and NT bits).

        bits 16
        section .text.start progbits alloc exec nowrite align=1

        global _start
        extern __bss_start, __bss_end, __stack_top
        extern __before_launch_load, __before_launch_start, __before_launch_size
        extern __init_array_start, __init_array_end
        extern runlatch_dos_main

_start:
        pushf
        pop ax
        mov cx, ax              ; FLAGS as found, put back below
        and ax, 0x0FFF          ; try to clear bits 12-15
        push ax
        popf
        pushf
        pop ax
        and ax, 0xF000
        cmp ax, 0xF000
        je .old_processor       ; they stayed set: 8086 or 8088
        mov ax, cx
        or ax, 0x7000           ; try to set IOPL and NT
        push ax
        popf
        pushf
        pop ax
        push cx
        popf
        test ax, 0x7000
        jz .old_processor       ; they stayed clear: 286

        ; A 386: every 32-bit register may be used from here on.
        cli                     ; the stack lies where the code goes
        mov ax, cs
        mov ds, ax
        mov es, ax
        mov cx, __before_launch_size
        mov si, __before_launch_load
        add si, cx
        dec si
        mov di, __before_launch_start
        add di, cx
        dec di
        std                     ; the two places may overlap: from the end
        rep movsb
        cld
        mov ss, ax
        mov esp, __stack_top    ; all 32 bits: the code addresses through ESP
        sti
        mov di, __bss_start     ; the BSS and the stack below 64 KiB
        mov cx, __bss_end
        sub cx, di
        xor al, al
        rep stosb
        xor ebp, ebp

        mov esi, __init_array_start
.constructors:
        cmp esi, __init_array_end
        jae .main
        push esi
        mov eax, [esi]
        call eax                ; a 32-bit near call, as the compiled code returns
        pop esi
        add esi, 4
        jmp .constructors
.main:
        call dword runlatch_dos_main
        mov ax, 0x4C00          ; the program's end never comes back here
        int 0x21

.old_processor:
        mov dx, needs_386
        mov ah, 0x09
        int 0x21
        mov ah, 0x30            ; DOS 1 has no exit code: it ends through INT 20h
        int 0x21
        cmp al, 2
        jb .dos_1
        mov ax, 0x4C00
        int 0x21
.dos_1:
        int 0x20

needs_386:
        db 'RUNLATCH needs a 386 or later', 13, 10, '$'

        section .note.GNU-stack noalloc noexec nowrite progbits
