; CALLLOG.COM - a resident test program for DOS sessions under DOSBox. It
; hooks INT 21h and keeps, in memory, the calls that programs other than the
; shell that started it make to the functions that write output or reach
; the disk: 02h, 06h, 09h, 0Dh, 3Ch, 3Dh, 3Eh, 40h and 4Bh, each with the
; caller's registers, its program segment prefix and the INT 24h vector as
; it stands at the call.
;
;   CALLLOG C:\RUNLATCH.LOG   installs it, watching that file (any case)
;   CALLLOG                   once it is installed: stops keeping calls and
;                             writes those kept on standard output
;
; One line a call, then one line of counts:
;
;   FN=40 FL=01 AX=4000 BX=0005 CX=002E DX=0A12 PSP=0D2E V24=0D2E:1A40
;   END kept=0012 dropped=0000
;
; FL bit 0: the call names the watched file (3Ch, 3Dh) or one of the
; handles they returned for it (3Eh, 40h); bit 1: a 3Ch or 3Dh failed. The
; registers are those the call came with, but for 3Ch and 3Dh, which are
; kept once DOS has answered: AX is then the handle or the error. Calls past
; the room for them are counted as dropped.

        cpu     8086
        org     100h

capacity equ 600

start:  jmp     near install

; ---- resident part, found at offset 103h of the segment that the INT 21h
; vector points into
signature       db 'CALLLOG1'
stopped         db 0
kept            dw 0
dropped         dw 0
shell           dw 0            ; the prefix of the shell that started CALLLOG
old21           dd 0
handles         dw 0, 0         ; bit mask of the handles open on the file
file_name       times 80 db 0
; the call being kept
this_fn         db 0
this_flags      db 0
caller_psp      dw 0

kept_functions  db 02h, 06h, 09h, 0Dh, 3Ch, 3Dh, 3Eh, 40h, 4Bh, 0

int21:
        sti
        cmp     byte [cs:stopped], 0
        jne     pass
        push    si
        mov     si, kept_functions
.find:  cmp     byte [cs:si], 0
        je      .not_kept
        cmp     ah, [cs:si]
        je      keep_it
        inc     si
        jmp     .find
.not_kept:
        pop     si
pass:   jmp     far [cs:old21]
keep_it:
        pop     si
        push    bx                      ; the shell's own calls are passed
        call    calling_program         ;   over
        mov     [cs:caller_psp], bx
        pop     bx
        je      pass
        mov     [cs:this_fn], ah
        mov     byte [cs:this_flags], 0
        cmp     ah, 3Ch
        je      by_name
        cmp     ah, 3Dh
        je      by_name
        cmp     ah, 3Eh
        je      .handle
        cmp     ah, 40h
        jne     .keep
.handle:
        call    watched
        jz      .keep
        mov     byte [cs:this_flags], 1
.keep:  call    keep_call
        cmp     ah, 3Eh
        jne     pass
        test    byte [cs:this_flags], 1
        jz      pass
        jmp     close_watched           ; a close of the file

; Calls that name a file: kept with DOS's answer, a handle of the watched
; file added to the mask.
by_name:
        call    names_file
        jne     .call
        mov     byte [cs:this_flags], 1
.call:  push    word [cs:this_fn]       ; this_fn and this_flags
        push    word [cs:caller_psp]
        pushf
        call    far [cs:old21]
        pop     word [cs:caller_psp]
        pop     word [cs:this_fn]
        jnc     .answered
        or      byte [cs:this_flags], 2
        call    keep_call
        stc
        jmp     return_flags
.answered:
        call    keep_call
        test    byte [cs:this_flags], 1
        jz      .done
        call    add_handle
.done:  clc
return_flags:                           ; back to the caller with these flags
        retf    2

