; KEYWAIT.COM - types one key for DOS sessions when a program waits for
; one: a resident INT 16h handler that, at a read (00h or 10h) that finds
; the BIOS keyboard buffer empty, puts the key there (head 40:1A, tail
; 40:1C, bounds 40:80 and 40:82) before the BIOS reads it. Unlike
; KEYTYPE.COM's timed keys it needs no timer tick, so it types while the
; timer's interrupt (IRQ 0) is masked too.
;
;   KEYWAIT key     a key word in hex, scan code and character (1C0D Enter)

        cpu     8086
        org     100h

start:  jmp     near install

; ---- resident part
signature       db 'KEYWAIT1'
key             dw 0
left            db 1            ; keys still to type
old16           dd 0

int16:  cmp     ah, 00h
        je      .read
        cmp     ah, 10h
        je      .read
.chain: jmp     far [cs:old16]
.read:  cmp     byte [cs:left], 0
        je      .chain
        push    ax
        push    bx
        push    di
        push    ds
        mov     ax, 40h
        mov     ds, ax
        cli
        mov     bx, [1Ch]               ; the tail
        cmp     bx, [1Ah]
        jne     .done                   ; a key is there already
        mov     di, bx
        add     di, 2
        cmp     di, [82h]
        jb      .room
        mov     di, [80h]
.room:  mov     ax, [cs:key]
        mov     [bx], ax
        mov     [1Ch], di
        dec     byte [cs:left]
.done:  sti
        pop     ds
        pop     di
        pop     bx
        pop     ax
        jmp     .chain

end_resident:

; ---- installation
install:
        mov     si, 81h
        call    skip_blanks
        mov     di, si
        call    hex
        cmp     si, di
        je      bad                     ; no digit
        mov     [key], ax
        mov     ax, 3516h
        int     21h
        mov     [old16], bx
        mov     [old16+2], es
        mov     dx, int16
        mov     ax, 2516h
        int     21h
        jmp     stay_resident

%include "RESIDENT.INC"
%include "TAIL.INC"

usage   db 'KEYWAIT key  (scan code and character in hex)', 13, 10, '$'
