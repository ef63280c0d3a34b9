// The print cycle of a view: the print dialog, StartDoc named after the
// document title, StartPage/EndPage around every page, EndDoc; a cancelled
// dialog ends the cycle quietly, a failed job is reported by the cycle.
// The printer side sits behind PrintTarget so tests can hand the cycle a
// device context of their own and see the job's calls.
#pragma once
#include <windows.h>
#include <string>

namespace vz {

struct PrintInfo {
    HDC dc = nullptr;
    int current_page = 1;
    int min_page = 1;
    int max_page = 0xFFFF;           // unknown page count
    bool continue_printing = true;
    RECT draw_rect{};                // printable area in device pixels
};

class PrintTarget {
public:
    virtual ~PrintTarget() = default;
    // The print dialog: a printer context, or null when cancelled
    // (*failed tells a failure from a cancel).
    virtual HDC choose_printer(HWND owner, bool *failed) = 0;
    virtual void release_printer(HDC dc) = 0;
    virtual int start_doc(HDC dc, const std::string &name) = 0;
    virtual int start_page(HDC dc) = 0;
    virtual int end_page(HDC dc) = 0;
    virtual int end_doc(HDC dc) = 0;
    virtual void abort_doc(HDC dc) = 0;
    // A failed job, told to the user.
    virtual void report(HWND owner, const std::string &text) = 0;
};

// The system's print dialog and spooler.
PrintTarget &system_print_target();
// The target the cycle uses (tests set their own; null restores the system's).
PrintTarget &print_target();
void set_print_target(PrintTarget *target);

} // namespace vz
