; CUTOPEN.COM - the harness's own check of a power cut on the FreeDOS
; machine: creates CUTOPEN.TXT, writes ten bytes to it and ends the machine
; through the debug-exit port F4h with the file still open, so that what
; the kernel holds of it in its buffers is lost with the cut.

        cpu     8086
        org     100h

        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, file_name
        int     21h
        jc      .cut
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 10
        mov     dx, bytes
        int     21h
.cut:   mov     al, 0
        out     0F4h, al
        mov     ax, 4C01h               ; no debug-exit device: the run fails
        int     21h

file_name       db 'CUTOPEN.TXT', 0
bytes           db '0123456789'
