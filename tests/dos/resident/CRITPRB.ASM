; CRITPRB.COM - shows what a program's INT 24h handler receives from
; CRITERR.COM. It runs create, write, seek, close, open, read, close on
; C:\PROBE.DAT, each call with SI=5151h DI=D1D1h BP=B0B0h ES=E5E5h, and
; writes one line per call with its outcome; a critical error met in a call
; adds a line with what the handler saw:
;
;   3C CF=0 AX=0005
;   40 CF=1 AX=0053
;   INT24 AX=3F02 DI=0000 DEV=0000 AX=4000 BX=0005 CX=0004 DX=.... SI=5151
;     DI=D1D1 BP=B0B0 DS=own ES=E5E5 RET=own EXT=0013 BX=0B07 CH=02
;
; (all on one line). DEV is the device header's attribute, DS=own and
; RET=own that the stacked DS and the INT 21h return address are the
; probe's own; EXT BX CH what 59h said inside the handler.
;
;   CRITPRB       the handler answers fail (AL=3) and returns into DOS
;   CRITPRB J     the handler never returns: it drops DOS's frames and goes
;                 on after the call, as a program abandoning the call does
;   CRITPRB S     no handler of the probe's own: the system's answers
;   CRITPRB D     as J, but the handler first asks for a disk reset (0Dh);
;                 a critical error met in there is answered ignore
;
; A failed create or open leaves no handle: the calls after it get FFFFh.

        cpu     8086
        org     100h

main:   mov     al, [82h]
        and     al, 0DFh
        cmp     byte [80h], 2
        jb      .go
        cmp     al, 'S'
        je      .system
        cmp     al, 'D'
        jne     .j
        mov     byte [reset], 1
        mov     al, 'J'
.j:     cmp     al, 'J'
        jne     .go
        mov     byte [abandon], 1
.go:    mov     ax, 2524h
        mov     dx, handler
        int     21h
.system:
        mov     si, calls
.call:  lodsw                           ; AX for the call
        or      ax, ax
        jz      .end
        mov     [call_ax], ax
        lodsw
        mov     [call_cx], ax
        push    si
        mov     byte [met], 0
        mov     ax, [call_ax]
        mov     bx, [handle]
        mov     cx, [call_cx]
        mov     dx, file
        cmp     ah, 3Ch
        jb      .regs
        cmp     ah, 3Dh
        jbe     .name
        mov     dx, data                ; read and write: the data
        cmp     ah, 42h
        jne     .regs
        xor     dx, dx                  ; seek: offset 0
.name:
.regs:  mov     [saved_sp], sp
        mov     si, 0E5E5h
        mov     es, si
        mov     si, 5151h
        mov     di, 0D1D1h
        mov     bp, 0B0B0h
        int     21h
..@after_call:
        push    cs
        pop     es
        jmp     .outcome
..@abandoned:                              ; the handler comes here when J
        mov     sp, [cs:saved_sp]
        push    cs
        pop     ds
        push    cs
        pop     es
        mov     ax, 0FFFFh
        stc
.outcome:
        pushf
        mov     [result], ax
        mov     al, [call_ax+1]
        call    print_hex2
        mov     si, t_cf
        call    print
        popf
        mov     al, '0'
        adc     al, 0
        mov     [t_cf_digit], al
        mov     ah, [call_ax+1]
        cmp     ah, 3Ch
        je      .handle
        cmp     ah, 3Dh
        jne     .shown
.handle:
        mov     bx, 0FFFFh
        cmp     al, '0'
        jne     .kept
        mov     bx, [result]
.kept:  mov     [handle], bx
.shown:
        mov     si, t_cf_digit
        call    print
        mov     si, t_ax
        mov     ax, [result]
        call    print_field
        call    newline
        cmp     byte [met], 0
        je      .next
        call    show_frame
.next:  pop     si
        jmp     .call
.end:   mov     ax, 4C00h
        int     21h

; The critical-error handler: keeps what it was given, asks 59h, then
; answers fail or abandons the call.
handler:
        cmp     byte [cs:inside], 0
        je      .first
        mov     al, 0                   ; met in the reset: ignore
        iret
