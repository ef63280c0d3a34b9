#include "ntregy/regpath.h"

namespace vz {

const char *skip_leading_backslashes(const char *path) noexcept {
    if (!path) return path;
    while (*path == '\\') ++path;
    return path;
}

bool leads_into_software(const char *path) noexcept {
    path = skip_leading_backslashes(path);
    if (!path) return false;
    static const char kSoftware[] = "software";
    for (size_t i = 0; i + 1 < sizeof kSoftware; ++i) {
        char c = path[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kSoftware[i]) return false;
    }
    char next = path[sizeof kSoftware - 1];
    return next == '\\' || next == '\0';
}

std::vector<std::string> split_key_path(const char *path, LeadByteTest lead) {
    std::vector<std::string> parts;
    if (!path) return parts;
    std::string cur;
    for (const char *p = path; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (lead && lead(c) && p[1]) {      // a two-byte character: keep both
            cur += *p;
            cur += *++p;
            continue;
        }
        if (c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

size_t last_separator(const std::string &path, LeadByteTest lead) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (lead && lead(c) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (c == '\\') last = i;
    }
    return last;
}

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

} // namespace vz
