// The product's checks: the registry configuration, the shared-memory
// backing directory and area, the services, and the product group's access
// on the product key. Each check that finds a problem offers the repairs it
// can really do.
#include "zcdoc_model.h"
#include "varuzav.h"
#include <aclapi.h>
#include <cstring>
#include <sddl.h>
#include <winsvc.h>

namespace zcdoc {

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

std::string param_text(int index) {
    char buf[MAX_PATH] = "";
    if (ntregy_get_param(index, sizeof buf, buf, nullptr) != ERROR_SUCCESS) return std::string();
    buf[sizeof buf - 1] = '\0';
    return buf;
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
class ServiceCheck : public Check {
public:
    explicit ServiceCheck(const char *service) : service_(service) {}
    std::string name() const override { return "Services: " + service_; }
    std::string text() const override {
        if (!problem_) return "The service " + service_ + " is installed and runs as " + account_ + ".";
        return "The service " + service_ + " is not installed (error " + std::to_string(error_) +
               "). Run the product's installer to install its services.";
    }
    void analyse() override {
        problem_ = true;
        SC_HANDLE scm = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (!scm) {
            error_ = ::GetLastError();
            return;
        }
        SC_HANDLE svc = ::OpenServiceA(scm, service_.c_str(), SERVICE_QUERY_CONFIG);
        if (!svc) {
            error_ = ::GetLastError();
        } else {
            DWORD need = 0;
            ::QueryServiceConfigA(svc, nullptr, 0, &need);
            std::vector<BYTE> buf(need ? need : 1);
            auto *cfg = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buf.data());
            if (need && ::QueryServiceConfigA(svc, cfg, need, &need)) {
                account_ = cfg->lpServiceStartName ? cfg->lpServiceStartName : "";
                problem_ = false;
            } else {
                error_ = ::GetLastError();
            }
            ::CloseServiceHandle(svc);
        }
        ::CloseServiceHandle(scm);
    }
    int has_problem() const override { return problem_ ? 1 : 0; }
    UINT capabilities() const override { return 0; }

private:
    std::string service_, account_;
    bool problem_ = true;
    DWORD error_ = 0;
};

// ---- Access ------------------------------------------------------------------
// The product group's full access on the product key.
class GroupAccessCheck : public Check {
public:
    ~GroupAccessCheck() override { if (saved_) ::LocalFree(saved_); }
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
        PSECURITY_DESCRIPTOR sd = nullptr;
        DWORD err = ::GetSecurityInfo(key.k, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &dacl, nullptr, &sd);
        if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
        EXPLICIT_ACCESS_A ea{};
        ea.grfAccessPermissions = KEY_ALL_ACCESS;
        ea.grfAccessMode = GRANT_ACCESS;
        ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        ea.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
        ea.Trustee.ptstrName = reinterpret_cast<LPSTR>(sid_.data());
        PACL grown = nullptr;
        err = ::SetEntriesInAclA(1, &ea, dacl, &grown);
        if (err == ERROR_SUCCESS)
            err = ::SetSecurityInfo(key.k, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, grown, nullptr);
        if (grown) ::LocalFree(grown);
        if (err != ERROR_SUCCESS) {
            ::LocalFree(sd);
            return HRESULT_FROM_WIN32(err);
        }
        if (saved_) ::LocalFree(saved_);
        saved_ = sd;                  // the previous access list, for Undo
        state_ = ZCD_STATE_FIXED;
        *result = 1;
        return S_OK;
    }
    HRESULT undo(int, int *result) override {
        *result = 0;
        if (!saved_) return E_FAIL;
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        if (!::GetSecurityDescriptorDacl(saved_, &present, &dacl, &defaulted))
            return HRESULT_FROM_WIN32(::GetLastError());
        KeyOwner key;
        LONG rc = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, WRITE_DAC | kMachineView,
                                  &key.k);
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
        DWORD err = ::SetSecurityInfo(key.k, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, present ? dacl : nullptr, nullptr);
        if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
        ::LocalFree(saved_);
        saved_ = nullptr;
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
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (::GetSecurityInfo(key.k, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd) != ERROR_SUCCESS)
            return false;
        bool found = false;
        for (DWORD i = 0; dacl && i < dacl->AceCount && !found; ++i) {
            ACCESS_ALLOWED_ACE *ace = nullptr;
            if (!::GetAce(dacl, i, reinterpret_cast<void **>(&ace))) continue;
            if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            if (::EqualSid(&ace->SidStart, sid_.data()) &&
                (ace->Mask & KEY_ALL_ACCESS) == KEY_ALL_ACCESS)
                found = true;
        }
        ::LocalFree(sd);
        return found;
    }
    bool problem_ = false, sid_ok_ = false, key_ok_ = false;
    std::string group_;
    std::vector<BYTE> sid_;
    PSECURITY_DESCRIPTOR saved_ = nullptr;
};

std::vector<Category> build() {
    std::vector<Category> out(4);
    out[0].name = "Registry";
    out[0].checks = {std::make_shared<ProductKeyCheck>(), std::make_shared<HostDataCheck>()};
    out[1].name = "Shared memory";
    out[1].checks = {std::make_shared<BackingDirectoryCheck>(), std::make_shared<AreaCheck>()};
    out[2].name = "Services";
    for (const char *s : {"Brkd", "VoziRov", "Lyfs", "zccredmgr"})
        out[2].checks.push_back(std::make_shared<ServiceCheck>(s));
    out[3].name = "Access";
    out[3].checks = {std::make_shared<GroupAccessCheck>()};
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

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer(void) {
    LPOLESTR wide = nullptr;
    if (FAILED(::StringFromCLSID(CLSID_ZCDoctor, &wide))) return E_FAIL;
    char clsid[64] = "";
    ::WideCharToMultiByte(CP_ACP, 0, wide, -1, clsid, sizeof clsid, nullptr, nullptr);
    ::CoTaskMemFree(wide);
    ::RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + clsid).c_str());
    ::RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + clsid).c_str());
    ::RegDeleteTreeA(HKEY_CLASSES_ROOT, "ZCDoctor" ZCDOC_VERSION);
    ::RegDeleteKeyA(HKEY_CLASSES_ROOT, "ZCDoctor" ZCDOC_VERSION);
    ::RegDeleteTreeA(HKEY_CLASSES_ROOT, "ZCDoctor");
    ::RegDeleteKeyA(HKEY_CLASSES_ROOT, "ZCDoctor");
    return S_OK;
}
