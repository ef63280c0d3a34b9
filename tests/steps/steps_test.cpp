// The install steps as the package runs them: each step alone in a new
// process from its inputs' text, and its undo in another new process from
// the install record only. The test program links the steps with the
// library's static build, as a custom-action DLL does.
#include <windows.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <string>
#include <vector>
#include "record.h"
#include "steps.h"
#include "varuzav.h"
#include "vztest.h"

namespace {

const char kRoot[] = "Software\\Orvent\\Zelcor\\CurrentVersion";

// "run STEP DATA" / "undo STEP TARGET" / "uninstall STEP TARGET": the
// step's lines on standard output, its message last; the exit code its code.
int step_child(const std::vector<std::string> &args) {
    if (args.size() != 3) return 90;
    zcsteps::Step step;
    if (!zcsteps::step_from_name(args[1], &step)) return 91;
    auto log = [](const std::string &name, const std::string &result) {
        std::printf("%s\n", zcsteps::format_line(name, result).c_str());
    };
    // The shared memory's work in a process of its own, as the package's
    // actions must do it: this program again.
    zcsteps::HelperRun helper = zcsteps::helper_process("\"" + vzt::self_path() + "\" --vzt-child=helper");
    zcsteps::Result r;
    if (args[0] == "run") {
        zcsteps::Inputs in;
        std::string why;
        if (!zcsteps::inputs_from_data(args[2], &in, &why)) {
            std::printf("inputs: %s\n", why.c_str());
            return 92;
        }
        r = zcsteps::run_step(step, in, log, helper);
    } else if (args[0] == "undo") {
        r = zcsteps::undo_step(step, args[2], log, helper);
    } else {
        r = zcsteps::uninstall_step(step, args[2], log, helper);
    }
    if (!r.ok()) std::printf("failed: %s\n", r.message.c_str());
    std::fflush(stdout);
    return static_cast<int>(r.code);
}

VZT_CHILD(step) { return step_child(args); }

VZT_CHILD(helper) {
    if (args.size() != 1) return 90;
    return static_cast<int>(zcsteps::run_helper_here(args[0] == "--init-identity" ? zcsteps::Helper::InitIdentity
                                                                                   : zcsteps::Helper::FlushSharedMemory));
}

vzt::ChildResult child(const char *what, const char *step, const std::string &arg) {
    return vzt::run_child("step", {what, step, arg});
}

std::string sz(const char *name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kRoot, name, &type, &data) || type != REG_SZ) return "(absent)";
    return std::string(reinterpret_cast<const char *>(data.data()), strnlen(reinterpret_cast<const char *>(data.data()), data.size()));
}

std::string key_dacl() {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, READ_CONTROL | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS) return "";
    DWORD size = 0;
    RegGetKeySecurity(k, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> sd(size ? size : 1);
    std::string out;
    char *text = nullptr;
    if (RegGetKeySecurity(k, DACL_SECURITY_INFORMATION, sd.data(), &size) == ERROR_SUCCESS &&
        ConvertSecurityDescriptorToStringSecurityDescriptorA(sd.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        out = text;
        LocalFree(text);
    }
    RegCloseKey(k);
    return out;
}

// The kinds of the target's record lines, oldest first.
std::vector<std::string> record_kinds(const std::string &target) {
    zcsteps::FoundRecord found;
    std::string why;
    std::vector<std::string> kinds;
    if (zcsteps::find_record(target, &found, &why))
        for (const zcsteps::RecordLine &l : found.lines) kinds.push_back(l.kind + (l.kind == "step" ? ":" + l.field(0) : ""));
    return kinds;
}

class StepsAlone : public ::testing::Test {
protected:
    vzt::RegistrySandbox sandbox;
    vzt::TempDir dir;
    std::string target;
    std::string data;

    void SetUp() override {
        target = dir.path() + "\\zelcor";
        CreateDirectoryA(target.c_str(), nullptr);
        zcsteps::Inputs in;
        in.target = target;
        in.fallback_group = "BUILTIN\\Administrators";
        in.components = {"Zelcor programs"};
        in.password = "Pw;=\\ never logged";
        data = zcsteps::inputs_to_data(in, true);
    }
    void TearDown() override { zcsteps::forget_install(target); }
};

} // namespace

