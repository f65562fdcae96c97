; LOOP.COM: makes LOOPING.TXT, empty, in the current directory, then runs
; until something is written into it (from the host: it then ends with exit
; code 3) or it is stopped from outside (a board waiting for callers). The
; emulator sees a file's new bytes, not new files: the file is its own.
        bits 16
        org 0x100

        mov ah, 0x3c                    ; create the file
        xor cx, cx
        mov dx, looping
        int 0x21
        jc .wait
        mov bx, ax
        mov ah, 0x3e
        int 0x21
.wait:  hlt                             ; until the next timer tick
        mov ax, 0x3d00                  ; open it for reading
        mov dx, looping
        int 0x21
        jc .wait
        mov bx, ax
        mov ah, 0x3f                    ; read a byte
        mov cx, 1
        mov dx, byte_read
        int 0x21
        mov si, ax                      ; how many came (0 at its end)
        mov ah, 0x3e
        int 0x21
        test si, si
        jz .wait
        mov ax, 0x4c03
        int 0x21

looping:   db "LOOPING.TXT", 0
byte_read: db 0
