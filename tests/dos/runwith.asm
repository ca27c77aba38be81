; A test program that starts RUNLATCH.EXE of the current folder with an
; exact command tail and some standard handles closed, as another program
; might:
;
;   RUNWITH mm tail
;
; mm    the handles to close first, a bit each (hex): 1 handle 0, 2 handle
;       1, 4 handle 2, 8 handle 3 (stdaux), 10 handle 4 (stdprn)
; tail  what RUNLATCH gets behind its name, from the blank after mm on;
;       "~hh" stands for the byte hh (hex), so that a Ctrl-Z or a line feed
;       can be handed over
;
; RUNLATCH gets a copy of the environment. Ends with exit code 0, or 1 when
; RUNLATCH could not be started.

        cpu     8086
        org     100h

main:   mov     sp, stack_top
        mov     bx, (stack_top - main + 100h + 15) / 16
        mov     ah, 4Ah                 ; keep only this program's memory
        int     21h
        mov     si, 81h
        call    skip_blanks
        call    hex
        mov     [mask], al
        ; The tail: from the blank after the mask to the CR, escapes decoded.
        mov     di, tail + 1
.copy:  lodsb
        cmp     al, 0Dh
        je      .copied
        cmp     al, '~'
        jne     .put
        call    digit
        mov     ah, al
        call    digit
        mov     cl, 4
        shl     ah, cl
        or      al, ah
.put:   stosb
        jmp     .copy
.copied:
        mov     byte [di], 0Dh
        mov     ax, di
        sub     ax, tail + 1
        mov     [tail], al

        mov     bx, 0
        mov     cl, [mask]
.close: test    cl, 1
        jz      .next
        mov     ah, 3Eh
        int     21h
.next:  shr     cl, 1
        inc     bx
        cmp     bx, 5
        jb      .close

        mov     [block + 4], cs
        mov     [block + 8], cs
        mov     [block + 12], cs
        mov     [saved_sp], sp
        mov     bx, block
        mov     dx, program
        mov     ax, 4B00h
        int     21h
        cli                             ; DOS 2 keeps no register here
        mov     ax, cs
        mov     ss, ax
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, ax
        mov     es, ax
        mov     ax, 4C00h
        jnc     .end
        mov     al, 1
.end:   int     21h

%include "TAIL.INC"

; Reads one hex digit at SI into AL.
digit:  lodsb
        cmp     al, 'a'
        jb      .upper
        sub     al, 20h
.upper: sub     al, '0'
        cmp     al, 9
        jbe     .done
        sub     al, 'A' - '0' - 10
.done:  ret

program         db 'RUNLATCH.EXE', 0
mask            db 0
saved_sp        dw 0
; The parameter block: the environment copied, the tail, the prefix's two
; file-control blocks.
block           dw 0, tail, 0, 5Ch, 0, 6Ch, 0
tail            times 130 db 0
                times 256 db 0
stack_top:
