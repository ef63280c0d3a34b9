#include "w32/raised_guard.h"

namespace vz {

bool raised_code_passes(DWORD code) noexcept {
    switch (code) {
    case 0x20474343UL:   // a C++ exception thrown by this tool chain
    case 0x21474343UL:   // its unwinding
    case 0x40010006UL:   // debug output (narrow)
    case 0x4001000AUL:   // debug output (wide)
    case 0x80000003UL:   // breakpoint
    case 0x80000004UL:   // single step
        return true;
    default:
        return false;
    }
}

#if defined(__x86_64__)
namespace {
thread_local DWORD t_raised_code = 0;
} // namespace

// The exception filter of the guarded frame's scope table: the system's C
// handler calls it while it looks for a handler, and for "execute handler"
// unwinds the inner frames and resumes at the end label below.
extern "C" LONG vz_raised_guard_filter(EXCEPTION_POINTERS *pointers, void *) {
    DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (raised_code_passes(code)) return EXCEPTION_CONTINUE_SEARCH;
    t_raised_code = code;
    return EXCEPTION_EXECUTE_HANDLER;
}

namespace {
__attribute__((noinline, noclone)) DWORD guarded_call(void (*body)(void *), void *ctx) {
    t_raised_code = 0;
    __asm__ __volatile__(".Lvz_raised_guard_start:\n\t"
                         ".seh_handler __C_specific_handler, @except\n\t"
                         ".seh_handlerdata\n\t"
                         ".long 1\n\t"
                         ".rva .Lvz_raised_guard_start, .Lvz_raised_guard_end, "
                         "vz_raised_guard_filter, .Lvz_raised_guard_end\n\t"
                         ".text\n" ::: "memory");
    body(ctx);
    __asm__ __volatile__("nop\n.Lvz_raised_guard_end:\n\tnop\n" ::: "memory");
    // Taken and cleared, so that a guard further out that returns normally
    // does not see this one's code.
    DWORD code = t_raised_code;
    t_raised_code = 0;
    return code;
}
} // namespace

#elif defined(__i386__)
namespace {

// A frame-based handler registered in the thread's exception list; the
// registration sits first in the frame so that the handler finds the rest.
struct CatchFrame {
    CatchFrame *next;
    void *handler;
    void *resume[5];   // __builtin_setjmp buffer
    DWORD code;
};

inline CatchFrame *list_head() {
    CatchFrame *p;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(p));
    return p;
}
inline void set_list_head(CatchFrame *p) {
    __asm__ __volatile__("movl %0, %%fs:0" ::"r"(p) : "memory");
}

} // namespace

extern "C" EXCEPTION_DISPOSITION __cdecl vz_raised_guard_handler(EXCEPTION_RECORD *rec,
                                                                void *frame, CONTEXT *, void *) {
    if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    if (raised_code_passes(rec->ExceptionCode)) return ExceptionContinueSearch;
    CatchFrame *f = static_cast<CatchFrame *>(frame);
    f->code = rec->ExceptionCode;
    // The inner frames run their unwind handlers and leave the list; this
    // frame is then its head. Then back into the guarded call.
    ::RtlUnwind(frame, nullptr, rec, nullptr);
    __builtin_longjmp(f->resume, 1);
}

namespace {
__attribute__((noinline)) DWORD guarded_call(void (*body)(void *), void *ctx) {
    volatile CatchFrame f;
    f.next = list_head();
    f.handler = reinterpret_cast<void *>(&vz_raised_guard_handler);
    f.code = 0;
    if (__builtin_setjmp(const_cast<void **>(f.resume))) {
        set_list_head(f.next);
        return f.code;
    }
    set_list_head(const_cast<CatchFrame *>(&f));
    try {
        body(ctx);
    } catch (...) {
        set_list_head(f.next);   // a C++ exception leaves through its tables, not the list
        throw;
    }
    set_list_head(f.next);
    return 0;
}
} // namespace

#else
namespace {
DWORD guarded_call(void (*body)(void *), void *ctx) {
    body(ctx);
    return 0;
}
} // namespace
#endif

DWORD run_catching_raised(void (*body)(void *), void *ctx) noexcept {
    DWORD code = 0;
    try {
        code = guarded_call(body, ctx);
    } catch (...) {
        code = ERROR_NOT_ENOUGH_MEMORY;   // a C++ exception out of the body
    }
    return code;
}

} // namespace vz
