; CRITERR.COM - a resident test program for DOS sessions under DOSBox, which
; never raises a critical error of its own. It hooks INT 21h and turns one
; chosen call on one chosen file into a critical device error, issued the way
; DOS issues one: INT 24h on the caller's stack, with the caller's AX BX CX
; DX SI DI BP DS ES pushed under the INT 24h frame, AH the flags, AL the
; drive, DI the error code and BP:SI a device header. While the error is
; being handled, function 59h answers with the chosen extended error.
;
;   CRITERR FILE=C:\RUNLATCH.LOG FN=3F N=2 ERR=02 [EXT=20] [AH=3E] [DRV=2]
;           [RESET=1]
;   CRITERR HANDLE=1 FN=40 N=1 ERR=0C
;   CRITERR FN=4A N=3 RET=07 [TIMES=2]
;
; FILE  the file, as the program names it to 3Dh/3Ch (any letter case)
; FN    the call to fail, hex: 3D open, 3C create, 3F read, 40 write,
;       42 seek, 3E close; the handle calls count only on handles that an
;       open or create of FILE returned, or on HANDLE
; N     which of those calls fails (decimal, from 1); only that one, or
;       TIMES of them from that one on
;       Any other call (FN=4A resize, FN=4B exec, FN=0D disk reset, ...)
;       is counted whatever it names, but not when the shell that started
;       CRITERR makes it; FILE may be left out
; RET   instead of a critical error, the call returns carry and this DOS
;       error code (hex) at once
; ERR   the critical error code (hex), for DI: 00 write-protected, 01 unknown
;       unit, 02 not ready, 07 unknown media, 0A write fault, 0C general ...
; EXT   the extended error that 59h gives meanwhile (hex); 13h + ERR unless
;       given, as DOS does; 20 and 21 are the sharing and lock violations
; AH    the flags byte for INT 24h (hex); worked out from the call unless
;       given: a disk error, fail/retry/ignore allowed, the write bit for
;       create, write and close
; DRV   the drive for AL (hex, 0 = A:); 2 = C: unless given
; RESET 1: the first disk reset (0Dh) after the injected error raises a
;       critical error too (write-protected, on the same drive)
; HANDLE a handle (hex) whose calls count from the start, whoever makes
;       them, as though FILE had been opened on it (1: standard output)
;
; When the INT 24h handler returns, the answer is honoured: ignore and
; retry pass the call on to DOS, fail returns carry with error 53h (fail on
; INT 24h), abort ends the running program. RESSTAT.COM shows the counters.

        cpu     8086
        org     100h

start:  jmp     near install

