// The command text of the product's scheduled cleanup jobs and the
// multi-byte aware text tests it needs (pure logic).
#include "varuzav/bookkeeping.h"
#include <cstring>

namespace vz {

bool ends_with_separator(const char *text, LeadByteTest lead, bool also_slash) noexcept {
    if (!text || !*text) return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    unsigned char last = 0;
    bool last_single = false;
    while (*p) {
        if (lead && lead(*p) && p[1]) {
            last_single = false;
            p += 2;
        } else {
            last = *p;
            last_single = true;
            ++p;
        }
    }
    return last_single && (last == '\\' || (also_slash && last == '/'));
}

bool has_space(const char *text, LeadByteTest lead) noexcept {
    if (!text) return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p;) {
        if (lead && lead(*p) && p[1]) {
            p += 2;
            continue;
        }
        if (*p == ' ') return true;
        ++p;
    }
    return false;
}

std::string cleanup_job_command(const char *install_dir, const char *argument,
                                LeadByteTest lead) noexcept {
    if (!install_dir || !argument) return std::string();
    try {
        const bool quote = has_space(install_dir, lead);
        std::string cmd;
        if (quote) cmd += '"';
        cmd += install_dir;
        if (!ends_with_separator(install_dir, lead, true)) cmd += '\\';
        cmd += "bin\\disprun";
        cmd += quote ? "\" " : " ";
        cmd += argument;
        if (cmd.size() + 1 > kJobCommandBytes) return std::string();
        return cmd;
    } catch (...) {
        return std::string();
    }
}

} // namespace vz
