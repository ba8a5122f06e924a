# zv3_call(fn, words, count, record): calls fn the way a host does, by
# pushing count 32-bit words (words[0] ends at the lowest address), and
# records what the call did to the machine state.
#
# Record layout (see hostcall.h):
#    0 esp before the pushes       4 esp after the return
#    8 eax                        12 edx
#   16 control word for the call  18 control word after the call
#   20 x87 status word before     22 x87 status word after (its exception
#                                    flags are the call's own: they are
#                                    cleared before the call)
#   24 st(0) as 80 bits, stored only when the call pushed exactly one value
#   36 the count words found at the block's place after the return
#   88 the thunk's frame pointer, for an exception handler that abandons
#      the call
# The thunk restores its own esp and the host's control word whatever the
# callee did to them; 64 spare bytes below its saved registers absorb a
# callee that removes up to 16 words more than it was given.
#
# _zv3_call_recover is where an exception handler resumes a call it
# abandons (host::call_guarded): with ebp set back to the thunk's frame, it
# empties the x87, restores the host's control word and returns normally.

    .text
    .globl _zv3_call
_zv3_call:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    sub $68, %esp
    fnstcw -16(%ebp)            # the host's own control word
    mov 20(%ebp), %ebx          # record
    mov %ebp, 88(%ebx)
    fnclex                      # no flag left over to fire under an unmasked setting
    fldcw 16(%ebx)
    fnstsw 20(%ebx)
    mov 8(%ebp), %eax           # fn
    mov 12(%ebp), %esi          # words
    mov 16(%ebp), %ecx          # count
    mov %esp, 0(%ebx)
1:  test %ecx, %ecx
    jz 2f
    dec %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *%eax
    mov %esp, 4(%ebx)
    mov %eax, 8(%ebx)
    mov %edx, 12(%ebx)
    fnstcw 18(%ebx)
    fnstsw 22(%ebx)
    # One more value on the x87 stack means TOP went down by one.
    movzwl 20(%ebx), %eax
    shr $11, %eax
    dec %eax
    and $7, %eax
    movzwl 22(%ebx), %ecx
    shr $11, %ecx
    and $7, %ecx
    cmp %eax, %ecx
    jne 3f
    fstpt 24(%ebx)
3:  mov 16(%ebp), %ecx
    mov 0(%ebx), %esi
    lea (,%ecx,4), %edx
    sub %edx, %esi
    lea 36(%ebx), %edi
    cld
    rep movsl
    fldcw -16(%ebp)
    jmp 4f

    .globl _zv3_call_recover
_zv3_call_recover:
    fninit
    fldcw -16(%ebp)
4:  lea -12(%ebp), %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
