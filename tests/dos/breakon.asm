; Switches DOS break checking on, as BREAK ON would.
        org 0x100

        mov ax, 0x3301
        mov dl, 1
        int 0x21
        mov ax, 0x4C00
        int 0x21
