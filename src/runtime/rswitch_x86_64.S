// The co-expression context switch on x86_64: coswitch(cur, next, first, handed) saves the
// callee-saved registers on the running stack and its stack and frame pointers in cur[0],
// cur[1]; it then either resumes the context saved in next, whose own coswitch call then
// returns handed, or, when first is 0, starts new_context(0, null) on the fresh stack whose
// top is next[0]. No system call is made.
#if defined(__x86_64__)
        .text
        .globl  coswitch
        .type   coswitch, @function
        .p2align 4
coswitch:
        .cfi_startproc
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        movq    %rsp, 0(%rdi)
        movq    %rbp, 8(%rdi)
        testl   %edx, %edx
        jz      1f
        movq    0(%rsi), %rsp
        movq    8(%rsi), %rbp
        movl    %ecx, %eax
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        ret
1:
        // The new stack top is 16-byte aligned, as a call requires.
        movq    0(%rsi), %rsp
        xorl    %ebp, %ebp
        xorl    %edi, %edi
        xorl    %esi, %esi
        call    new_context@PLT
        ud2
        .cfi_endproc
        .size   coswitch, .-coswitch
#endif

// The object needs no executable stack, whichever architecture it is assembled for.
        .section .note.GNU-stack, "", %progbits
