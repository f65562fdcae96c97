; CALLER.COM: what a board does for each caller, in brief. It writes its
; banner three ways (the BIOS teletype, DOS's string output and straight
; into the colour text memory at B800:0000), then appends a caller line
; ending in CR LF to CALLERS.LOG in the current directory, opened by name
; and made when it is not there. Exit code 0, or 2 when the log cannot be
; written.
        bits 16
        org 0x100

        mov si, bios_text
.bios:  lodsb
        test al, al
        jz .dos
        mov ah, 0x0e                    ; teletype output
        xor bh, bh
        int 0x10
        jmp .bios
.dos:   mov ah, 0x09                    ; a string up to its "$"
        mov dx, dos_text
        int 0x21
        mov ax, 0xb800                  ; the text memory, row 10
        mov es, ax
        mov di, 160 * 10
        mov si, video_text
        mov ah, 0x1e                    ; yellow on blue
.video: lodsb
        test al, al
        jz .log
        stosw
        jmp .video

.log:   mov ax, 0x3d01                  ; open the log for writing
        mov dx, log_name
        int 0x21
        jnc .opened
        mov ah, 0x3c                    ; or make it
        xor cx, cx
        mov dx, log_name
        int 0x21
        jc .failed
.opened:
        mov bx, ax
        mov ax, 0x4202                  ; to its end
        xor cx, cx
        xor dx, dx
        int 0x21
        mov ah, 0x40
        mov cx, line_end - line
        mov dx, line
        int 0x21
        jc .failed
        cmp ax, line_end - line
        jne .failed
        mov ah, 0x3e
        int 0x21
        jc .failed
        mov ax, 0x4c00
        int 0x21
.failed:
        mov ax, 0x4c02
        int 0x21

bios_text:  db "CALLER BANNER BY THE BIOS", 13, 10, 0
dos_text:   db "CALLER BANNER BY DOS", 13, 10, "$"
video_text: db "CALLER BANNER IN VIDEO MEMORY", 0
log_name:   db "CALLERS.LOG", 0
line:       db "12-24-26 14:00  A caller of the DOS board", 13, 10
line_end:
