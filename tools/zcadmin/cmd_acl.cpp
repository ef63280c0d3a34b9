// zcadmin acl grant PATH GROUP | key HIVE\PATH GROUP | show PATH|HIVE\PATH |
// writable PATH: access control on files, trees and registry keys.
#include "zcadmin.h"
#include "varuzav.h"
#include <aclapi.h>
#include <sddl.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Target {
    bool is_key = false;
    HKEY hive = nullptr;
    std::string subkey;     // below the hive
};

// HKLM\..., HKCU\..., HKEY_LOCAL_MACHINE\..., HKEY_CURRENT_USER\... name keys;
// anything else is a file path.
Target parse_target(const std::string &text) {
    struct Prefix { const char *name; HKEY hive; } prefixes[] = {
        {"HKLM", HKEY_LOCAL_MACHINE}, {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKCU", HKEY_CURRENT_USER},  {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    };
    Target t;
    for (const Prefix &p : prefixes) {
        size_t n = std::strlen(p.name);
        if (text.size() > n && _strnicmp(text.c_str(), p.name, n) == 0 && text[n] == '\\') {
            t.is_key = true;
            t.hive = p.hive;
            t.subkey = text.substr(n + 1);
            return t;
        }
    }
    return t;
}

// A security descriptor from the system, freed on every path.
struct Descriptor {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PSID owner = nullptr;
    ACL *dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    Descriptor() = default;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { if (sd) LocalFree(sd); }
};

// Local memory from the system (SID and SDDL texts), freed on every path.
struct LocalText {
    char *p = nullptr;
    LocalText() = default;
    LocalText(const LocalText &) = delete;
    LocalText &operator=(const LocalText &) = delete;
    ~LocalText() { if (p) LocalFree(p); }
};

// The owner and DACL of a file or a key (keys through the library, in the
// view it keeps the product's keys in): 0 or the error.
DWORD read_descriptor(const std::string &text, Descriptor *d) {
    Target t = parse_target(text);
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD rc;
    if (t.is_key) {
        zc::OpenKey key;
        LONG lrc = ntregy_get_handle(t.hive, t.subkey.c_str(), READ_CONTROL, &key.h);
        if (lrc != ERROR_SUCCESS) return static_cast<DWORD>(lrc);
        rc = GetSecurityInfo(key.h, SE_REGISTRY_KEY, what, &d->owner, nullptr, &d->dacl, nullptr, &d->sd);
    } else {
        rc = GetNamedSecurityInfoA(text.c_str(), SE_FILE_OBJECT, what, &d->owner, nullptr, &d->dacl, nullptr, &d->sd);
    }
    if (rc != ERROR_SUCCESS) return rc;
    DWORD revision = 0;
    GetSecurityDescriptorControl(d->sd, &d->control, &revision);
    return ERROR_SUCCESS;
}

std::string account_of(PSID sid) {
    char name[256], domain[256];
    DWORD nl = sizeof name, dl = sizeof domain;
    SID_NAME_USE use;
    if (!LookupAccountSidA(nullptr, sid, name, &nl, domain, &dl, &use)) return "(unknown)";
    return domain[0] ? std::string(domain) + "\\" + name : std::string(name);
}

std::string sid_string(PSID sid) {
    LocalText t;
    if (!sid || !ConvertSidToStringSidA(sid, &t.p)) return std::string();
    return t.p;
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

struct Entry {
    std::string kind, account, sid, rights, inheritance;
    bool inherited = false;
};

std::vector<Entry> entries(const Descriptor &d, bool key) {
    std::vector<Entry> out;
    for (DWORD i = 0; d.dacl && i < d.dacl->AceCount; ++i) {
        ACE_HEADER *h = nullptr;
        if (!GetAce(d.dacl, i, reinterpret_cast<void **>(&h))) continue;
        Entry e;
        e.inherited = (h->AceFlags & INHERITED_ACE) != 0;
        if (h->AceType != ACCESS_ALLOWED_ACE_TYPE && h->AceType != ACCESS_DENIED_ACE_TYPE) {
            e.kind = "other";
            e.rights = "entry type " + std::to_string(h->AceType);
            out.push_back(e);
            continue;
        }
        auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(h);
        PSID sid = &ace->SidStart;
        e.kind = h->AceType == ACCESS_ALLOWED_ACE_TYPE ? "allow" : "deny";
        e.account = account_of(sid);
        e.sid = sid_string(sid);
        e.rights = rights_text(ace->Mask, key);
        e.inheritance = inheritance_text(h->AceFlags);
        out.push_back(e);
    }
    return out;
}

std::string dacl_text(const Descriptor &d, bool key) {
    if (!d.dacl) return "DACL       none (everyone has full access)\n";
    std::string t = "DACL       " + std::to_string(d.dacl->AceCount) + " entries" +
                    ((d.control & SE_DACL_PROTECTED) ? ", protected" : "") + "\n";
    char line[512];
    for (const Entry &e : entries(d, key)) {
        std::snprintf(line, sizeof line, "  %-5s %-32s %-14s %-26s %s\n", e.kind.c_str(), e.account.c_str(),
                      e.sid.c_str(), e.rights.c_str(), e.inheritance.c_str());
        t += line;
    }
    return t;
}

int acl_show(zc::Call &call) {
    const std::string &text = call.args[0];
    bool key = parse_target(text).is_key;
    Descriptor d;
    DWORD rc = read_descriptor(text, &d);
    if (rc != ERROR_SUCCESS) return call.fail_code(text, rc);
    LocalText sddl;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(d.sd, SDDL_REVISION_1,
                                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                         &sddl.p, nullptr);
    if (call.json()) {
        zc::json list = zc::json::array();
        for (const Entry &e : entries(d, key))
            list.push_back({{"type", e.kind}, {"account", zc::u8(e.account)}, {"sid", e.sid}, {"rights", e.rights},
                            {"inheritance", e.inheritance}});
        zc::print_json({{"object", zc::u8(text)},
                        {"sddl", sddl.p ? zc::json(sddl.p) : zc::json(nullptr)},
                        {"owner", d.owner ? zc::json(zc::u8(account_of(d.owner))) : zc::json(nullptr)},
                        {"owner_sid", d.owner ? zc::json(sid_string(d.owner)) : zc::json(nullptr)},
                        {"protected", (d.control & SE_DACL_PROTECTED) != 0},
                        {"dacl", d.dacl ? list : zc::json(nullptr)}});
        return zc::kExitOk;
    }
    std::string t = "object     " + text + "\n";
    t += std::string("SDDL       ") + (sddl.p ? sddl.p : "(none)") + "\n";
    t += "owner      " + (d.owner ? account_of(d.owner) + "  " + sid_string(d.owner) : std::string("(none)")) + "\n";
    t += dacl_text(d, key);
    zc::out("%s", t.c_str());
    return zc::kExitOk;
}

int acl_grant(zc::Call &call) {
    const std::string &path = call.args[0], &group = call.args[1];
    if (parse_target(path).is_key) call.usage("a registry key is granted with zcadmin acl key");
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return call.fail_code(path, GetLastError());
    bool tree = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!call.confirm("give " + group + " full control of " + path + (tree ? " and everything below it" : "") +
                      " (its DACL becomes explicit and protected" +
                      (tree ? std::string("; Everyone gets read and execute on the files below") : std::string()) +
                      ")"))
        return zc::kExitFailed;
    DWORD rc = varuzav_group_access(path.c_str(), group.c_str());
    if (rc) return call.fail_code("grant " + group + " on " + path, rc);
    zc::out("granted: %s has full control of %s%s\n", group.c_str(), path.c_str(), tree ? " and its tree" : "");
    return zc::kExitOk;
}

int acl_key(zc::Call &call) {
    const std::string &text = call.args[0], &group = call.args[1];
    Target t = parse_target(text);
    if (!t.is_key) call.usage("the key is HKLM\\PATH or HKCU\\PATH: '" + text + "'");
    Descriptor before;
    DWORD rc = read_descriptor(text, &before);
    if (rc != ERROR_SUCCESS) return call.fail_code(text, rc);
    size_t inherited = 0;
    for (const Entry &e : entries(before, true))
        if (e.inherited) ++inherited;
    std::string change = "the DACL of " + text + " becomes protected (no longer inherits from its parent)";
    if (inherited) change += ", its " + std::to_string(inherited) + " inherited entries are kept as explicit ones";
    change += ", " + group + " gets full control inherited by the subkeys; the owner (" +
              (before.owner ? account_of(before.owner) : std::string("none")) + ") stays";
    zc::out("%s\n", change.c_str());
    if (!call.confirm("change the DACL of " + text)) return zc::kExitFailed;
    rc = varuzav_rgy_group_access(t.hive, t.subkey.c_str(), group.c_str());
    if (rc) return call.fail_code("grant " + group + " on " + text, rc);
    Descriptor after;
    rc = read_descriptor(text, &after);
    if (rc != ERROR_SUCCESS) return call.fail(text, "changed, but it cannot be read back: " + zc::error_text(rc));
    if (before.owner && after.owner && !EqualSid(before.owner, after.owner))
        zc::out("owner: %s -> %s\n", account_of(before.owner).c_str(), account_of(after.owner).c_str());
    zc::out("granted: %s has full control of %s; the DACL now:\n%s", group.c_str(), text.c_str(),
            dacl_text(after, true).c_str());
    return zc::kExitOk;
}

// A file created in the folder and deleted again (it is opened to be
// deleted on close): 0, or why it could not be created.
DWORD try_create_in(const std::string &dir) {
    std::string base = dir;
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    for (int attempt = 0; attempt < 8; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "zcadmin-write-test-%lu-%d.tmp", GetCurrentProcessId(), attempt);
        HANDLE h = CreateFileA((base + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return ERROR_SUCCESS;
        }
        DWORD e = GetLastError();
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return e;
    }
    return ERROR_FILE_EXISTS;
}

int acl_writable(zc::Call &call) {
    const std::string &path = call.args[0];
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return call.fail_code(path, GetLastError());
    bool folder = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool by_dacl = varuzav_is_writeable(path.c_str()) != 0;
    DWORD tried = folder ? try_create_in(path) : (varuzav_can_write_file(path.c_str()) ? 0 : ERROR_ACCESS_DENIED);
    bool by_trying = tried == ERROR_SUCCESS;
    const std::string could = folder ? "a test file could be created" : "the file could be opened for writing";
    std::string could_not = folder ? "a test file could not be created" : "the file could not be opened for writing";
    if (!by_trying && tried != ERROR_ACCESS_DENIED) could_not += " (" + zc::error_text(tried) + ")";
    std::string why = by_dacl ? (by_trying ? "the DACL grants it and " + could : "the DACL grants it, but " + could_not)
                              : (by_trying ? "the DACL does not grant it, though " + could
                                           : "the DACL does not grant it and " + could_not);
    bool writable = by_dacl && by_trying;
    if (call.json()) {
        zc::print_json({{"path", zc::u8(path)}, {"writable", writable}, {"by_dacl", by_dacl}, {"by_trying", by_trying}});
    } else {
        zc::out("%s: %s\n", writable ? "writable" : "not writable", why.c_str());
    }
    return writable ? zc::kExitOk : zc::kExitFailed;
}

} // namespace

ZC_REGISTER_FAMILY(
    "acl", "access control on files, trees and registry keys",
    {{"show", "PATH", "the owner and DACL of a file, folder or key", 1, 1, {zc::kOptJson}, acl_show,
      "A key is HKLM\\PATH or HKCU\\PATH (also HKEY_LOCAL_MACHINE\\..., HKEY_CURRENT_USER\\...)."},
     {"grant", "PATH GROUP", "full control for GROUP on a file or a whole tree (asks first)", 2, 2, {zc::kOptYes},
      acl_grant,
      "The DACL of PATH becomes explicit and protected; below a folder, Everyone gets read and execute on "
      "the files."},
     {"key", "HIVE\\PATH GROUP", "full control for GROUP on a registry key (asks first)", 2, 2, {zc::kOptYes},
      acl_key,
      "Says what changes first (the DACL becomes protected, inherited entries are kept as explicit ones, "
      "GROUP's entry is inherited by the subkeys, the owner stays), then prints the new DACL."},
     {"writable", "PATH", "whether this process can write PATH (exit 1 when not)", 1, 1, {zc::kOptJson},
      acl_writable,
      "Writable means both: the DACL grants it, and a test write succeeds (a file created in a folder and "
      "deleted again, or the file opened for writing)."}});
