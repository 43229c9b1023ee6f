// The co-expression context switch on aarch64: coswitch(cur, next, first, handed) saves the
// callee-saved registers (x19-x28, the link register, d8-d15) on the running stack and its
// stack and frame pointers in cur[0], cur[1]; it then either resumes the context saved in
// next, whose own coswitch call then returns handed, or, when first is 0, starts
// new_context(0, null) on the fresh stack whose top is next[0]. No system call is made.
#if defined(__aarch64__)
        .text
        .globl  coswitch
        .type   coswitch, %function
        .p2align 4
coswitch:
        sub     sp, sp, #160
        stp     x19, x20, [sp, #0]
        stp     x21, x22, [sp, #16]
        stp     x23, x24, [sp, #32]
        stp     x25, x26, [sp, #48]
        stp     x27, x28, [sp, #64]
        str     x30, [sp, #80]
        stp     d8, d9, [sp, #96]
        stp     d10, d11, [sp, #112]
        stp     d12, d13, [sp, #128]
        stp     d14, d15, [sp, #144]
        mov     x9, sp
        str     x9, [x0, #0]
        str     x29, [x0, #8]
        cbz     w2, 1f
        ldr     x9, [x1, #0]
        mov     sp, x9
        ldr     x29, [x1, #8]
        mov     w0, w3
        ldp     x19, x20, [sp, #0]
        ldp     x21, x22, [sp, #16]
        ldp     x23, x24, [sp, #32]
        ldp     x25, x26, [sp, #48]
        ldp     x27, x28, [sp, #64]
        ldr     x30, [sp, #80]
        ldp     d8, d9, [sp, #96]
        ldp     d10, d11, [sp, #112]
        ldp     d12, d13, [sp, #128]
        ldp     d14, d15, [sp, #144]
        add     sp, sp, #160
        ret
1:
        // The new stack top is 16-byte aligned, as the calling convention requires.
        ldr     x9, [x1, #0]
        mov     sp, x9
        mov     x29, #0
        mov     x30, #0
        mov     w0, #0
        mov     x1, #0
        bl      new_context
        brk     #0
        .size   coswitch, .-coswitch
#endif

// The object needs no executable stack, whichever architecture it is assembled for.
        .section .note.GNU-stack, "", %progbits
