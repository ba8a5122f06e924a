# The exports of zv3trace.dll: each pushes its row's index and jumps to
# _zv3trace_forward, which calls the same export of the traced library
# with a copy of the host's block, has the call recorded, and returns to
# the host with what the library left: eax, edx, ebx, esi, edi, the flags
# register, the whole x87 state (its exception flags those the host had
# plus those the library raised) and the stack removed as the library
# removed its copy.
#
# While the library runs, an exception handler of the shim's is the first
# on the thread's chain (fs:0): a trap raised inside the call is recorded
# by zv3trace_trap before it goes on, unchanged, to the host's handlers.
#
# _zv3trace_forward's frame, below the host's ebp at 0(%ebp):
#    4 the row's index (pushed by the stub)    8 the host's return address
#   12 the host's block
#   -4 -8 -12  the host's ebx, esi, edi
#  -16 the index   -20 the block's words   -24 esp before the call
#  -28 esp after   -32 eax   -36 edx   -40 eflags after the call
#  -44 -48 -52 ebx, esi, edi after the call
#  -56 the host's x87 status word, -54 its control word
#  -164 the x87 state after the call (fnsave, 108 bytes)
#  -172 the exception registration: the next one, then -168 the handler
#  -176 nonzero once zv3trace_trap recorded the call

#define ZV3_EXPORT(tag, words, convention, result, reads, returns) \
    .globl _Vorbask_A07E3B6D_8_##tag ; \
_Vorbask_A07E3B6D_8_##tag: ; \
    pushl $__COUNTER__ ; \
    jmp _zv3trace_forward ; \
    .section .drectve ; \
    .ascii " -export:Vorbask_A07E3B6D_8_", #tag ; \
    .text ;

#include "values/x87_setting.h"

    .text
#include "frame/exports.tbl"

    .globl _zv3trace_forward
_zv3trace_forward:
    push %ebp
    mov %esp, %ebp
    sub $176, %esp
    mov %ebx, -4(%ebp)
    mov %esi, -8(%ebp)
    mov %edi, -12(%ebp)
    mov 4(%ebp), %eax
    mov %eax, -16(%ebp)
    mov _zv3trace_words(,%eax,4), %ecx
    mov %ecx, -20(%ebp)
    movl $0, -176(%ebp)
    mov %fs:0, %edx
    mov %edx, -172(%ebp)
    movl $_zv3trace_trap, -168(%ebp)
    lea -172(%ebp), %edx
    mov %edx, %fs:0
    fnstsw -56(%ebp)
    fnstcw -54(%ebp)
    fnclex                      # the flags after the call are the library's own
    lea (,%ecx,4), %edx
    sub %edx, %esp
    mov %esp, %edi
    lea 12(%ebp), %esi
    cld
    rep movsl
    mov %esp, -24(%ebp)
    mov -4(%ebp), %ebx          # the library gets the host's registers
    mov -8(%ebp), %esi
    mov -12(%ebp), %edi
    mov -16(%ebp), %eax
    call *_zv3trace_targets(,%eax,4)
    mov %esp, -28(%ebp)
    mov %eax, -32(%ebp)
    mov %edx, -36(%ebp)
    pushfl
    popl -40(%ebp)
    mov %ebx, -44(%ebp)
    mov %esi, -48(%ebp)
    mov %edi, -52(%ebp)
    mov -172(%ebp), %ecx        # the host's chain of handlers again
    mov %ecx, %fs:0
    fnsave -164(%ebp)           # also leaves the x87 initialised, all masked
    cld
    cmpl $0, -176(%ebp)         # recorded already, as a trap the host went on from
    jne 1f
    # zv3trace_record(index, block, host control word, eax, edx, x87 state)
    lea -164(%ebp), %ecx
    push %ecx
    pushl -36(%ebp)
    pushl -32(%ebp)
    movzwl -54(%ebp), %ecx
    push %ecx
    lea 12(%ebp), %ecx
    push %ecx
    pushl -16(%ebp)
    call _zv3trace_record
    add $24, %esp
1:
    # The host's flags from before the call, with the library's added.
    movzwl -56(%ebp), %ecx
    and $ZV3_X87_FLAGS, %ecx
    or %cx, -164+ZV3_X87_STATE_STATUS_WORD(%ebp)
    frstor -164(%ebp)
    # Back to the host with the stack removed as the library removed it:
    # esp = the host's block + (esp after - esp before), the return
    # address just below.
    mov -28(%ebp), %ecx
    sub -24(%ebp), %ecx
    lea 12(%ebp,%ecx), %ecx
    pushl 8(%ebp)
    popl -4(%ecx)
    lea -4(%ecx), %ecx
    mov -32(%ebp), %eax
    mov -36(%ebp), %edx
    mov -44(%ebp), %ebx
    mov -48(%ebp), %esi
    mov -52(%ebp), %edi
    pushl -40(%ebp)
    popfl
    push 0(%ebp)                # the host's ebp, taken along to the new esp
    popl -4(%ecx)
    lea -4(%ecx), %esp
    pop %ebp
    ret
