// Release of the area lock when a structured exception (an access fault or
// an in-page error of the backing file while the view is touched) is unwound
// past an operation by a handler further out. The fault itself is never
// caught here: it goes on to the caller. C++ destructors do not run for such
// unwinds on this tool chain, so the code under the lock runs inside a frame
// with its own unwind handler.
#pragma once

namespace vz {

// Runs body(ctx). When a structured exception raised inside is unwound past
// this call, on_unwind(ctx) runs during that unwinding (innermost first). A
// C++ exception passes through unchanged (the callers' destructors clean up).
void run_fault_guarded(void (*body)(void *), void (*on_unwind)(void *), void *ctx);

// The same for callables.
template <typename Body, typename OnUnwind>
void fault_guarded(Body &&body, OnUnwind &&on_unwind) {
    struct Ctx {
        Body *body;
        OnUnwind *on_unwind;
    } ctx{&body, &on_unwind};
    run_fault_guarded([](void *p) { (*static_cast<Ctx *>(p)->body)(); },
                      [](void *p) { (*static_cast<Ctx *>(p)->on_unwind)(); }, &ctx);
}

} // namespace vz
