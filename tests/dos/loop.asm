; LOOP.COM: makes LOOPING.TXT in the current directory, then runs until
; it is stopped from outside (a board waiting for callers).
        bits 16
        org 0x100

        mov ah, 0x3c
        xor cx, cx
        mov dx, name
        int 0x21
        jc .wait
        mov bx, ax
        mov ah, 0x3e
        int 0x21
.wait:  hlt                             ; until the next timer tick
        jmp .wait

name:   db "LOOPING.TXT", 0
