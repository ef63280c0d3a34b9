// The product group's access on the installation's folders: the install
// gives the group full control on "var" and "samples" and everything in
// them (inherited by subfolders and files). Fix grants it again through the
// library's own grant, which rewrites the whole tree; the lists it replaced
// are not kept, so there is no undo. A link in place of a folder is never
// followed: it is reported and left alone.
#include "checks_real.h"
#include "varuzav.h"
#include "w32/handles.h"
#include <aclapi.h>
#include <sddl.h>

namespace zcdoc {

namespace {

DWORD real_read_dacl(const std::string &path, bool *has_dacl, std::vector<AceFacts> *aces) {
    PACL dacl = nullptr;
    vz::LocalMem sd;
    DWORD err = ::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &dacl, nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR *>(sd.put()));
    if (err != ERROR_SUCCESS) return err;
    *has_dacl = dacl != nullptr;
    *aces = acl_facts(dacl);
    return ERROR_SUCCESS;
}

// Removes the probe's file on every path.
struct TempFile {
    char path[MAX_PATH] = "";
    ~TempFile() { if (path[0]) ::DeleteFileA(path); }
};

// Writes an entry for the backup operators into a new temporary file's
// list and reads the list back: a platform that keeps file access lists
// shows the entry.
bool probe_keeps_dacls() {
    char dir[MAX_PATH];
    DWORD n = ::GetTempPathA(sizeof dir, dir);
    TempFile file;
    if (n == 0 || n >= sizeof dir || !::GetTempFileNameA(dir, "zcd", 0, file.path)) return true;
    PACL dacl = nullptr;
    vz::LocalMem sd, grown;
    if (::GetNamedSecurityInfoA(file.path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR *>(sd.put())) != ERROR_SUCCESS)
        return true;
    vz::AllocatedSid backup;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_BACKUP_OPS, 0, 0, 0, 0, 0,
                                    0, backup.put()))
        return true;
    EXPLICIT_ACCESS_A ea{};
    ea.grfAccessPermissions = FILE_GENERIC_READ;
    ea.grfAccessMode = GRANT_ACCESS;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea.Trustee.TrusteeType = TRUSTEE_IS_ALIAS;
    ea.Trustee.ptstrName = static_cast<LPSTR>(backup.get());
    if (::SetEntriesInAclA(1, &ea, dacl, reinterpret_cast<PACL *>(grown.put())) != ERROR_SUCCESS ||
        ::SetNamedSecurityInfoA(file.path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                static_cast<PACL>(grown.get()), nullptr) != ERROR_SUCCESS)
        return true;
    bool has = false;
    std::vector<AceFacts> aces;
    if (real_read_dacl(file.path, &has, &aces) != ERROR_SUCCESS) return true;
    for (const AceFacts &a : aces)
        if (a.allow && a.sid == "S-1-5-32-551") return true;
    return false;
}

bool real_keeps_dacls() {
    static const bool kept = probe_keeps_dacls();     // once per process
    return kept;
}

class FolderAccessCheck : public Check {
public:
    FolderAccessCheck(const char *folder, const FolderSecurity &platform) : folder_(folder), platform_(platform) {}
    std::string name() const override { return "Access: the product group on " + folder_; }
    std::string text() const override {
        if (home_.empty()) return "The installation directory is unknown: ProductHome is not set.";
        if (sid_.empty())
            return "The product group " + group_ + " cannot be resolved, so its access on " + path_ +
                   " cannot be checked.";
        switch (verdict_) {
        case FolderVerdict::Granted:
            return "The product group " + group_ + " has full control of " + path_ + " and everything in it.";
        case FolderVerdict::Missing:
            return "The product group " + group_ + " lacks full control of " + path_ +
                   " or of what it holds, as the install grants it. Fix grants it again on the whole folder; "
                   "the lists it replaces are not kept, so there is no undo.";
        case FolderVerdict::Absent: return "There is no folder " + path_ + ".";
        case FolderVerdict::Link:
            return path_ + " is a link or junction, not the installation's folder. It is not followed; remove "
                           "it and install the product again.";
        case FolderVerdict::NotKept:
            return "This system keeps no access lists on files, so the product group's access on " + path_ +
                   " cannot be seen.";
        case FolderVerdict::Unreadable: break;
        }
        return "The access list of " + path_ + " cannot be read (error " + std::to_string(error_) + ").";
    }
    void analyse() override {
        verdict_ = FolderVerdict::Absent;
        error_ = 0;
        sid_.clear();
        home_ = param_text(VZ_PARAM_PRODUCT_HOME);
        while (!home_.empty() && (home_.back() == '\\' || home_.back() == '/')) home_.pop_back();
        if (home_.empty()) return;
        path_ = home_ + "\\" + folder_;
        group_ = nt_product_group_name();
        PSID sid = nt_product_group_sid();
        vz::LocalMem text;
        if (!sid || !::ConvertSidToStringSidA(sid, reinterpret_cast<LPSTR *>(text.put()))) return;
        sid_ = static_cast<const char *>(text.get());
        FolderFacts facts;
        DWORD attrs = ::GetFileAttributesA(path_.c_str());
        facts.exists = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
        facts.link = facts.exists && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
        if (facts.exists && !facts.link) {
            facts.dacls_kept = platform_.keeps_dacls();
            if (facts.dacls_kept) {
                error_ = platform_.read_dacl(path_, &facts.has_dacl, &facts.aces);
                facts.read_ok = error_ == ERROR_SUCCESS;
            }
        }
        verdict_ = folder_access_verdict(facts, sid_);
    }
    int has_problem() const override {
        return !sid_.empty() && (verdict_ == FolderVerdict::Missing || verdict_ == FolderVerdict::Link ||
                                 verdict_ == FolderVerdict::Unreadable)
                   ? 1
                   : 0;
    }
    UINT capabilities() const override { return !sid_.empty() && verdict_ == FolderVerdict::Missing ? static_cast<UINT>(ZCD_CAN_FIX) : 0u; }
    HRESULT fix(int, int *result) override {
        *result = 0;
        if (!capabilities()) return E_FAIL;
        DWORD err = varuzav_group_access(path_.c_str(), group_.c_str());
        if (err != 0) return HRESULT_FROM_WIN32(err);
        // The platform's answer is checked: the grant must show now.
        analyse();
        if (verdict_ != FolderVerdict::Granted) return E_FAIL;
        state_ = ZCD_STATE_FIXED;
        *result = 1;
        return S_OK;
    }

private:
    std::string folder_, home_, path_, group_, sid_;
    const FolderSecurity &platform_;
    FolderVerdict verdict_ = FolderVerdict::Absent;
    DWORD error_ = 0;
};

} // namespace

const FolderSecurity &real_folder_security() {
    static const FolderSecurity real = {real_keeps_dacls, real_read_dacl};
    return real;
}

std::shared_ptr<Check> folder_access_check(const char *folder, const FolderSecurity &platform) {
    return std::make_shared<FolderAccessCheck>(folder, platform);
}

} // namespace zcdoc
