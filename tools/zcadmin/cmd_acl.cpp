// zcadmin acl grant PATH GROUP | key HIVE\PATH GROUP | show PATH|HIVE\PATH |
// writable PATH: access control on files, trees and registry keys.
#include "zcadmin.h"
#include "varuzav.h"
#include <aclapi.h>
#include <sddl.h>
#include <cstring>
#include <string>

namespace {

struct RegTarget {
    bool is_key = false;
    HKEY hive = nullptr;
    std::string subkey;     // below the hive
    std::string object;     // the name GetNamedSecurityInfo takes
};

// HKLM\..., HKCU\..., HKEY_LOCAL_MACHINE\..., HKEY_CURRENT_USER\... name keys;
// anything else is a file path.
RegTarget parse_target(const std::string &text) {
    struct Prefix { const char *name; HKEY hive; const char *object; } prefixes[] = {
        {"HKLM", HKEY_LOCAL_MACHINE, "MACHINE"},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, "MACHINE"},
        {"HKCU", HKEY_CURRENT_USER, "CURRENT_USER"},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, "CURRENT_USER"},
    };
    RegTarget t;
    for (const Prefix &p : prefixes) {
        size_t n = std::strlen(p.name);
        if (text.size() > n && _strnicmp(text.c_str(), p.name, n) == 0 && text[n] == '\\') {
            t.is_key = true;
            t.hive = p.hive;
            t.subkey = text.substr(n + 1);
            t.object = std::string(p.object) + "\\" + t.subkey;
            return t;
        }
    }
    t.object = text;
    return t;
}

std::string account_of(PSID sid) {
    char name[256], domain[256];
    DWORD nl = sizeof name, dl = sizeof domain;
    SID_NAME_USE use;
    if (!LookupAccountSidA(nullptr, sid, name, &nl, domain, &dl, &use)) return "(unknown)";
    return domain[0] ? std::string(domain) + "\\" + name : std::string(name);
}

std::string rights_text(DWORD mask, bool key) {
    struct Named { DWORD mask; const char *name; };
    static const Named file_names[] = {
        {0x1F01FF, "full control"}, {0x1301BF, "modify"}, {0x1200A9, "read and execute"},
        {0x120089, "read"}, {0x100116, "write"}, {GENERIC_ALL, "generic all"}};
    static const Named key_names[] = {
        {KEY_ALL_ACCESS, "full control"}, {KEY_READ, "read"}, {KEY_WRITE, "write"},
        {GENERIC_ALL, "generic all"}, {GENERIC_READ, "generic read"}};
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%lx", mask);
    for (const Named &n : key ? std::vector<Named>(std::begin(key_names), std::end(key_names))
                              : std::vector<Named>(std::begin(file_names), std::end(file_names)))
        if (n.mask == mask) return std::string(hex) + " " + n.name;
    return hex;
}

std::string inheritance_text(BYTE flags) {
    std::string s;
    auto add = [&](BYTE bit, const char *name) {
        if (flags & bit) s += (s.empty() ? "" : ", ") + std::string(name);
    };
    add(OBJECT_INHERIT_ACE, "objects");
    add(CONTAINER_INHERIT_ACE, "containers");
    add(INHERIT_ONLY_ACE, "inherit only");
    add(NO_PROPAGATE_INHERIT_ACE, "no propagation");
    add(INHERITED_ACE, "inherited");
    return s.empty() ? "this object only" : s;
}

int show(const std::string &text) {
    RegTarget t = parse_target(text);
    SE_OBJECT_TYPE type = t.is_key ? SE_REGISTRY_KEY : SE_FILE_OBJECT;
    PSECURITY_DESCRIPTOR sd = nullptr;
    PSID owner = nullptr;
    ACL *dacl = nullptr;
    SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD rc = GetNamedSecurityInfoA(t.object.c_str(), type, what, &owner, nullptr, &dacl,
                                     nullptr, &sd);
    if (rc != ERROR_SUCCESS) return zc::fail("security of " + text, rc);
    char *sddl = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, what, &sddl, nullptr);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    char *owner_text = nullptr;
    if (owner) ConvertSidToStringSidA(owner, &owner_text);
    std::printf("object     %s\n", text.c_str());
    std::printf("SDDL       %s\n", sddl ? sddl : "(none)");
    std::printf("owner      %s  %s\n", owner ? account_of(owner).c_str() : "(none)",
                owner_text ? owner_text : "");
    if (!dacl) {
        std::printf("DACL       none (everyone has full access)\n");
    } else {
        std::printf("DACL       %u entries%s\n", dacl->AceCount,
                    (control & SE_DACL_PROTECTED) ? ", protected" : "");
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACE_HEADER *h = nullptr;
            if (!GetAce(dacl, i, reinterpret_cast<void **>(&h))) continue;
            const char *kind = h->AceType == ACCESS_ALLOWED_ACE_TYPE ? "allow"
                               : h->AceType == ACCESS_DENIED_ACE_TYPE ? "deny" : "other";
            if (h->AceType != ACCESS_ALLOWED_ACE_TYPE && h->AceType != ACCESS_DENIED_ACE_TYPE) {
                std::printf("  %-5s (entry type %u)\n", kind, h->AceType);
                continue;
            }
            auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(h);
            PSID sid = &ace->SidStart;
            char *sid_text = nullptr;
            ConvertSidToStringSidA(sid, &sid_text);
            std::printf("  %-5s %-32s %-14s %-26s %s\n", kind, account_of(sid).c_str(),
                        sid_text ? sid_text : "", rights_text(ace->Mask, t.is_key).c_str(),
                        inheritance_text(h->AceFlags).c_str());
            LocalFree(sid_text);
        }
    }
    LocalFree(owner_text);
    LocalFree(sddl);
    LocalFree(sd);
    return 0;
}

int cmd_acl(const zc::Args &args) {
    if (args.size() == 3 && args[0] == "grant") {
        DWORD rc = varuzav_group_access(args[1].c_str(), args[2].c_str());
        if (rc) return zc::fail("grant " + args[2] + " on " + args[1], rc);
        std::printf("%s has full control of %s\n", args[2].c_str(), args[1].c_str());
        return 0;
    }
    if (args.size() == 3 && args[0] == "key") {
        RegTarget t = parse_target(args[1]);
        if (!t.is_key) throw zc::UsageError("acl key HKLM\\PATH|HKCU\\PATH GROUP");
        DWORD rc = varuzav_rgy_group_access(t.hive, t.subkey.c_str(), args[2].c_str());
        if (rc) return zc::fail("grant " + args[2] + " on " + args[1], rc);
        std::printf("%s has full control of %s\n", args[2].c_str(), args[1].c_str());
        return 0;
    }
    if (args.size() == 2 && args[0] == "show") return show(args[1]);
    if (args.size() == 2 && args[0] == "writable") {
        int by_dacl = varuzav_is_writeable(args[1].c_str());
        int by_trying = varuzav_can_write_file(args[1].c_str());
        std::printf("by its DACL     %s\n", by_dacl ? "writable" : "not writable");
        std::printf("by trying       %s\n", by_trying ? "writable" : "not writable");
        return by_dacl && by_trying ? 0 : 1;
    }
    throw zc::UsageError("acl grant PATH GROUP | key HIVE\\PATH GROUP | show PATH|HIVE\\PATH | "
                         "writable PATH");
}

} // namespace

ZC_REGISTER_COMMAND("acl", "acl grant PATH GROUP | key HIVE\\PATH GROUP | show PATH|HIVE\\PATH | writable PATH",
                    cmd_acl);