.first: mov     byte [cs:inside], 1
        push    bp
        mov     bp, sp
        mov     [cs:seen_ax], ax
        mov     [cs:seen_di], di
        push    es
        mov     es, [bp]
        mov     ax, [es:si+4]
        pop     es
        mov     [cs:seen_dev], ax
        push    si
        push    di
        push    cx
        push    ds
        push    es
        push    cs
        pop     es
        push    ss
        pop     ds
        lea     si, [bp+2+6]            ; past BP and the INT 24h frame
        mov     di, seen_regs
        mov     cx, 12                  ; nine registers, the INT 21h frame
        cld
        rep     movsw
        pop     es
        pop     ds
        pop     cx
        pop     di
        pop     si
        push    ds
        push    es
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        push    bp
        mov     ah, 59h
        xor     bx, bx
        int     21h
        mov     [cs:seen_ext], ax
        mov     [cs:seen_class], bx
        mov     [cs:seen_locus], ch
        pop     bp
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     es
        pop     ds
        mov     byte [cs:met], 1
        cmp     byte [cs:reset], 0
        je      .answer
        mov     ah, 0Dh
        int     21h
.answer:
        mov     byte [cs:inside], 0
        pop     bp
        cmp     byte [cs:abandon], 0
        jne     .abandon
        mov     al, 3
        iret
.abandon:
        jmp     ..@abandoned

show_frame:
        mov     si, t_int24
        mov     ax, [seen_ax]
        call    print_field
        mov     si, t_di
        mov     ax, [seen_di]
        call    print_field
        mov     si, t_dev
        mov     ax, [seen_dev]
        call    print_field
        mov     bx, 0
.reg:   mov     si, [reg_names+bx]
        mov     ax, [seen_regs+bx]
        cmp     bx, 14                  ; DS: the probe's own?
        jne     .plain
        call    print
        mov     si, t_own
        mov     dx, cs
        cmp     ax, dx
        je      .word
        mov     si, t_other
.word:  call    print
        jmp     .on
.plain: call    print_field
.on:    add     bx, 2
        cmp     bx, 18
        jb      .reg
        mov     si, t_ret
        call    print
        mov     si, t_own
        mov     ax, [seen_regs+18]
        cmp     ax, ..@after_call
        jne     .other
        mov     ax, [seen_regs+20]
        mov     dx, cs
        cmp     ax, dx
        je      .shown
.other: mov     si, t_other
.shown: call    print
        mov     si, t_ext
        mov     ax, [seen_ext]
        call    print_field
        mov     si, t_bx
        mov     ax, [seen_class]
        call    print_field
        mov     si, t_ch
        call    print
        mov     al, [seen_locus]
        call    print_hex2
        call    newline
        ret

%include "PRINT.INC"

; AX and CX of each call, ended by 0: create, write 4, seek to 0 from the
; start, close, open read/write, read 4, close.
calls   dw 3C00h, 0, 4000h, 4, 4200h, 0, 3E00h, 0
        dw 3D02h, 0, 3F00h, 4, 3E00h, 0, 0
file    db 'C:\PROBE.DAT', 0
data    db 'ABCD'
abandon db 0
reset   db 0
inside  db 0
met     db 0
handle  dw 0
call_ax dw 0
call_cx dw 0
result  dw 0
saved_sp dw 0
seen_ax dw 0
seen_di dw 0
seen_dev dw 0
seen_regs times 12 dw 0
seen_ext dw 0
seen_class dw 0
seen_locus db 0
reg_names dw t_ax, t_bx, t_cx, t_dx, t_si, t_di, t_bp, t_ds, t_es
t_cf    db ' CF=', 0
t_cf_digit db '0', 0
t_int24 db 'INT24 AX=', 0
t_ax    db ' AX=', 0
t_bx    db ' BX=', 0
t_cx    db ' CX=', 0
t_dx    db ' DX=', 0
t_si    db ' SI=', 0
t_di    db ' DI=', 0
t_bp    db ' BP=', 0
t_ds    db ' DS=', 0
t_es    db ' ES=', 0
t_dev   db ' DEV=', 0
t_ret   db ' RET=', 0
t_own   db 'own', 0
t_other db 'other', 0
t_ext   db ' EXT=', 0
t_ch    db ' CH=', 0
