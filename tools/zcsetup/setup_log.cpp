// The run's log file: its protected folders and the timestamped copy of
// what the program prints.
#include "setup_log.h"
#include <windows.h>
#include <shlobj.h>
#include <cstdarg>
#include <cstdio>
#include <vector>
#include "admin_acl.h"
#include "install_support.h"
#include "record_rules.h"
#include "tree_removal.h"

namespace zcsetup {

namespace {

// SYSTEM and Administrators full control, nobody else anything.
const char kLogSddl[] = "O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// say_out writes to the log only while file.h is a real handle. path keeps the name even after
// write_log has given the file up, so log_path() still names it then. partial holds the start of a
// line whose newline has not come yet.
struct Log {
    Handle file;
    std::string path, partial;
} g_log;

// A folder of the log's path: created with the protected list, or, when it
// exists, refused if it is a link and reset unless only the administrators
// can write it.
bool protected_folder(const std::string &dir, std::string *why) {
    Descriptor sd(kLogSddl);
    if (!sd.get()) {
        *why = "the access list cannot be made: " + error_text(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd.get(), FALSE};
    if (CreateDirectoryA(dir.c_str(), &sa)) return true;
    // A folder that exists already is the one failure that goes on, to the checks below.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        *why = dir + " cannot be created: " + error_text(GetLastError());
        return false;
    }
    // The folder is opened once, and judged and reset through this one handle, so each step
    // concerns the same object. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all, and
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so that its attributes show it as one.
    Handle f;
    f.h = CreateFileA(dir.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (f.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(f.h, &info)) {
        *why = dir + " cannot be opened: " + error_text(GetLastError());
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *why = dir + " is a link or not a folder";
        return false;
    }
    SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    // Without a buffer this call fails but leaves the needed length in size. A size of 0, one
    // above 65536 or a failed read all fall through to the reset: a list that cannot be judged is
    // treated as one that lets others write.
    GetKernelObjectSecurity(f.h, what, nullptr, 0, &size);
    std::vector<BYTE> old(size ? size : 1);
    std::string who;
    if (size && size <= 65536 && GetKernelObjectSecurity(f.h, what, old.data(), size, &size) &&
        only_admins_write(old.data(), kFileWriteRights, &who))
        return true;
    if (!SetKernelObjectSecurity(f.h, what, sd.get()) && !SetKernelObjectSecurity(f.h, DACL_SECURITY_INFORMATION, sd.get())) {
        *why = dir + " lets others write and cannot be reset: " + error_text(GetLastError());
        return false;
    }
    return true;
}

std::string now_text() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char s[32];
    std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return s;
}

void write_log(const std::string &text) {
    DWORD n = 0;
    if (!text.empty() && !WriteFile(g_log.file.h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr)) {
        CloseHandle(g_log.file.h);                // a log that fails is given up, not retried per line
        g_log.file.h = INVALID_HANDLE_VALUE;
    }
}

// A carriage return that came with the text is dropped first, so "done\r" ends in one "\r\n" and
// not in "\r\r\n".
std::string log_line(const std::string &time, const std::string &line) {
    std::string out = time + " " + line;
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return out + "\r\n";
}

} // namespace

bool open_log(const char *kind, std::string *path, std::string *why) {
    char base[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base))) {
        *why = "the folder of the machine's program data is unknown";
        return false;
    }
    std::string dir = std::string(base) + "\\Zelcor";
    // The outer folder is settled before the inner one is made or looked at, as whoever can change
    // the outer one could replace what lies in it.
    if (!protected_folder(dir, why)) return false;
    dir += "\\Logs";
    if (!protected_folder(dir, why)) return false;
    // The folder's resolved path is taken once here; the new file's resolved path is compared with
    // it below.
    std::string below = final_path(dir);
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    Descriptor sd(kLogSddl);
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd.get(), FALSE};
    // The first name has the time alone, as in zcsetup-install-20270104-181744.log; a second run
    // within that second gets "-2" before ".log", and so on up to "-50". Only a taken name leads
    // to the next try, while another error ends the search.
    for (int i = 1; i <= 50; ++i) {
        std::string name = dir + "\\zcsetup-" + kind + "-" + stamp + (i > 1 ? "-" + std::to_string(i) : "") + ".log";
        Handle f;
        f.h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, sd.get() ? &sa : nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (f.h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
            *why = name + " cannot be created: " + error_text(GetLastError());
            return false;
        }
        // The file made must lie in the folder checked, not where a link
        // swapped in since would lead.
        char final_name[MAX_PATH * 2] = "";
        // 0 means failure, and a value as large as the buffer means that the path did not fit, so
        // in neither case is there a path to compare.
        DWORD n = GetFinalPathNameByHandleA(f.h, final_name, sizeof final_name, 0);
        if (n == 0 || n >= sizeof final_name || below.empty() || !path_below(final_name, below)) {
            *why = name + " does not lie in " + dir;
            return false;
        }
        // g_log takes the handle over, and f lets go of it so that the open log has one owner.
        g_log.file.h = f.h;
        f.h = INVALID_HANDLE_VALUE;
        g_log.path = name;
        *path = name;
        return true;
    }
    *why = "every log name of this second in " + dir + " is taken";
    return false;
}

const std::string &log_path() { return g_log.path; }

void say_out(const char *format, ...) {
    char small[1024];
    va_list args, again;
    va_start(args, format);
    // The first vsnprintf uses args up, so a second pass over a long text needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string big;
    const char *buf = small;
    // n is the full length without the ending zero: 1023 characters fit in small, 1024 do not.
    if (n >= static_cast<int>(sizeof small)) {      // a long line is printed whole
        big.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&big[0], big.size(), format, again);
        buf = big.c_str();
    }
    va_end(again);
    if (n < 0) return;
    size_t len = static_cast<size_t>(n);
    std::fwrite(buf, 1, len, stdout);
    if (g_log.file.h == INVALID_HANDLE_VALUE) return;
    g_log.partial.append(buf, len);
    size_t start = 0, nl;
    std::string time = now_text(), text;
    // Only whole lines go to the log. With "ab\ncd" in partial, "ab" is written with the time,
    // start becomes 3, and "cd" stays until a later call brings its newline.
    while ((nl = g_log.partial.find('\n', start)) != std::string::npos) {
        text += log_line(time, g_log.partial.substr(start, nl - start));
        start = nl + 1;
    }
    g_log.partial.erase(0, start);
    write_log(text);
}

} // namespace zcsetup
