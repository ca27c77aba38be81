; A test program that tells what a graphics screen shows, through the BIOS
; (INT 10h 0Dh, page 0), so that it reads every graphics mode alike:
;
;   PIXELS w h y      (hex) the mode's width and height, and a pixel line
;
; It looks at every 8th pixel of every 4th line and writes on standard
; output how many of those are not black above line y and from line y on:
;
;   ABOVE=0123 BELOW=0000

        cpu     8086
        org     100h

main:   mov     si, 81h
        call    number
        mov     [width], ax
        call    number
        mov     [height], ax
        call    number
        mov     [split], ax
        xor     dx, dx                  ; the line
.line:  cmp     dx, [height]
        jae     .done
        mov     cx, 3                   ; the column, inside a character cell
.pixel: cmp     cx, [width]
        jae     .next_line
        mov     ax, 0D00h
        mov     bh, 0
        push    cx
        push    dx
        int     10h
        pop     dx
        pop     cx
        or      al, al
        jz      .black
        mov     bx, above
        cmp     dx, [split]
        jb      .count
        mov     bx, below
.count: inc     word [bx]
.black: add     cx, 8
        jmp     .pixel
.next_line:
        add     dx, 4
        jmp     .line
.done:  mov     si, t_above
        mov     ax, [above]
        call    print_field
        mov     si, t_below
        mov     ax, [below]
        call    print_field
        call    newline
        mov     ax, 4C00h
        int     21h

; Reads blanks, then hex digits at SI into AX.
number: call    skip_blanks
        jmp     hex

%include "TAIL.INC"
%include "PRINT.INC"

width   dw 0
height  dw 0
split   dw 0
above   dw 0
below   dw 0
t_above db 'ABOVE=', 0
t_below db ' BELOW=', 0
