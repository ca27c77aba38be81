; RESSTAT.COM - shows what the resident test programs did: CRITERR.COM's
; counters (or CTRLC.COM's, whichever holds INT 21h) and KEYTYPE.COM's
; typed keys, then the keys still waiting in the BIOS keyboard buffer. One
; line each, on standard output:
;
;   CRITERR seen=0002 raised=0001 returned=0000 answer=FF ext=0001
;   (or CTRLC counted=0005 raised=0001)
;   KEYTYPE ticks=0040 typed=01 of=01
;   BUFFER keys=0000
;
; A resident program that is not loaded gives "CRITERR absent" and the like.

        cpu     8086
        org     100h

        mov     ax, 3521h
        int     21h
        mov     si, criterr_signature
        call    resident
        jne     .no_criterr
        mov     si, t_criterr
        call    print
        mov     si, t_seen
        mov     ax, [es:103h+8]
        call    print_field
        mov     si, t_raised
        mov     ax, [es:103h+10]
        call    print_field
        mov     si, t_returned
        mov     ax, [es:103h+12]
        call    print_field
        mov     si, t_answer
        call    print
        mov     al, [es:103h+14]
        call    print_hex2
        mov     si, t_ext
        mov     ax, [es:103h+15]
        call    print_field
        jmp     .keytype
.no_criterr:
        mov     si, ctrlc_signature
        call    resident
        jne     .absent
        mov     si, t_ctrlc
        call    print
        mov     si, t_counted
        mov     ax, [es:103h+8]
        call    print_field
        mov     si, t_raised
        mov     ax, [es:103h+10]
        call    print_field
        jmp     .keytype
.absent:
        mov     si, t_criterr_absent
        call    print
.keytype:
        call    newline
        mov     ax, 351Ch
        int     21h
        mov     si, keytype_signature
        call    resident
        jne     .no_keytype
        mov     si, t_keytype
        call    print
        mov     si, t_ticks
        mov     ax, [es:103h+8]
        call    print_field
        mov     si, t_typed
        call    print
        mov     al, [es:103h+11]
        call    print_hex2
        mov     si, t_of
        call    print
        mov     al, [es:103h+10]
        call    print_hex2
        jmp     .buffer
.no_keytype:
        mov     si, t_keytype_absent
        call    print
.buffer:
        call    newline
        ; Keys waiting: from the head to the tail of the BIOS buffer.
        mov     ax, 40h
        mov     es, ax
        mov     bx, [es:1Ah]
        xor     ax, ax
.count: cmp     bx, [es:1Ch]
        je      .counted
        inc     ax
        add     bx, 2
        cmp     bx, [es:82h]
        jb      .count
        mov     bx, [es:80h]
        jmp     .count
.counted:
        mov     si, t_buffer
        call    print_field
        call    newline
        mov     ax, 4C00h
        int     21h

; In: ES the segment of a vector, SI a signature of 8. ZF set when ES:103h
; holds it.
resident:
        push    cx
        mov     di, 103h
        mov     cx, 8
        repe    cmpsb
        pop     cx
        ret

%include "PRINT.INC"

criterr_signature       db 'CRITERR1'
keytype_signature       db 'KEYTYPE1'
ctrlc_signature         db 'CTRLC001'
t_ctrlc         db 'CTRLC', 0
t_counted       db ' counted=', 0
t_criterr       db 'CRITERR', 0
t_criterr_absent db 'CRITERR absent', 0
t_seen          db ' seen=', 0
t_raised        db ' raised=', 0
t_returned      db ' returned=', 0
t_answer        db ' answer=', 0
t_ext           db ' ext=', 0
t_keytype       db 'KEYTYPE', 0
t_keytype_absent db 'KEYTYPE absent', 0
t_ticks         db ' ticks=', 0
t_typed         db ' typed=', 0
t_of            db ' of=', 0
t_buffer        db 'BUFFER keys=', 0
