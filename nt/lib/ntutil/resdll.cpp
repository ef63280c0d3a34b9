// The language resource library of a module.
#include "ntutil/platform.h"
#include <cstdlib>
#include <cstring>
#include "w32/handles.h"

namespace {

std::string locale_text(LANGID lang, LCTYPE what, int size) {
    char buf[16] = "";
    if (size > static_cast<int>(sizeof buf)) size = sizeof buf;
    if (!::GetLocaleInfoA(MAKELCID(lang, SORT_DEFAULT), what, buf, size)) return std::string();
    buf[sizeof buf - 1] = '\0';
    return std::string(buf);
}

std::string strip_extension(const std::string &name) {
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

extern "C" HMODULE nt_load_resource_dll(HMODULE module, int debug) {
    try {
        LANGID lang = ::GetUserDefaultUILanguage();
        if (PRIMARYLANGID(lang) == 0) return nullptr;

        char full[MAX_PATH];
        DWORD n = ::GetModuleFileNameA(module, full, sizeof full);
        if (n == 0 || n >= sizeof full) return nullptr;
        char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        if (_splitpath_s(full, drive, sizeof drive, dir, sizeof dir, fname, sizeof fname, ext,
                         sizeof ext) != 0)
            return nullptr;

        vz::ResourceNameParts parts;
        parts.drive = drive;
        parts.dir = dir;
        // The stored spelling of the module's file name; when the search
        // finds nothing, the name the loader reports.
        parts.base = fname;
        WIN32_FIND_DATAA fd;
        vz::FindHandle find(::FindFirstFileA(full, &fd));
        if (find) {
            fd.cFileName[MAX_PATH - 1] = '\0';
            parts.base = strip_extension(fd.cFileName);
        }
        parts.language = locale_text(lang, LOCALE_SISO639LANGNAME, 9);
        parts.country = locale_text(lang, LOCALE_SISO3166CTRYNAME, 9);
        parts.script = vz::script_for_langid(lang);
        parts.abbrev = locale_text(lang, LOCALE_SABBREVLANGNAME, 4);
        parts.primary_abbrev =
            locale_text(MAKELANGID(PRIMARYLANGID(lang), 0), LOCALE_SABBREVLANGNAME, 4);
        parts.debug = debug != 0;

        for (const std::string &name : vz::resource_dll_candidates(parts)) {
            if (name.size() >= MAX_PATH) continue;
            // A full path: nothing is searched for.
            if (HMODULE h = ::LoadLibraryExA(name.c_str(), nullptr, 0)) return h;
        }
    } catch (...) {
    }
    return nullptr;
}

