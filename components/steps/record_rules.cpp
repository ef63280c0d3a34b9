// Pure logic of the install record and of the tree removal.
#include "record_rules.h"
#include <cctype>
#include <cstdlib>

namespace zcsteps {

namespace {

// Decides from text and numbers alone what a record line may name and what the removal may enter.
// Paths are compared after without_prefix, trim_seps and lower have brought both sides to one
// form, and the shortcut and folder rules are built on same_path and path_below. Input that does
// not fit is answered with false, an empty name or 0. Nothing is carried from one call to the
// next.
std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string without_prefix(const std::string &p) {
    // The UNC form is tested first because the shorter prefix matches it too: "\\?\UNC\srv\share"
    // must become "\\srv\share", not "UNC\srv\share".
    if (p.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\\\" + p.substr(8);
    if (p.compare(0, 4, "\\\\?\\") == 0) return p.substr(4);
    return p;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

// The last character is kept, so "\" stays as it is while "C:\" becomes "C:".
std::string trim_seps(std::string p) {
    while (p.size() > 1 && is_sep(p.back())) p.pop_back();
    return p;
}

} // namespace

const std::string &RecordLine::field(size_t i) const {
    // Static, because the caller gets a reference that must outlive this call.
    static const std::string empty;
    return i < fields.size() ? fields[i] : empty;
}

RecordLine parse_record_line(const std::string &text) {
    RecordLine line;
    size_t tab = text.find('\t');
    line.kind = text.substr(0, tab);
    if (tab == std::string::npos) return line;
    size_t pos = tab + 1;
    for (;;) {
        size_t next = text.find('\t', pos);
        // Doubled or trailing tabs give empty fields, so the later fields keep their positions.
        line.fields.push_back(text.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return line;
}

// parse_record_line gives the same fields back only while none holds a tab; a tab inside one would
// split it in two.
std::string format_record_line(const std::string &kind, const std::vector<std::string> &fields) {
    std::string s = kind;
    for (const std::string &f : fields) s += "\t" + f;
    return s;
}

std::string record_key_name(const std::string &target) {
    std::string t = trim_seps(target);
    if (t.empty() || t.size() > 200) return std::string();
    for (char &c : t) {
        if (static_cast<unsigned char>(c) < 0x20) return std::string();
        if (c == '\\') c = '/';
    }
    return lower(t);
}

bool same_path(const std::string &a, const std::string &b) {
    return lower(trim_seps(without_prefix(a))) == lower(trim_seps(without_prefix(b)));
}

bool path_below(const std::string &path, const std::string &folder) {
    std::string p = lower(trim_seps(without_prefix(path))), f = lower(trim_seps(without_prefix(folder)));
    for (std::string *s : {&p, &f})
        for (char &c : *s)
            if (c == '/') c = '\\';
    if (f.empty() || f == "\\") return false;
    // The closing separator keeps "C:\app2" from counting as below "C:\app".
    std::string head = f.back() == '\\' ? f : f + "\\";
    if (p.size() <= head.size() || p.compare(0, head.size(), head) != 0) return false;
    // Every step after the folder is a real name.
    size_t i = head.size();
    for (;;) {
        size_t sep = p.find('\\', i);
        std::string step = p.substr(i, sep == std::string::npos ? std::string::npos : sep - i);
        if (step.empty() || step == "." || step == "..") return false;
        if (sep == std::string::npos) return true;
        i = sep + 1;
    }
}

bool created_account_sid(const std::string &sid) {
    const std::string prefix = "S-1-5-21-";
    if (sid.compare(0, prefix.size(), prefix) != 0) return false;
    // Three sub-authorities of the domain, then the RID.
    std::vector<unsigned long long> parts;
    size_t i = prefix.size();
    while (i < sid.size()) {
        size_t dash = sid.find('-', i);
        std::string part = sid.substr(i, dash == std::string::npos ? std::string::npos : dash - i);
        // Ten digits are enough for 4294967295, the 32-bit maximum, and too few to overflow
        // strtoull before the range check.
        if (part.empty() || part.size() > 10) return false;
        for (char c : part)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        parts.push_back(std::strtoull(part.c_str(), nullptr, 10));
        if (parts.back() > 0xFFFFFFFFull) return false;
        if (dash == std::string::npos) break;
        i = dash + 1;
        // A trailing dash would otherwise end the loop with four good parts, and
        // "S-1-5-21-1-2-3-1000-" would pass.
        if (i == sid.size()) return false;
    }
    return parts.size() == 4 && parts[3] >= 1000;
}

bool image_path_is(const std::string &image, const std::string &target, const std::string &rel) {
    std::string i = image;
    // Quotes are dropped only as the first and last character; an argument after the program makes
    // the comparison fail.
    if (i.size() >= 2 && i.front() == '"' && i.back() == '"') i = i.substr(1, i.size() - 2);
    std::string t = trim_seps(target);
    return !t.empty() && lower(i) == lower(t + "\\" + rel);
}

bool shortcut_allowed(const std::string &link, const std::vector<std::string> &menu_folders) {
    size_t sep = link.find_last_of("\\/");
    if (sep == std::string::npos || link.size() < 5 || lower(link.substr(link.size() - 4)) != ".lnk") return false;
    std::string dir = link.substr(0, sep);
    // same_path alone would accept "C:\menu\\x.lnk", since it trims the folder part; path_below
    // refuses the empty step.
    for (const std::string &m : menu_folders)
        if (!m.empty() && same_path(dir, m) && path_below(link, m)) return true;
    return false;
}

bool folder_allowed(const std::string &folder, const std::vector<std::string> &menu_folders,
                    const std::string &programs) {
    if (!path_below(folder, programs)) return false;
    // With "P\Zelcor\Administration" recorded below programs folder P, "P\Zelcor" passes as a
    // folder above it, while P itself has already failed the first test.
    for (const std::string &m : menu_folders)
        if (path_below(m, programs) && (same_path(folder, m) || path_below(m, folder))) return true;
    return false;
}

TreeEntry tree_entry(unsigned long attributes) {
    // Tested before the folder bit, so a directory link (0x410) is a leaf.
    if (attributes & 0x400) return TreeEntry::Leaf;           // a link: never entered
    return (attributes & 0x10) ? TreeEntry::Folder : TreeEntry::Leaf;
}

unsigned long stop_point(const char *text) {
    if (!text || !*text) return 0;
    unsigned long n = 0;
    for (const char *p = text; *p; ++p) {
        // The limit is checked before each digit is added, so n cannot overflow; the largest
        // number accepted is 10000009.
        if (*p < '0' || *p > '9' || n > 1000000) return 0;
        n = n * 10 + static_cast<unsigned long>(*p - '0');
    }
    return n;
}

} // namespace zcsteps
