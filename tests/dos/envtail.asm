; ENVTAIL.EXE: writes ENVTAIL.TXT in the current directory: the value of
; the environment variable ZELTEST (nothing when it is not set), a line end,
; its command tail as DOS gave it, a line end. Exit code 0, or 1 when the
; file cannot be made.
;
; An MZ program: nasm writes no MZ format, so the header is spelled out.
; The header is 32 bytes (2 paragraphs); the load module after it runs with
; CS = SS = its first paragraph, IP = start, SP = 0xfffe (the minimum extra
; memory makes the 64 KiB segment all ours).
        bits 16

        section header start=0
        db "MZ"
        dw (32 + module_size) % 512     ; bytes in the last 512-byte page
        dw (32 + module_size + 511) / 512  ; pages in the file
        dw 0                            ; relocation entries
        dw 2                            ; header size in paragraphs
        dw 0x1000                       ; extra paragraphs needed
        dw 0xffff                       ; extra paragraphs wanted
        dw 0                            ; SS, from the module's start
        dw 0xfffe                       ; SP
        dw 0                            ; checksum (unchecked)
        dw start                        ; IP
        dw 0                            ; CS, from the module's start
        dw 0x1c                         ; where the relocation table would be
        dw 0                            ; overlay number
        times 32 - ($ - $$) db 0

        section module follows=header vstart=0
start:
        mov [cs:psp], es                ; DOS starts a program with ES = its PSP
        mov ax, cs
        mov ds, ax
        mov ah, 0x3c                    ; create the file
        xor cx, cx
        mov dx, file_name
        int 0x21
        jc failed
        mov [handle], ax

        mov es, [psp]
        mov es, [es:0x2c]               ; the environment's segment
        xor di, di
entry:  cmp byte [es:di], 0             ; the environment's end
        je tail
        mov si, variable
        mov cx, variable_end - variable
        push di
        repe cmpsb
        pop bx                          ; the entry's start, for a mismatch
        je found
        mov di, bx
skip:   cmp byte [es:di], 0             ; on to the next entry
        je .next
        inc di
        jmp skip
.next:  inc di
        jmp entry
found:  mov dx, di                      ; the value: up to its zero byte
        xor cx, cx
.end:   cmp byte [es:di], 0
        je .write
        inc di
        inc cx
        jmp .end
.write: push ds
        push es
        pop ds
        mov bx, [cs:handle]
        mov ah, 0x40
        int 0x21
        pop ds

tail:   call line_end
        push ds
        mov ds, [psp]
        mov cl, [0x80]                  ; the tail's length, its bytes after
        xor ch, ch
        mov dx, 0x81
        mov bx, [cs:handle]
        mov ah, 0x40
        int 0x21
        pop ds
        call line_end
        mov bx, [handle]
        mov ah, 0x3e
        int 0x21
        mov ax, 0x4c00
        int 0x21
failed: mov ax, 0x4c01
        int 0x21

line_end:
        mov bx, [handle]
        mov cx, 2
        mov dx, crlf
        mov ah, 0x40
        int 0x21
        ret

psp:        dw 0
handle:     dw 0
file_name:  db "ENVTAIL.TXT", 0
variable:   db "ZELTEST="
variable_end:
crlf:       db 13, 10
module_end:
module_size equ module_end - start
