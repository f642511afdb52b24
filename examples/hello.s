; HELLO: prints a greeting through the monitor's COUT and returns.
; Assemble with: acme hello.s   (writes HELLO.BIN with its 4-byte header)
        !to "HELLO.BIN", apple
        ; $0803 unless acme -DORIGIN=0x6000 (say) builds it for another
        ; address: a program BRUN from BASIC must load clear of BASIC's own.
        !ifdef ORIGIN { * = ORIGIN } else { * = $0803 }

COUT    = $FDED

        ldx #0
loop    lda message,x
        beq done
        ora #$80                ; the screen wants normal (high-bit) text
        jsr COUT
        inx
        bne loop
done    rts

message !text "HELLO FROM BRIMWELL", $0d, 0
