; Stand-in for some other door listed in 3RDPARTY.DAT beside the add-on: it
; only ends with exit code 7, so that LORD's record shows it ran, apart from
; the add-on (which ends with 0 to 2).

        bits 16
        org 0x100

        mov ax, 0x4C07
        int 0x21
