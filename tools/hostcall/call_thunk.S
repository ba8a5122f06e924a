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
#   92 ebx, esi, edi, ebp after the return (sentinels before the call)
#  108 eflags after the return (the direction flag is bit 10)
#  112 the two guard words just above the block after the return
#
# The callee gets distinctive sentinels in ebx, esi, edi and ebp, so that
# a callee that does not keep them is seen, and the thunk trusts none of
# them afterwards: it finds the record through a TLS slot of its own
# (_zv3_record_slot) and its frame through the record.  It restores its
# own esp and the host's control word whatever the callee did to them;
# 128 spare bytes below its saved registers absorb a callee that removes
# up to 16 words more than it was given, with room for the pushes below.
#
# _zv3_call_returned is the first waiting x87 instruction after the
# return, where a trap left pending by the export is taken.
# _zv3_call_recover is where an exception handler resumes a call it
# abandons (host::call_guarded): with ebp set back to the thunk's frame, it
# empties the x87, restores the host's control word and returns normally.

#include "hostcall/sentinels.h"

    .text
    .globl _zv3_call
_zv3_call:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    sub $132, %esp              # -16: the host's control word; then 128 spare bytes
    fnstcw -16(%ebp)
    mov 20(%ebp), %ebx          # record
    mov %ebp, 88(%ebx)
    push %ebx
    push _zv3_record_slot
    call *__imp__TlsSetValue@8
    fnclex                      # no flag left over to fire under an unmasked setting
    fldcw 16(%ebx)
    fnstcw 34(%ebx)             # the control word as the x87 holds it
    fnstsw 20(%ebx)
    pushl $ZV3_GUARD_HIGH
    pushl $ZV3_GUARD_LOW
    mov 8(%ebp), %eax           # fn
    mov 12(%ebp), %esi          # words
    mov 16(%ebp), %ecx          # count
    mov %esp, 0(%ebx)
1:  test %ecx, %ecx
    jz 2f
    dec %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  mov $ZV3_SENTINEL_EBX, %ebx
    mov $ZV3_SENTINEL_ESI, %esi
    mov $ZV3_SENTINEL_EDI, %edi
    mov $ZV3_SENTINEL_EBP, %ebp
    call *%eax
    # Nothing but esp is trusted here: save what the callee left, then
    # find the record.
    pushfl
    push %ebp
    push %edi
    push %esi
    push %ebx
    push %edx
    push %eax
    sub $4, %esp
    fnstcw 2(%esp)
    fnstsw (%esp)
    # The host's next waiting x87 instruction: an exception the export's
    # last x87 instruction raised unmasked is taken here, left pending at
    # the return (host::call_guarded records it, clears it and goes on).
    .globl _zv3_call_returned
_zv3_call_returned:
    fwait
    cld
    push _zv3_record_slot
    call *__imp__TlsGetValue@4
    mov %eax, %ebx              # record
    pop %eax
    mov %ax, 22(%ebx)           # status word
    shr $16, %eax
    mov %ax, 18(%ebx)           # control word
    pop %eax
    mov %eax, 8(%ebx)
    pop %eax
    mov %eax, 12(%ebx)
    pop %eax
    mov %eax, 92(%ebx)          # ebx
    pop %eax
    mov %eax, 96(%ebx)          # esi
    pop %eax
    mov %eax, 100(%ebx)         # edi
    pop %eax
    mov %eax, 104(%ebx)         # ebp
    pop %eax
    mov %eax, 108(%ebx)         # eflags
    mov %esp, 4(%ebx)
    mov 88(%ebx), %ebp          # the thunk's own frame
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
3:  mov 0(%ebx), %esi
    mov 0(%esi), %eax           # the guard words
    mov %eax, 112(%ebx)
    mov 4(%esi), %eax
    mov %eax, 116(%ebx)
    mov 16(%ebp), %ecx
    lea (,%ecx,4), %edx
    sub %edx, %esi
    lea 36(%ebx), %edi
    rep movsl
    fldcw -16(%ebp)
    jmp 4f

    .globl _zv3_call_recover
_zv3_call_recover:
    cld
    fninit
    fldcw -16(%ebp)
4:  lea -12(%ebp), %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
