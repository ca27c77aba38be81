; KEYPRB.COM - reads keys through INT 16h 00h and writes one line for each:
; the key word and the timer ticks since the probe started (40:6C).
;
;   KEYPRB n      reads n keys (one digit); "KEY 1F73 AT 000A" each
;   KEYPRB D      takes the bytes that DOS's console already holds for a
;                 program, without waiting (06h, DL=FFh), as one line:
;                 "DOS" and " 48" for each byte (the scan code an extended
;                 key leaves behind, say)

        cpu     8086
        org     100h

main:   cmp     byte [82h], 'D'
        jne     keys
        mov     si, t_dos
        call    print
.byte:  mov     ah, 06h
        mov     dl, 0FFh
        int     21h
        jz      .none
        mov     si, t_blank
        call    print
        call    print_hex2
        jmp     .byte
.none:  call    newline
        mov     ax, 4C00h
        int     21h

keys:   mov     cl, [82h]
        sub     cl, '0'
        xor     ch, ch
        mov     ax, 40h
        mov     es, ax
        mov     bx, [es:6Ch]
        jcxz    .end
.key:   push    cx
        mov     ah, 00h
        int     16h
        mov     dx, [es:6Ch]
        sub     dx, bx
        mov     si, t_key
        call    print_field
        mov     si, t_at
        mov     ax, dx
        call    print_field
        call    newline
        pop     cx
        loop    .key
.end:   mov     ax, 4C00h
        int     21h

%include "PRINT.INC"

t_key   db 'KEY ', 0
t_at    db ' AT ', 0
t_dos   db 'DOS', 0
t_blank db ' ', 0
