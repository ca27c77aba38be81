; The program's own interrupt handlers and the switching of their vectors.
;
; While the program's own steps run, vectors 00h (divide error), 04h
; (overflow) and 24h (critical error) point here. The critical-error handler
; never returns into DOS: it notes the error, goes back to the stack on
; which the DOS call gate called DOS and leaves the gate as though the call
; had failed, so that the operation that made the call raises its run-time
; error. The two arithmetic handlers end the program with a report.

        bits 16

        extern saved_esp, saved_ss, dos_call_returned
        extern runlatch_dos_arithmetic_fault

        section .data
; What the critical-error handler found; read and cleared by the program.
        global critical_error
critical_error:
.met:           db 0    ; +0: set by the handler
.code:          db 0    ; +1: the error code DOS gave in DI
.extended:      dw 0    ; +2: the extended error (59h), 0 when not asked
        global critical_error_asks_extended
critical_error_asks_extended:
                db 0    ; DOS 3.0 and later: 59h may be asked in the handler
inside:         db 0    ; the handler's own disk reset is running

        section .text progbits alloc exec nowrite align=1

        global critical_error_handler
critical_error_handler:
        cmp byte [cs:inside], 0
        je .first
        ; Met while the handler's own disk reset runs: ignored, where DOS
        ; allows it (DOS 3.0 and later say so in bit 5; DOS 2 always does).
        mov al, 0
        cmp byte [cs:critical_error_asks_extended], 0
        je .answer
        test ah, 0x20
        jnz .answer
        mov al, 3               ; fail
.answer:
        iret
.first:
        mov byte [cs:inside], 1
        mov ax, di
        mov [cs:critical_error.code], al
        mov word [cs:critical_error.extended], 0
        cmp byte [cs:critical_error_asks_extended], 0
        je .abandon
        mov ah, 0x59            ; allowed inside the handler; keeps no register
        xor bx, bx
        int 0x21
        mov [cs:critical_error.extended], ax
.abandon:
        ; DOS's frames and the caller's registers on the stack are dropped:
        ; back to where the gate called DOS.
        mov ss, [cs:saved_ss]   ; the next instruction runs before any interrupt
        mov esp, [cs:saved_esp]
        sti
        cld
        mov ax, [cs:critical_error.extended]
        cmp ax, 0x20            ; a sharing or lock violation: no reset
        je .settle
        cmp ax, 0x21
        je .settle
        cmp byte [cs:critical_error.code], 0
        jne .settle
        ; A write-protected disk: DOS writes out its buffers first. A
        ; critical error in there is answered above.
        mov ah, 0x0D
        int 0x21
        jmp .settled
.settle:
        ; A call above 0Ch puts DOS back in order after the abandoned call.
        mov ah, 0x19            ; current drive; changes nothing
        int 0x21
.settled:
        mov byte [cs:inside], 0
        mov byte [cs:critical_error.met], 1
        mov ax, 0xFFFF
        stc
        jmp dos_call_returned   ; the gate's end, with carry: the call failed

; The arithmetic faults end the program with a run-time error; the handler
; takes the program's own segments and stack first.
        global divide_error_handler
divide_error_handler:
        mov ax, 200
        jmp arithmetic_fault
        global overflow_handler
overflow_handler:
        mov ax, 215
arithmetic_fault:
        cli
        mov bx, cs
        mov ds, bx
        mov es, bx
        mov cx, ss
        cmp cx, bx
        je .own_stack
        mov ss, bx              ; inside a DOS or BIOS call: the gate's stack
        mov esp, [saved_esp]
.own_stack:
        sti
        cld
        movzx eax, ax
        push eax
        call dword runlatch_dos_arithmetic_fault
.never: jmp .never

; void exchange_vectors(uint32 which, uint32* take, const uint32* put):
; for each of vectors 00h, 04h and 24h whose bit (1, 2, 4) is set in
; `which`, keeps its value in take[i] unless `take` is null, then sets it to
; put[i]; a value is the segment in the high word and the offset in the low.
; All of one group changes with interrupts disabled, so that no interrupt
; meets it half switched.
        global exchange_vectors
exchange_vectors:
        push ebx
        push esi
        push edi
        push es
        mov ecx, [esp + 18 + 0]
        mov edi, [esp + 18 + 4]
        mov esi, [esp + 18 + 8]
        xor ax, ax
        mov es, ax
        xor ebx, ebx
        pushf
        cli
.vector:
        test cl, 1
        jz .next
        movzx edx, byte [vector_numbers + ebx]
        shl dx, 2
        mov eax, [es:edx]
        test edi, edi
        jz .put
        mov [edi + ebx * 4], eax
.put:   mov eax, [esi + ebx * 4]
        mov [es:edx], eax
.next:  shr cl, 1
        inc ebx
        cmp ebx, 3
        jb .vector
        popf
        pop es
        pop edi
        pop esi
        pop ebx
        o32 ret

        section .rodata
vector_numbers: db 0x00, 0x04, 0x24

        section .note.GNU-stack noalloc noexec nowrite progbits
