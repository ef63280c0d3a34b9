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

int cmd_size(const zc::Args &args) {
    if (args.size() != 1) throw zc::UsageError("size needs one DIR");
    Progress progress;
    DWORD mode = 0;
    progress.console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    progress.last = GetTickCount64();
    DWORD files = 0, low = 0;
    LONG high = 0;
    LONG rc = varuzav_sizedir_walk(args[0].c_str(), progress.console ? on_progress : nullptr,
                                   &progress, &files, &low, &high);
    if (progress.shown) std::fprintf(stderr, "\n");
    if (rc != 0) return zc::fail("size " + args[0], static_cast<unsigned long>(rc));
    std::printf("%s: %s bytes (%s) in %lu files\n", args[0].c_str(), decimal(low, high).c_str(),
                size_text(low, high).c_str(), static_cast<unsigned long>(files));
    return 0;
}

int cmd_diskspace(const zc::Args &args) {
    if (args.size() != 1) throw zc::UsageError("diskspace needs one DIR");
    DWORD low = 0;
    LONG high = 0;
    if (!varuzav_diskspace(args[0].c_str(), &low, &high)) {
        std::fprintf(stderr, "zcadmin: diskspace: the volume of %s cannot be asked\n", args[0].c_str());
        return 1;
    }
    std::printf("%s: %s bytes (%s) free for this user\n", args[0].c_str(),
                decimal(low, high).c_str(), size_text(low, high).c_str());
    return 0;
}

int cmd_filesz(const zc::Args &args) {
    if (args.size() != 2) throw zc::UsageError("filesz needs DIR FILE");
    DWORD low = 0;
    LONG high = 0;
    if (varuzav_filesz_check(args[0].c_str(), args[1].c_str(), &low, &high) != 1) {
        std::fprintf(stderr, "zcadmin: filesz: %s in %s cannot be replaced (missing, read-only or in use)\n",
                     args[1].c_str(), args[0].c_str());
        return 1;
    }
    // The counter started at 0: the file's size was subtracted from it.
    DWORD zero_low = 0;
    LONG zero_high = 0;
    varuzav_lrgefromlrge(&zero_low, &zero_high, low, high);
    std::printf("%s: replacing it gives back %s bytes (%s)\n", args[1].c_str(),
                decimal(zero_low, zero_high).c_str(), size_text(zero_low, zero_high).c_str());
    return 0;
}

} // namespace

ZC_REGISTER_COMMAND("size", "size DIR", cmd_size);
ZC_REGISTER_COMMAND("diskspace", "diskspace DIR", cmd_diskspace);
ZC_REGISTER_COMMAND("filesz", "filesz DIR FILE", cmd_filesz);
