; Writes the segment of its own program segment prefix, as a word, to
; SEGMENT.BIN in the current folder. A program started next from the same
; shell is loaded at the same segment.
        org 0x100

        mov ah, 0x3C
        xor cx, cx
        mov dx, file_name
        int 0x21
        jc .end
        mov bx, ax
        mov [psp_segment], cs
        mov ah, 0x40
        mov cx, 2
        mov dx, psp_segment
        int 0x21
        mov ah, 0x3E
        int 0x21
.end:
        mov ax, 0x4C00
        int 0x21

file_name:      db 'SEGMENT.BIN', 0
psp_segment:      dw 0
