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
struct Group {
    std::string sid;
    DWORD attributes;
};

bool token_groups(std::vector<Group> *out, DWORD *error) {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        *error = GetLastError();
        return false;
    }
    struct TokenCloser {
        HANDLE h;
        ~TokenCloser() { CloseHandle(h); }
    } closer{token};
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::vector<unsigned char> buf(size ? size : 1);
    if (!size || !GetTokenInformation(token, TokenGroups, buf.data(), size, &size)) {
        *error = GetLastError();
        return false;
    }
    const TOKEN_GROUPS *groups = reinterpret_cast<const TOKEN_GROUPS *>(buf.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i)
        out->push_back({sid_text(groups->Groups[i].Sid), groups->Groups[i].Attributes});
    return true;
}

// What the platform commands show, gathered once.
struct Facts {
    DWORD flags = 0;
    int ts = 0, admin_mode = 0;
    bool global_names = false;
    LANGID lang = 0;
    std::string lang_name;
    LONG elzc_rc = 0;
    int elzc = 0, second = 0;
    std::string user_sid;
    bool groups_ok = false;
    DWORD groups_error = 0;
    std::vector<Group> groups;
    bool admin = false;
};

Facts gather() {
    Facts f;
    f.flags = nt_osinfo();
    f.ts = nt_is_terminal_server(&f.admin_mode);
    f.global_names = (f.flags & NT_PLATFORM_NT5) || f.ts;
    f.lang = nt_get_ui_language();
    char name[LOCALE_NAME_MAX_LENGTH] = "";
    GetLocaleInfoA(MAKELCID(f.lang, SORT_DEFAULT), LOCALE_SNAME, name, sizeof name);
    f.lang_name = name;
    f.elzc_rc = nt_is_elzc(&f.elzc, &f.second);
    PSID user = nullptr;
    f.user_sid = nt_get_user_sid(&user) ? sid_text(user) : "(not available)";
    f.groups_ok = token_groups(&f.groups, &f.groups_error);
    f.admin = varuzav_is_administrator() != 0;
    return f;
}

void print_facts(const Facts &f) {
    std::string t;
    t += "platform:        " + zc::flag_word(f.flags) + " " + platform_name(f.flags) + "\n";
    t += std::string("terminal server: ") +
         (f.ts ? (f.admin_mode ? "yes, remote administration" : "yes, application mode") : "no") + "\n";
    t += std::string("object names:    ") + (f.global_names ? "Global\\ prefix kept" : "without the Global\\ prefix") + "\n";
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%04x", f.lang);
    t += "UI language:     " + std::string(buf) + " " + f.lang_name + "\n";
    if (f.elzc_rc == 0)
        t += std::string("entry edition:   ") + (f.elzc ? (f.second ? "yes (both flags)" : "yes") : "no") + "\n";
    else
        t += "entry edition:   (InstallConfiguration not readable: " +
             zc::error_text(static_cast<unsigned long>(f.elzc_rc)) + ")\n";
    t += "registry view:   " + zc::registry_view() + "\n";
    t += "user SID:        " + f.user_sid + "\n";
    if (!f.groups_ok) {
        t += "token groups:    (token not readable: " + zc::error_text(f.groups_error) + ")\n";
    } else {
        t += "token groups:    " + std::to_string(f.groups.size()) + "\n";
        char line[256];
        for (const Group &g : f.groups) {
            std::snprintf(line, sizeof line, "  %-40s %-22s %s\n", g.sid.c_str(), zc::flag_word(g.attributes).c_str(),
                          attribute_names(g.attributes).c_str());
            t += line;
        }
    }
    t += std::string("administrator:   ") + (f.admin ? "yes" : "no") + "\n";
    zc::out("%s", t.c_str());
}

