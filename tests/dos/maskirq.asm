; A test program that masks the timer's interrupt (IRQ 0, bit 0 of the
; interrupt controller's mask at port 21h) and ends, leaving it masked: the
; BIOS tick count at 40:6C stands still from then on, while the timer chip
; itself runs on. Set as COMSPEC it is a command that does the same.

        cpu     8086
        org     100h

        in      al, 21h
        or      al, 01h
        out     21h, al
        mov     ax, 4C00h
        int     21h
