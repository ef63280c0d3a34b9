// The shipped component's checks: the decisions as pure logic, and the real
// zcdoc.dll over a prepared installation (a service whose program is
// missing; the product key's access list fixed and undone, a key without
// any access list included; identity tables damaged and repaired; the
// installation's folders).
#include "vztest.h"
#include "links.h"
#include "service_lock.h"
#include "check_logic.h"
#include "doctor/com_ptr.h"
#include "doctor/zcdoc_iface.h"
#include "ntutilx/identity_tables.h"
#include "shmem/table_logic.h"
#include <aclapi.h>
#include <cstring>
#include <sddl.h>
#include <cstdio>

namespace {

using vz::ComPtr;

TEST(DoctorChecks, ServiceProgramIsReadFromTheCommandLineAsTheServiceManagerStartsIt) {
    // A quoted program ends at the closing quote, or at the end of the text if there is none. An
    // unquoted one ends after .exe in either case, else at the first blank once leading blanks are
    // skipped: "  C:\bin\tool -a" gives C:\bin\tool.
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

TEST(DoctorChecks, ServiceVerdictFollowsInstallProgramAndState) {
    using zcdoc::ServiceVerdict;
    // The columns are tested in order of weight: a service that is not installed has no other
    // fault, and a program that cannot be found outweighs the state. Only an automatic service
    // that is stopped is reported for its state.
    struct Case { bool installed; unsigned long error, start, state; ServiceVerdict want; } cases[] = {
        {false, 0, 2, 4, ServiceVerdict::NotInstalled},
        {true, 2, 2, 4, ServiceVerdict::ProgramMissing},      // even while running
        {true, 3, 3, 1, ServiceVerdict::ProgramMissing},
        {true, 0, 2, 1, ServiceVerdict::StoppedAutoStart},
        {true, 0, 2, 4, ServiceVerdict::Fine},
        {true, 0, 3, 1, ServiceVerdict::Fine},                 // on demand: stopped is fine
        {true, 0, 4, 1, ServiceVerdict::Fine},                 // disabled
        {true, 0, 2, 2, ServiceVerdict::Fine},                 // start pending
    };
    for (const Case &c : cases)
        EXPECT_EQ(zcdoc::service_verdict(c.installed, c.error, c.start, c.state), c.want)
            << c.installed << " " << c.error << " " << c.start << " " << c.state;
}

TEST(DoctorChecks, RecordedVersionAndServiceAccountDecisions) {
    using zcdoc::VersionVerdict;
    struct V { const char *recorded, *installed; VersionVerdict want; } versions[] = {
        {"7.1.1.2", "7.1.1.2", VersionVerdict::Agree},
        {" 7.1.1.2\r\n", "7.1.1.2", VersionVerdict::Agree},
        {"", "7.1.1.2", VersionVerdict::NotRecorded},
        {"6.0", "7.1.1.2", VersionVerdict::Differs},
        {"7.1.1.20", "7.1.1.2", VersionVerdict::Differs},
        {"7.1.1.2", "", VersionVerdict::LibraryUnknown},
    };
    for (const V &v : versions)
        EXPECT_EQ(zcdoc::compare_recorded_version(v.recorded, v.installed), v.want) << v.recorded;

    // An account without a domain, or with an empty one, belongs to this machine and gets "." as
    // its domain. Built-in accounts, an empty name and a domain without a user give false, and
    // then the two output strings are not examined.
    struct A { const char *name; bool needs; const char *domain, *user; } accounts[] = {
        {"ZELCORDOM\\zcbroker", true, "ZELCORDOM", "zcbroker"},
        {".\\zcbroker", true, ".", "zcbroker"},
        {"zcbroker@zelcor.example", true, "zelcor.example", "zcbroker"},
        {"zcbroker", true, ".", "zcbroker"},
        {"\\zcbroker", true, ".", "zcbroker"},
        {"LocalSystem", false, "", ""},
        {"NT AUTHORITY\\LocalService", false, "", ""},
        {"nt authority\\NetworkService", false, "", ""},
        {"", false, "", ""},
        {"DOM\\", false, "", ""},
    };
    // The logon right: a built-in account needs none, a running broker
    // proves it, else the rights answer (1 held) decides.
    EXPECT_FALSE(zcdoc::logon_right_missing(true, false, 0));
    EXPECT_FALSE(zcdoc::logon_right_missing(false, true, 0));
    EXPECT_FALSE(zcdoc::logon_right_missing(false, false, 1));
    // The one combination that reports a missing right: neither built-in nor running, and the
    // rights answer is 0.
    EXPECT_TRUE(zcdoc::logon_right_missing(false, false, 0));
    for (const A &a : accounts) {
        // Declared inside the loop so that a result left by an earlier account cannot satisfy the
        // checks of this one.
        std::string domain, user;
        EXPECT_EQ(zcdoc::split_service_account(a.name, &domain, &user), a.needs) << a.name;
        if (a.needs) {
            EXPECT_EQ(domain, a.domain) << a.name;
            EXPECT_EQ(user, a.user) << a.name;
        }
    }
}

TEST(DoctorChecks, PasswordKeyReadersAreAllButTheAdministratorsAndSystem) {
    using zcdoc::AceFacts;
    // Defaults make an allowing entry that applies to the key itself, so the cases spell out only
    // what deviates from that.
    auto ace = [](const char *sid, unsigned long mask, bool allow = true, bool inherit_only = false) {
        AceFacts a;
        a.sid = sid;
        a.mask = mask;
        a.allow = allow;
        a.inherit_only = inherit_only;
        return a;
    };
    // kQuery is one of the bits of kRead, and it alone is enough to read a value. kWriteDac holds
    // no read bit but counts too, because its holder can grant themselves the rest.
    const unsigned long kAll = 0xF003F, kRead = 0x20019, kQuery = 0x1, kWriteDac = 0x40000;
    // No list and an empty list are opposites: without a list everybody has access, reported as
    // S-1-1-0, while an empty list admits nobody. A reader with two entries appears once, and an
    // entry that is only inherited by subkeys gives no access to the key itself.
    struct Case { const char *what; bool has_dacl; std::vector<AceFacts> aces; std::vector<std::string> want; } cases[] = {
        {"administrators and system only", true, {ace("S-1-5-18", kAll), ace("S-1-5-32-544", kAll)}, {}},
        {"no list at all", false, {}, {"S-1-1-0"}},
        {"an empty list", true, {}, {}},
        {"users read", true, {ace("S-1-5-32-544", kAll), ace("S-1-5-32-545", kRead)}, {"S-1-5-32-545"}},
        {"a query bit alone", true, {ace("S-1-5-11", kQuery)}, {"S-1-5-11"}},
        {"one who may rewrite the list", true, {ace("S-1-5-21-1-2-3-1001", kWriteDac)}, {"S-1-5-21-1-2-3-1001"}},
        {"generic read", true, {ace("S-1-1-0", 0x80000000UL)}, {"S-1-1-0"}},
        {"a denial", true, {ace("S-1-5-32-545", kRead, false)}, {}},
        {"inherited by subkeys only", true, {ace("S-1-3-0", kAll, true, true)}, {}},
        {"no read bit", true, {ace("S-1-5-32-545", 0x6 /* set value, create subkey */)}, {}},
        {"one entry per reader", true, {ace("S-1-5-32-545", kQuery), ace("S-1-5-32-545", kRead)}, {"S-1-5-32-545"}},
    };
    for (const Case &c : cases) EXPECT_EQ(zcdoc::password_key_readers(c.has_dacl, c.aces), c.want) << c.what;
}

TEST(DoctorChecks, IdentityTableVerdicts) {
    using zcdoc::TableVerdict;
    // The facts are weighed from left to right: whether the table was found, its layout, then the
    // consistency mark, then its structure. A foreign layout decides before the other two are
    // looked at, so {true, false, false, false} is OtherLayout and not CutShort.
    struct Case { bool found, layout_ok, consistent, structure_ok; TableVerdict want; } cases[] = {
        {true, true, true, true, TableVerdict::Fine},
        {false, false, true, true, TableVerdict::NotCreated},
        {true, true, false, true, TableVerdict::CutShort},
        {true, true, false, false, TableVerdict::CutShort},      // the recovery empties it whatever it holds
        {true, true, true, false, TableVerdict::Damaged},
        {true, false, false, false, TableVerdict::OtherLayout},  // never emptied as if it were ours
    };
    for (const Case &c : cases) {
        // A new TableFacts for each case, with all four facts set, so nothing depends on the
        // defaults.
        zcdoc::TableFacts f;
        f.found = c.found;
        f.layout_ok = c.layout_ok;
        f.consistent = c.consistent;
        f.structure_ok = c.structure_ok;
        EXPECT_EQ(zcdoc::table_verdict(f), c.want) << c.found << c.layout_ok << c.consistent << c.structure_ok;
    }
}

// The folder access decision as data: only Windows keeps the lists these
// cases describe; this platform answers "not kept" (see the real check below).
TEST(DoctorChecks, FolderAccessAsTheInstallGrantsIt) {
    using zcdoc::AceFacts;
    using zcdoc::FolderVerdict;
    const char *group = "S-1-5-21-1-2-3-1010";
    // Unlike the helper for the registry key this one requires to_children, since a grant on a
    // folder must also reach what the folder holds.
    auto ace = [](const char *sid, unsigned long mask, bool to_children, bool allow = true, bool inherit_only = false) {
        AceFacts a;
        a.sid = sid;
        a.mask = mask;
        a.to_children = to_children;
        a.allow = allow;
        a.inherit_only = inherit_only;
        return a;
    };
    // kModify lacks three bits of kFull, together 0xC0040: changing the access list, taking
    // ownership and deleting children. A group that holds only kModify therefore counts as
    // Missing.
    const unsigned long kFull = 0x1F01FF, kModify = 0x1301BF;
    // The five flags are exists, link, kept, read_ok and has_dacl, and the earlier ones decide
    // first. A link is reported even where the group has full control, an absent folder is Absent
    // although its list could not be read, and lists that are not kept are NotKept rather than
    // Unreadable.
    struct Case { const char *what; bool exists, link, kept, read_ok, has_dacl; std::vector<AceFacts> aces; FolderVerdict want; } cases[] = {
        {"the install's grant", true, false, true, true, true,
         {ace("S-1-5-32-544", kFull, true), ace(group, kFull, true)}, FolderVerdict::Granted},
        {"generic all", true, false, true, true, true, {ace(group, 0x10000000, true)}, FolderVerdict::Granted},
        {"no list at all", true, false, true, true, false, {}, FolderVerdict::Granted},
        {"no entry for the group", true, false, true, true, true, {ace("S-1-5-32-545", kFull, true)}, FolderVerdict::Missing},
        {"less than full control", true, false, true, true, true, {ace(group, kModify, true)}, FolderVerdict::Missing},
        {"the folder alone, not what it holds", true, false, true, true, true, {ace(group, kFull, false)},
         FolderVerdict::Missing},
        {"for what it holds only", true, false, true, true, true, {ace(group, kFull, true, true, true)},
         FolderVerdict::Missing},
        {"a denial beside the grant", true, false, true, true, true,
         {ace(group, 0x2 /* write data */, false, false), ace(group, kFull, true)}, FolderVerdict::Missing},
        {"an empty list", true, false, true, true, true, {}, FolderVerdict::Missing},
        {"no such folder", false, false, true, false, true, {}, FolderVerdict::Absent},
        {"a link in its place", true, true, true, true, true, {ace(group, kFull, true)}, FolderVerdict::Link},
        {"lists not kept", true, false, false, false, true, {}, FolderVerdict::NotKept},
        {"list unreadable", true, false, true, false, true, {}, FolderVerdict::Unreadable},
    };
    // The group's SID is passed separately from the facts, so entries for other accounts do not
    // count as its grant.
    for (const Case &c : cases) {
        zcdoc::FolderFacts f;
        f.exists = c.exists;
        f.link = c.link;
        f.dacls_kept = c.kept;
        f.read_ok = c.read_ok;
        f.has_dacl = c.has_dacl;
        f.aces = c.aces;
        EXPECT_EQ(zcdoc::folder_access_verdict(f, group), c.want) << c.what;
    }
}

// The product key below HKEY_LOCAL_MACHINE. The access list helpers open it in the 32-bit view.
const char kRoot[] = "Software\\Orvent\\Zelcor\\CurrentVersion";

// The real component loaded from the program's directory, analysed.
class RealComponent {
public:
    // Gets the class factory straight from the DLL beside the test program, so the component need
    // not be registered. Any step that fails leaves doctor_ empty, and ok() tells the caller.
    RealComponent() {
        // Remembers whether COM was initialised, because each successful call, including one that
        // finds COM already running, must be matched by one CoUninitialize.
        com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        module_ = LoadLibraryA((vzt::self_dir() + "zcdoc.dll").c_str());
        if (!module_) return;
        using GetClassObject = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
        // The way through void * turns the general function pointer into the exact type of
        // DllGetClassObject without a direct cast between unrelated function types.
        auto get = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void *>(GetProcAddress(module_, "DllGetClassObject")));
        ComPtr<IClassFactory> factory;
        if (!get || FAILED(get(CLSID_ZCDoctor, IID_IClassFactory, factory.put_void()))) return;
        ComPtr<IUnknown> unknown;
        if (FAILED(factory->CreateInstance(nullptr, IID_IUnknown, unknown.put_void()))) return;
        unknown.query(IID_IZCDoctor, doctor_);
    }
    ~RealComponent() {
        // The interfaces are released here by hand: members are destroyed after the destructor's
        // body, which would be after CoUninitialize.
        checks_.clear();
        doctor_.reset();
        if (com_) CoUninitialize();
        // The module stays loaded: its item windows are never created here,
        // but its run-time holds process-wide state.
    }
    bool ok() const { return static_cast<bool>(doctor_); }

    // Analyses again and collects every check, category by category.
    void analyse() {
        // Releases the checks of the previous analysis, so a pointer obtained from check() must
        // not be used after this call; fetch it again. If the analysis fails the list stays empty
        // and check() returns null.
        checks_.clear();
        if (FAILED(doctor_->RunAnalysis(1))) return;
        ComPtr<IEnumUnknown> categories;
        if (FAILED(doctor_->EnumCategories(categories.put())) || !categories) return;
        for (;;) {
            ComPtr<IUnknown> element;
            // With one element asked for, S_OK means that it was delivered; anything else ends the
            // list.
            if (categories->Next(1, element.put(), nullptr) != S_OK) break;
            ComPtr<IZCDCategory> category;
            ComPtr<IEnumUnknown> list;
            // A category that cannot be listed is passed over, and the checks after it then move
            // to lower positions.
            if (FAILED(element.query(IID_IZCDCategory, category)) ||
                FAILED(category->EnumChecks(list.put())) || !list)
                continue;
            for (;;) {
                ComPtr<IUnknown> check;
                if (list->Next(1, check.put(), nullptr) != S_OK) break;
                ComPtr<IZCDRepair> repair;
                // The result is stored even if the check has no repair interface. The empty entry
                // keeps the later checks at the positions that the enum below names.
                check.query(IID_IZCDRepair, repair);
                checks_.push_back(std::move(repair));
            }
        }
    }
    // The pointer is borrowed from checks_ and carries no reference of its own. It is null for a
    // position past the end and for a check without a repair interface.
    IZCDRepair *check(size_t i) const { return i < checks_.size() ? checks_[i].get() : nullptr; }

    // The saved "Report" stream: one line per check, its name, state and text.
    std::string report() const {
        // Lets the component save itself into a compound file held in memory and reads the text
        // back from there. Any failure gives an empty string, in which no line is found, so the
        // checks on the report fail.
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
        // Streams of a compound file have to be opened for exclusive sharing; other share modes
        // are refused.
        if (FAILED(stg->OpenStream(L"Report", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.put())))
            return std::string();
        std::string text;
        char buf[4096];
        // The end of the stream is told by the byte count, since reading at the end still counts
        // as success.
        ULONG got = 0;
        while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got) text.append(buf, got);
        return text;
    }

private:
    bool com_ = false;
    HMODULE module_ = nullptr;
    ComPtr<IZCDoctor> doctor_;
    // In the order of the analysis; the position is the check's number.
    std::vector<ComPtr<IZCDRepair>> checks_;
};

// The component's library keeps process-wide answers (the product group,
// among others): each scenario runs in a child of its own, counting its
// failed checks.
int g_failures = 0;
// Counts and prints a failure and then goes on, so one run shows all of them. The detail is
// evaluated only when the condition fails, so it may be a costly report or a call to GetLastError.
// The do-while makes the macro a single statement, also under an if without braces.
#define CHILD_CHECK(cond, detail)                                                    \
    do {                                                                             \
        if (!(cond)) {                                                               \
            ++g_failures;                                                            \
            std::printf("check failed at line %d: %s (%s)\n", __LINE__, #cond,        \
                        std::string(detail).c_str());                                 \
        }                                                                            \
    } while (0)

// The checks in the order the component lists them.
enum { kVersion = 2, kTables = 5, kVoziRov = 7, kAccess = 10, kPasswordKey = 12, kVar = 13, kSamples = 14 };

// The report line of one check.
std::string line_of(const std::string &report, const std::string &check) {
    // The tabs on both sides make the whole name match, so a check whose name merely begins the
    // same way is not taken for it.
    size_t p = report.find("\t" + check + "\t");
    if (p == std::string::npos) return std::string();
    size_t start = report.rfind('\n', p);
    // The first line has no line feed before it and starts at 0.
    start = start == std::string::npos ? 0 : start + 1;
    // If the last line has no line feed, the length becomes huge and substr stops at the end of
    // the text.
    return report.substr(start, report.find('\n', p) - start);
}

// The returned value is the exit code that the parent test compares with 0: 3 says that the
// component could not be loaded, 1 that at least one check failed.
VZT_CHILD(component_missing_service_program) {
    (void)args;
    vzt::TempDir dir;
    const std::string present = dir.file("present.exe"), missing = dir.file("missing.exe");
    // Two bytes are enough, since the check asks whether the program is there and does not start
    // it.
    vzt::write_file(present, "MZ");
    struct Case { std::string command; int problem; const char *words; } cases[] = {
        {"\"" + missing + "\" -service", 1, "is missing"},
        {"\"" + present + "\" -service", 0, "is present"},
        {"\"" + dir.path() + "\"", 1, "is missing"},      // a folder is no program
    };
    RealComponent doctor;
    if (!doctor.ok()) return 3;
    for (const Case &c : cases) {
        // Removes a service of that name left by the previous case or by an earlier run, since
        // creating it a second time would fail.
        vzt::remove_service_hard("VoziRov");
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        // Started on demand and not started here, so being stopped is no problem in itself and the
        // verdict depends on the program alone.
        SC_HANDLE svc = scm ? CreateServiceA(scm, "VoziRov", "VoziRov", SERVICE_ALL_ACCESS,
                                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                             SERVICE_ERROR_IGNORE, c.command.c_str(), nullptr,
                                             nullptr, nullptr, nullptr, nullptr)
                              : nullptr;
        // The detail is evaluated right after the failed call, while GetLastError still holds its
        // reason.
        CHILD_CHECK(svc != nullptr, std::to_string(GetLastError()));
        // Closed before the next round, because Windows does not remove a deleted service while a
        // handle to it is open.
        if (svc) CloseServiceHandle(svc);
        if (scm) CloseServiceHandle(scm);

        doctor.analyse();
        ComPtr<IZCDCheck> check;
        if (doctor.check(kVoziRov)) doctor.check(kVoziRov)->QueryInterface(IID_IZCDCheck, check.put_void());
        // Stays -1 if the check or its interface is not there, which matches neither expected
        // value.
        int problem = -1;
        if (check) check->HasProblem(&problem);
        CHILD_CHECK(problem == c.problem, c.command);
        const std::string line = line_of(doctor.report(), "Services: VoziRov");
        CHILD_CHECK(line.find(c.words) != std::string::npos, line);
    }
    // The last case leaves its service installed, so it is removed here as well.
    vzt::remove_service_hard("VoziRov");
    return g_failures ? 1 : 0;
}

TEST(DoctorChecks, ServiceWhoseProgramIsMissingIsAProblem) {
    // Held by the parent for as long as the child works with the service.
    vzt::ServiceManagerLock lock;
    vzt::ChildResult r = vzt::run_child("component_missing_service_program");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

// The DACL of the product key (32-bit view) as SDDL, "" when it has none.
std::string key_dacl(const std::string &path = kRoot) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, READ_CONTROL | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return "<no key>";
    // dacl points into the descriptor sd and is not freed on its own; the SDDL text is a separate
    // allocation with its own LocalFree.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The words in angle brackets tell how far the reading got. They contain no parenthesis, so
    // entries() turns them into an empty string.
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
    // The flags stand before the first parenthesis: "D:P(A;;KA;;;BA)" gives "(A;;KA;;;BA)".
    size_t p = sddl.find('(');
    return p == std::string::npos ? std::string() : sddl.substr(p);
}

// Sets the product key's DACL from SDDL, or a NULL DACL (every caller has
// full access) for null.
bool set_key_dacl(const char *sddl, const std::string &path = kRoot) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, WRITE_DAC | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR null_sd;
    PSECURITY_DESCRIPTOR sd = nullptr;
    InitializeSecurityDescriptor(&null_sd, SECURITY_DESCRIPTOR_REVISION);
    // TRUE with a null list means that a list is present and is null. That differs from a
    // descriptor without any list, and it is what grants everybody full access.
    SetSecurityDescriptorDacl(&null_sd, TRUE, nullptr, FALSE);
    // Without a text no conversion takes place and sd stays null, which selects null_sd in the
    // next line.
    bool ok = !sddl || ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr);
    // The test of ok comes first: after a failed conversion sd is null too, and without it the key
    // would be opened to everybody.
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
    // One component serves both cases, so the second one also shows that nothing of the first fix
    // and undo is carried over.
    RealComponent doctor;
    if (!doctor.ok()) return 3;
    for (const char *before : cases) {
        const std::string name = before ? before : "no access list";
        if (!set_key_dacl(before)) return 4;
        // Read back from the key instead of using the text above, because Windows may write the
        // same list differently.
        const std::string original = key_dacl();
        // The analysis must follow the change of the list, and the check is fetched after it,
        // since analysing releases the earlier ones.
        doctor.analyse();
        IZCDRepair *access = doctor.check(kAccess);
        if (!access) return 5;
        CHILD_CHECK(access->GetCapabilities() & ZCD_CAN_FIX, doctor.report());
        int result = 0;
        CHILD_CHECK(access->Fix(0, &result) == S_OK, name);
        const std::string fixed = key_dacl();
        // BU is the short SDDL name of S-1-5-32-545, the group that the parent test put in the
        // registry. In an entry the account comes last, so ";;;BU)" matches it there.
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
            // Going back to the original state would open the key to everybody, so the undo may
            // remove the group but has to leave a list that still names the administrators.
            CHILD_CHECK(undone != "<null dacl>", undone);
            CHILD_CHECK(undone.find(";;;BU)") == std::string::npos, undone);
            CHILD_CHECK(undone.find(";;;BA)") != std::string::npos, undone);
        }
    }
    return g_failures ? 1 : 0;
}

TEST(DoctorChecks, GroupAccessFixAndUndoNeverLeaveTheKeyWithoutAnAccessList) {
    vzt::RegistrySandbox sandbox;
    // Written before the child starts, because the component's library keeps the product group for
    // the life of its process.
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorGroupName", "S-1-5-32-545");     // BUILTIN\Users
    vzt::ChildResult r = vzt::run_child("component_group_access");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

// The recorded version and the registry password's key, each fixed and
// undone by the real component.
VZT_CHILD(component_version_and_password_key) {
    (void)args;
    const std::string security = std::string(kRoot) + "\\Security";
    // The list gives BUILTIN\Users read access, which the password check has to report. The key is
    // only opened here, so it must exist already: the parent creates it by writing a value in it.
    if (!set_key_dacl("D:(A;;KA;;;BA)(A;;KA;;;SY)(A;;KR;;;BU)", security)) return 4;
    const std::string readable = key_dacl(security);
    RealComponent doctor;
    if (!doctor.ok()) return 3;
    doctor.analyse();
    IZCDRepair *version = doctor.check(kVersion), *password = doctor.check(kPasswordKey);
    if (!version || !password) return 5;
    const std::string report = doctor.report();
    // Both problems must show before the repairs, or the later checks would prove nothing. The
    // second line has to name the reader by its SID.
    CHILD_CHECK(line_of(report, "Registry: the recorded version").find("problem") != std::string::npos, report);
    CHILD_CHECK(line_of(report, "Access: the registry password's key").find("S-1-5-32-545") != std::string::npos,
                report);
    int result = 0;
    // Reads the registry anew at each call, so the same expression shows the value after the fix
    // and after the undo.
    auto recorded = [] {
        DWORD type = 0;
        std::vector<BYTE> v;
        return vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kRoot, "ZelcorMajorVersion", &type, &v)
                   ? std::string(reinterpret_cast<const char *>(v.data()))
                   : std::string("<none>");
    };
    CHILD_CHECK(version->Fix(0, &result) == S_OK, "version fix");
    CHILD_CHECK(recorded() == "7.1.1.2", recorded());
    CHILD_CHECK(version->Undo(0, &result) == S_OK, "version undo");
    CHILD_CHECK(recorded() == "6.0", recorded());

    CHILD_CHECK(password->Fix(0, &result) == S_OK, "password key fix");
    const std::string fixed = key_dacl(security);
    // The users' entry is gone, and SYSTEM and administrators keep full access. CI lets subkeys
    // inherit the two entries.
    CHILD_CHECK(entries(fixed) == "(A;CI;KA;;;SY)(A;CI;KA;;;BA)", fixed);
    doctor.analyse();
    CHILD_CHECK(line_of(doctor.report(), "Access: the registry password's key").find("\tok\t") != std::string::npos,
                doctor.report());
    // Fetched again because analyse() released the check that password pointed to.
    password = doctor.check(kPasswordKey);
    CHILD_CHECK(password && password->GetCapabilities() == 0, "nothing left to repair");
    return g_failures ? 1 : 0;
}

TEST(DoctorChecks, RecordedVersionAndPasswordKeyAreRepairedAndUndone) {
    vzt::RegistrySandbox sandbox;
    // Differs from the installed version, which gives the version check something to repair.
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorMajorVersion", "6.0");
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, std::string(kRoot) + "\\Security", "RegPasswd", "scrambled");
    vzt::ChildResult r = vzt::run_child("component_version_and_password_key");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

// Runs f on the machine-wide table of that name under the area's lock,
// through this program's own copy of the library; false when not found.
template <class F> bool with_global_table(const char *name, F f) {
    shmem_area_t *area = nullptr;
    // The area's lock must be held before the walk begins, since other processes use the same
    // tables. If it cannot be had, the function returns before there is anything to unlock.
    if (!shmem_create_area(0, 1, &area) || !area || !shmem_lock_area_mutex(area)) return false;
    bool found = false;
    int cursor = 0;
    void *addr = nullptr;
    DWORD size = 0;
    while (!found && shmem_walk_subarea_info(area, &cursor, &addr, &size)) {
        vz::TableView view;
        // A block that is not a table cannot be bound and is skipped. The comparison is limited to
        // the size of the name field, so it does not run past it when the name fills it entirely.
        if (!vz::bind_table(addr, size, &view) || std::strncmp(view.hdr->name, name, sizeof view.hdr->name) != 0)
            continue;
        // The view points into the shared memory itself, so what f writes is seen by every process
        // that uses the table. It is valid for use only within this call, while the lock is held.
        f(view);
        found = true;
    }
    shmem_unlock_area_mutex(area);
    return found;
}

// "Sid->Uid" is created by nt_init and filled by no one, so no other
// program of the run repairs it behind the test's back.
VZT_CHILD(component_identity_tables) {
    (void)args;
    nt_init();
    phash_t *table = nullptr;
    const vz::TableSpec &sid_uid = vz::kSidUidTable;
    // Asks for the table with the id, sizes and name of its specification, because this handle has
    // to reach the same global table that the component examines.
    if (!phash_create(&sid_uid.uuid, sid_uid.capacity, sid_uid.key_size, sid_uid.data_size, phash_sid_hash_fn,
                      phash_sid_keycmp_fn, sid_uid.name, PHASH_GLOBAL, &table))
        return 4;
    // A SID in binary form: revision 1, one sub-authority, the authority 5 in six bytes, then 18
    // with its low byte first. The key has the size of the longest SID, 8 + 15 * 4 = 68 bytes, and
    // the rest is zero.
    BYTE key[68] = {1, 1, 0, 0, 0, 0, 0, 5, 18};     // S-1-5-18
    const DWORD uid = 0x30001;
    struct Case {
        const char *what;
        // A plain function pointer, which the lambdas below can fill because they capture nothing.
        void (*damage)(const vz::TableView &);
        const char *words;
    } cases[] = {
        {"a change cut short", [](const vz::TableView &t) { t.hdr->consistent = 0; }, "left in the middle of a change"},
        {"a chain out of the table",
         [](const vz::TableView &t) {
             // Sends every bucket to a slot beyond the last one, so following any chain would
             // leave the table. The consistency mark stays as it was, which makes this Damaged and
             // not CutShort.
             for (uint32_t b = 0; b < t.num_buckets; ++b) t.buckets[b] = static_cast<int32_t>(t.capacity + 3);
         },
         "damaged"},
    };
    RealComponent doctor;
    if (!doctor.ok()) return 3;
    // A first analysis of the undamaged tables, so that a problem found later must come from the
    // damage done here.
    doctor.analyse();
    CHILD_CHECK(line_of(doctor.report(), "Shared memory: the identity tables").find("\tok\t") != std::string::npos,
                doctor.report());
    for (const Case &c : cases) {
        // Entered anew in each round, because the repair of the round before emptied the table;
        // the lookup further down needs something that can disappear.
        CHILD_CHECK(phash_enter(table, key, &uid, sizeof uid) == 1, c.what);
        // Also fails if the table is not found, in which case no damage was done at all.
        CHILD_CHECK(with_global_table("Sid->Uid", c.damage), c.what);
        doctor.analyse();
        IZCDRepair *tables = doctor.check(kTables);
        if (!tables) return 5;
        const std::string line = line_of(doctor.report(), "Shared memory: the identity tables");
        CHILD_CHECK(line.find("\"Sid->Uid\" " + std::string(c.words)) != std::string::npos, line);
        // Compared as a whole, not as a single bit: no undo may be offered, since emptying the
        // table cannot be taken back.
        CHILD_CHECK(tables->GetCapabilities() == ZCD_CAN_FIX, "fix only: the old contents are not kept");
        int result = 0;
        CHILD_CHECK(tables->Fix(0, &result) == S_OK && result == 1, c.what);
        // Stays false if the table is not found, so a table that has vanished does not pass as
        // repaired.
        bool sound = false;
        with_global_table("Sid->Uid", [&](const vz::TableView &t) {
            // Looks at the shared memory directly, so the repair is not judged by the component's
            // own report alone.
            sound = t.hdr->consistent == 1 && vz::check_table(t, phash_sid_hash_fn).ok;
        });
        CHILD_CHECK(sound, c.what);
        DWORD got = 0;
        UINT size = sizeof got;
        // The handle from before the damage still works and no longer finds the key, which was
        // there before the repair.
        CHILD_CHECK(phash_lookup(table, key, &got, &size) == 0, "the repair empties the table");
        doctor.analyse();
        CHILD_CHECK(line_of(doctor.report(), "Shared memory: the identity tables").find("\tok\t") != std::string::npos,
                    doctor.report());
    }
    phash_close(table);
    return g_failures ? 1 : 0;
}

TEST(DoctorChecks, DamagedIdentityTablesAreFoundAndRepairedByTheLibrary) {
    vzt::RegistrySandbox sandbox;
    vzt::TempDir host;
    // Outer folder first, since CreateDirectory makes a single level and needs the parent to
    // exist.
    CreateDirectoryA(host.file("var").c_str(), nullptr);
    CreateDirectoryA(host.file("var\\cache").c_str(), nullptr);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "HostData", host.path());
    vzt::ChildResult r = vzt::run_child("component_identity_tables");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

// The installation's folders: this platform keeps no access lists on files,
// so a folder's grant cannot be seen and is no problem here (the decisions
// over real lists are the data cases above; only Windows shows them on a
// folder); a link in a folder's place is a problem on every platform.
VZT_CHILD(component_folder_access) {
    // The parent test passes the folder that it also recorded as ProductHome. Without the argument
    // at() throws.
    const std::string home = args.at(0);
    // The target of the link made below. It is declared first and so destroyed after the link.
    vzt::TempDir elsewhere;
    // Only var is created; samples is left out, so one analysis shows both an existing and an
    // absent folder.
    CreateDirectoryA((home + "\\var").c_str(), nullptr);
    RealComponent doctor;
    if (!doctor.ok()) return 3;
    doctor.analyse();
    std::string report = doctor.report();
    const std::string var = line_of(report, "Access: the product group on var");
    CHILD_CHECK(var.find("\tok\t") != std::string::npos, var);
    // Two texts are accepted: the first where files have no access lists, the second where the
    // list can be read and grants the group everything.
    CHILD_CHECK(var.find("cannot be seen") != std::string::npos || var.find("has full control") != std::string::npos,
                var);
    CHILD_CHECK(line_of(report, "Access: the product group on samples").find("There is no folder") != std::string::npos,
                report);

    // Puts a link where the component looks for samples; the analysis after it has to notice the
    // link instead of following it.
    vzt::Link link(home + "\\samples", elsewhere.path());
    if (!link.made()) return 4;
    doctor.analyse();
    report = doctor.report();
    const std::string samples = line_of(report, "Access: the product group on samples");
    CHILD_CHECK(samples.find("is a link") != std::string::npos, samples);
    IZCDRepair *check = doctor.check(kSamples);
    ComPtr<IZCDCheck> problem;
    // Stays 0 if the check or its interface cannot be had, so the test for 1 fails in that case as
    // well.
    int has = 0;
    if (check && SUCCEEDED(check->QueryInterface(IID_IZCDCheck, problem.put_void()))) problem->HasProblem(&has);
    CHILD_CHECK(has == 1, samples);
    // Changing the rights through the link would change the folder it points to, outside the
    // installation, so no repair may be offered.
    CHILD_CHECK(check && check->GetCapabilities() == 0, "a link is never repaired through");
    return g_failures ? 1 : 0;
}

TEST(DoctorChecks, InstallationFoldersAccessAndALinkInAFoldersPlace) {
    vzt::RegistrySandbox sandbox;
    vzt::TempDir home;
    // The component finds the installation through this value, so all folder checks work inside
    // the temporary directory.
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ProductHome", home.path());
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorGroupName", "S-1-5-32-545");     // BUILTIN\Users
    vzt::ChildResult r = vzt::run_child("component_folder_access", {home.path()});
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

} // namespace