; ---- resident part; RESSTAT.COM finds this block at offset 103h of the
; segment that the INT 21h vector points into
signature       db 'CRITERR1'
seen            dw 0            ; chosen calls seen on the file
raised          dw 0            ; critical errors issued (the reset's too)
returned        dw 0            ; times INT 24h came back
answer          db 0FFh         ; the last answer INT 24h came back with
ext_asked       dw 0            ; 59h calls answered with the chosen error
; configuration
fn              db 0
nth             dw 0
err_code        db 0FFh
ext_code        dw 0FFFFh
flags           db 0FFh
drive           db 2
reset_armed     db 0
repeat          dw 1
ret_mode        db 0
ret_code        dw 0
shell           dw 0            ; the prefix of the shell that started CRITERR
; state
ext_active      db 0            ; 59h gives ext_code while set
handles         dw 0, 0         ; bit mask of the handles open on FILE
old21           dd 0
file_name       times 80 db 0

; A block device's header, for BP:SI.
device_header   dw 0FFFFh, 0FFFFh       ; no next driver
                dw 0000h                ; attribute: block device
                dw 0, 0                 ; strategy, interrupt
                db 1, 0, 0, 0, 0, 0, 0, 0   ; one unit

int21:
        sti
        cmp     ah, 59h
        je      get_extended
        cmp     ah, 0Dh
        je      disk_reset
        cmp     ah, 3Ch
        jb      .other
        cmp     ah, 42h
        jbe     .file
.other: cmp     ah, [cs:fn]             ; any other call: every one counts
        jne     pass
        push    bx                      ; but the shell's own
        call    calling_program
        pop     bx
        je      pass
        mov     word [cs:resume], pass
        call    count_call
        je      inject
        jmp     pass
.file:  mov     byte [cs:ext_active], 0 ; a new file call: the error is over
        cmp     ah, 3Ch
        je      by_name
        cmp     ah, 3Dh
        je      by_name
        cmp     ah, 3Eh
        je      by_handle
        cmp     ah, 3Fh
        je      by_handle
        cmp     ah, 40h
        je      by_handle
        cmp     ah, 42h
        je      by_handle
pass:   jmp     far [cs:old21]

get_extended:
        cmp     byte [cs:ext_active], 0
        je      pass
        inc     word [cs:ext_asked]
        mov     ax, [cs:ext_code]
        mov     bx, 0B07h               ; class: media; action: retry after
        cmp     ax, 20h                 ;   the user's intervention
        je      .locked
        cmp     ax, 21h
        jne     .answer
.locked:
        mov     bx, 0A02h               ; class: locked; action: delay, retry
.answer:
        mov     ch, 02h                 ; locus: block device
        iret

; Calls that name the file: counted when the name is FILE; a successful one
; adds its handle to the mask.
by_name:
        call    names_file
        jne     pass
        mov     word [cs:resume], .real
        call    count_call
        je      inject                  ; comes back to .real on retry/ignore
.real:  pushf
        call    far [cs:old21]
        jc      return_flags
        call    add_handle
        clc
        jmp     return_flags

; Calls on a handle: counted when it is one of FILE's; a close takes it out
; of the mask once DOS has closed it.
by_handle:
        call    watched
        jz      pass
        mov     word [cs:resume], .real
        call    count_call
        je      inject
.real:  cmp     ah, 3Eh
        jne     pass
        jmp     close_watched

; The reset that an INT 24h handler asks for on a write-protected disk;
; unless RESET armed it, a reset is any other call (FN=0D).
disk_reset:
        cmp     byte [cs:reset_armed], 2
        jne     int21.other
        mov     byte [cs:reset_armed], 0
        mov     byte [cs:code], 0       ; write-protected
        mov     word [cs:resume], pass  ; whatever comes of it, reset
        jmp     inject_code

return_carry:
        stc
return_flags:                           ; back to the caller with these flags
        retf    2

; In: AH the call. ZF set when this is the Nth chosen call, or one of the
; TIMES calls from the Nth on.
count_call:
        cmp     ah, [cs:fn]
        jne     .done                   ; ZF clear
        inc     word [cs:seen]
        push    ax
        mov     ax, [cs:seen]
        sub     ax, [cs:nth]
        jb      .miss                   ; before the Nth
        cmp     ax, [cs:repeat]
        jae     .miss                   ; past the last of them
        xor     ax, ax                  ; ZF set
        pop     ax
        ret
.miss:  test    sp, sp                  ; ZF clear
        pop     ax
.done:  ret

%include "WATCH.INC"

; Issues the critical error for the call in AH, the stack as it was when the
; caller's INT 21h came in and every register still the caller's: the
; caller's registers go right under the INT 24h frame and right above the
; caller's own INT 21h frame, as DOS lays them out, so that a handler may
; also pop them and return into the program. When INT 24h comes back, its
; answer is honoured: retry and ignore go on at [resume] with the caller's
; registers, fail returns carry and 53h, abort ends the running program.
inject: cmp     byte [cs:ret_mode], 0
        je      .critical
        mov     ax, [cs:ret_code]       ; a plain error instead
        jmp     return_carry
.critical:
        push    ax
        mov     al, [cs:err_code]
        mov     [cs:code], al
        pop     ax
inject_code:
        push    es
        push    ds
        push    bp
        push    di
        push    si
        push    dx
        push    cx
        push    bx
        push    ax
        mov     byte [cs:ext_active], 1
        inc     word [cs:raised]
        cmp     byte [cs:reset_armed], 1
        jne     .flags
        mov     byte [cs:reset_armed], 2
.flags: mov     al, [cs:flags]
        cmp     al, 0FFh
        jne     .given
        mov     al, 38h                 ; fail, retry, ignore allowed
        cmp     ah, 3Ch
        je      .write
        cmp     ah, 40h
        je      .write
        cmp     ah, 3Eh
        je      .write
        cmp     ah, 0Dh
        jne     .area
.write: or      al, 01h
.area:  or      al, 06h                 ; the data area
.given: mov     ah, al
        mov     al, [cs:drive]
        mov     di, [cs:code]
        and     di, 00FFh               ; DI: the error code
        mov     bp, cs
        mov     si, device_header
        int     24h
        ; Here only when the handler returned into "DOS".
        inc     word [cs:returned]
        mov     [cs:answer], al
        mov     byte [cs:ext_active], 0
        cmp     al, 2
        je      .abort
        cmp     al, 3
        pop     ax
        pop     bx
        pop     cx
        pop     dx
        pop     si
        pop     di
        pop     bp
        pop     ds
        pop     es
        je      .fail
        jmp     [cs:resume]
.fail:  mov     ax, 53h
        jmp     return_carry
.abort: add     sp, 18
        mov     ax, 4C00h               ; ends the running program
        jmp     far [cs:old21]

code    db 0
resume  dw 0

end_resident:

; ---- installation
install:
        mov     si, 81h
.token: call    skip_space
        cmp     al, 0Dh
        je      .check
        mov     bx, options
.find:  mov     di, [bx]
        or      di, di
        jz      bad
        push    si
.key:   mov     al, [di]
        or      al, al
        jz      .matched
        mov     ah, [si]
        call    upcase
        cmp     ah, al
        jne     .other
        inc     si
        inc     di
        jmp     .key
.other: pop     si
        add     bx, 4
        jmp     .find
.matched:
        add     sp, 2
        call    [bx+2]
        jmp     .token
.check: cmp     byte [fn], 0
        je      bad
        cmp     word [nth], 0
        je      bad
        cmp     byte [ret_mode], 0
        jne     .named
        cmp     byte [err_code], 0FFh
        je      bad
.named:
        cmp     byte [file_name], 0
        jne     .extended
        mov     ax, [handles]           ; or a handle given
        or      ax, [handles+2]
        jnz     .extended
        mov     al, [fn]                ; the file calls need the file
        cmp     al, 3Ch
        jb      .extended
        cmp     al, 42h
        jbe     bad
.extended:
        cmp     word [ext_code], 0FFFFh
        jne     .hook
        mov     al, [err_code]
        xor     ah, ah
        add     ax, 13h
        mov     [ext_code], ax
.hook:  jmp     hook21

%include "HOOK21.INC"
%include "RESIDENT.INC"

; Option parsers: SI on the value; leave SI behind it.
opt_file:
        mov     di, file_name
        mov     cx, 79
.copy:  mov     ah, [si]
        cmp     ah, ' '
        jbe     .end
        call    upcase
        mov     [di], ah
        inc     si
        inc     di
        loop    .copy
.end:   mov     byte [di], 0
        ret
opt_fn: call    hex
        mov     [fn], al
        ret
opt_n:  call    decimal
        mov     [nth], ax
        ret
opt_err:
        call    hex
        mov     [err_code], al
        ret
opt_ext:
        call    hex
        mov     [ext_code], ax
        ret
opt_ah: call    hex
        mov     [flags], al
        ret
opt_drv:
        call    hex
        mov     [drive], al
        ret
opt_reset:
        call    hex
        mov     [reset_armed], al
        ret
opt_ret:
        call    hex
        mov     [ret_code], ax
        mov     byte [ret_mode], 1
        ret
opt_times:
        call    decimal
        mov     [repeat], ax
        ret
opt_handle:
        call    hex
        jmp     add_handle

; Reads decimal digits at SI into AX.
decimal:
        xor     ax, ax
.digit: mov     cl, [si]
        sub     cl, '0'
        jb      .done
        cmp     cl, 9
        ja      .done
        mov     dx, 10
        mul     dx
        xor     ch, ch
        add     ax, cx
        inc     si
        jmp     .digit
.done:  ret

; Moves SI past blanks and tabs.
skip_space:
        lodsb
        cmp     al, ' '
        je      skip_space
        cmp     al, 9
        je      skip_space
        dec     si
        ret

%include "TAIL.INC"

upcase: cmp     ah, 'a'
        jb      .done
        cmp     ah, 'z'
        ja      .done
        sub     ah, 20h
.done:  ret

k_file  db 'FILE=', 0
k_fn    db 'FN=', 0
k_n     db 'N=', 0
k_err   db 'ERR=', 0
k_ext   db 'EXT=', 0
k_ah    db 'AH=', 0
k_drv   db 'DRV=', 0
k_reset db 'RESET=', 0
k_ret   db 'RET=', 0
k_times db 'TIMES=', 0
k_handle db 'HANDLE=', 0
options dw k_file, opt_file, k_fn, opt_fn, k_n, opt_n, k_err, opt_err
        dw k_ext, opt_ext, k_ah, opt_ah, k_drv, opt_drv, k_reset, opt_reset
        dw k_ret, opt_ret, k_times, opt_times, k_handle, opt_handle, 0
usage   db 'CRITERR FILE=name|HANDLE=hex FN=hex N=count ERR=hex|RET=hex [TIMES=count]'
        db ' [EXT=hex] [AH=hex] [DRV=hex] [RESET=1]', 13, 10, '$'
