; LAUNCH.COM - starts a program with little memory free, or with an
; environment of the test's own:
;
;   LAUNCH nnnn [E] PROGRAM.EXE [its command tail]
;
; nnnn  the paragraphs to leave free (hex): a block takes all of the largest
;       free block but that many, as a resident program or a busy machine
;       would; 0000 leaves memory as it is
; E     the program gets the environment block in ENV.BIN (entries, each
;       ended by a NUL, and the NUL that ends them) in place of LAUNCH's
;
; The program is started through 4Bh with the rest of the line as its tail.
; LAUNCH then appends "EXEC=xxxx" and CR LF to LAUNCH.TXT: 0000 when it
; ran, else the DOS error code; and ends, which frees its blocks.

        cpu     8086
        org     100h

        mov     sp, stack_top
        mov     bx, 1000h / 16          ; 4 KiB: the code, the names, the stack
        mov     ah, 4Ah                 ; ES: the prefix
        int     21h
        mov     si, 81h
        call    skip_blanks
        call    hex
        mov     [leave_free], ax
        call    skip_blanks
        cmp     byte [si], 'E'
        jne     .name
        cmp     byte [si+1], ' '
        jne     .name
        add     si, 2
        call    read_environment
        call    skip_blanks

.name:  mov     di, program
.copy:  lodsb
        cmp     al, ' '
        je      .named
        cmp     al, 0Dh
        je      .named
        stosb
        jmp     .copy
.named: mov     byte [di], 0
        dec     si
        ; The rest of the line, its blank included, is the program's tail.
        mov     di, tail + 1
        xor     cx, cx
.tail:  lodsb
        stosb
        cmp     al, 0Dh
        je      .tailed
        inc     cx
        jmp     .tail
.tailed:
        mov     [tail], cl

        mov     ax, [leave_free]
        or      ax, ax
        jz      .exec
        mov     bx, 0FFFFh
        mov     ah, 48h
        int     21h                     ; fails, and tells the largest
        mov     ax, [leave_free]
        inc     ax                      ; the arena header of what is left
        cmp     bx, ax
        jbe     .exec
        sub     bx, ax
        mov     ah, 48h
        int     21h

.exec:  mov     ax, [environment]
        mov     [parameters], ax
        mov     [parameters + 4], cs
        mov     [parameters + 8], cs
        mov     [parameters + 12], cs
        mov     [saved_sp], sp
        mov     dx, program
        mov     bx, parameters
        mov     ax, 4B00h
        int     21h
        cli                             ; DOS 2 keeps no register
        mov     bx, cs
        mov     ss, bx
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, bx
        mov     es, bx
        jc      .result
        xor     ax, ax
.result:
        mov     di, result_digits
        call    hex4
        mov     dx, result_file
        call    append_open
        jc      .end
        mov     ah, 40h
        mov     cx, result_end - result
        mov     dx, result
        int     21h
        mov     ah, 3Eh
        int     21h
.end:   mov     ax, 4C00h
        int     21h

; ENV.BIN into a block of its own, whose segment becomes the environment.
read_environment:
        push    si
        mov     dx, environment_file
        mov     ax, 3D00h
        int     21h
        jc      .done
        mov     bx, ax
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        int     21h                     ; DX:AX the size, under 32 KiB
        mov     si, ax
        mov     ax, 4200h
        xor     cx, cx
        xor     dx, dx
        int     21h
        push    bx
        mov     bx, si
        add     bx, 15
        mov     cl, 4
        shr     bx, cl
        mov     ah, 48h
        int     21h
        pop     bx
        jc      .close
        mov     [environment], ax
        push    ds
        mov     ds, ax
        xor     dx, dx
        mov     cx, si
        mov     ah, 3Fh
        int     21h
        pop     ds
.close: mov     ah, 3Eh
        int     21h
.done:  pop     si
        ret

%include "TAIL.INC"
%include "HEXTEXT.INC"
%include "APPEND.INC"

result_file     db 'LAUNCH.TXT', 0
environment_file db 'ENV.BIN', 0
result          db 'EXEC='
result_digits   db '0000', 13, 10
result_end:
leave_free      dw 0
environment     dw 0
saved_sp        dw 0
; 4Bh's block: environment, tail, the prefix's two file-control blocks.
parameters      dw 0, tail, 0, 5Ch, 0, 6Ch, 0
program         times 80 db 0
tail            times 130 db 0
                times 256 db 0
stack_top:
