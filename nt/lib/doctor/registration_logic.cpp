// Version comparison of doctor registrations.
#include "doctor/registration_logic.h"
#include <climits>

namespace vz {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number at the start of p as the standard integer conversion reads it
// (leading blanks, a sign, decimal digits), saturated instead of overflowing.
long long leading_number(const char *p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    for (; is_digit(*p); ++p) {
        if (v < INT_MAX) v = v * 10 + (*p - '0');
        if (v > INT_MAX) v = INT_MAX;
    }
    return negative ? -v : v;
}
} // namespace

std::string zcdoc_progid_version(const std::string &progid) {
    return progid.size() > 8 ? progid.substr(8) : std::string();
}

bool zcdoc_registered_is_newer(const char *r, const char *n) {
    if (!r) return false;
    if (!n) n = "";
    for (;;) {
        if (!is_digit(*r)) return false;
        long long rv = leading_number(r), nv = leading_number(n);
        if (rv > nv) return true;
        if (rv < nv) return false;
        while (is_digit(*r)) ++r;
        while (is_digit(*n)) ++n;
        if (*r != '.') return false;
        if (*n != '.') return true;
        ++r;
        ++n;
        if (!is_digit(*r)) return false;
    }
}

} // namespace vz
