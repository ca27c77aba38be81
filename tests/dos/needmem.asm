; An MZ program that needs nearly all memory: the tests set the paragraphs
; it needs beyond its image (the minimum allocation, offset 0Ah) before
; they copy it, so DOS loads it only when that much is free. Set as
; COMSPEC, it appends "RAN" and CR LF to NEEDMEM.TXT when it runs.
        org 0

header:
        db 'MZ'
        dw (image_end - header) % 512   ; bytes in the last page
        dw (image_end - header + 511) / 512
        dw 0                    ; relocations
        dw 2                    ; header paragraphs
minimum:
        dw 0x0100               ; paragraphs beyond the image: set by the test
        dw 0xFFFF
        dw 0                    ; SS: the load segment
        dw 0xFFFE               ; SP
        dw 0                    ; checksum
        dw start - code         ; IP
        dw 0                    ; CS: the load segment
        dw 0x1C                 ; relocation table
        dw 0                    ; overlay
        dd 0

code:
start:
        push cs
        pop ds
        mov dx, file_name - code
        mov ax, 0x3D01          ; open for writing
        int 0x21
        jnc .opened
        mov ah, 0x3C
        xor cx, cx
        int 0x21
        jc .end
.opened:
        mov bx, ax
        mov ax, 0x4202
        xor cx, cx
        xor dx, dx
        int 0x21
        mov ah, 0x40
        mov cx, 5
        mov dx, ran - code
        int 0x21
        mov ah, 0x3E
        int 0x21
.end:
        mov ax, 0x4C00
        int 0x21

file_name:      db 'NEEDMEM.TXT', 0
ran:            db 'RAN', 13, 10
image_end:
