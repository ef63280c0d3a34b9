// The product's checks: the registry configuration, the shared-memory
// backing directory and area, the services, and the product group's access
// on the product key. Each check that finds a problem offers the repairs it
// can really do.
#include "check_logic.h"
#include "checks_real.h"
#include "zcdoc_model.h"
#include "varuzav.h"
#include "w32/handles.h"
#include "w32/module_version.h"
#include <aclapi.h>
#include <cstdio>
#include <cstring>
#include <sddl.h>
#include <winsvc.h>

namespace zcdoc {

// The allow and deny entries of an access list as the decisions read them.
std::vector<AceFacts> acl_facts(PACL dacl) {
    std::vector<AceFacts> aces;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER *h = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void **>(&h))) continue;
        if (h->AceType != ACCESS_ALLOWED_ACE_TYPE && h->AceType != ACCESS_DENIED_ACE_TYPE) continue;
        auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(h);
        AceFacts f;
        f.allow = h->AceType == ACCESS_ALLOWED_ACE_TYPE;
        f.inherit_only = (h->AceFlags & INHERIT_ONLY_ACE) != 0;
        f.to_children = (h->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
                        (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        f.mask = ace->Mask;
        vz::LocalMem text;
        if (::ConvertSidToStringSidA(&ace->SidStart, reinterpret_cast<LPSTR *>(text.put())))
            f.sid = static_cast<const char *>(text.get());
        aces.push_back(f);
    }
    return aces;
}

std::string param_text(int index) {
    char buf[MAX_PATH] = "";
    if (ntregy_get_param(index, sizeof buf, buf, nullptr) != ERROR_SUCCESS) return std::string();
    buf[sizeof buf - 1] = '\0';
    return buf;
}

namespace {

const char kProductKey[] = "Software\\Orvent\\Zelcor\\CurrentVersion";
const char kProductParent[] = "Software\\Orvent\\Zelcor";
const char kProductLeaf[] = "CurrentVersion";
// The product's machine-wide keys are kept in the 32-bit registry view for
// 32-bit and 64-bit programs alike.
constexpr REGSAM kMachineView = KEY_WOW64_32KEY;

struct KeyOwner {
    HKEY k = nullptr;
    ~KeyOwner() { if (k) ::RegCloseKey(k); }
};

struct ServiceOwner {
    SC_HANDLE h = nullptr;
    ~ServiceOwner() { if (h) ::CloseServiceHandle(h); }
};

// Turns the file-system redirection of a 32-bit process on a 64-bit system
// off for the life of the scope, so that system32 paths of services name
// the files the service manager starts.
class NativeFileSystem {
public:
    NativeFileSystem() {
        using Disable = BOOL(WINAPI *)(PVOID *);
        auto disable = reinterpret_cast<Disable>(reinterpret_cast<void *>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "Wow64DisableWow64FsRedirection")));
        active_ = disable && disable(&old_);
    }
    ~NativeFileSystem() {
        if (!active_) return;
        using Revert = BOOL(WINAPI *)(PVOID);
        auto revert = reinterpret_cast<Revert>(reinterpret_cast<void *>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "Wow64RevertWow64FsRedirection")));
        if (revert) revert(old_);
    }
    NativeFileSystem(const NativeFileSystem &) = delete;
    NativeFileSystem &operator=(const NativeFileSystem &) = delete;

private:
    PVOID old_ = nullptr;
    bool active_ = false;
};

// The DACL's protection from inheritance as a descriptor has it, for a
// write that keeps it.
// The access list of an open key, with the descriptor that holds it (the
// list is null when the key has none): ERROR_SUCCESS or the error.
DWORD key_dacl(HKEY key, PACL *dacl, vz::LocalMem *sd) {
    *dacl = nullptr;
    return ::GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr,
                             reinterpret_cast<PSECURITY_DESCRIPTOR *>(sd->put()));
}

SECURITY_INFORMATION dacl_protection(PSECURITY_DESCRIPTOR sd) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!sd || !::GetSecurityDescriptorControl(sd, &control, &revision)) return 0;
    return (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                         : UNPROTECTED_DACL_SECURITY_INFORMATION;
}

std::string windows_directory() {
    char dir[MAX_PATH] = "";
    UINT n = ::GetSystemWindowsDirectoryA(dir, sizeof dir);
    return n > 0 && n < sizeof dir ? std::string(dir) : std::string("C:\\Windows");
}

// 0 when path names an existing file, else the error (a folder: 2).
DWORD program_file_error(const std::string &path) {
    NativeFileSystem native;
    DWORD attrs = ::GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_FILE_NOT_FOUND : 0;
}

// ---- Registry ----------------------------------------------------------------
// The product root in both hives: machine-wide settings under the local
// machine, per-user settings under the current user.
class ProductKeyCheck : public Check {
public:
    std::string name() const override { return "Registry: the product key"; }
    std::string text() const override {
        if (!problem_) return "The product key is present and readable in both hives.";
        std::string which;
        if (missing_[0]) which = "HKEY_LOCAL_MACHINE";
        if (missing_[1]) which += std::string(which.empty() ? "" : " and ") + "HKEY_CURRENT_USER";
        return "The product key " + std::string(kProductKey) + " is missing or cannot be read under " +
               which + ". The product's programs read their settings from it. Fix creates it "
               "(the machine-wide one with the default area settings).";
    }
    void analyse() override {
        for (int i = 0; i < 2; ++i) {
            KeyOwner key;
            missing_[i] = ::RegOpenKeyExA(hive(i), kProductKey, 0, KEY_READ | view(i), &key.k) !=
                          ERROR_SUCCESS;
        }
        problem_ = missing_[0] || missing_[1];
    }
    int has_problem() const override { return problem_ ? 1 : 0; }
    UINT capabilities() const override { return ZCD_CAN_FIX | ZCD_CAN_UNDO; }
    HRESULT fix(int, int *result) override {
        *result = 0;
        for (int i = 0; i < 2; ++i) {
            KeyOwner key;
            DWORD disp = 0;
            LONG rc = ::RegCreateKeyExA(hive(i), kProductKey, 0, nullptr, 0,
                                        KEY_ALL_ACCESS | view(i), nullptr, &key.k, &disp);
            if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
            created_[i] = created_[i] || disp == REG_CREATED_NEW_KEY;
            if (i == 0 && disp == REG_CREATED_NEW_KEY) {
                const DWORD area = 0x300000, subareas = 24;
                ::RegSetValueExA(key.k, "ShmemTotalAreaSize", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE *>(&area), 4);
                ::RegSetValueExA(key.k, "ShmemMaxNumberOfSubAreas", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE *>(&subareas), 4);
            }
        }
        state_ = ZCD_STATE_FIXED;
        *result = 1;
        return S_OK;
    }
    HRESULT undo(int, int *result) override {
        *result = 0;
        for (int i = 0; i < 2; ++i) {
            if (!created_[i]) continue;
            LONG rc = delete_product_key(hive(i), view(i));
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(rc);
            created_[i] = false;
        }
        state_ = ZCD_STATE_UNRESOLVED;
        *result = 1;
        return S_OK;
    }

private:
    static HKEY hive(int i) { return i == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
    static REGSAM view(int i) { return i == 0 ? kMachineView : 0; }
    // The product key and its subkeys, below its parent opened in the view.
    static LONG delete_product_key(HKEY hive, REGSAM view) {
        KeyOwner parent;
        LONG rc = ::RegOpenKeyExA(hive, kProductParent, 0, KEY_ALL_ACCESS | view, &parent.k);
        if (rc != ERROR_SUCCESS) return rc;
        rc = ::RegDeleteTreeA(parent.k, kProductLeaf);
        if (rc == ERROR_SUCCESS) rc = ::RegDeleteKeyExA(parent.k, kProductLeaf, view, 0);
        return rc;
    }
    bool problem_ = false;
    bool missing_[2] = {false, false};
    bool created_[2] = {false, false};
};

// HostData names the directory of the product's data (the shared memory's
// backing files live below it); ProductHome is the installation directory.
// Without HostData the programs fall back on ProductHome, which Fix writes
// into HostData; Undo deletes the value again.
class HostDataCheck : public Check {
public:
    std::string name() const override { return "Registry: the host-data directory"; }
    std::string text() const override {
        if (!problem_) return "The host-data directory is " + dir_ + ".";
        if (home_.empty())
            return "Neither HostData nor ProductHome names the directory of the product's data. "
                   "Reinstall the product or set HostData to that directory.";
        return "HostData is not set, so the product's programs fall back on the installation "
               "directory " + home_ + ". Fix sets HostData to it; Undo deletes it again.";
    }
    void analyse() override {
        dir_ = param_text(VZ_PARAM_HOST_DATA);
        home_ = param_text(VZ_PARAM_PRODUCT_HOME);
        problem_ = dir_.empty();
    }
    int has_problem() const override { return problem_ ? 1 : 0; }
    UINT capabilities() const override { return problem_ && !home_.empty() ? ZCD_CAN_FIX | ZCD_CAN_UNDO : 0; }
    HRESULT fix(int, int *result) override {
        *result = 0;
        if (home_.empty()) return E_FAIL;
        LONG rc = ntregy_set_param(VZ_PARAM_HOST_DATA, home_.c_str(), nullptr);
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
        written_ = true;
        state_ = ZCD_STATE_FIXED;
        *result = 1;
        return S_OK;
    }
    HRESULT undo(int, int *result) override {
        *result = 0;
        if (written_) {
            LONG rc = ntregy_del_param(VZ_PARAM_HOST_DATA, nullptr);
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(rc);
            written_ = false;
        }
        state_ = ZCD_STATE_UNRESOLVED;
        *result = 1;
        return S_OK;
    }

private:
    bool problem_ = false, written_ = false;
    std::string dir_, home_;
};

// ---- Shared memory -----------------------------------------------------------
class BackingDirectoryCheck : public Check {
public:
    std::string name() const override { return "Shared memory: the backing directory"; }
    std::string text() const override {
        if (!problem_) return "The directory " + dir_ + " of the area's backing file exists and is writable.";
        if (base_.empty()) return "The backing directory is unknown: the host-data directory is not set.";
        return "The directory " + dir_ + " of the area's backing file is missing or not writable. "
               "Fix creates it.";
    }
    void analyse() override {
        base_ = param_text(VZ_PARAM_HOST_DATA);
        if (base_.empty()) base_ = param_text(VZ_PARAM_PRODUCT_HOME);
        dir_ = base_.empty() ? std::string() : base_ + "\\var\\cache";
        problem_ = base_.empty() || !writable();
    }
    int has_problem() const override { return problem_ ? 1 : 0; }
    UINT capabilities() const override { return base_.empty() ? 0 : ZCD_CAN_FIX | ZCD_CAN_UNDO; }
    HRESULT fix(int, int *result) override {
        *result = 0;
        if (base_.empty()) return E_FAIL;
        created_.clear();
        for (const std::string &d : {base_ + "\\var", dir_}) {
            if (::CreateDirectoryA(d.c_str(), nullptr)) created_.push_back(d);
            else if (::GetLastError() != ERROR_ALREADY_EXISTS) return HRESULT_FROM_WIN32(::GetLastError());
        }
        if (!writable()) return E_ACCESSDENIED;
        state_ = ZCD_STATE_FIXED;
        *result = 1;
        return S_OK;
    }
    HRESULT undo(int, int *result) override {
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) ::RemoveDirectoryA(it->c_str());
        created_.clear();
        state_ = ZCD_STATE_UNRESOLVED;
        *result = 1;
        return S_OK;
    }

private:
    bool writable() const {
        char file[MAX_PATH];
        if (dir_.size() > MAX_PATH - 20) return false;
        if (!::GetTempFileNameA(dir_.c_str(), "zcd", 0, file)) return false;
        ::DeleteFileA(file);
        return true;
    }
    bool problem_ = false;
    std::string base_, dir_;
    std::vector<std::string> created_;
};