TEST(StepsLogic, InputsTextRoundTripsAndHoldsThePasswordOnlyWhenAsked) {
    zcsteps::Inputs in;
    in.target = "C:\\Zel;cor=\\x";
    in.group = "grp";
    in.account = ".\\svc";
    in.password = "p;a=s\\s";
    in.services = false;
    in.components = {"Zelcor programs", "Configuration doctor"};
    in.payload_bytes = 5000000000ull;
    std::string plain = zcsteps::inputs_to_data(in, false);
    EXPECT_EQ(plain.find("p;a"), std::string::npos);
    EXPECT_EQ(plain.find("password"), std::string::npos);
    zcsteps::Inputs back;
    std::string why;
    ASSERT_TRUE(zcsteps::inputs_from_data(zcsteps::inputs_to_data(in, true), &back, &why)) << why;
    EXPECT_EQ(back.target, in.target);
    EXPECT_EQ(back.account, in.account);
    EXPECT_EQ(back.password, in.password);
    EXPECT_FALSE(back.services);
    EXPECT_TRUE(back.chosen("configuration DOCTOR"));
    EXPECT_EQ(back.payload_bytes, in.payload_bytes);
    back.wipe();
    EXPECT_TRUE(back.password.empty());

    struct Bad {
        const char *data;
        const char *why;
    } bad[] = {
        {"target=C:\\\\z;colour=red", "not known"},
        {"target=C:\\\\z;services=maybe", "not 0 or 1"},
        {"target=C:\\\\z;password=secret\\", "malformed"},
        {"group=x", "no target"},
        {"target=C:\\\\z;bytes=12x", "not 0 or 1 or a number"},
    };
    for (const Bad &b : bad) {
        zcsteps::Inputs out;
        EXPECT_FALSE(zcsteps::inputs_from_data(b.data, &out, &why)) << b.data;
        EXPECT_NE(why.find(b.why), std::string::npos) << b.data << ": " << why;
        EXPECT_EQ(why.find("secret"), std::string::npos) << why;
    }
    for (zcsteps::Step s : zcsteps::install_steps()) {
        zcsteps::Step again;
        ASSERT_TRUE(zcsteps::step_from_name(zcsteps::step_name(s), &again));
        EXPECT_EQ(again, s);
    }
    zcsteps::Step none;
    EXPECT_FALSE(zcsteps::step_from_name("productroot", &none));
}

// A product root this step created goes with its undo, in another process.
TEST_F(StepsAlone, ProductRootOnAnEmptyMachineIsRemovedByItsUndo) {
    vzt::ChildResult r = child("run", "ProductRoot", data);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("ProductHome:"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("never logged"), std::string::npos) << r.output;
    EXPECT_TRUE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, kRoot));
    EXPECT_EQ(sz("ProductHome"), target);
    EXPECT_EQ(record_kinds(target), (std::vector<std::string>{"step:ProductRoot", "root", "userroot"}));

    r = child("undo", "ProductRoot", target);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, kRoot)) << r.output;
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_CURRENT_USER, kRoot)) << r.output;
    EXPECT_TRUE(record_kinds(target).empty());
    // Undone again (a rollback that runs twice): nothing left to do.
    r = child("undo", "ProductRoot", target);
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

// Over an existing product root the undo puts back exactly the values that
// were there, removes those that were not, and keeps the root.
TEST_F(StepsAlone, ProductRootOverAnExistingRootPutsBackItsValues) {
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ProductHome", "C:\\earlier");
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "Unrelated", "kept");
    vzt::ChildResult r = child("run", "ProductRoot", data);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(sz("ProductHome"), target);
    EXPECT_EQ(sz("StartMenuFolder"), "Zelcor");

    r = child("undo", "ProductRoot", target);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(sz("ProductHome"), "C:\\earlier") << r.output;
    EXPECT_EQ(sz("StartMenuFolder"), "(absent)") << r.output;
    EXPECT_EQ(sz("HostData"), "(absent)") << r.output;
    EXPECT_EQ(sz("Unrelated"), "kept");
}

