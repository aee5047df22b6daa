; Stand-in for the add-on ZORLA.EXE in the DOS emulator tests: does what the
; add-on does with ZORLA.CFG, open the files it names, and logs whether DOS
; could open them. A COM program (no MZ signature), saved as ZORLA.EXE:
; DOS loads it as COM whatever its name says.
;
; ZORLA.CFG, in the current directory (LORD's folder when LORD starts it):
; line 1 the add-on's folder, line 2 LORD's folder, both with their trailing
; backslash, as the add-on glues file names on. Appended to ZORLA.LOG in the
; current directory:
;     ARGS <command tail>           (shows the tail LORD passed on)
;     OPEN <name> OK | OPEN <name> FAILED <DOS error code>
;                                   for line 1 + ZORLA.EXE, line 2 + 3RDPARTY.DAT
;     NOCFG <DOS error code>        when ZORLA.CFG cannot be read
; Exit code: the number of opens that failed, 1 without ZORLA.CFG.

        bits 16
        cpu 8086
        org 0x100

CFG_BUF     equ 0x4000
CFG_MAX     equ 0x1000
NAME_MAX    equ 127

start:
        cld
        mov di, out_buf
        mov si, txt_args
        call put_str
        ; PSP:80h holds the tail's length, then the tail
        mov si, 0x81
        xor ch, ch
        mov cl, [0x80]
        cmp cl, 1
        jb .args_done
        cmp byte [si], ' '             ; DOS keeps the blank before the tail
        jne .args_copy
        inc si
        dec cx
.args_copy:
        rep movsb
.args_done:
        call put_crlf
        call append_log

        mov dx, cfg_name
        mov ax, 0x3D00
        int 0x21
        jc .no_cfg
        mov bx, ax
        mov cx, CFG_MAX
        mov dx, CFG_BUF
        mov ah, 0x3F
        int 0x21
        pushf
        push ax
        mov ah, 0x3E
        int 0x21
        pop ax
        popf
        jc .no_cfg
        mov bx, CFG_BUF
        add bx, ax
        mov [cfg_end], bx

        mov si, CFG_BUF
        mov di, name_buf
        call take_line
        push si
        mov si, own_file
        call put_str
        mov byte [di], 0
        call try_open
        pop si
        mov di, name_buf
        call take_line
        mov si, list_file
        call put_str
        mov byte [di], 0
        call try_open

        mov al, [failures]
        mov ah, 0x4C
        int 0x21

.no_cfg:
        push ax
        mov di, out_buf
        mov si, txt_nocfg
        call put_str
        pop ax
        call put_dec
        call put_crlf
        call append_log
        mov ax, 0x4C01
        int 0x21

; take_line: copies the line at SI (up to CR, LF, Ctrl-Z or the end of the
; text; NAME_MAX bytes at most) to DI and leaves SI on the next line.
take_line:
        xor dx, dx
.char:
        cmp si, [cfg_end]
        jae .end
        lodsb
        cmp al, 10
        je .end
        cmp al, 13
        je .cr
        cmp al, 0x1A
        je .eof
        cmp dx, NAME_MAX - 12           ; room for the file name glued on
        jae .char
        stosb
        inc dx
        jmp .char
.cr:
        cmp si, [cfg_end]
        jae .end
        cmp byte [si], 10
        jne .end
        inc si
        jmp .end
.eof:
        dec si
        mov [cfg_end], si
.end:
        ret

; try_open: opens name_buf for reading and logs the outcome.
try_open:
        mov di, out_buf
        mov si, txt_open
        call put_str
        mov si, name_buf
        call put_str
        mov dx, name_buf
        mov ax, 0x3D00
        int 0x21
        jc .failed
        mov bx, ax
        mov ah, 0x3E
        int 0x21
        mov si, txt_ok
        call put_str
        jmp .log
.failed:
        inc byte [failures]
        mov si, txt_failed
        push ax
        call put_str
        pop ax
        call put_dec
.log:
        call put_crlf
        jmp append_log

; append_log: appends out_buf up to DI to ZORLA.LOG.
append_log:
        sub di, out_buf
        mov [out_len], di
        mov dx, log_name
        mov ax, 0x3D01
        int 0x21
        jnc .opened
        mov dx, log_name
        mov ah, 0x3C
        xor cx, cx
        int 0x21
        jc .gone
.opened:
        mov bx, ax
        mov ax, 0x4202
        xor cx, cx
        xor dx, dx
        int 0x21
        mov cx, [out_len]
        mov dx, out_buf
        mov ah, 0x40
        int 0x21
        mov ah, 0x3E
        int 0x21
.gone:
        ret

put_str:
        lodsb
        or al, al
        jz .end
        stosb
        jmp put_str
.end:
        ret

put_dec:
        mov bx, 10
        xor cx, cx
.divide:
        xor dx, dx
        div bx
        push dx
        inc cx
        or ax, ax
        jnz .divide
.digit:
        pop ax
        add al, '0'
        stosb
        loop .digit
        ret

put_crlf:
        mov ax, 0x0A0D
        stosw
        ret

cfg_name    db 'ZORLA.CFG', 0
log_name    db 'ZORLA.LOG', 0
own_file    db 'ZORLA.EXE', 0
list_file   db '3RDPARTY.DAT', 0
txt_args    db 'ARGS ', 0
txt_open    db 'OPEN ', 0
txt_ok      db ' OK', 0
txt_failed  db ' FAILED ', 0
txt_nocfg   db 'NOCFG ', 0
failures    db 0
cfg_end     dw 0
out_len     dw 0
name_buf    times NAME_MAX + 1 db 0
out_buf     times NAME_MAX + 160 db 0
