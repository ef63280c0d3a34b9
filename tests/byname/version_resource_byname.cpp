// Every module we ship carries the product's version resource, as an
// installer or Explorer reads it through GetFileVersionInfo.
#include "byname.h"
#include <vector>

namespace {

std::string module_dir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

// The string value NAME of the module's first translation ("" when absent).
std::string version_string(const std::vector<char> &info, const char *name) {
    struct Translation { WORD lang, cp; } *tr = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&tr), &len) ||
        len < sizeof *tr)
        return "";
    char key[96];
    snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", tr->lang, tr->cp, name);
    char *value = nullptr;
    if (!VerQueryValueA(info.data(), key, reinterpret_cast<void **>(&value), &len) || !value) return "";
    return value;
}

} // namespace

TEST(ByNameShipping, EveryShippedModuleReadsVersion7_1_1_2) {
    const std::string dir = module_dir();
    int seen = 0;
    for (const char *name : {"varuzav.dll", "liborventks.dll", "zcadmin.exe", "zcsetup.exe", "testsvc.exe",
                             "zcdoc.dll"}) {
        const std::string path = dir + name;
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;  // not built here
        ++seen;
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << name << " has no version resource";
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data())) << name;
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT len = 0;
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &len)) << name;
        EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 7)) << name;
        EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(2, 1)) << name;
        EXPECT_EQ(version_string(info, "FileVersion"), "7.1.1.2") << name;
        EXPECT_EQ(version_string(info, "ProductVersion"), "7.1.1.2") << name;
        EXPECT_EQ(version_string(info, "ProductName"), "Zelcor") << name;
        EXPECT_EQ(version_string(info, "CompanyName"), "Orvent") << name;
        EXPECT_EQ(version_string(info, "OriginalFilename"), name) << name;
    }
    // The library, its message library and the admin tool are always built.
    EXPECT_GE(seen, 3);
}
