; Writes the text screen to SCREEN.BIN in the current folder: the 80 x 25
; cells of B800:0000 (character and attribute), then the cursor's row and
; column on page 0.
        org 0x100

        mov ah, 0x3C
        xor cx, cx
        mov dx, file_name
        int 0x21
        jc .end
        mov bx, ax
        mov ah, 0x03
        push bx
        mov bh, 0
        int 0x10
        pop bx
        mov [cursor], dh
        mov [cursor + 1], dl
        push ds
        mov ax, 0xB800
        mov ds, ax
        xor dx, dx
        mov cx, 80 * 25 * 2
        mov ah, 0x40
        int 0x21
        pop ds
        mov ah, 0x40
        mov cx, 2
        mov dx, cursor
        int 0x21
        mov ah, 0x3E
        int 0x21
.end:
        mov ax, 0x4C00
        int 0x21

file_name:      db 'SCREEN.BIN', 0
cursor:         db 0, 0