// Steps run one per process in the package's order; their undos, newest
// first, each take back only their own step: a step that never ran has
// nothing to undo.
TEST_F(StepsAlone, EachUndoTakesBackOnlyItsOwnStep) {
    ASSERT_EQ(child("run", "ProductRoot", data).exit_code, 0u);
    vzt::ChildResult r = child("run", "Group", data);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    std::string before = key_dacl();
    r = child("run", "Access", data);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("Access on var"), std::string::npos) << r.output;
    EXPECT_TRUE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, kRoot));
    EXPECT_NE(GetFileAttributesA((target + "\\var\\cache").c_str()), INVALID_FILE_ATTRIBUTES);

    r = child("undo", "Services", target);              // never ran
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_TRUE(r.output.empty()) << r.output;

    r = child("undo", "Access", target);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(GetFileAttributesA((target + "\\var").c_str()), INVALID_FILE_ATTRIBUTES) << r.output;
    EXPECT_EQ(key_dacl(), before) << r.output;
    EXPECT_EQ(sz("ProductHome"), target);                // the root step's work stays

    r = child("undo", "Group", target);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(sz("ZelcorGroupName"), "(absent)") << r.output;
    EXPECT_EQ(record_kinds(target), (std::vector<std::string>{"step:ProductRoot", "root", "userroot"}));
}

// The uninstall's steps over a complete record: the product keys go, the
// record last.
TEST_F(StepsAlone, UninstallStepsRemoveWhatTheRecordNames) {
    ASSERT_EQ(child("run", "ProductRoot", data).exit_code, 0u);
    ASSERT_EQ(child("run", "Access", data).exit_code, 0u);
    ASSERT_TRUE(zcsteps::complete_install(target).ok());
    vzt::ChildResult r = child("uninstall", "FlushSharedMemory", target);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("Shared memory:"), std::string::npos) << r.output;
    EXPECT_EQ(GetFileAttributesA((target + "\\var").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, kRoot));
    r = child("uninstall", "RemoveProductKeys", target);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, kRoot)) << r.output;
    EXPECT_NE(r.output.find("Product key tree:"), std::string::npos) << r.output;
    EXPECT_TRUE(zcsteps::forget_install(target).ok());
    EXPECT_TRUE(record_kinds(target).empty());
    // An install step is not an uninstall step.
    r = child("uninstall", "ProductRoot", target);
    EXPECT_EQ(r.exit_code, static_cast<DWORD>(ERROR_INVALID_FUNCTION)) << r.output;
}

// nt_init's tables, made by a helper process, and their backing file below
// var: the undo of Identity has nothing of its own, that of Access flushes
// the shared memory in a helper and removes var with the file.
TEST_F(StepsAlone, IdentityTablesGoWithTheUndoOfAccess) {
    for (const char *step : {"ProductRoot", "Group", "Access", "Identity"}) {
        vzt::ChildResult r = child("run", step, data);
        ASSERT_EQ(r.exit_code, 0u) << step << ": " << r.output;
    }
    EXPECT_NE(GetFileAttributesA((target + "\\var\\cache\\ZCshmemV3").c_str()), INVALID_FILE_ATTRIBUTES);
    vzt::ChildResult r = child("undo", "Identity", target);
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(GetFileAttributesA((target + "\\var\\cache\\ZCshmemV3").c_str()), INVALID_FILE_ATTRIBUTES);
    r = child("undo", "Access", target);
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(GetFileAttributesA((target + "\\var").c_str()), INVALID_FILE_ATTRIBUTES) << r.output;
    for (const char *step : {"Group", "ProductRoot"}) ASSERT_EQ(child("undo", step, target).exit_code, 0u) << step;
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, kRoot));
    EXPECT_TRUE(record_kinds(target).empty());
}
