// The walks' link decisions and path comparisons. Pure logic.
#include "walks/tree_links.h"

namespace vz {

namespace {
constexpr DWORD kNameSurrogateBit = 0x20000000;    // IsReparseTagNameSurrogate
}

EntryKind entry_kind(DWORD attributes, DWORD reparse_tag) noexcept {
    bool dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (reparse_tag == 0 || (reparse_tag & kNameSurrogateBit)))
        return EntryKind::link;
    return dir ? EntryKind::directory : EntryKind::file;
}

std::wstring normal_path(const std::wstring &path) {
    std::wstring p = path;
    for (wchar_t &c : p)
        if (c == L'/') c = L'\\';
    if (p.compare(0, 8, L"\\\\?\\UNC\\") == 0) p.replace(0, 8, L"\\\\");
    else if (p.compare(0, 4, L"\\\\?\\") == 0 || p.compare(0, 4, L"\\??\\") == 0) p.erase(0, 4);
    std::wstring out;
    out.reserve(p.size());
    size_t i = 0;
    if (p.compare(0, 2, L"\\\\") == 0) {            // a share keeps its two
        out = L"\\\\";
        i = 2;
    }
    for (; i < p.size(); ++i) {
        if (p[i] == L'\\' && !out.empty() && out.back() == L'\\') continue;
        out += p[i];
    }
    while (out.size() > 1 && out.back() == L'\\' && !(out.size() == 3 && out[1] == L':') &&
           out != L"\\\\")
        out.pop_back();
    return out;
}

bool same_or_below(const std::wstring &inner, const std::wstring &outer) noexcept {
    if (outer.empty() || inner.size() < outer.size()) return false;
    if (inner.compare(0, outer.size(), outer) != 0) return false;
    return inner.size() == outer.size() || outer.back() == L'\\' || inner[outer.size()] == L'\\';
}

std::wstring long_form(const std::wstring &p) {
    if (p.size() < MAX_PATH - 12 || p.compare(0, 4, L"\\\\?\\") == 0) return p;
    if (p.size() > 2 && p[0] == L'\\' && p[1] == L'\\') return L"\\\\?\\UNC\\" + p.substr(2);
    if (p.size() > 2 && p[1] == L':') return L"\\\\?\\" + p;
    return p;
}

bool long_form_fits(const std::wstring &p, size_t extra) noexcept {
    // The prefix adds at most 6 characters (\\srv to \\?\UNC\srv).
    return p.size() + extra + 6 <= kLongPathChars;
}

} // namespace vz
