; A test program that writes what it finds of the machine, and changes it
; on request: set as COMSPEC it shows what a launched command finds, and
; started on its own before and after RUNLATCH it shows what the program
; left. It appends one line to STATE.TXT in the current folder:
;
;   V00=F000:1234 V04=F000:1234 V24=F000:1234 BRK=00 MEM=9A3C CUR=1700
;   SHP=0607 MODE=03 EQU=0020
;
; (one line): the divide-error, overflow and critical-error vectors, the
; break checking (33h), the paragraphs of its own memory block, the cursor's
; row and column and its shape (INT 10h 03h, page 0), the video mode and the
; BIOS equipment word (40:10). Then, in the order given, the words of its
; command tail ("/C" skipped, as an interpreter gets it) change things:
;
;   BREAK=ON BREAK=OFF    break checking (33h 01h)
;   LAST                  the cursor to the last screen line, column 1
;   AT=rrcc               the cursor to row rr, column cc (hex, from 0)
;   SHAPE=sse             the cursor shape (hex word: start, end line)
;   MODE=mm               the video mode (INT 10h 00h)
;   EQU=bb                the display bits (4-5) of the equipment word
;   FILL                  every row of the text screen: "ROW" and its number
;                         in two hex digits at its start, blanks after
;   MARK=c                the character c at the cursor, through INT 10h 0Eh
;   STAY                  ends there, staying resident (31h) in 1 KiB, as a
;                         command that leaves a resident program behind
;   WIPE                  fills the rest of its segment, from past its own
;                         code to just below its stack, with CLI HLT over and
;                         over (FAh F4h), as a command that uses all memory
;                         it gets would: code that still ran there stops
;
; and it ends with exit code 0.

        cpu     8086
        org     100h

main:   mov     di, line
        mov     al, 00h
        call    vector
        mov     al, 04h
        call    vector
        mov     al, 24h
        call    vector
        mov     si, t_brk
        call    text
        mov     ax, 3300h
        int     21h
        mov     al, dl
        call    hex2
        mov     si, t_mem
        call    text
        mov     ax, cs
        dec     ax
        mov     es, ax
        mov     ax, [es:3]              ; the block's size in its arena header
        push    ds
        pop     es
        call    hex4
        mov     si, t_cur
        call    text
        mov     ah, 03h
        mov     bh, 0
        int     10h
        mov     ax, dx
        call    hex4
        mov     si, t_shp
        call    text
        mov     ax, cx
        call    hex4
        mov     si, t_mode
        call    text
        mov     ah, 0Fh
        int     10h
        call    hex2
        mov     si, t_equ
        call    text
        mov     ax, 40h
        mov     es, ax
        mov     ax, [es:10h]
        push    ds
        pop     es
        call    hex4
        mov     ax, 0A0Dh
        stosw

        mov     dx, file_name
        call    append_open
        jc      .changes
        mov     cx, di
        mov     dx, line
        sub     cx, dx
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h

.changes:
        mov     si, 81h
.word:  call    skip_blanks
        cmp     al, 0Dh
        je      .end
        mov     bx, words
.find:  mov     di, [bx]
        or      di, di
        jz      .skip                   ; not one of ours ("/C" among them)
        push    si
.key:   mov     al, [di]
        or      al, al
        jz      .matched
        mov     ah, [si]
        cmp     ah, 'a'
        jb      .cmp
        sub     ah, 20h
.cmp:   cmp     ah, al
        jne     .other
        inc     si
        inc     di
        jmp     .key
.other: pop     si
        add     bx, 4
        jmp     .find
.matched:
        add     sp, 2
        call    [bx+2]
        jmp     .word
.skip:  lodsb
        cmp     al, ' '
        je      .word
        cmp     al, 0Dh
        jne     .skip
.end:   mov     ax, 4C00h
        int     21h

do_break_on:
        mov     dl, 1
        jmp     set_break
do_break_off:
        mov     dl, 0
set_break:
        mov     ax, 3301h
        int     21h
        ret
do_last:
        call    rows
        mov     dh, al
        dec     dh
        mov     dl, 0
        jmp     place