class AreaCheck : public Check {
public:
    std::string name() const override { return "Shared memory: the area attaches"; }
    std::string text() const override {
        return problem_ ? "The machine-wide shared-memory area cannot be attached. Check the backing "
                          "directory and the area settings, then restart the product's services."
                        : "The machine-wide shared-memory area attaches.";
    }
    void analyse() override {
        shmem_area_t *area = nullptr;
        problem_ = !shmem_create_area(0, 1, &area) || !area;
        if (area) shmem_free_area(area);
    }
    int has_problem() const override { return problem_ ? 1 : 0; }
    UINT capabilities() const override { return 0; }

private:
    bool problem_ = false;
};

// ---- Services ------------------------------------------------------------------
// Installed, with its program in place, and running when it starts with the
// system: a service whose program is missing fails at every start, and
// whoever may create that file decides what the service manager runs under
// the service's account. A stopped automatic service is started by Fix and
// stopped again by Undo.
class ServiceCheck : public Check {
public:
    explicit ServiceCheck(const char *service) : service_(service) {}
    std::string name() const override { return "Services: " + service_; }
    std::string text() const override {
        switch (verdict_) {
        case ServiceVerdict::Fine:
            return "The service " + service_ + " is installed, runs as " + account_ + " and its program " +
                   program_ + " is present.";
        case ServiceVerdict::ProgramMissing:
            return "The program " + (program_.empty() ? std::string("(none)") : program_) + " of the service " +
                   service_ + " is missing (error " + std::to_string(error_) +
                   "), so the service cannot start. Run the product's installer to install it again.";
        case ServiceVerdict::StoppedAutoStart:
            return "The service " + service_ + " starts with the system but is stopped. Fix starts it; Undo "
                   "stops it again.";
        case ServiceVerdict::NotInstalled:
            break;
        }
        return "The service " + service_ + " is not installed (error " + std::to_string(error_) +
               "). Run the product's installer to install its services.";
    }
    void analyse() override {
        verdict_ = ServiceVerdict::NotInstalled;
        program_.clear();
        error_ = 0;
        bool installed = false;
        DWORD start_type = 0, state = 0;
        ServiceOwner scm, svc;
        scm.h = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (scm.h) svc.h = ::OpenServiceA(scm.h, service_.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
        if (!svc.h) {
            error_ = ::GetLastError();
            return;
        }
        DWORD need = 0;
        ::QueryServiceConfigA(svc.h, nullptr, 0, &need);
        std::vector<BYTE> buf(need ? need : 1);
        auto *cfg = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buf.data());
        if (need && ::QueryServiceConfigA(svc.h, cfg, need, &need)) {
            installed = true;
            start_type = cfg->dwStartType;
            account_ = cfg->lpServiceStartName ? cfg->lpServiceStartName : "";
            program_ = service_program_path(cfg->lpBinaryPathName ? cfg->lpBinaryPathName : "",
                                            windows_directory());
            error_ = program_.empty() ? ERROR_FILE_NOT_FOUND : program_file_error(program_);
            SERVICE_STATUS status{};
            if (::QueryServiceStatus(svc.h, &status)) state = status.dwCurrentState;
        } else {
            error_ = ::GetLastError();
        }
        verdict_ = service_verdict(installed, error_, start_type, state);
    }
    int has_problem() const override { return verdict_ == ServiceVerdict::Fine ? 0 : 1; }
    UINT capabilities() const override {
        return verdict_ == ServiceVerdict::StoppedAutoStart ? ZCD_CAN_FIX | ZCD_CAN_UNDO : 0;
    }
    HRESULT fix(int, int *result) override {
        *result = 0;
        DWORD err = control(true);
        if (err != 0) return HRESULT_FROM_WIN32(err);
        started_ = true;
        state_ = ZCD_STATE_FIXED;
        *result = 1;
        return S_OK;
    }
    HRESULT undo(int, int *result) override {
        *result = 0;
        if (started_) {
            DWORD err = control(false);
            if (err != 0 && err != ERROR_SERVICE_NOT_ACTIVE) return HRESULT_FROM_WIN32(err);
            started_ = false;
        }
        state_ = ZCD_STATE_UNRESOLVED;
        *result = 1;
        return S_OK;
    }

private:
    // Starts (or stops) the service and waits for it to get there, a
    // tenth of its wait hint (1 to 10 s) at a time, at most 30 s.
    DWORD control(bool start) {
        ServiceOwner scm, svc;
        scm.h = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (scm.h)
            svc.h = ::OpenServiceA(scm.h, service_.c_str(),
                                   SERVICE_QUERY_STATUS | (start ? SERVICE_START : SERVICE_STOP));
        if (!svc.h) return ::GetLastError();
        SERVICE_STATUS status{};
        if (start ? !::StartServiceA(svc.h, 0, nullptr) : !::ControlService(svc.h, SERVICE_CONTROL_STOP, &status))
            return ::GetLastError();
        const DWORD want = start ? SERVICE_RUNNING : SERVICE_STOPPED;
        const DWORD until = ::GetTickCount() + 30000;
        while (::QueryServiceStatus(svc.h, &status) && status.dwCurrentState != want) {
            if (static_cast<LONG>(until - ::GetTickCount()) <= 0) return ERROR_SERVICE_REQUEST_TIMEOUT;
            if (start && status.dwCurrentState == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
            DWORD step = status.dwWaitHint / 10;
            ::Sleep(step < 1000 ? 1000 : step > 10000 ? 10000 : step);
        }
        return status.dwCurrentState == want ? 0 : ::GetLastError();
    }
    std::string service_, account_, program_;
    ServiceVerdict verdict_ = ServiceVerdict::NotInstalled;
    DWORD error_ = 0;
    bool started_ = false;
};

// ---- Access ------------------------------------------------------------------
// The product group's full access on the product key.
//
// Fix adds the group's entry to the key's access list and keeps the list it
// replaced for Undo. A key without an access list (every caller has full
// access) gets one of SYSTEM, the administrators and the group instead of
// the group alone, which would lock the administrators out. Undo never
// writes a missing access list back: it then takes the group's entry out
// of the list the key has.
class GroupAccessCheck : public Check {
public:
    std::string name() const override { return "Access: the product group on the product key"; }
    std::string text() const override {
        if (!problem_) return "The product group " + group_ + " has full access to the product key.";
        if (!sid_ok_) return "The product group " + group_ + " cannot be resolved to an account.";
        if (!key_ok_) return "The product key cannot be opened to read its access list.";
        return "The product group " + group_ + " lacks full access to the product key. Fix grants it "
               "(after asking); Undo restores the previous access list.";
    }
    void analyse() override {
        group_ = nt_product_group_name();
        PSID sid = nt_product_group_sid();
        sid_ok_ = sid != nullptr;
        if (sid_ok_) {
            sid_.assign(static_cast<BYTE *>(sid), static_cast<BYTE *>(sid) + ::GetLengthSid(sid));
        }
        problem_ = !sid_ok_ || !has_access();
    }
    int has_problem() const override { return problem_ ? 1 : 0; }
    UINT capabilities() const override {
        return sid_ok_ && key_ok_ ? ZCD_CAN_FIX | ZCD_CAN_UNDO | ZCD_FIX_BY_UI : 0;
    }
    HRESULT fix(int, int *result) override {
        *result = 0;
        if (!sid_ok_) return E_FAIL;
        KeyOwner key;
        LONG rc = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0,
                                  READ_CONTROL | WRITE_DAC | kMachineView, &key.k);
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
        PACL dacl = nullptr;
        vz::LocalMem sd;
        DWORD err = key_dacl(key.k, &dacl, &sd);
        if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
        vz::AllocatedSid system, admins;
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        if (!dacl &&
            (!::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                         system.put()) ||
             !::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                         0, 0, 0, 0, 0, 0, admins.put())))
            return HRESULT_FROM_WIN32(::GetLastError());
        EXPLICIT_ACCESS_A ea[3] = {};
        ULONG count = 0;
        auto grant = [&](PSID who, TRUSTEE_TYPE type) {
            EXPLICIT_ACCESS_A &e = ea[count++];
            e.grfAccessPermissions = KEY_ALL_ACCESS;
            e.grfAccessMode = GRANT_ACCESS;
            e.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
            e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
            e.Trustee.TrusteeType = type;
            e.Trustee.ptstrName = static_cast<LPSTR>(who);
        };
        grant(sid_.data(), TRUSTEE_IS_GROUP);
        if (!dacl) {
            grant(system.get(), TRUSTEE_IS_USER);
            grant(admins.get(), TRUSTEE_IS_ALIAS);
        }
        vz::LocalMem grown;
        err = ::SetEntriesInAclA(count, ea, dacl, reinterpret_cast<PACL *>(grown.put()));
        if (err == ERROR_SUCCESS)
            err = ::SetSecurityInfo(key.k, SE_REGISTRY_KEY,
                                    DACL_SECURITY_INFORMATION | dacl_protection(sd.get()), nullptr,
                                    nullptr, static_cast<PACL>(grown.get()), nullptr);
        if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
        // The previous list for Undo; none when the key had none.
        saved_ = dacl ? std::move(sd) : vz::LocalMem();
        fixed_ = true;
        state_ = ZCD_STATE_FIXED;
        *result = 1;
        return S_OK;
    }
    HRESULT undo(int, int *result) override {
        *result = 0;
        if (!fixed_) return E_FAIL;
        KeyOwner key;
        LONG rc = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0,
                                  READ_CONTROL | WRITE_DAC | kMachineView, &key.k);
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
        PACL restore = nullptr;
        vz::LocalMem current, revoked;
        SECURITY_INFORMATION protection = dacl_protection(saved_.get());
        if (saved_) {
            BOOL present = FALSE, defaulted = FALSE;
            if (!::GetSecurityDescriptorDacl(saved_.get(), &present, &restore, &defaulted))
                return HRESULT_FROM_WIN32(::GetLastError());
            if (!present) restore = nullptr;
        }
        if (!restore) {
            PACL dacl = nullptr;
            DWORD err = key_dacl(key.k, &dacl, &current);
            if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
            if (!dacl) return E_FAIL;       // nothing of the fix is left to take out
            protection = dacl_protection(current.get());
            EXPLICIT_ACCESS_A ea{};
            ea.grfAccessMode = REVOKE_ACCESS;
            ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
            ea.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
            ea.Trustee.ptstrName = reinterpret_cast<LPSTR>(sid_.data());
            err = ::SetEntriesInAclA(1, &ea, dacl, reinterpret_cast<PACL *>(revoked.put()));
            if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
            restore = static_cast<PACL>(revoked.get());
            if (!restore) return E_FAIL;
        }
        DWORD err = ::SetSecurityInfo(key.k, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | protection,
                                      nullptr, nullptr, restore, nullptr);
        if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
        saved_.reset();
        fixed_ = false;
        state_ = ZCD_STATE_UNRESOLVED;
        *result = 1;
        return S_OK;
    }

private:
    bool has_access() {
        KeyOwner key;
        key_ok_ = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, READ_CONTROL | kMachineView,
                                  &key.k) == ERROR_SUCCESS;
        if (!key_ok_) return false;
        PACL dacl = nullptr;
        vz::LocalMem sd;
        if (key_dacl(key.k, &dacl, &sd) != ERROR_SUCCESS) return false;
        bool found = false;
        for (DWORD i = 0; dacl && i < dacl->AceCount && !found; ++i) {
            ACCESS_ALLOWED_ACE *ace = nullptr;
            if (!::GetAce(dacl, i, reinterpret_cast<void **>(&ace))) continue;
            if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            if (::EqualSid(&ace->SidStart, sid_.data()) &&
                (ace->Mask & KEY_ALL_ACCESS) == KEY_ALL_ACCESS)
                found = true;
        }
        return found;
    }
    bool problem_ = false, sid_ok_ = false, key_ok_ = false, fixed_ = false;
    std::string group_;
    std::vector<BYTE> sid_;
    vz::LocalMem saved_;
};

// ---- The recorded version -----------------------------------------------------
// "ZelcorMajorVersion" under the product key records the installed version;
// it must name the version of the varuzav.dll in use. Fix records that
// version; Undo puts the previous record back.
class VersionCheck : public Check {
public:
    std::string name() const override { return "Registry: the recorded version"; }
    std::string text() const override {
        switch (verdict_) {
        case VersionVerdict::Agree: return "The recorded version " + recorded_ + " is the installed library's.";
        case VersionVerdict::NotRecorded:
            return "No version is recorded, though the installed library is " + installed_ +
                   ". Installers and upgrades read the record. Fix records " + installed_ + ".";
        case VersionVerdict::Differs:
            return "The recorded version " + recorded_ + " is not the installed library's " + installed_ +
                   ". Fix records " + installed_ + "; Undo puts " + recorded_ + " back.";
        case VersionVerdict::LibraryUnknown: break;
        }
        return "The installed library's version cannot be read from its version resource.";
    }
    void analyse() override {
        installed_ = vz::module_file_version(::GetModuleHandleA("varuzav.dll"));
        recorded_.clear();
        had_record_ = false;
        key_ok_ = false;
        KeyOwner key;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ | kMachineView, &key.k) == ERROR_SUCCESS) {
            key_ok_ = true;
            char buf[64] = "";
            DWORD type = 0, len = sizeof buf - 1;
            if (::RegQueryValueExA(key.k, kVersionValue, nullptr, &type, reinterpret_cast<BYTE *>(buf), &len) ==
                    ERROR_SUCCESS &&
                type == REG_SZ) {
                buf[len < sizeof buf ? len : sizeof buf - 1] = '\0';
                recorded_ = buf;
                had_record_ = true;
            }
        }
        verdict_ = compare_recorded_version(recorded_, installed_);
    }
    int has_problem() const override { return key_ok_ && verdict_ != VersionVerdict::Agree ? 1 : 0; }
    UINT capabilities() const override {
        return key_ok_ && (verdict_ == VersionVerdict::NotRecorded || verdict_ == VersionVerdict::Differs)
                   ? ZCD_CAN_FIX | ZCD_CAN_UNDO
                   : 0;
    }
    HRESULT fix(int, int *result) override {
        *result = 0;
        LONG rc = write(installed_);
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
        fixed_ = true;
        state_ = ZCD_STATE_FIXED;
        *result = 1;
        return S_OK;
    }
    HRESULT undo(int, int *result) override {
        *result = 0;
        if (fixed_) {
            LONG rc = had_record_ ? write(recorded_) : erase();
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(rc);
            fixed_ = false;
        }
        state_ = ZCD_STATE_UNRESOLVED;
        *result = 1;
        return S_OK;
    }

private:
    static constexpr const char *kVersionValue = "ZelcorMajorVersion";
    static LONG write(const std::string &v) {
        KeyOwner key;
        LONG rc = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE | kMachineView, &key.k);
        if (rc != ERROR_SUCCESS) return rc;
        return ::RegSetValueExA(key.k, kVersionValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.c_str()),
                                static_cast<DWORD>(v.size() + 1));
    }
    static LONG erase() {
        KeyOwner key;
        LONG rc = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_SET_VALUE | kMachineView, &key.k);
        return rc == ERROR_SUCCESS ? ::RegDeleteValueA(key.k, kVersionValue) : rc;
    }
    std::string recorded_, installed_;
    VersionVerdict verdict_ = VersionVerdict::LibraryUnknown;
    bool key_ok_ = false, had_record_ = false, fixed_ = false;
};

// ---- The language resource library ----------------------------------------------
// The pages' menus and texts come from the resource library for the user's
// language, or the English one.
class LanguageCheck : public Check {
public:
    std::string name() const override { return "Resources: the language resource library"; }
    std::string text() const override {
        char lang[16];
        std::snprintf(lang, sizeof lang, "0x%04X", static_cast<unsigned>(language_));
        return found_ ? "A language resource library for the user's language " + std::string(lang) +
                            " (or the English one) is installed."
                      : "No language resource library for the user's language " + std::string(lang) +
                            " nor the English one is installed in resdll beside varuzav.dll; the doctor's "
                            "menus and page texts are missing. Install the product again.";
    }
    void analyse() override {
        language_ = nt_get_ui_language();
        vz::Module found(nt_load_resource_dll(::GetModuleHandleA("varuzav.dll"), 0));
        found_ = static_cast<bool>(found);
    }
    int has_problem() const override { return found_ ? 0 : 1; }
    UINT capabilities() const override { return 0; }

private:
    LANGID language_ = 0;
    bool found_ = false;
};

