; The gates from the program's 32-bit code to DOS, the BIOS and memory
; outside the program's segment. The compiled code calls with 32-bit near
; calls, arguments on the stack, and keeps EBX, ESI, EDI, EBP, DS and ES.

        bits 16

        extern critical_error

; struct Registers: ax bx cx dx si di ds es flags, 16 bits each.
%define R_AX 0
%define R_BX 2
%define R_CX 4
%define R_DX 6
%define R_SI 8
%define R_DI 10
%define R_DS 12
%define R_ES 14
%define R_FLAGS 16

        section .data
; Kept where the code segment reaches them: DOS 2 returns from function 4Bh
; with every register lost, SS and SP among them. The critical-error
; handler goes back to this stack when it abandons a DOS call.
        global saved_esp, saved_ss
saved_esp:      dd 0
saved_ss:       dw 0
registers:      dd 0
out_ax:         dw 0
out_bx:         dw 0
out_cx:         dw 0
out_dx:         dw 0
out_si:         dw 0
out_di:         dw 0
out_ds:         dw 0
out_es:         dw 0

        section .text progbits alloc exec nowrite align=1

; void NAME(Registers* registers): loads the registers from the structure,
; calls the interrupt and stores the registers and the flags back.
%macro interrupt_gate 2
        global %1
%1:
        mov byte [cs:critical_error], 0   ; no critical error met in this call yet
        push ebp
        push ebx
        push esi
        push edi
        push ds
        push es
        mov ebp, [esp + 24]     ; 4 dwords, 2 words and the return address
        mov [cs:registers], ebp
        mov [cs:saved_esp], esp
        mov [cs:saved_ss], ss
        mov ax, [ebp + R_ES]
        mov es, ax
        mov bx, [ebp + R_BX]
        mov cx, [ebp + R_CX]
        mov dx, [ebp + R_DX]
        mov si, [ebp + R_SI]
        mov di, [ebp + R_DI]
        mov ax, [ebp + R_DS]
        push ax
        mov ax, [ebp + R_AX]
        pop ds
        int %2
        global %1_returned
%1_returned:                    ; a critical error abandons the call to here
        mov [cs:out_ax], ax
        mov [cs:out_bx], bx
        mov [cs:out_cx], cx
        mov [cs:out_dx], dx
        mov [cs:out_si], si
        mov [cs:out_di], di
        mov [cs:out_ds], ds
        mov [cs:out_es], es
        mov ss, [cs:saved_ss]   ; the next instruction runs before any interrupt
        mov esp, [cs:saved_esp]
        pushf
        mov ax, cs
        mov ds, ax
        mov ebp, [registers]
        pop word [ebp + R_FLAGS]
        mov ax, [out_ax]
        mov [ebp + R_AX], ax
        mov ax, [out_bx]
        mov [ebp + R_BX], ax
        mov ax, [out_cx]
        mov [ebp + R_CX], ax
        mov ax, [out_dx]
        mov [ebp + R_DX], ax
        mov ax, [out_si]
        mov [ebp + R_SI], ax
        mov ax, [out_di]
        mov [ebp + R_DI], ax
        mov ax, [out_ds]
        mov [ebp + R_DS], ax
        mov ax, [out_es]
        mov [ebp + R_ES], ax
        pop es
        pop ds
        pop edi
        pop esi
        pop ebx
        pop ebp
        o32 ret
%endmacro

        interrupt_gate dos_call, 0x21
        interrupt_gate bios_video, 0x10

; void far_read(uint32 segment, uint32 offset, void* to, uint32 count)
        global far_read
far_read:
        push esi
        push edi
        push ds
        mov ax, [esp + 14 + 0]
        mov si, [esp + 14 + 4]
        mov di, [esp + 14 + 8]
        mov cx, [esp + 14 + 12]
        mov ds, ax
        cld
        rep movsb
        pop ds
        pop edi
        pop esi
        o32 ret

; void far_write(uint32 segment, uint32 offset, const void* from, uint32 count)
        global far_write
far_write:
        push esi
        push edi
        push es
        mov ax, [esp + 14 + 0]
        mov di, [esp + 14 + 4]
        mov si, [esp + 14 + 8]
        mov cx, [esp + 14 + 12]
        mov es, ax
        cld
        rep movsb
        pop es
        pop edi
        pop esi
        o32 ret

; void far_fill(uint32 segment, uint32 offset, uint32 word, uint32 count)
        global far_fill
far_fill:
        push edi
        push es
        mov ax, [esp + 6 + 4 + 0]
        mov di, [esp + 6 + 4 + 4]
        mov cx, [esp + 6 + 4 + 12]
        mov es, ax
        mov ax, [esp + 6 + 4 + 8]
        cld
        rep stosw
        pop es
        pop edi
        o32 ret

; void end_under_dos_1(): DOS 1 ends a program through INT 20h, with CS
; holding the program segment prefix, as it does here.
        global end_under_dos_1
end_under_dos_1:
        int 0x20
        jmp end_under_dos_1

; uint32 timer_chip_count(): channel 0 of the timer chip, latched (command
; 00h to port 43h) so that its two bytes are of one moment, and read with
; interrupts off so that no handler's own access to the chip comes between.
        global timer_chip_count
timer_chip_count:
        pushf
        cli
        xor eax, eax
        out 0x43, al
        in al, 0x40
        mov ah, al
        in al, 0x40
        xchg al, ah
        popf
        o32 ret

        section .note.GNU-stack noalloc noexec nowrite progbits
