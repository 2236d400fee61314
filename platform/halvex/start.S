# The Halvex ABI of these executables:
#   entry     _start, with rdi = address of the argument string (UTF-8, not terminated)
#             and rsi = its length in bytes; the stack is aligned here to 16 bytes.
#   calls     `syscall` with the call number in rax and up to four arguments in rdi, rsi,
#             rdx and r10; the result comes back in rax ([-4095, -1] is an error). The
#             instruction clobbers rcx and r11; every other register is preserved.
#   exit      call 0 with the status, sign-extended to 64 bits; it does not return.
    .text
    .globl _start
    .type _start, @function
_start:
    xorl %ebp, %ebp
    andq $-16, %rsp
    call halvex_start
    ud2
    .size _start, . - _start
    .section .note.GNU-stack, "", @progbits