// ---- The broker account's logon right -------------------------------------------
// The broker service (Brkd) runs under the service account, which needs the
// right to log on as a service. Fix grants it; Undo takes it away again.
class LogonRightCheck : public Check {
public:
    std::string name() const override { return "Access: the broker account's logon right"; }
    std::string text() const override {
        if (!installed_) return "The broker service Brkd is not installed: there is no account to check.";
        if (!needs_right_) return "The broker service runs as the built-in account " + account_ + ".";
        if (running_)
            return "The broker service runs as " + account_ + ", so its account may log on as a service.";
        if (!problem_) return "The broker account " + account_ + " holds the right to log on as a service.";
        return "The broker account " + account_ + " lacks the right to log on as a service (status " +
               std::to_string(status_) + "), so the broker cannot start. Fix grants it; Undo removes it.";
    }
    void analyse() override {
        installed_ = needs_right_ = problem_ = running_ = false;
        ServiceOwner scm, svc;
        scm.h = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (scm.h) svc.h = ::OpenServiceA(scm.h, "Brkd", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
        if (!svc.h) return;
        DWORD need = 0;
        ::QueryServiceConfigA(svc.h, nullptr, 0, &need);
        std::vector<BYTE> buf(need ? need : 1);
        auto *cfg = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buf.data());
        if (!need || !::QueryServiceConfigA(svc.h, cfg, need, &need)) return;
        installed_ = true;
        account_ = cfg->lpServiceStartName ? cfg->lpServiceStartName : "";
        needs_right_ = split_service_account(account_, &domain_, &user_);
        SERVICE_STATUS status{};
        running_ = ::QueryServiceStatus(svc.h, &status) && status.dwCurrentState == SERVICE_RUNNING;
        problem_ = logon_right_missing(!needs_right_, running_, needs_right_ && !running_ && held() ? 1 : 0);
    }
    int has_problem() const override { return problem_ ? 1 : 0; }
    UINT capabilities() const override { return problem_ ? ZCD_CAN_FIX | ZCD_CAN_UNDO : 0; }
    HRESULT fix(int, int *result) override {
        *result = 0;
        DWORD err = varuzav_grant_logon_svc_right(domain_.c_str(), user_.c_str());
        if (err != 0) return HRESULT_FROM_WIN32(err);
        granted_ = true;
        // The platform's answer is checked: the right must be held now.
        if (!held()) return E_FAIL;
        state_ = ZCD_STATE_FIXED;
        *result = 1;
        return S_OK;
    }
    HRESULT undo(int, int *result) override {
        *result = 0;
        if (granted_) {
            DWORD err = varuzav_remove_logon_svc_right(domain_.c_str(), user_.c_str());
            if (err != 0) return HRESULT_FROM_WIN32(err);
            granted_ = false;
        }
        state_ = ZCD_STATE_UNRESOLVED;
        *result = 1;
        return S_OK;
    }

private:
    bool held() {
        status_ = 0;
        return varuzav_has_logon_svc_right(domain_.c_str(), user_.c_str(), &status_) == 1;
    }
    std::string account_, domain_, user_;
    bool installed_ = false, needs_right_ = false, problem_ = false, granted_ = false, running_ = false;
    int status_ = 0;
};

// ---- The registry password's key --------------------------------------------------
// The key "Security" below the product key holds the registry password: no
// one but the administrators and SYSTEM may read it. Fix gives it a
// protected access list of those two; Undo puts the previous list back (a
// key that had no list at all is not given that back).
class PasswordKeyCheck : public Check {
public:
    std::string name() const override { return "Access: the registry password's key"; }
    std::string text() const override {
        if (!present_) return "No registry password is stored.";
        if (!read_ok_) return "The access list of the registry password's key cannot be read.";
        if (readers_.empty()) return "Only the administrators and SYSTEM can read the registry password.";
        std::string who;
        for (const std::string &r : readers_) who += (who.empty() ? "" : ", ") + r;
        return "Others than the administrators and SYSTEM can read the registry password's key (" + who +
               "). Fix gives it a protected access list of the administrators and SYSTEM.";
    }
    void analyse() override {
        present_ = read_ok_ = false;
        readers_.clear();
        KeyOwner key;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSecurityKey, 0, READ_CONTROL | kMachineView, &key.k) !=
            ERROR_SUCCESS)
            return;
        present_ = true;
        PACL dacl = nullptr;
        vz::LocalMem sd;
        if (key_dacl(key.k, &dacl, &sd) != ERROR_SUCCESS)
            return;
        read_ok_ = true;
        readers_ = password_key_readers(dacl != nullptr, acl_facts(dacl));
    }
    int has_problem() const override { return present_ && (!read_ok_ || !readers_.empty()) ? 1 : 0; }
    UINT capabilities() const override { return present_ && read_ok_ && !readers_.empty() ? ZCD_CAN_FIX | ZCD_CAN_UNDO : 0; }
    HRESULT fix(int, int *result) override {
        *result = 0;
        KeyOwner key;
        LONG rc = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSecurityKey, 0, READ_CONTROL | WRITE_DAC | kMachineView,
                                  &key.k);
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
        PACL old = nullptr;
        vz::LocalMem previous;
        DWORD err = key_dacl(key.k, &old, &previous);
        if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
        vz::LocalMem protected_sd;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(
                "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)", SDDL_REVISION_1,
                reinterpret_cast<PSECURITY_DESCRIPTOR *>(protected_sd.put()), nullptr))
            return HRESULT_FROM_WIN32(::GetLastError());
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        ::GetSecurityDescriptorDacl(protected_sd.get(), &present, &dacl, &defaulted);
        err = ::SetSecurityInfo(key.k, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
        if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
        saved_ = old ? std::move(previous) : vz::LocalMem();      // never a missing list back
        fixed_ = true;
        state_ = ZCD_STATE_FIXED;
        *result = 1;
        return S_OK;
    }
    HRESULT undo(int, int *result) override {
        *result = 0;
        if (fixed_ && !saved_) return E_FAIL;     // the key had no list: none is written back
        if (fixed_) {
            BOOL present = FALSE, defaulted = FALSE;
            PACL dacl = nullptr;
            if (!::GetSecurityDescriptorDacl(saved_.get(), &present, &dacl, &defaulted) || !present || !dacl)
                return E_FAIL;
            KeyOwner key;
            LONG rc = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSecurityKey, 0, WRITE_DAC | kMachineView, &key.k);
            if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
            DWORD err = ::SetSecurityInfo(key.k, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | dacl_protection(saved_.get()),
                                          nullptr, nullptr, dacl, nullptr);
            if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
        }
        saved_.reset();
        fixed_ = false;
        state_ = ZCD_STATE_UNRESOLVED;
        *result = 1;
        return S_OK;
    }

private:
    static constexpr const char *kSecurityKey = "Software\\Orvent\\Zelcor\\CurrentVersion\\Security";
    bool present_ = false, read_ok_ = false, fixed_ = false;
    std::vector<std::string> readers_;
    vz::LocalMem saved_;
};

std::vector<Category> build() {
    std::vector<Category> out(5);
    out[0].name = "Registry";
    out[0].checks = {std::make_shared<ProductKeyCheck>(), std::make_shared<HostDataCheck>(),
                     std::make_shared<VersionCheck>()};
    out[1].name = "Shared memory";
    out[1].checks = {std::make_shared<BackingDirectoryCheck>(), std::make_shared<AreaCheck>(),
                     identity_tables_check()};
    out[2].name = "Services";
    for (const char *s : {"Brkd", "VoziRov", "Lyfs", "zccredmgr"})
        out[2].checks.push_back(std::make_shared<ServiceCheck>(s));
    out[3].name = "Access";
    out[3].checks = {std::make_shared<GroupAccessCheck>(), std::make_shared<LogonRightCheck>(),
                     std::make_shared<PasswordKeyCheck>(), folder_access_check("var"),
                     folder_access_check("samples")};
    out[4].name = "Resources";
    out[4].checks = {std::make_shared<LanguageCheck>()};
    return out;
}

bool subject(std::string *out) {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD len = sizeof name;
    if (!::GetComputerNameA(name, &len)) return false;
    *out = name;
    return true;
}

void note(const std::string &) {}
bool refuse_create() { return false; }

} // namespace

const Source g_source = {build, subject, note, refuse_create};

} // namespace zcdoc

// Self-registration: the library's own registration of the component for
// this version, with this module's directory.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer(void) {
    HMODULE self = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&DllRegisterServer), &self);
    char path[MAX_PATH];
    DWORD n = ::GetModuleFileNameA(self, path, sizeof path);
    if (n == 0 || n >= sizeof path) return E_FAIL;
    char *slash = std::strrchr(path, '\\');
    if (!slash) return E_FAIL;
    slash[1] = '\0';
    return varuzav_update_zcdoc(ZCDOC_VERSION, path) ? S_OK : S_FALSE;
}

// Removes the component's registration from the machine's class keys
// (HKEY_LOCAL_MACHINE\Software\Classes, never a per-user class key).
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer(void) {
    LPOLESTR wide = nullptr;
    if (FAILED(::StringFromCLSID(CLSID_ZCDoctor, &wide)) || !wide) return E_FAIL;
    char clsid[64] = "";
    int n = ::WideCharToMultiByte(CP_ACP, 0, wide, -1, clsid, sizeof clsid, nullptr, nullptr);
    ::CoTaskMemFree(wide);
    if (n <= 0) return E_FAIL;
    vz::Key classes;
    LONG rc = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes", 0, KEY_ALL_ACCESS, classes.put());
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    for (const std::string &sub : {std::string("CLSID\\") + clsid, std::string("ZCDoctor" ZCDOC_VERSION),
                                   std::string("ZCDoctor")}) {
        ::RegDeleteTreeA(classes.get(), sub.c_str());
        ::RegDeleteKeyA(classes.get(), sub.c_str());
    }
    return S_OK;
}
