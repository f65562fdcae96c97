; KEYWAIT.COM: waits for a key through the BIOS and ends with the key's
; character as its exit code.
        bits 16
        org 0x100

        xor ah, ah              ; wait for a key: AL its character
        int 0x16
        mov ah, 0x4c
        int 0x21
