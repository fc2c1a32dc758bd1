#include "tessaro/driver/stdcall_probe.h"

#include <vector>

#if defined(_WIN32) && defined(__i386__)
// uint32_t tessaro_probe_call(const void* function, const uint32_t* arguments,
//                             uint32_t count, int32_t* imbalance)   (cdecl)
//
// Pushes the arguments, calls, compares the stack pointer with the one
// before the pushes (kept in ebp, which the callee preserves), stores the
// difference and restores the stack pointer whatever the callee did.
extern "C" uint32_t tessaro_probe_call(const void* function, const uint32_t* arguments, uint32_t count,
                                       int32_t* imbalance);
asm(R"(
    .text
    .globl _tessaro_probe_call
_tessaro_probe_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz 2f
    pushl -4(%esi,%ecx,4)
    decl %ecx
    jmp 1b
2:  call *8(%ebp)
    leal -12(%ebp), %ecx
    movl %esp, %edx
    subl %ecx, %edx
    movl 20(%ebp), %ecx
    movl %edx, (%ecx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
#endif

namespace tessaro {

ProbedCall CallProbed(const void* function, std::initializer_list<uint32_t> arguments) {
    ProbedCall call;
#if defined(_WIN32) && defined(__i386__)
    const std::vector<uint32_t> slots(arguments);
    call.result = tessaro_probe_call(function, slots.data(), static_cast<uint32_t>(slots.size()), &call.imbalance);
#else
    (void)function;
    (void)arguments;
#endif
    return call;
}

}  // namespace tessaro
