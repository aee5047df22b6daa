; Stand-in for LORD.EXE in the DOS emulator tests: runs every entry of
; 3RDPARTY.DAT through DOS EXEC, as LORD runs its add-ons, and records each
; outcome in RESULT.TXT, so a test can tell whether DOS could start a program.
;
; Assembled with `nasm -f bin` into a real MZ program (header written here by
; hand, e_lfanew 0: no PE/NE/LE header), so that it looks like a DOS program
; to whoever checks LORD.EXE's header.
;
; 3RDPARTY.DAT, in the current directory: lines end in CR LF or a lone LF, a
; Ctrl-Z ends the text; a line starting with ';' is a comment, any other line
; is the command line of a two-line entry whose second line (the menu text)
; is skipped. The program path runs to the first blank; the rest of the line,
; blank included, is the command tail. One line per entry is appended to
; RESULT.TXT in the current directory:
;     RAN <path> <exit code>
;     FAILED <path> <DOS error code>
; and, when the list itself cannot be read, NOLIST <DOS error code>.

        bits 16
        cpu 8086

SEG_PARAS   equ 0x1000      ; the program keeps one 64 KiB segment, no more
PSP_PARAS   equ 0x10
LIST_BUF    equ 0x8000      ; 3RDPARTY.DAT is read here, past the image
LIST_MAX    equ 0x7000
STACK_TOP   equ 0xFFFE
PATH_MAX    equ 127
TAIL_MAX    equ 126         ; DOS's command tail holds 127 bytes with its CR

; ---------------------------------------------------------------- header
section hdr start=0
        db 'MZ'
        dw file_size % 512              ; bytes in the last page
        dw (file_size + 511) / 512      ; pages, header included
        dw 0                            ; relocations: none, the code uses CS only
        dw 4                            ; header paragraphs (64 bytes)
        dw SEG_PARAS - image_paras      ; minimum extra paragraphs: the rest of the segment
        dw 0xFFFF                       ; maximum: DOS hands over all it has, hence AH=4Ah
        dw 0                            ; SS relative to the image: the same segment
        dw STACK_TOP
        dw 0                            ; checksum
        dw start                        ; IP
        dw 0                            ; CS relative to the image
        dw 0x40                         ; relocation table offset
        dw 0                            ; overlay
        times 0x3C - ($ - $$) db 0
        dd 0                            ; e_lfanew: no new-style header follows

; ------------------------------------------------------------------ code
section code follows=hdr vstart=0
image_base:

start:
        push cs
        pop ds
        cld

        ; DOS gave this program all free memory; EXEC needs some back. ES
        ; is still the PSP, as DOS starts an EXE.
        mov bx, PSP_PARAS + SEG_PARAS
        mov ah, 0x4A
        int 0x21
        push cs
        pop es
        jnc .read_list
        mov si, txt_nomem
        jmp .record_error

.read_list:
        mov dx, list_name
        mov ax, 0x3D00
        int 0x21
        jc .no_list
        mov bx, ax
        mov cx, LIST_MAX
        mov dx, LIST_BUF
        mov ah, 0x3F
        int 0x21
        pushf
        push ax
        mov ah, 0x3E
        int 0x21
        pop ax
        popf
        jc .no_list
        mov cx, ax
        mov word [list_end], LIST_BUF
        add [list_end], ax
        ; A Ctrl-Z ends the text, as for every DOS text reader.
        jcxz .walk_start
        mov di, LIST_BUF
        mov al, 0x1A
        repne scasb
        jne .walk_start
        dec di
        mov [list_end], di
        jmp .walk_start

.no_list:
        mov si, txt_nolist
.record_error:
        push ax
        mov di, out_buf
        call put_str
        pop ax
        call put_dec
        call put_crlf
        call append_result
        mov ax, 0x4C01
        int 0x21

.walk_start:
        mov word [pos], LIST_BUF
.walk:
        call next_line
        jc .finished
        jcxz .entry                     ; an empty line still starts an entry
        cmp byte [si], ';'
        je .walk
.entry:
        call run_entry
        call next_line                  ; the menu text, shown by LORD only
        jmp .walk
.finished:
        mov ax, 0x4C00
        int 0x21

