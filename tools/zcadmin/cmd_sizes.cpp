// zcadmin size DIR | diskspace DIR | filesz DIR FILE: the size helpers.
#include "zcadmin.h"
#include "varuzav.h"
#include <string>

namespace {

std::string decimal(DWORD low, LONG high) {
    char buf[VARUZAV_LRGE_TEXT_BYTES];
    varuzav_lrgetostr(low, high, buf);
    return buf;
}
std::string size_text(DWORD low, LONG high) {
    char buf[VARUZAV_SIZE_TEXT_BYTES];
    varuzav_formatsize(low, high, buf);
    std::string s = buf;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Progress on a console's standard error: files and bytes so far, once a
// second.
struct Progress {
    bool console = false;
    ULONGLONG last = 0;
    bool shown = false;
};

void on_progress(void *ctx, DWORD files, DWORD low, LONG high) {
    Progress &p = *static_cast<Progress *>(ctx);
    ULONGLONG now = GetTickCount64();
    if (now - p.last < 1000) return;
    p.last = now;
    p.shown = true;
    std::fprintf(stderr, "\r%lu files, %s bytes (%s) so far   ", static_cast<unsigned long>(files),
                 decimal(low, high).c_str(), size_text(low, high).c_str());
    std::fflush(stderr);
}

// "SIZE bytes (TEXT)" as JSON: the exact number and the short text.
zc::json size_json(DWORD low, LONG high) {
    unsigned long long v = (static_cast<unsigned long long>(static_cast<ULONG>(high)) << 32) | low;
    return {{"bytes", v}, {"text", size_text(low, high)}};
}

int size(zc::Call &call) {
    const std::string &dir = call.args[0];
    Progress progress;
    DWORD mode = 0;
    progress.console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    progress.last = GetTickCount64();
    DWORD files = 0, low = 0;
    LONG high = 0;
    LONG rc = varuzav_sizedir_walk(dir.c_str(), progress.console ? on_progress : nullptr, &progress, &files, &low,
                                   &high);
    if (progress.shown) std::fprintf(stderr, "\n");
    if (rc != 0) return call.fail_code(dir, static_cast<unsigned long>(rc));
    if (call.json()) {
        zc::json j = size_json(low, high);
        zc::print_json({{"path", zc::u8(dir)}, {"bytes", j["bytes"]}, {"text", j["text"]}, {"files", files}});
        return zc::kExitOk;
    }
    zc::out("%s: %s bytes (%s) in %lu files\n", dir.c_str(), decimal(low, high).c_str(), size_text(low, high).c_str(),
            static_cast<unsigned long>(files));
    return zc::kExitOk;
}

int diskspace(zc::Call &call) {
    const std::string &dir = call.args[0];
    DWORD low = 0;
    LONG high = 0;
    if (!varuzav_diskspace(dir.c_str(), &low, &high)) {
        DWORD a = GetFileAttributesA(dir.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) return call.fail_code(dir, GetLastError());
        return call.fail(dir, "the volume cannot be asked for its free space");
    }
    if (call.json()) {
        zc::json j = size_json(low, high);
        zc::print_json({{"path", zc::u8(dir)}, {"free_bytes", j["bytes"]}, {"text", j["text"]}});
        return zc::kExitOk;
    }
    zc::out("%s: %s bytes (%s) free for this user\n", dir.c_str(), decimal(low, high).c_str(),
            size_text(low, high).c_str());
    return zc::kExitOk;
}

int filesz(zc::Call &call) {
    const std::string &dir = call.args[0], &file = call.args[1];
    DWORD low = 0;
    LONG high = 0;
    if (varuzav_filesz_check(dir.c_str(), file.c_str(), &low, &high) != 1)
        return call.fail(file, "in " + dir + " cannot be replaced (missing, read-only or in use)");
    // The counter started at 0: the file's size was subtracted from it.
    DWORD zero_low = 0;
    LONG zero_high = 0;
    varuzav_lrgefromlrge(&zero_low, &zero_high, low, high);
    if (call.json()) {
        zc::json j = size_json(zero_low, zero_high);
        zc::print_json({{"file", zc::u8(file)}, {"bytes", j["bytes"]}, {"text", j["text"]}});
        return zc::kExitOk;
    }
    zc::out("%s: replacing it gives back %s bytes (%s)\n", file.c_str(), decimal(zero_low, zero_high).c_str(),
            size_text(zero_low, zero_high).c_str());
    return zc::kExitOk;
}

} // namespace

ZC_REGISTER_FAMILY("size", "the size of a folder tree",
                   {{"", "DIR", "the bytes and files below DIR", 1, 1, {zc::kOptJson}, size}});
ZC_REGISTER_FAMILY("diskspace", "the free space of a volume",
                   {{"", "DIR", "the bytes free for this user on DIR's volume", 1, 1, {zc::kOptJson}, diskspace}});
ZC_REGISTER_FAMILY("filesz", "the space a replaced file gives back",
                   {{"", "DIR FILE", "the size of DIR\\FILE when it can be replaced", 2, 2, {zc::kOptJson}, filesz}});
