; KEYPRB.COM - reads keys through INT 16h 00h and writes one line for each:
; the key word and the timer ticks since the probe started (40:6C).
;
;   KEYPRB n      reads n keys (one digit); "KEY 1F73 AT 000A" each

        cpu     8086
        org     100h

main:   mov     cl, [82h]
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
