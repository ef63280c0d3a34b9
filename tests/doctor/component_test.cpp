// The shipped component's checks: the decisions as pure logic, and the real
// zcdoc.dll over a prepared installation (a service whose program is
// missing; the product key's access list fixed and undone, a key without
// any access list included).
#include "vztest.h"
#include "service_lock.h"
#include "check_logic.h"
#include "doctor/com_ptr.h"
#include "doctor/zcdoc_iface.h"
#include <aclapi.h>
#include <sddl.h>
#include <cstdio>

namespace {

using vz::ComPtr;

TEST(DoctorChecks, ServiceProgramIsReadFromTheCommandLineAsTheServiceManagerStartsIt) {
    struct Case { const char *command, *program; } cases[] = {
        {"\"C:\\Program Files\\Zelcor\\bin\\brkd_server.exe\"", "C:\\Program Files\\Zelcor\\bin\\brkd_server.exe"},
        {"\"C:\\Zelcor\\bin\\vozirov.exe\" -service", "C:\\Zelcor\\bin\\vozirov.exe"},
        {"C:\\Zelcor\\bin\\zccredmgr.exe", "C:\\Zelcor\\bin\\zccredmgr.exe"},
        {"C:\\Zelcor\\bin\\zccredmgr.EXE -x y", "C:\\Zelcor\\bin\\zccredmgr.EXE"},
        // Unquoted with blanks: up to the program's extension.
        {"C:\\Program Files\\Zelcor\\bin\\testsvc.exe arg", "C:\\Program Files\\Zelcor\\bin\\testsvc.exe"},
        {"  C:\\bin\\tool -a", "C:\\bin\\tool"},
        {"\\SystemRoot\\system32\\drivers\\lyfs50.sys", "C:\\Windows\\system32\\drivers\\lyfs50.sys"},
        {"%SystemRoot%\\system32\\svc.exe", "C:\\Windows\\system32\\svc.exe"},
        {"system32\\drivers\\lyfs40.sys", "C:\\Windows\\system32\\drivers\\lyfs40.sys"},
        {"\\??\\D:\\drivers\\x.sys", "D:\\drivers\\x.sys"},
        {"\\\\server\\share\\svc.exe", "\\\\server\\share\\svc.exe"},
        {"\"C:\\unterminated\\svc.exe", "C:\\unterminated\\svc.exe"},
        {"", ""},
        {"   ", ""},
        {"\"\"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zcdoc::service_program_path(c.command, "C:\\Windows\\"), c.program) << c.command;
}

const char kRoot[] = "Software\\Orvent\\Zelcor\\CurrentVersion";

// The real component loaded from the program's directory, analysed.
class RealComponent {
public:
    RealComponent() {
        com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        module_ = LoadLibraryA((vzt::self_dir() + "zcdoc.dll").c_str());
        if (!module_) return;
        using GetClassObject = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
        auto get = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void *>(GetProcAddress(module_, "DllGetClassObject")));
        ComPtr<IClassFactory> factory;
        if (!get || FAILED(get(CLSID_ZCDoctor, IID_IClassFactory, factory.put_void()))) return;
        ComPtr<IUnknown> unknown;
        if (FAILED(factory->CreateInstance(nullptr, IID_IUnknown, unknown.put_void()))) return;
        unknown.query(IID_IZCDoctor, doctor_);
    }
    ~RealComponent() {
        checks_.clear();
        doctor_.reset();
        if (com_) CoUninitialize();
        // The module stays loaded: its item windows are never created here,
        // but its run-time holds process-wide state.
    }
    bool ok() const { return static_cast<bool>(doctor_); }

    // Analyses again and collects every check, category by category.
    void analyse() {
        checks_.clear();
        if (FAILED(doctor_->RunAnalysis(1))) return;
        ComPtr<IEnumUnknown> categories;
        if (FAILED(doctor_->EnumCategories(categories.put())) || !categories) return;
        for (;;) {
            ComPtr<IUnknown> element;
            if (categories->Next(1, element.put(), nullptr) != S_OK) break;
            ComPtr<IZCDCategory> category;
            ComPtr<IEnumUnknown> list;
            if (FAILED(element.query(IID_IZCDCategory, category)) ||
                FAILED(category->EnumChecks(list.put())) || !list)
                continue;
            for (;;) {
                ComPtr<IUnknown> check;
                if (list->Next(1, check.put(), nullptr) != S_OK) break;
                ComPtr<IZCDRepair> repair;
                check.query(IID_IZCDRepair, repair);
                checks_.push_back(std::move(repair));
            }
        }
    }
    IZCDRepair *check(size_t i) const { return i < checks_.size() ? checks_[i].get() : nullptr; }

    // The saved "Report" stream: one line per check, its name, state and text.
    std::string report() const {
        ComPtr<IPersistStorage> persist;
        ComPtr<ILockBytes> bytes;
        ComPtr<IStorage> stg;
        if (FAILED(doctor_.query(IID_IPersistStorage, persist)) ||
            FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.put())) ||
            FAILED(StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                                                0, stg.put())) ||
            FAILED(persist->Save(stg.get(), FALSE)))
            return std::string();
        ComPtr<IStream> s;
        if (FAILED(stg->OpenStream(L"Report", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.put())))
            return std::string();
        std::string text;
        char buf[4096];
        ULONG got = 0;
        while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got) text.append(buf, got);
        return text;
    }

private:
    bool com_ = false;
    HMODULE module_ = nullptr;
    ComPtr<IZCDoctor> doctor_;
    std::vector<ComPtr<IZCDRepair>> checks_;
};

// The component's library keeps process-wide answers (the product group,
// among others): each scenario runs in a child of its own, counting its
// failed checks.
int g_failures = 0;
#define CHILD_CHECK(cond, detail)                                                    \
    do {                                                                             \
        if (!(cond)) {                                                               \
            ++g_failures;                                                            \
            std::printf("check failed at line %d: %s (%s)\n", __LINE__, #cond,        \
                        std::string(detail).c_str());                                 \
        }                                                                            \
    } while (0)

// The checks in the order the component lists them.
enum { kServicesFirst = 4, kVoziRov = 5, kAccess = 8 };

// The report line of one check.
std::string line_of(const std::string &report, const std::string &check) {
    size_t p = report.find("\t" + check + "\t");
    if (p == std::string::npos) return std::string();
    size_t start = report.rfind('\n', p);
    start = start == std::string::npos ? 0 : start + 1;
    return report.substr(start, report.find('\n', p) - start);
}

VZT_CHILD(component_missing_service_program) {
    (void)args;
    vzt::TempDir dir;
    const std::string present = dir.file("present.exe"), missing = dir.file("missing.exe");
    vzt::write_file(present, "MZ");
    struct Case { std::string command; int problem; const char *words; } cases[] = {
        {"\"" + missing + "\" -service", 1, "is missing"},
        {"\"" + present + "\" -service", 0, "is present"},
        {"\"" + dir.path() + "\"", 1, "is missing"},      // a folder is no program
    };
    RealComponent doctor;
    if (!doctor.ok()) return 3;
    for (const Case &c : cases) {
        vzt::remove_service_hard("VoziRov");
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE svc = scm ? CreateServiceA(scm, "VoziRov", "VoziRov", SERVICE_ALL_ACCESS,
                                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                             SERVICE_ERROR_IGNORE, c.command.c_str(), nullptr,
                                             nullptr, nullptr, nullptr, nullptr)
                              : nullptr;
        CHILD_CHECK(svc != nullptr, std::to_string(GetLastError()));
        if (svc) CloseServiceHandle(svc);
        if (scm) CloseServiceHandle(scm);

        doctor.analyse();
        ComPtr<IZCDCheck> check;
        if (doctor.check(kVoziRov)) doctor.check(kVoziRov)->QueryInterface(IID_IZCDCheck, check.put_void());
        int problem = -1;
        if (check) check->HasProblem(&problem);
        CHILD_CHECK(problem == c.problem, c.command);
        const std::string line = line_of(doctor.report(), "Services: VoziRov");
        CHILD_CHECK(line.find(c.words) != std::string::npos, line);
    }
    vzt::remove_service_hard("VoziRov");
    return g_failures ? 1 : 0;
}

TEST(DoctorChecks, ServiceWhoseProgramIsMissingIsAProblem) {
    vzt::ServiceManagerLock lock;
    vzt::ChildResult r = vzt::run_child("component_missing_service_program");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

// The DACL of the product key (32-bit view) as SDDL, "" when it has none.
std::string key_dacl() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, READ_CONTROL | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return "<no key>";
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::string out = "<unread>";
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &sd) == ERROR_SUCCESS) {
        out = "<null dacl>";
        char *text = nullptr;
        if (dacl && ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1,
                                                                        DACL_SECURITY_INFORMATION,
                                                                        &text, nullptr)) {
            out = text;
            LocalFree(text);
        }
        LocalFree(sd);
    }
    RegCloseKey(key);
    return out;
}

// The entries of an SDDL DACL, without its flags.
std::string entries(const std::string &sddl) {
    size_t p = sddl.find('(');
    return p == std::string::npos ? std::string() : sddl.substr(p);
}

// Sets the product key's DACL from SDDL, or a NULL DACL (every caller has
// full access) for null.
bool set_key_dacl(const char *sddl) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, WRITE_DAC | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR null_sd;
    PSECURITY_DESCRIPTOR sd = nullptr;
    InitializeSecurityDescriptor(&null_sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&null_sd, TRUE, nullptr, FALSE);
    bool ok = !sddl || ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr);
    ok = ok && RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd ? sd : &null_sd) == ERROR_SUCCESS;
    if (sd) LocalFree(sd);
    RegCloseKey(key);
    return ok;
}

VZT_CHILD(component_group_access) {
    (void)args;
    // An access list of its own comes back as it was; without one, the fix
    // writes administrators, SYSTEM and the group, and the undo takes the
    // group out again (never leaving the key without a list).
    const char *cases[] = {"D:P(A;;KA;;;BA)(A;;KA;;;SY)", nullptr};
    RealComponent doctor;
    if (!doctor.ok()) return 3;
    for (const char *before : cases) {
        const std::string name = before ? before : "no access list";
        if (!set_key_dacl(before)) return 4;
        const std::string original = key_dacl();
        doctor.analyse();
        IZCDRepair *access = doctor.check(kAccess);
        if (!access) return 5;
        CHILD_CHECK(access->GetCapabilities() & ZCD_CAN_FIX, doctor.report());
        int result = 0;
        CHILD_CHECK(access->Fix(0, &result) == S_OK, name);
        const std::string fixed = key_dacl();
        CHILD_CHECK(fixed.find(";;;BU)") != std::string::npos, fixed);
        CHILD_CHECK(fixed.find(";;;BA)") != std::string::npos, "administrators keep their access: " + fixed);
        CHILD_CHECK(access->Undo(0, &result) == S_OK, name);
        const std::string undone = key_dacl();
        if (before) {
            // The entries as they were. (Wine's SetSecurityInfo drops the
            // list's protection from inheritance, which the component asks
            // to keep; only Windows shows it kept.)
            CHILD_CHECK(entries(undone) == entries(original), undone + " against " + original);
        } else {
            CHILD_CHECK(undone != "<null dacl>", undone);
            CHILD_CHECK(undone.find(";;;BU)") == std::string::npos, undone);
            CHILD_CHECK(undone.find(";;;BA)") != std::string::npos, undone);
        }
    }
    return g_failures ? 1 : 0;
}

TEST(DoctorChecks, GroupAccessFixAndUndoNeverLeaveTheKeyWithoutAnAccessList) {
    vzt::RegistrySandbox sandbox;
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorGroupName", "S-1-5-32-545");     // BUILTIN\Users
    vzt::ChildResult r = vzt::run_child("component_group_access");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

} // namespace
