| 68000 program of the board tests, placed in the program ROM of a synthetic
| set. It uses only the immediate, bit and MOVE instructions (opcode lines
| 0-3), so it has no branch: its one loop is the idle loop, which ends in
| ILLEGAL, whose exception vector leads back to the loop's start. Every
| entry runs straight through its work and then ends in ILLEGAL too. The
| idle loop and the interrupt handlers throw the stack frame they were
| entered with away.
|
| Reset: draws a background tile, a text tile and a sprite, talks to the
| clock, loads the Z80 program into the sound RAM and releases the Z80.
| Level 6 (vblank): counts, reads the previous latch 3 reply, sends the
| count's low byte in latch 1, reads the inputs and DIP switches, and keys
| the sound off from frame KEYOFF_FRAME on (latch 2).
| Level 4 (line 0): counts.
| Any other exception is counted as unexpected.
|
| With CORVANE defined it draws the same picture from Corvane's set.
| With BENCH defined (the benchmark's busy frame) it also writes a full
| sprite list and a row scroll, keys all 32 voices for good, keeps the Z80
| busy, and does memory work in its idle loop.

        .equ STACK,      0x820000
        .equ VARS,       0x810000
        .equ vbl_count,  VARS + 0x00   | long
        .equ l4_count,   VARS + 0x04   | long
        .equ odd_count,  VARS + 0x08   | long: exceptions that should not happen
        .equ players,    VARS + 0x10   | word, read at each vblank
        .equ system,     VARS + 0x12   | word
        .equ dips,       VARS + 0x14   | word
        .equ scratch,    VARS + 0x18   | long
        .equ rtc_host,   VARS + 0x20   | 56 bytes: clock registers 2-8 as set from the host, bit by bit
        .equ rtc_back,   VARS + 0x60   | 56 bytes: the same after the program set the clock
        .equ replies,    VARS + 0x100  | one byte per vblank: latch 3 as read

        .equ PALETTE,    0xA00000
        .equ VRAM_BG,    0x900000
        .equ VRAM_TEXT,  0x904000
        .equ VRAM_SCROLL, 0x907000
        .equ VREGS,      0xB00000
        .equ SPRITES,    0x800000
        .equ LATCH1,     0xC00003      | odd bytes: the low lane
        .equ LATCH2,     0xC00005
        .equ RTC,        0xC00007
        .equ Z80_CONTROL, 0xC00008
        .equ LATCH3,     0xC0000D
        .equ IN_PLAYERS, 0xC08000
        .equ IN_SYSTEM,  0xC08004
        .equ IN_DIPS,    0xC08006
        .equ Z80_RAM,    0xC10000

        .ifdef BENCH
        .equ KEYOFF_FRAME, 0xFFFFFF    | the difference keeps its top byte 0xFF
        .else
        .equ KEYOFF_FRAME, 8
        .endif
| Background tiles of the synthetic set: pen = number AND 31, for Corvane
| (assembled with CORVANE defined) pen = (number + 16) AND 31.
        .ifdef CORVANE
        .equ BG_BLANK,   2479
        .equ BG_RED,     2485
        .else
        .equ BG_BLANK,   2495
        .equ BG_RED,     2469
        .endif

        .ifdef BENCH
        .equ VOICES, 32
        .equ Z80_BUSY, 1
        .else
        .equ VOICES, 1
        .equ Z80_BUSY, 0
        .endif

| The clock: one access is one bit, least significant first.
        .macro rtc_bit b
        move.b  #\b,RTC
        .endm
        .macro rtc_command c
        rtc_bit (\c)&1
        rtc_bit (\c>>1)&1
        rtc_bit (\c>>2)&1
        rtc_bit (\c>>3)&1
        .endm
        .macro rtc_write reg,value
        rtc_command \reg
        .irp i,0,1,2,3,4,5,6,7
        rtc_bit (\value>>\i)&1
        .endr
        .endm
        .macro rtc_read reg
        rtc_command \reg
        .rept 8
        move.b  RTC,(%a2)+
        .endr
        .endm

| Unmask every interrupt level.
        .macro unmask
        andi.w  #0xF8FF,%sr
        .endm

| The idle loop's body: a few long moves, and in the benchmark copies,
| read-modify-writes and bit operations over work RAM.
        .macro idle_work
        .rept   8
        move.l  0x81F000,0x81F004
        .endr
        .ifdef BENCH
        movea.l #0x818000,%a4
        movea.l #0x819000,%a5
        .rept   40
        move.l  (%a4)+,(%a5)+
        addi.w  #0x0123,%d1
        eori.w  #0x5A5A,-2(%a5)
        bchg    #3,%d1
        move.w  %d1,%d2
        ori.w   #0x0101,%d2
        .endr
        .endif
        .endm

        .text
        .org    0
        .long   STACK                  | initial supervisor stack pointer
        .long   start                  | initial program counter
        .long   unexpected             | 2: bus error
        .long   unexpected             | 3: address error
        .long   idle                   | 4: illegal instruction, the idle loop's jump
        .rept   23                     | vectors 5-27
        .long   unexpected
        .endr
        .long   level4                 | 28: autovector of level 4
        .long   unexpected
        .long   level6                 | 30: autovector of level 6
        .rept   225                    | vectors 31-255
        .long   unexpected
        .endr

        .org    0x400
z80_program:
        .incbin "sound_driver.bin"
z80_end:
        .balign 4

start:
| Work RAM comes up with the NVRAM image in it: clear the counters.
        move.l  #0,vbl_count
        move.l  #0,l4_count
        move.l  #0,odd_count
| Palette: background colour 1 pen 5 red, text colour 2 pen 3 green, the
| backdrop pen 0x3FF grey, and sprite colour 3 a ramp over its 32 pens.
        move.w  #0x7C00,PALETTE + 2 * (0x400 + 1 * 32 + 5)
        move.w  #0x03E0,PALETTE + 2 * (0x800 + 2 * 16 + 3)
        move.w  #0x4210,PALETTE + 2 * 0x3FF
        movea.l #PALETTE + 2 * 3 * 32,%a0
        .set    n,0
        .rept   32
        move.w  #(n << 10) + ((31 - n) << 5) + 15,(%a0)+
        .set    n,n + 1
        .endr
| Both layers cleared to transparent tiles: text tile 15 is pen 15 and
| background tile BG_BLANK pen 31 throughout (the synthetic set's tile
| ROM). Then background tile BG_RED (pen 5) in colour 1 at column 2, row 1,
| and text tile 3 (pen 3) in colour 2 at column 10, row 5, over it.
        movea.l #VRAM_TEXT,%a0
        .rept   64 * 32
        move.l  #15 << 16,(%a0)+
        .endr
        movea.l #VRAM_BG,%a0
        .rept   64 * 16
        move.l  #BG_BLANK << 16,(%a0)+
        .endr
        move.w  #BG_RED,VRAM_BG + 4 * (1 * 64 + 2)
        move.w  #1 << 1,VRAM_BG + 4 * (1 * 64 + 2) + 2
        move.w  #3,VRAM_TEXT + 4 * (5 * 64 + 10)
        move.w  #2 << 1,VRAM_TEXT + 4 * (5 * 64 + 10) + 2
| Sprite 0: 16 x 16 at (200, 150) in colour 3, mask from word 0 of the mask
| ROM; the next entry's zero size word ends the list.
        move.w  #200,SPRITES
        move.w  #150,SPRITES + 2
        move.w  #3 << 8,SPRITES + 4
        move.w  #0,SPRITES + 6
        move.w  #(1 << 9) + 16,SPRITES + 8
        move.w  #0,SPRITES + 10 + 8
        .ifdef BENCH
| 127 more sprites, 32 x 32, over the whole screen, and every screen line
| scrolled by its own amount.
        movea.l #SPRITES + 10,%a0
        .set    n,1
        .rept   127
        move.w  #n * 53 - n * 53 / 480 * 480,(%a0)+
        move.w  #n * 29 - n * 29 / 240 * 240,(%a0)+
        move.w  #(n & 31) << 8,(%a0)+
        move.w  #0,(%a0)+
        move.w  #(2 << 9) + 32,(%a0)+
        .set    n,n + 1
        .endr
        move.w  #0,8(%a0)
        movea.l #VRAM_SCROLL,%a0
        .set    n,0
        .rept   224
        move.w  #n * 3,(%a0)+
        .set    n,n + 1
        .endr
        move.w  #12,VREGS + 0x3000
        .endif

| The clock: read registers 2-8 as the host set them, set Friday (6),
| 4 July 2031, 12:34:56, and read them back.
        movea.l #rtc_host,%a2
        .irp r,2,3,4,5,6,7,8
        rtc_read \r
        .endr
        rtc_write 0,0x00
        rtc_write 2,0x56
        rtc_write 3,0x34
        rtc_write 4,0x12
        rtc_write 5,0x04
        rtc_write 6,0x07
        rtc_write 7,0x31
        rtc_write 8,0x06
        rtc_command 14
        rtc_command 15
        movea.l #rtc_back,%a2
        .irp r,2,3,4,5,6,7,8
        rtc_read \r
        .endr

| The sound program, its configuration, the voices keyed on, then the Z80
| released.
        movea.l #z80_program,%a0
        movea.l #Z80_RAM,%a1
        .rept   (z80_end - z80_program + 3) / 4
        move.l  (%a0)+,(%a1)+
        .endr
        move.b  #VOICES,Z80_RAM + 0x0E00
        move.b  #Z80_BUSY,Z80_RAM + 0x0E01
        move.b  #1,LATCH2
        move.w  #0x5050,Z80_CONTROL

        movea.l #replies,%a3
        unmask
        illegal

level4:
        movea.l #STACK,%sp
        addi.l  #1,l4_count
        unmask
        illegal

level6:
        movea.l #STACK,%sp
        addi.l  #1,vbl_count
        move.b  LATCH3,(%a3)+
        move.b  vbl_count + 3,LATCH1
        move.w  IN_PLAYERS,players
        move.w  IN_SYSTEM,system
        move.w  IN_DIPS,dips
| Latch 2 = 1 while the count is below KEYOFF_FRAME: the sign of
| count - KEYOFF_FRAME, taken from the long's top byte.
        move.l  vbl_count,scratch
        subi.l  #KEYOFF_FRAME,scratch
        move.b  scratch,%d0
        andi.b  #1,%d0
        move.b  %d0,LATCH2
        unmask
        illegal

unexpected:
        movea.l #STACK,%sp
        addi.l  #1,odd_count
        unmask
        illegal

| Entered through the illegal-instruction vector: drop the exception's
| frame, do the loop's work, and come back here through ILLEGAL.
idle:
        movea.l #STACK,%sp
        idle_work
        illegal

        .org    0x10000 - 4
        .long   0
