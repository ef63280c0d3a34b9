// zcadmin platform [PATH]: the platform flags, terminal-server state, object
// namespace, UI language, the caller's SID and groups, the administrator
// verdict, and for a path its file system and ACL support.
#include "zcadmin.h"
#include "varuzav.h"
#include <sddl.h>
#include <string>
#include <vector>

namespace {

const char *platform_name(DWORD flags) {
    switch (flags) {
    case NT_PLATFORM_WIN32S: return "Win32s or unrecognised";
    case NT_PLATFORM_WIN95: return "Windows 95";
    case NT_PLATFORM_WIN98: return "Windows 98 or later 9x";
    case NT_PLATFORM_NT3: return "Windows NT 3";
    case NT_PLATFORM_NT4: return "Windows NT 4";
    case NT_PLATFORM_NT5: return "Windows NT 5 or later";
    default: return "unknown";
    }
}

const char *fs_name(int code) {
    switch (code) {
    case NT_FS_FAT: return "FAT";
    case NT_FS_NTFS: return "NTFS";
    case NT_FS_HPFS: return "HPFS";
    case NT_FS_CDFS: return "CDFS";
    default: return "other or unknown";
    }
}

std::string sid_text(PSID sid) {
    char buf[200];
    if (sid && nt_sid_to_str(sid, buf, sizeof buf)) return buf;
    return "(not available)";
}

std::string attribute_names(DWORD a) {
    static const struct { DWORD bit; const char *name; } bits[] = {
        {SE_GROUP_MANDATORY, "mandatory"},
        {SE_GROUP_ENABLED_BY_DEFAULT, "enabled-by-default"},
        {SE_GROUP_ENABLED, "enabled"},
        {SE_GROUP_OWNER, "owner"},
        {SE_GROUP_USE_FOR_DENY_ONLY, "deny-only"},
        {SE_GROUP_INTEGRITY, "integrity"},
        {SE_GROUP_INTEGRITY_ENABLED, "integrity-enabled"},
        {SE_GROUP_RESOURCE, "resource"},
    };
    std::string out;
    for (const auto &b : bits)
        if (a & b.bit) out += (out.empty() ? "" : ",") + std::string(b.name);
    if ((a & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID) out += (out.empty() ? "" : ",") + std::string("logon-id");
    return out;
}

// The caller's groups, read from its token (the thread's when it
// impersonates, else the process's).
void print_groups() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        std::printf("token groups:    (token not readable: error %lu)\n", GetLastError());
        return;
    }
    struct TokenCloser {
        HANDLE h;
        ~TokenCloser() { CloseHandle(h); }
    } closer{token};
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::vector<unsigned char> buf(size ? size : 1);
    if (!size || !GetTokenInformation(token, TokenGroups, buf.data(), size, &size)) {
        std::printf("token groups:    (not readable: error %lu)\n", GetLastError());
        return;
    }
    const TOKEN_GROUPS *groups = reinterpret_cast<const TOKEN_GROUPS *>(buf.data());
    std::printf("token groups:    %lu\n", groups->GroupCount);
    for (DWORD i = 0; i < groups->GroupCount; ++i)
        std::printf("  %-44s 0x%08lx %s\n", sid_text(groups->Groups[i].Sid).c_str(),
                    groups->Groups[i].Attributes, attribute_names(groups->Groups[i].Attributes).c_str());
}

void print_path(const std::string &path) {
    int type = -1;
    if (nt_get_fs_type(path.c_str(), &type) == 0)
        std::printf("file system:     %d (%s) for %s\n", type, fs_name(type), path.c_str());
    else
        std::printf("file system:     not available for %s (code %d)\n", path.c_str(), type);
    int acl = -1;
    if (nt_fs_has_acl(path.c_str(), &acl) == 0)
        std::printf("keeps ACLs:      %s\n", acl ? "yes" : "no");
    else
        std::printf("keeps ACLs:      not available\n");
    std::printf("read-only:       %s\n", nt_get_file_readonly(path.c_str()) ? "yes (or not found)" : "no");
}

void print_platform() {
    DWORD flags = nt_osinfo();
    std::printf("platform:        0x%03lx (%s)\n", flags, platform_name(flags));
    int admin_mode = 0;
    int ts = nt_is_terminal_server(&admin_mode);
    std::printf("terminal server: %s\n",
                ts ? (admin_mode ? "yes, remote administration" : "yes, application mode") : "no");
    bool global = (flags & NT_PLATFORM_NT5) || ts;
    std::printf("object names:    %s\n", global ? "Global\\ prefix kept" : "without the Global\\ prefix");
    LANGID lang = nt_get_ui_language();
    char name[LOCALE_NAME_MAX_LENGTH] = "";
    GetLocaleInfoA(MAKELCID(lang, SORT_DEFAULT), LOCALE_SNAME, name, sizeof name);
    std::printf("UI language:     0x%04x %s\n", lang, name);
    int elzc = 0, second = 0;
    LONG rc = nt_is_elzc(&elzc, &second);
    if (rc == 0) std::printf("entry edition:   %s\n", elzc ? (second ? "yes (both flags)" : "yes") : "no");
    else std::printf("entry edition:   (InstallConfiguration not readable: error %ld)\n", rc);
    PSID user = nullptr;
    std::printf("user SID:        %s\n", nt_get_user_sid(&user) ? sid_text(user).c_str() : "(not available)");
    print_groups();
    std::printf("administrator:   %s\n", varuzav_is_administrator() ? "yes" : "no");
}

int cmd_platform(const zc::Args &args) {
    if (args.size() > 1) throw zc::UsageError("platform takes at most one PATH");
    print_platform();
    if (!args.empty()) print_path(args[0]);
    return 0;
}

void report_platform() {
    print_platform();
    char cwd[MAX_PATH];
    if (GetCurrentDirectoryA(sizeof cwd, cwd)) print_path(cwd);
}

} // namespace

ZC_REGISTER_COMMAND("platform", "platform [PATH]", cmd_platform);
ZC_REGISTER_REPORT(30, "platform", report_platform);