zc::json facts_json(const Facts &f) {
    zc::json groups = zc::json::array();
    for (const Group &g : f.groups)
        groups.push_back({{"sid", g.sid}, {"attributes", g.attributes}, {"names", attribute_names(g.attributes)}});
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04x", f.lang);
    return {{"platform", f.flags},
            {"platform_name", platform_name(f.flags)},
            {"terminal_server", f.ts != 0},
            {"remote_administration", f.ts != 0 && f.admin_mode != 0},
            {"global_object_names", f.global_names},
            {"ui_language", f.lang},
            {"ui_language_name", f.lang_name},
            {"entry_edition", f.elzc_rc == 0 ? zc::json(f.elzc != 0) : zc::json(nullptr)},
            {"registry_view", zc::registry_view()},
            {"user_sid", f.user_sid},
            {"token_groups", f.groups_ok ? groups : zc::json(nullptr)},
            {"administrator", f.admin}};
}

struct PathFacts {
    std::string path;
    int fs_rc = -1, type = -1, acl_rc = -1, acl = -1;
    bool read_only = false;
};

PathFacts gather_path(const std::string &path) {
    PathFacts p;
    p.path = path;
    p.fs_rc = nt_get_fs_type(path.c_str(), &p.type);
    p.acl_rc = nt_fs_has_acl(path.c_str(), &p.acl);
    p.read_only = nt_get_file_readonly(path.c_str()) != 0;
    return p;
}

void print_path(const PathFacts &p) {
    std::string t;
    if (p.fs_rc == 0) t += "file system:     " + std::to_string(p.type) + " (" + fs_name(p.type) + ") for " + p.path + "\n";
    else t += "file system:     not available for " + p.path + " (code " + std::to_string(p.type) + ")\n";
    if (p.acl_rc == 0) t += std::string("keeps ACLs:      ") + (p.acl ? "yes" : "no") + "\n";
    else t += "keeps ACLs:      not available\n";
    t += std::string("read-only:       ") + (p.read_only ? "yes" : "no") + "\n";
    zc::out("%s", t.c_str());
}

zc::json path_json(const PathFacts &p) {
    return {{"path", zc::u8(p.path)},
            {"file_system", p.fs_rc == 0 ? zc::json(fs_name(p.type)) : zc::json(nullptr)},
            {"file_system_code", p.fs_rc == 0 ? zc::json(p.type) : zc::json(nullptr)},
            {"keeps_acls", p.acl_rc == 0 ? zc::json(p.acl != 0) : zc::json(nullptr)},
            {"read_only", p.read_only}};
}

int cmd_platform(zc::Call &call) {
    std::string path;
    if (!call.args.empty()) {
        path = call.args[0];
        DWORD attrs = GetFileAttributesA(path.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) {
            DWORD e = GetLastError();
            if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME ||
                e == ERROR_BAD_NETPATH || e == ERROR_INVALID_DRIVE)
                return call.fail(path, "no such file or folder");
            return call.fail_code(path, e);
        }
    }
    Facts f = gather();
    if (call.json()) {
        zc::json j = facts_json(f);
        if (!path.empty()) j["path"] = path_json(gather_path(path));
        zc::print_json(j);
        return zc::kExitOk;
    }
    print_facts(f);
    if (!path.empty()) print_path(gather_path(path));
    return zc::kExitOk;
}

std::string current_dir() {
    char cwd[MAX_PATH];
    return GetCurrentDirectoryA(sizeof cwd, cwd) ? std::string(cwd) : std::string();
}

void report_platform() {
    print_facts(gather());
    std::string cwd = current_dir();
    if (!cwd.empty()) print_path(gather_path(cwd));
}

zc::json report_platform_data() {
    zc::json j = facts_json(gather());
    std::string cwd = current_dir();
    if (!cwd.empty()) j["path"] = path_json(gather_path(cwd));
    return j;
}

} // namespace

ZC_REGISTER_FAMILY("platform", "the platform, the caller's token and a path's file system",
                   {{"", "[PATH]",
                     "platform flags, terminal server, object names, UI language, registry view, the caller's "
                     "SID and groups; for PATH its file system and ACL support",
                     0, 1, {zc::kOptJson}, cmd_platform}});
ZC_REGISTER_REPORT_JSON(30, "platform", report_platform, report_platform_data);
