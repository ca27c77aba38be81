; KEYTYPE.COM - types keys for DOS sessions under DOSBox, whose keyboard a
; test cannot reach from outside.
;
;   KEYTYPE [key] ... [ticks:key] ...
;
; key        a key word in hex, scan code and character (1C0D Enter,
;            1E61 "a"): typed at once through INT 16h 05h, before the
;            next program runs
; ticks:key  typed that many timer ticks (decimal, 18.2 a second) after
;            KEYTYPE was started: a resident INT 1Ch handler puts the key
;            word into the BIOS keyboard buffer (head 40:1A, tail 40:1C,
;            bounds 40:80 and 40:82) as the keyboard handler would. The
;            timed keys come in the order given; a full buffer holds a key
;            back to the next tick.
;
; With timed keys KEYTYPE stays resident (31h); RESSTAT.COM shows how many
; of them have been typed.

        cpu     8086
        org     100h

start:  jmp     near install

; ---- resident part; RESSTAT.COM finds this block at offset 103h of the
; segment that the INT 1Ch vector points into
signature       db 'KEYTYPE1'
ticks           dw 0            ; ticks since start
count           db 0            ; timed keys
typed           db 0            ; timed keys typed so far
MAX_KEYS        equ 16
events          times MAX_KEYS * 2 dw 0     ; tick, key word
old1c           dd 0

int1c:
        push    ax
        push    bx
        push    si
        push    di
        push    ds
        inc     word [cs:ticks]
        mov     ax, 40h
        mov     ds, ax
.next:  mov     al, [cs:typed]
        cmp     al, [cs:count]
        jae     .done
        xor     ah, ah
        mov     si, ax
        shl     si, 1
        shl     si, 1
        add     si, events
        mov     ax, [cs:si]
        cmp     ax, [cs:ticks]
        ja      .done                   ; not yet
        cli
        mov     bx, [1Ch]               ; the tail: where the key goes
        mov     di, bx
        add     di, 2
        cmp     di, [82h]
        jb      .room
        mov     di, [80h]               ; wraps to the start
.room:  cmp     di, [1Ah]
        je      .full                   ; head reached: no room
        mov     ax, [cs:si+2]
        mov     [bx], ax
        mov     [1Ch], di
        sti
        inc     byte [cs:typed]
        jmp     .next
.full:  sti
.done:  pop     ds
        pop     di
        pop     si
        pop     bx
        pop     ax
        jmp     far [cs:old1c]

end_resident:

; ---- installation
install:
        mov     si, 81h
.token: call    skip_blanks
        cmp     al, 0Dh
        je      .done
        mov     di, si
        call    number                  ; decimal ticks, or the key's hex
        cmp     si, di
        je      bad                     ; no digit
        cmp     byte [si], ':'
        je      .timed
        call    separated
        mov     cx, dx                  ; a key at once
        mov     ah, 05h
        int     16h
        jmp     .token
.timed: inc     si
        mov     bl, [count]
        cmp     bl, MAX_KEYS
        jae     bad
        xor     bh, bh
        shl     bx, 1
        shl     bx, 1
        mov     [events+bx], ax
        mov     di, si
        call    number
        cmp     si, di
        je      bad
        call    separated
        mov     [events+bx+2], dx
        inc     byte [count]
        jmp     .token
.done:  cmp     byte [count], 0
        jne     .resident
        mov     ax, 4C00h
        int     21h
.resident:
        mov     ax, 351Ch
        int     21h
        mov     [old1c], bx
        mov     [old1c+2], es
        mov     dx, int1c
        mov     ax, 251Ch
        int     21h
        jmp     stay_resident

%include "RESIDENT.INC"

; Reads a word of digits at SI: AX as decimal, DX as hex.
number: xor     ax, ax
        xor     dx, dx
        xor     cx, cx
.digit: mov     cl, [si]
        cmp     cl, 'a'
        jb      .upper
        sub     cl, 20h
.upper: sub     cl, '0'
        jb      .done
        cmp     cl, 9
        jbe     .add
        sub     cl, 'A' - '0' - 10
        cmp     cl, 10
        jb      .done
        cmp     cl, 15
        ja      .done
.add:   push    cx
        mov     cl, 4
        shl     dx, cl
        pop     cx
        or      dl, cl
        push    dx
        mov     dx, 10
        mul     dx
        add     ax, cx
        pop     dx
        inc     si
        jmp     .digit
.done:  ret

; A word ends at a blank or at the end of the tail.
separated:
        cmp     byte [si], ' '
        je      .ok
        cmp     byte [si], 0Dh
        jne     bad
.ok:    ret

%include "TAIL.INC"

usage   db 'KEYTYPE [key] ... [ticks:key] ...  (key: scan code and'
        db ' character in hex)', 13, 10, '$'