; next_line: the line at [pos]. Out: CF set when the text has ended; else
; SI = its first byte, CX = its length without the line end, [pos] past it.
next_line:
        mov si, [pos]
        mov bx, [list_end]
        cmp si, bx
        jb .scan_from
        stc
        ret
.scan_from:
        mov di, si
.scan:
        cmp di, bx
        je .last_line
        cmp byte [di], 10
        je .line_feed
        inc di
        jmp .scan
.line_feed:
        lea ax, [di + 1]
        mov [pos], ax
        jmp .trim
.last_line:
        mov [pos], di
.trim:
        mov cx, di
        sub cx, si
        jcxz .done
        cmp byte [di - 1], 13
        jne .done
        dec cx
.done:
        clc
        ret

; run_entry: SI = command line, CX = its length.
run_entry:
        ; leading blanks are no part of the path
.skip_blanks:
        jcxz .split
        cmp byte [si], ' '
        je .blank
        cmp byte [si], 9
        jne .split
.blank:
        inc si
        dec cx
        jmp .skip_blanks
.split:
        mov di, path_buf
        xor dx, dx                      ; path length
.path_char:
        jcxz .path_end
        mov al, [si]
        cmp al, ' '
        je .path_end
        cmp al, 9
        je .path_end
        cmp dx, PATH_MAX
        jae .path_skip
        stosb
        inc dx
.path_skip:
        inc si
        dec cx
        jmp .path_char
.path_end:
        mov byte [di], 0
        ; the rest of the line, its blank included, is the command tail
        cmp cx, TAIL_MAX
        jbe .tail_fits
        mov cx, TAIL_MAX
.tail_fits:
        mov [cmd_tail], cl
        mov di, cmd_tail + 1
        rep movsb
        mov byte [di], 13

        mov ax, ds
        mov [pb_tail_seg], ax
        mov [pb_fcb1_seg], ax
        mov [pb_fcb2_seg], ax
        mov [saved_ss], ss
        mov [saved_sp], sp
        mov dx, path_buf
        mov bx, param_block
        mov ax, 0x4B00
        int 0x21
        ; DOS 2 loses every register but CS:IP across EXEC.
        cli
        mov ss, [cs:saved_ss]
        mov sp, [cs:saved_sp]
        sti
        push cs
        pop ds
        push cs
        pop es
        jc .exec_failed
        mov ah, 0x4D
        int 0x21
        xor ah, ah                      ; AL: the program's exit code
        mov si, txt_ran
        jmp .record
.exec_failed:
        mov si, txt_failed
.record:
        push ax
        mov di, out_buf
        call put_str
        mov si, path_buf
        call put_str
        mov al, ' '
        stosb
        pop ax
        call put_dec
        call put_crlf
        jmp append_result

; append_result: appends out_buf up to DI to RESULT.TXT.
append_result:
        sub di, out_buf
        mov [out_len], di
        mov dx, result_name
        mov ax, 0x3D01
        int 0x21
        jnc .opened
        mov dx, result_name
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

; put_str: copies the ASCIZ text at SI to DI, without its NUL.
put_str:
        lodsb
        or al, al
        jz .end
        stosb
        jmp put_str
.end:
        ret

; put_dec: writes AX in decimal at DI.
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

list_name   db '3RDPARTY.DAT', 0
result_name db 'RESULT.TXT', 0
txt_ran     db 'RAN ', 0
txt_failed  db 'FAILED ', 0
txt_nolist  db 'NOLIST ', 0
txt_nomem   db 'NOMEM ', 0

param_block:
            dw 0                        ; environment: a copy of this program's
            dw cmd_tail
pb_tail_seg dw 0
            dw blank_fcb
pb_fcb1_seg dw 0
            dw blank_fcb
pb_fcb2_seg dw 0

blank_fcb   times 37 db 0
saved_ss    dw 0
saved_sp    dw 0
pos         dw 0
list_end    dw 0
out_len     dw 0
path_buf    times PATH_MAX + 1 db 0
cmd_tail    times TAIL_MAX + 2 db 0
out_buf     times PATH_MAX + 32 db 0

image_end:
image_size  equ image_end - image_base
image_paras equ (image_size + 15) / 16
file_size   equ image_size + 0x40
        ; the list's buffer lies past the image in the same segment
        times -(image_size > LIST_BUF) db 0
