// The virtual device driver list edits.
#include "services/vdd_logic.h"
#include "ntregy/multisz.h"
#include <vector>

namespace vz {

namespace {

std::string join(const std::vector<std::string> &entries) {
    std::string s;
    for (const std::string &e : entries) {
        s += e;
        s.push_back('\0');
    }
    s.push_back('\0');
    return s;
}

} // namespace

bool vdd_list_add(const char *data, size_t len, const char *name, NameEqual equal,
                  std::string *out) {
    std::vector<std::string> entries =
        split_multi_sz(reinterpret_cast<const BYTE *>(data), data ? len : 0);
    for (const std::string &e : entries)
        if (equal(e.c_str(), name)) return false;
    entries.emplace_back(name);
    *out = join(entries);
    return true;
}

bool vdd_list_remove(const char *data, size_t len, const char *name, NameEqual equal,
                     std::string *out) {
    std::vector<std::string> entries =
        split_multi_sz(reinterpret_cast<const BYTE *>(data), data ? len : 0);
    for (size_t i = entries.size(); i-- > 0;) {
        if (equal(entries[i].c_str(), name)) {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            *out = join(entries);
            return true;
        }
    }
    return false;
}

} // namespace vz
