// zcadmin's password reader: one line from standard input, without echo on a
// console, held in a buffer reserved once and wiped when it goes.
#include "zcadmin.h"

namespace zc {

Secret::Secret() { text_.reserve(kMax + 1); }

Secret::~Secret() {
    // The whole reserved area: nothing of the secret outlives it.
    text_.resize(text_.capacity());
    SecureZeroMemory(&text_[0], text_.size());
}

bool Secret::read_line(bool *given) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    bool console = in && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) != 0;
    if (console) {
        err("Password: ");
        SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    text_.clear();
    bool any = false, fits = true;
    for (;;) {
        char c = 0;
        DWORD n = 0;
        if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) break;
        any = true;
        if (c == '\n') break;
        if (c == '\r') continue;
        if (text_.size() >= kMax) {
            fits = false;   // read on to the line's end, keep nothing more
            continue;
        }
        text_.push_back(c);   // within the reserved capacity: no reallocation
    }
    if (console) {
        SetConsoleMode(in, mode);
        err("\n");
    }
    *given = any;
    return fits;
}

} // namespace zc
