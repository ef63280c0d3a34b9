// liborventks.dll: the product's message library. imsg_print formats its
// arguments, writes the text to standard output, flushes, and returns the
// number of characters written. The first argument (a message set) and the
// third (a message number, -1 for "the format is the text") are accepted for
// the product's other callers and not used here.
#include <cstdarg>
#include <cstdio>
#include <vector>

extern "C" int imsg_print(int set, const char *format, int number, ...) {
    (void)set;
    if (!format) return 0;
    va_list ap, copy;
    va_start(ap, number);
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        va_end(ap);
        return -1;
    }
    std::vector<char> buf;
    try {
        buf.resize(static_cast<size_t>(n) + 1);
    } catch (...) {
        va_end(ap);
        return -1;
    }
    std::vsnprintf(buf.data(), buf.size(), format, ap);
    va_end(ap);
    size_t written = std::fwrite(buf.data(), 1, static_cast<size_t>(n), stdout);
    std::fflush(stdout);
    return static_cast<int>(written);
}
