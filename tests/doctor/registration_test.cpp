// Registration of the doctor component: the version comparison, and the
// registry rows of new, older, equal and newer registrations with their
// reverts, all in the machine's class keys whatever the installing user's
// own class keys hold.
#include "vztest.h"
#include "doctor/registration_logic.h"
#include "varuzav.h"

namespace {

const std::string kClsid = "{BA524F30-1D6B-11D0-AF8E-00A0244542F6}";
const std::string kClass = "CLSID\\" + kClsid;

TEST(DoctorVersion, RegisteredNewerFollowsTheNumberRules) {
    struct Case { const char *r, *n; bool newer; } cases[] = {
        {"1.2", "1.2", false},     // equal: registered again
        {"1.3", "1.2", true},
        {"1.2.1", "1.2", true},
        {"2", "10", false},
        {"10", "9", true},
        {"1.2", "1.2.1", false},
        {"", "1.0", false},        // no digit: older
        {"x1", "1.0", false},
        {"1.", "1", true},         // a dot after equal numbers, none in the new one
        {"1.", "1.0", false},      // nothing after the dot: older
        {"3", "abc", true},        // a non-numeric new version reads as 0
        {"99999999999999999999", "5", true},   // saturates instead of overflowing
        {"7.1", "7.01", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vz::zcdoc_registered_is_newer(c.r, c.n), c.newer) << c.r << " vs " << c.n;
    EXPECT_EQ(vz::zcdoc_progid_version("ZCDoctor7.1"), "7.1");
    EXPECT_EQ(vz::zcdoc_progid_version("ZCDoctor"), "");
    EXPECT_EQ(vz::zcdoc_progid_version("Short"), "");
}

// HKEY_LOCAL_MACHINE\Software\Classes and HKEY_CURRENT_USER\Software\Classes
// in this program's own view, as the component's clients look it up.
struct ClassRoot {
    explicit ClassRoot(HKEY hive) {
        RegCreateKeyExA(hive, "Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    }
    ~ClassRoot() { if (key) RegCloseKey(key); }
    HKEY key = nullptr;
};
HKEY machine() { static ClassRoot root(HKEY_LOCAL_MACHINE); return root.key; }
HKEY user() { static ClassRoot root(HKEY_CURRENT_USER); return root.key; }

std::string value(const std::string &path, HKEY root = machine()) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!vzt::reg_get_raw(root, path, "", &type, &data)) return "<missing>";
    return std::string(reinterpret_cast<const char *>(data.data()));
}

// Both architectures share the ProgID keys: one registration test at a time.
class Registration {
public:
    Registration() : mutex_(::CreateMutexA(nullptr, FALSE, "Local\\vzt-zcdoc-registration")) {
        ::WaitForSingleObject(mutex_, 60000);
        clean();
    }
    ~Registration() {
        clean();
        ::ReleaseMutex(mutex_);
        ::CloseHandle(mutex_);
    }
    static void clean() {
        for (HKEY root : {machine(), user()}) {
            for (const char *k : {"ZCDoctor7.1", "ZCDoctor6.5", "ZCDoctor9.0", "ZCDoctor"})
                vzt::reg_delete_tree(root, k);
            vzt::reg_delete_tree(root, kClass);
        }
    }
    // A registration as an earlier installer wrote it (in root: the
    // machine's class keys, or a user's own).
    static void preexisting(const std::string &v, const std::string &server, HKEY root = machine()) {
        vzt::reg_set_sz(root, kClass, "", "ZCDoctor Component Version " + v);
        vzt::reg_set_sz(root, kClass + "\\ProgID", "", "ZCDoctor" + v);
        vzt::reg_set_sz(root, kClass + "\\VersionIndependentProgID", "", "ZCDoctor");
        vzt::reg_set_sz(root, kClass + "\\InprocServer32", "", server);
        vzt::reg_set_sz(root, "ZCDoctor" + v, "", "ZCDoctor Component Version " + v);
        vzt::reg_set_sz(root, "ZCDoctor" + v + "\\CLSID", "", kClsid);
        vzt::reg_set_sz(root, "ZCDoctor", "", "ZCDoctor Component");
        vzt::reg_set_sz(root, "ZCDoctor\\CurVer", "", "ZCDoctor" + v);
    }

private:
    HANDLE mutex_;
};

void expect_registration(const std::string &v, const std::string &server, HKEY root = machine()) {
    EXPECT_EQ(value(kClass, root), "ZCDoctor Component Version " + v);
    EXPECT_EQ(value(kClass + "\\ProgID", root), "ZCDoctor" + v);
    EXPECT_EQ(value(kClass + "\\VersionIndependentProgID", root), "ZCDoctor");
    EXPECT_EQ(value(kClass + "\\InprocServer32", root), server);
    EXPECT_EQ(value("ZCDoctor" + v, root), "ZCDoctor Component Version " + v);
    EXPECT_EQ(value("ZCDoctor" + v + "\\CLSID", root), kClsid);
    EXPECT_EQ(value("ZCDoctor", root), "ZCDoctor Component");
    EXPECT_EQ(value("ZCDoctor\\CurVer", root), "ZCDoctor" + v);
}

// Each scenario runs in a child: the registration record lives for the
// process.
VZT_CHILD(doctor_registration) {
    const std::string mode = args.at(0);
    if (mode == "update") return varuzav_update_zcdoc(args.at(1).c_str(), args.at(2).c_str()) ? 10 : 20;
    if (mode == "update-revert") {
        int written = varuzav_update_zcdoc(args.at(1).c_str(), args.at(2).c_str());
        varuzav_revert_zcdoc();
        return written ? 10 : 20;
    }
    if (mode == "revert") {
        varuzav_revert_zcdoc();
        return 0;
    }
    return 2;
}

int run(const std::vector<std::string> &args) {
    vzt::ChildResult r = vzt::run_child("doctor_registration", args);
    EXPECT_FALSE(r.timed_out) << r.output;
    return static_cast<int>(r.exit_code);
}

TEST(DoctorRegistration, NewRegistrationWritesTheEightEntriesAndRevertRemovesThemAll) {
    Registration reg;
    EXPECT_EQ(run({"update", "7.1", "C:\\Zelcor\\bin\\"}), 10);
    expect_registration("7.1", "C:\\Zelcor\\bin\\zcdoc.dll");

    EXPECT_EQ(run({"update-revert", "7.1", "C:\\Zelcor\\bin\\"}), 10) << "an equal version is written again";
    // The equal registration found 7.1 with its server: the revert restores it.
    expect_registration("7.1", "C:\\Zelcor\\bin\\zcdoc.dll");

    Registration::clean();
    EXPECT_EQ(run({"update-revert", "7.1", "D:\\dir"}), 10);
    EXPECT_FALSE(vzt::reg_key_exists(machine(), kClass));
    EXPECT_FALSE(vzt::reg_key_exists(machine(), "ZCDoctor"));
    // The key the update wrote is removed too, not one named after an
    // absent previous version.
    EXPECT_FALSE(vzt::reg_key_exists(machine(), "ZCDoctor7.1"));

    // ProgID keys that were there before the update (without a class key)
    // are not the update's: the revert keeps them, and CurVer points where
    // it pointed before.
    Registration::clean();
    vzt::reg_set_sz(machine(), "ZCDoctor7.1", "", "kept");
    vzt::reg_set_sz(machine(), "ZCDoctor\\CurVer", "", "ZCDoctor6.5");
    EXPECT_EQ(run({"update-revert", "7.1", "D:\\dir\\"}), 10);
    EXPECT_FALSE(vzt::reg_key_exists(machine(), kClass));
    EXPECT_TRUE(vzt::reg_key_exists(machine(), "ZCDoctor7.1"));
    EXPECT_EQ(value("ZCDoctor\\CurVer"), "ZCDoctor6.5");
}

TEST(DoctorRegistration, DirectoryWithoutSeparatorRunsTogether) {
    Registration reg;
    EXPECT_EQ(run({"update", "7.1", "C:\\Zelcor\\bin"}), 10);
    EXPECT_EQ(value(kClass + "\\InprocServer32"), "C:\\Zelcor\\binzcdoc.dll");
}

TEST(DoctorRegistration, OlderRegistrationIsReplacedAndRestoredByTheRevert) {
    Registration reg;
    Registration::preexisting("6.5", "C:\\Old\\zcdoc.dll");
    EXPECT_EQ(run({"update-revert", "7.1", "C:\\New\\"}), 10);
    // Class key, ProgID, server and CurVer point at the previous version
    // again, and the new version's ProgID key is gone.
    expect_registration("6.5", "C:\\Old\\zcdoc.dll");
    EXPECT_FALSE(vzt::reg_key_exists(machine(), "ZCDoctor7.1"));

    Registration::clean();
    Registration::preexisting("6.5", "C:\\Old\\zcdoc.dll");
    EXPECT_EQ(run({"update", "7.1", "C:\\New\\"}), 10);
    expect_registration("7.1", "C:\\New\\zcdoc.dll");
}

TEST(DoctorRegistration, NewerRegistrationIsKeptAndARevertWithoutUpdateDoesNothing) {
    Registration reg;
    Registration::preexisting("9.0", "C:\\Newer\\zcdoc.dll");
    EXPECT_EQ(run({"update-revert", "7.1", "C:\\New\\"}), 20);
    expect_registration("9.0", "C:\\Newer\\zcdoc.dll");
    EXPECT_FALSE(vzt::reg_key_exists(machine(), "ZCDoctor7.1"));
    EXPECT_EQ(run({"revert"}), 0);
    expect_registration("9.0", "C:\\Newer\\zcdoc.dll");
}

// A class key in the installing user's own hive neither stops nor receives
// the machine's registration, and the revert leaves it as it was. (Wine's
// HKEY_CLASSES_ROOT shows the machine's keys alone; on Windows the user's
// keys would win in that merged view, which is why neither side uses it.)
TEST(DoctorRegistration, PerUserClassKeysAreNeitherReadNorWritten) {
    Registration reg;
    Registration::preexisting("9.0", "C:\\Users\\someone\\zcdoc.dll", user());
    EXPECT_EQ(run({"update", "7.1", "C:\\Zelcor\\bin\\"}), 10) << "the user's newer version does not count";
    expect_registration("7.1", "C:\\Zelcor\\bin\\zcdoc.dll");
    expect_registration("9.0", "C:\\Users\\someone\\zcdoc.dll", user());

    Registration::clean();
    Registration::preexisting("6.5", "C:\\Old\\zcdoc.dll");
    Registration::preexisting("9.0", "C:\\Users\\someone\\zcdoc.dll", user());
    EXPECT_EQ(run({"update-revert", "7.1", "C:\\New\\"}), 10);
    expect_registration("6.5", "C:\\Old\\zcdoc.dll");
    expect_registration("9.0", "C:\\Users\\someone\\zcdoc.dll", user());
    EXPECT_FALSE(vzt::reg_key_exists(user(), "ZCDoctor7.1"));
}

} // namespace
