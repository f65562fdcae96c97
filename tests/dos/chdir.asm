; CHDIR.COM: makes the path of its command tail ("E:\ZELBBS\MWORK") the
; current directory, and its drive the current drive; exit code 0, or 1
; when the directory is not there.
        bits 16
        org 0x100

        mov si, 0x81            ; the tail, after its length byte
        mov bl, [0x80]
        xor bh, bh
        mov byte [si + bx], 0   ; ends at the carriage return: a name ends at 0
.blank: cmp byte [si], ' '
        jne .path
        inc si
        jmp .blank
.path:  cmp byte [si + 1], ':'
        jne .change
        mov dl, [si]
        and dl, 0xdf            ; the letter in upper case
        sub dl, 'A'
        mov ah, 0x0e            ; select the drive
        int 0x21
.change:
        mov dx, si
        mov ah, 0x3b            ; change the directory
        int 0x21
        jc .failed
        mov ax, 0x4c00
        int 0x21
.failed:
        mov ax, 0x4c01
        int 0x21