do_at:  call    hex
        mov     dx, ax
place:  mov     ah, 02h
        mov     bh, 0
        int     10h
        ret
do_shape:
        call    hex
        mov     cx, ax
        mov     ah, 01h
        int     10h
        ret
do_mode:
        call    hex
        mov     ah, 00h
        int     10h
        ret
do_equ: call    hex
        and     al, 30h
        mov     bx, 40h
        mov     es, bx
        and     byte [es:10h], 0CFh
        or      [es:10h], al
        ret
do_fill:
        push    si
        call    rows
        mov     cl, al
        xor     ch, ch
        mov     ax, 0B800h
        mov     es, ax
        xor     di, di
        xor     dx, dx                  ; the row
.row:   push    cx
        mov     ax, 0752h               ; "R"
        stosw
        mov     al, 'O'
        stosw
        mov     al, 'W'
        stosw
        mov     al, dl
        push    di
        mov     di, row_digits
        push    es
        push    cs
        pop     es
        call    hex2
        pop     es
        pop     di
        mov     ah, 07h
        mov     al, [row_digits]
        stosw
        mov     al, [row_digits+1]
        stosw
        mov     cx, 80 - 5
        mov     al, ' '
        rep     stosw
        inc     dx
        pop     cx
        loop    .row
        pop     si
        ret
do_stay:
        mov     dx, 40h                 ; paragraphs kept
        mov     ax, 3100h
        int     21h
do_wipe:
        push    cs
        pop     es
        mov     di, line + 100h         ; past the line it wrote
        mov     cx, sp
        sub     cx, 100h
        sub     cx, di
        shr     cx, 1
        mov     ax, 0F4FAh
        rep     stosw
        ret
do_mark:
        lodsb
        mov     ah, 0Eh
        mov     bx, 0007h
        int     10h
        ret

; The rows of the text screen: the BIOS's count less one, or 25.
rows:   push    es
        mov     ax, 40h
        mov     es, ax
        mov     al, [es:84h]
        pop     es
        or      al, al
        jz      .old
        inc     al
        ret
.old:   mov     al, 25
        ret

; Puts " Vnn=ssss:oooo" for the vector in AL at DI (no blank before V00).
vector: push    ax
        cmp     di, line
        je      .first
        mov     byte [di], ' '
        inc     di
.first: mov     byte [di], 'V'
        inc     di
        call    hex2
        mov     byte [di], '='
        inc     di
        pop     ax
        push    es
        mov     ah, 35h
        int     21h
        mov     ax, es
        pop     es
        push    ds
        pop     es
        call    hex4
        mov     byte [di], ':'
        inc     di
        mov     ax, bx
        jmp     hex4

; Copies the NUL-ended text at SI to DI.
text:   lodsb
        or      al, al
        jz      .done
        stosb
        jmp     text
.done:  ret

%include "HEXTEXT.INC"
%include "TAIL.INC"
%include "APPEND.INC"

file_name       db 'STATE.TXT', 0
t_brk           db ' BRK=', 0
t_mem           db ' MEM=', 0
t_cur           db ' CUR=', 0
t_shp           db ' SHP=', 0
t_mode          db ' MODE=', 0
t_equ           db ' EQU=', 0
k_break_on      db 'BREAK=ON', 0
k_break_off     db 'BREAK=OFF', 0
k_last          db 'LAST', 0
k_at            db 'AT=', 0
k_shape         db 'SHAPE=', 0
k_mode          db 'MODE=', 0
k_equ           db 'EQU=', 0
k_fill          db 'FILL', 0
k_mark          db 'MARK=', 0
k_stay          db 'STAY', 0
k_wipe          db 'WIPE', 0
words   dw k_break_on, do_break_on, k_break_off, do_break_off, k_last, do_last
        dw k_at, do_at, k_shape, do_shape, k_mode, do_mode, k_equ, do_equ
        dw k_fill, do_fill, k_mark, do_mark, k_stay, do_stay, k_wipe, do_wipe, 0
row_digits      db 0, 0
line:
