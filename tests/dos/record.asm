; A command interpreter stand-in for the tests: set as COMSPEC (or copied to
; \COMMAND.COM), it appends what it received to RECEIVED.BIN in the current
; folder: the bytes 5Ch-FFh of its program segment prefix (the two default
; file-control blocks and the command tail with its count), then the length
; of its environment block as a word and the block itself, up to and with
; the empty entry that ends it; then the break-checking state (a byte), its
; own segment and the segment just past its memory (words). Then it ends
; with exit code 7, so that a caller's own exit code can be told from it.
        org 0x100

        mov dx, file_name
        mov ax, 0x3D02          ; open for writing
        int 0x21
        jnc .opened
        mov ah, 0x3C            ; missing: create it
        xor cx, cx
        int 0x21
        jc .end
.opened:
        mov bx, ax
        mov ax, 0x4202          ; to the end
        xor cx, cx
        xor dx, dx
        int 0x21

        mov ah, 0x40
        mov cx, 0x100 - 0x5C
        mov dx, 0x5C
        int 0x21

        mov es, [0x2C]          ; the environment: entries up to an empty one
        xor di, di
        cmp byte [es:0], 0
        je .measured
.scan:
        cmp word [es:di], 0
        je .last
        inc di
        jmp .scan
.last:
        inc di
.measured:
        inc di
        mov [environment_length], di
        mov ah, 0x40
        mov cx, 2
        mov dx, environment_length
        int 0x21
        push ds
        mov cx, [environment_length]
        mov ax, es
        mov ds, ax
        xor dx, dx
        mov ah, 0x40
        int 0x21
        pop ds

        mov ax, 0x3300          ; break checking, as the caller left it for us
        int 0x21
        mov [break_state], dl
        mov [own_segment], cs
        mov ax, [0x02]
        mov [memory_end], ax
        mov ah, 0x40
        mov cx, 5
        mov dx, break_state
        int 0x21

        mov ah, 0x3E
        int 0x21
.end:
        mov ax, 0x4C07
        int 0x21

file_name:      db 'RECEIVED.BIN', 0
environment_length: dw 0
break_state:    db 0
own_segment:    dw 0
memory_end:     dw 0
