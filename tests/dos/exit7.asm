; EXIT7.COM: makes MADE.TXT in the current directory and ends with exit
; code 7.
        bits 16
        org 0x100

        mov ah, 0x3c            ; create the file
        xor cx, cx
        mov dx, name
        int 0x21
        jc .failed
        mov bx, ax
        mov ah, 0x40            ; write the text
        mov cx, text_end - text
        mov dx, text
        int 0x21
        mov ah, 0x3e            ; close it
        int 0x21
        mov ax, 0x4c07
        int 0x21
.failed:
        mov ax, 0x4c01
        int 0x21

name:   db "MADE.TXT", 0
text:   db "made by EXIT7", 13, 10
text_end:
