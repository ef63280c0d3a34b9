#include "shmem/fault_guard.h"
#include <windows.h>

namespace vz {

namespace {

// The guards of this thread, innermost first.
struct Guard {
    void (*on_unwind)(void *);
    void *ctx;
    Guard *outer;
};
thread_local Guard *t_guard = nullptr;

} // namespace

// Called by the unwind handler of the innermost guarded frame.
extern "C" void vz_fault_guard_unwound() {
    Guard *g = t_guard;
    if (!g) return;
    t_guard = g->outer;
    g->on_unwind(g->ctx);
}

namespace {

#if defined(__x86_64__)
// A termination entry in the frame's scope table: the system's C handler
// calls it while an unwind passes through the call below.
extern "C" void vz_fault_guard_termination(unsigned char, void *) { vz_fault_guard_unwound(); }

__attribute__((noinline, noclone)) void guarded_call(void (*body)(void *), void *ctx) {
    __asm__ __volatile__(".Lvz_fault_guard_start:\n\t"
                         ".seh_handler __C_specific_handler, @unwind\n\t"
                         ".seh_handlerdata\n\t"
                         ".long 1\n\t"
                         ".rva .Lvz_fault_guard_start, .Lvz_fault_guard_end, "
                         "vz_fault_guard_termination\n\t"
                         ".long 0\n\t"
                         ".text\n" ::: "memory");
    body(ctx);
    __asm__ __volatile__("nop\n.Lvz_fault_guard_end:\n\tnop\n" ::: "memory");
}
#elif defined(__i386__)
// A frame-based handler registered in the thread's exception list.
struct Registration {
    Registration *next;
    void *handler;
};

inline Registration *list_head() {
    Registration *p;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(p));
    return p;
}
inline void set_list_head(Registration *p) {
    __asm__ __volatile__("movl %0, %%fs:0" ::"r"(p) : "memory");
}

extern "C" EXCEPTION_DISPOSITION __cdecl vz_fault_guard_handler(EXCEPTION_RECORD *rec, void *,
                                                               CONTEXT *, void *) {
    if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        vz_fault_guard_unwound();
    return ExceptionContinueSearch;
}

__attribute__((noinline)) void guarded_call(void (*body)(void *), void *ctx) {
    volatile Registration reg;
    reg.next = list_head();
    reg.handler = reinterpret_cast<void *>(&vz_fault_guard_handler);
    set_list_head(const_cast<Registration *>(&reg));
    try {
        body(ctx);
    } catch (...) {
        set_list_head(reg.next);   // a C++ exception leaves through the tables, not the list
        throw;
    }
    set_list_head(reg.next);
}
#else
void guarded_call(void (*body)(void *), void *ctx) { body(ctx); }
#endif

} // namespace

void run_fault_guarded(void (*body)(void *), void (*on_unwind)(void *), void *ctx) {
    Guard g{on_unwind, ctx, t_guard};
    struct Pop {   // the normal way out, and C++ exceptions
        Guard &g;
        ~Pop() {
            if (t_guard == &g) t_guard = g.outer;
        }
    } pop{g};
    t_guard = &g;
    guarded_call(body, ctx);
}

} // namespace vz
