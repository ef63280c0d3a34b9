// The frame and the registry primitives, called by name.
#include "byname.h"
#include "vztest.h"
#include <objbase.h>
#include <algorithm>
#include <cstring>

namespace {

typedef char *(*error_string_fn)(char *, DWORD, DWORD);
typedef int (*print_verid_fn)(void);
typedef LONG (*create_value_fn)(HKEY, const char *, const char *, const BYTE *, DWORD, DWORD, PHKEY);
typedef LONG (*get_value_fn)(HKEY, const char *, const char *, BYTE *, DWORD, PHKEY);
typedef LONG (*del_value_fn)(HKEY, const char *, const char *);
typedef LONG (*del_key_fn)(HKEY, const char *);
typedef LONG (*close_key_fn)(HKEY);
typedef const char *(*common_key_fn)(void);
typedef LONG (*modtime_fn)(FILETIME *, const char *);

TEST(ByNameFrame, EveryExportResolves) {
    const char *names[] = {
        "varuzav_get_error_string", "varuzav_get_lanman_error_string", "varuzav_print_verid",
        "ntregy_close_key", "ntregy_connect_remote", "ntregy_get_handle", "ntregy_get_value",
        "ntregy_create_value", "ntregy_del_value", "ntregy_del_key", "ntregy_enum_subkeys",
        "ntregy_enum_value", "ntregy_get_common_key", "ntregy_get_common_key_mfc_style",
        "ntregy_get_common_key_modtime", "ntregy_modtime_product_info_keys",
        "ntregy_modtime_zcrgy_keys", "ntregy_set_product_type", "ntregy_get_product_type"};
    for (const char *n : names) EXPECT_NE(GetProcAddress(byname::dll(), n), nullptr) << n;
    // Internal operations stay internal.
    for (const char *n : {"ntx_trace", "nt_get_error_text", "nt_lock_library", "DllMain"})
        EXPECT_EQ(GetProcAddress(byname::dll(), n), nullptr) << n;
}

TEST(ByNameFrame, ErrorStrings) {
    auto get = byname::fn<error_string_fn>("varuzav_get_error_string");
    auto lan = byname::fn<error_string_fn>("varuzav_get_lanman_error_string");
    char buf[256];
    EXPECT_EQ(get(buf, sizeof buf, 99999), buf);
    EXPECT_STREQ(buf, "Error 99999: No additional description available for this system error.");
    std::string denied = get(buf, sizeof buf, 5);
    EXPECT_EQ(denied.find("No additional"), std::string::npos);
    lan(buf, sizeof buf, 123456);
    EXPECT_STREQ(buf, "Error 123456: No additional description available for this system error.");
}

// Loads the library in a fresh process and reports what CoInitialize says
// afterwards on the loading thread: S_FALSE when the entry point did it.
VZT_CHILD(com_after_load) {
    (void)args;
    if (!LoadLibraryA("varuzav.dll")) return 10;
    HRESULT hr = CoInitialize(nullptr);
    return hr == S_FALSE ? 0 : 11;
}

TEST(ByNameFrame, LoadInitialisesComOnTheLoadingThread) {
    vzt::ChildResult r = vzt::run_child("com_after_load");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

// A thread already in the multi-threaded apartment: CoInitialize fails with
// a changed-mode error and the entry point refuses the load.
VZT_CHILD(load_in_mta) {
    (void)args;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 20;
    HMODULE h = LoadLibraryA("varuzav.dll");
    if (h) return 21;
    return GetLastError() == ERROR_DLL_INIT_FAILED ? 0 : 22;
}

TEST(ByNameFrame, ComFailureRefusesTheLoad) {
    vzt::ChildResult r = vzt::run_child("load_in_mta");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

VZT_CHILD(print_verid) {
    HMODULE h = LoadLibraryA(args.empty() ? "varuzav.dll" : args[0].c_str());
    if (!h) return 200;
    auto f = reinterpret_cast<print_verid_fn>(reinterpret_cast<void *>(GetProcAddress(h, "varuzav_print_verid")));
    if (!f) return 201;
    int n = f();
    std::fflush(stdout);
    return n < 0 ? 199 : n;
}

TEST(ByNameFrame, BannerThroughTheMessageLibrary) {
    vzt::ChildResult r = vzt::run_child("print_verid");
    std::string expected = "varuzav                           7.1.1.2 (Fri Apr 23 14:06:05 2010)\n";
    std::string out = r.output;   // standard output is in text mode: CR LF
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(r.exit_code, expected.size());
}

TEST(ByNameFrame, BannerWithoutTheMessageLibraryIsMinusOne) {
    // The library alone in a directory: it still loads, prints nothing, and
    // never picks the message library up from elsewhere on the search path.
    vzt::TempDir dir;
    std::string copy = dir.file("varuzav.dll");
    ASSERT_TRUE(CopyFileA((vzt::self_dir() + "varuzav.dll").c_str(), copy.c_str(), FALSE));
    vzt::ChildResult r = vzt::run_child("print_verid", {copy});
    EXPECT_EQ(r.exit_code, 199u) << r.output;
    EXPECT_EQ(r.output, "");
}

TEST(ByNameRegistry, WriteReadDelete) {
    auto create = byname::fn<create_value_fn>("ntregy_create_value");
    auto get = byname::fn<get_value_fn>("ntregy_get_value");
    auto del_value = byname::fn<del_value_fn>("ntregy_del_value");
    auto del_key = byname::fn<del_key_fn>("ntregy_del_key");
    auto close = byname::fn<close_key_fn>("ntregy_close_key");
    auto root = byname::fn<common_key_fn>("ntregy_get_common_key");
    auto modtime = byname::fn<modtime_fn>("ntregy_get_common_key_modtime");
    ASSERT_TRUE(create && get && del_value && del_key && close && root && modtime);
    EXPECT_STREQ(root(), "\\Software\\Orvent\\Zelcor\\CurrentVersion");

    vzt::RegistrySandbox sandbox;
    std::string path = std::string(root()) + "\\ByName\\Deep";
    const char text[] = "hello";
    HKEY key = nullptr;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, path.c_str(), "greeting", reinterpret_cast<const BYTE *>(text),
                     sizeof text, REG_SZ, &key), 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(close(key), 0);
    char buf[16] = {};
    key = nullptr;
    ASSERT_EQ(get(HKEY_LOCAL_MACHINE, path.c_str(), "greeting", reinterpret_cast<BYTE *>(buf), sizeof buf, &key), 0);
    EXPECT_STREQ(buf, "hello");
    close(key);
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, path.c_str(), "greeting", reinterpret_cast<BYTE *>(buf), 3, nullptr),
              ERROR_MORE_DATA);
    FILETIME ft = {0, 0};
    EXPECT_EQ(modtime(&ft, nullptr), 0);
    EXPECT_NE(ft.dwHighDateTime, 0u);
    EXPECT_EQ(del_value(HKEY_LOCAL_MACHINE, path.c_str(), "greeting"), 0);
    EXPECT_EQ(del_value(HKEY_LOCAL_MACHINE, path.c_str(), "greeting"), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(del_key(HKEY_LOCAL_MACHINE, (std::string(root()) + "\\ByName").c_str()), 0);   // has a subkey
    EXPECT_EQ(del_key(HKEY_LOCAL_MACHINE, path.c_str()), 0);
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, path.c_str(), "greeting", nullptr, 0, nullptr), ERROR_FILE_NOT_FOUND);
}

} // namespace