; Keeps the call: this_fn, this_flags, AX BX CX DX, caller_psp and the INT
; 24h vector. Keeps every register and the flags.
keep_call:
        pushf
        push    ax
        push    cx
        push    di
        push    es
        push    bp
        mov     bp, sp
        mov     di, [cs:kept]
        cmp     di, capacity
        jb      .room
        inc     word [cs:dropped]
        jmp     .done
.room:  inc     word [cs:kept]
        mov     cl, 4
        shl     di, cl
        add     di, entries
        mov     al, [cs:this_fn]
        mov     [cs:di], al
        mov     al, [cs:this_flags]
        mov     [cs:di+1], al
        mov     ax, [bp+8]              ; the caller's AX and CX, as pushed
        mov     [cs:di+2], ax
        mov     ax, [bp+6]
        mov     [cs:di+6], ax
        mov     [cs:di+4], bx
        mov     [cs:di+8], dx
        mov     ax, [cs:caller_psp]
        mov     [cs:di+10], ax
        xor     ax, ax
        mov     es, ax
        mov     ax, [es:24h*4]
        mov     [cs:di+12], ax
        mov     ax, [es:24h*4+2]
        mov     [cs:di+14], ax
.done:  pop     bp
        pop     es
        pop     di
        pop     cx
        pop     ax
        popf
        ret

%include "WATCH.INC"

; ---- installation, or the list of a copy already installed
install:
        mov     ax, 3521h
        int     21h
        mov     si, signature
        mov     di, si
        mov     cx, 8
        cld
        repe    cmpsb
        je      list
        mov     si, 81h                 ; the tail: the file's name
        call    skip_blanks
        cmp     al, 0Dh
        je      bad
        mov     di, file_name
        mov     cx, 79
.copy:  lodsb
        cmp     al, ' '
        jbe     .named
        cmp     al, 'a'
        jb      .upper
        cmp     al, 'z'
        ja      .upper
        sub     al, 20h
.upper: mov     [di], al
        inc     di
        loop    .copy
.named: mov     byte [di], 0
        jmp     hook21

%include "HOOK21.INC"
%include "RESIDENT.INC"

; ES: the installed copy's segment, whose offsets are this program's.
list:   mov     byte [es:stopped], 1
        xor     bx, bx
.entry: cmp     bx, [es:kept]
        jae     .counts
        push    bx
        mov     cl, 4
        shl     bx, cl
        add     bx, entries
        mov     si, t_fn
        call    print
        mov     al, [es:bx]
        call    print_hex2
        mov     si, t_fl
        call    print
        mov     al, [es:bx+1]
        call    print_hex2
        mov     di, word_fields
.field: push    bx
        add     bx, [di+2]
        mov     ax, [es:bx]
        pop     bx
        mov     si, [di]
        call    print_field
        add     di, 4
        cmp     di, word_fields_end
        jb      .field
        call    newline
        pop     bx
        inc     bx
        jmp     .entry
.counts:
        mov     si, t_end
        mov     ax, [es:kept]
        call    print_field
        mov     si, t_dropped
        mov     ax, [es:dropped]
        call    print_field
        call    newline
        mov     ax, 4C00h
        int     21h

%include "PRINT.INC"
%include "TAIL.INC"

t_fn    db 'FN=', 0
t_fl    db ' FL=', 0
t_ax    db ' AX=', 0
t_bx    db ' BX=', 0
t_cx    db ' CX=', 0
t_dx    db ' DX=', 0
t_psp   db ' PSP=', 0
t_v24   db ' V24=', 0
t_colon db ':', 0
t_end   db 'END kept=', 0
t_dropped db ' dropped=', 0
; The word fields of an entry, in the order of the line: each its text and
; its offset in the entry.
word_fields     dw t_ax, 2, t_bx, 4, t_cx, 6, t_dx, 8, t_psp, 10, t_v24, 14, t_colon, 12
word_fields_end:
usage   db 'CALLLOG file, to install it; CALLLOG, to list the calls kept', 13, 10, '$'

        align   16
entries:                                ; capacity entries of 16 bytes
end_resident equ entries + capacity * 16
