; CTRLC.COM - a resident test program for DOS sessions under DOSBox, whose
; DOS never looks for Ctrl-C inside INT 21h. It acts as a real DOS with
; BREAK ON and a Ctrl-C typed ahead: at the Nth INT 21h call that the next
; program makes while break checking is on, it issues INT 23h on the
; caller's stack with the caller's registers, as DOS does. Function 33h
; does not count (DOS answers it before it looks for Ctrl-C).
;
;   CTRLC n       n decimal, from 1
;
; It puts in an INT 23h handler of its own, as a shell's, that asks DOS to
; end the program (carry set on return); DOS, here this program, then ends
; the program with 4Ch, leaving every vector as the program left it. Only
; one Ctrl-C is raised, and only in the first program that calls DOS after
; CTRLC; its children and the programs after its end do not count.
; RESSTAT.COM shows the counters.

        cpu     8086
        org     100h

start:  jmp     near install

; ---- resident part; RESSTAT.COM finds this block at offset 103h of the
; segment that the INT 21h vector points into
signature       db 'CTRLC001'
counted         dw 0            ; calls made with break checking on
raised          dw 0            ; Ctrl-C raised
; configuration and state
nth             dw 0
shell           dw 0            ; the prefix of the shell that started CTRLC
own             dw 0            ; CTRLC's own prefix
target          dw 0            ; the program's prefix, once it called
over            db 0            ; the Ctrl-C was raised, or the program ended
old21           dd 0

int21:
        cmp     ah, 33h
        je      pass
        cmp     byte [cs:over], 0
        jne     pass
        push    ax
        push    bx
        push    dx
        mov     ah, 62h                 ; the current prefix
        pushf
        call    far [cs:old21]
        cmp     bx, [cs:shell]
        je      .not_counted
        cmp     bx, [cs:own]
        je      .not_counted
        cmp     word [cs:target], 0
        jne     .known
        mov     [cs:target], bx
.known: cmp     bx, [cs:target]
        jne     .not_counted
        mov     ax, 3300h               ; break checking on?
        pushf
        call    far [cs:old21]
        or      dl, dl
        jz      .not_counted
        inc     word [cs:counted]
        mov     ax, [cs:counted]
        cmp     ax, [cs:nth]
        je      raise_it
.not_counted:
        pop     dx
        pop     bx
        pop     ax
        cmp     word [cs:target], 0     ; the program ends: nothing more
        je      pass
        cmp     ah, 4Ch
        jne     pass
        push    ax
        push    bx
        mov     ah, 62h
        pushf
        call    far [cs:old21]
        cmp     bx, [cs:target]
        pop     bx
        pop     ax
        jne     pass
        mov     byte [cs:over], 1
pass:   jmp     far [cs:old21]
raise_it:
        pop     dx
        pop     bx
        pop     ax
        inc     word [cs:raised]
        mov     byte [cs:over], 1
        int     23h
        jnc     pass                    ; the handler let the call go on
        mov     ax, 4C00h               ; DOS ends the program
        jmp     far [cs:old21]

; The shell's Ctrl-C handler: end the program.
int23:  stc
        retf    2

end_resident:

; ---- installation
install:
        mov     si, 81h
        xor     ax, ax
.blank: cmp     byte [si], ' '
        jne     .digit
        inc     si
        jmp     .blank
.digit: mov     bl, [si]
        sub     bl, '0'
        jb      .parsed
        cmp     bl, 9
        ja      .parsed
        mov     cx, 10
        mul     cx
        xor     bh, bh
        add     ax, bx
        inc     si
        jmp     .digit
.parsed:
        or      ax, ax
        jz      bad
        mov     [nth], ax
        mov     [own], cs
        ; DOS puts back the INT 23h vector kept in a program's prefix when
        ; the program ends, staying resident or not: the handler goes there.
        mov     word [0Eh], int23
        mov     [10h], cs
        jmp     hook21

%include "HOOK21.INC"
%include "RESIDENT.INC"

usage   db 'CTRLC n', 13, 10, '$'
