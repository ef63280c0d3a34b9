// Pure decoding of the platform queries: forced values, version records,
// file-system names, the product suite, long-path prefixes, volume roots
// and resource library names.
#include "vztest.h"
#include "ntutil/platform.h"
#include <cerrno>
#include <cstring>
#include <random>

namespace {

TEST(PlatformDecode, ForcedPlatformIgnoresAsciiCase) {
    struct { const char *value; DWORD flags; } cases[] = {
        {"nt3", 0x100}, {"NT4", 0x200}, {"Nt5", 0x400}, {"WIN95", 0x002},
        {"win98", 0x004}, {"Win32S", 0x001}, {"nt6", 0}, {"", 0}, {"nt4 ", 0},
        {"windows", 0}, {nullptr, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vz::decode_forced_platform(c.value), c.flags) << (c.value ? c.value : "(null)");
}

TEST(PlatformDecode, ForcedTerminalServer) {
    using W = vz::ForcedWts;
    struct { const char *value; W want; } cases[] = {
        {"Admin", W::admin_mode}, {"ADMIN", W::admin_mode}, {"user", W::user_mode},
        {"User", W::user_mode}, {"no", W::not_server}, {"users", W::not_server},
        {"", W::none}, {nullptr, W::none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vz::decode_forced_wts(c.value), c.want) << (c.value ? c.value : "(null)");
}

TEST(PlatformDecode, VersionRecords) {
    struct { DWORD id, major, minor, flags; } cases[] = {
        {VER_PLATFORM_WIN32s, 3, 1, 0x001},       {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0x002},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 9, 0x002}, {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0x004},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 0x004}, {VER_PLATFORM_WIN32_NT, 3, 51, 0x100},
        {VER_PLATFORM_WIN32_NT, 4, 0, 0x200},     {VER_PLATFORM_WIN32_NT, 5, 0, 0x400},
        {VER_PLATFORM_WIN32_NT, 10, 0, 0x400},    {7, 5, 0, 0x001},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vz::platform_flags_from_version(c.id, c.major, c.minor), c.flags)
            << c.id << " " << c.major << "." << c.minor;
}

TEST(PlatformDecode, FileSystemNamesCompareExactly) {
    struct { const char *name; int code; } cases[] = {
        {"FAT", 0}, {"FAT32", 0}, {"NTFS", 1}, {"HPFS", 2}, {"CDFS", 4}, {"ntfs", 3},
        {"exFAT", 3}, {"UDF", 3}, {"", 3}, {nullptr, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vz::fs_type_from_name(c.name), c.code) << (c.name ? c.name : "(null)");
}

TEST(PlatformDecode, ProductSuiteList) {
    auto has = [](const std::string &block) {
        return vz::multi_sz_has_terminal_server(block.data(), block.size());
    };
    EXPECT_TRUE(has(std::string("Terminal Server\0\0", 17)));
    EXPECT_TRUE(has(std::string("Enterprise\0Terminal Server\0\0", 28)));
    EXPECT_FALSE(has(std::string("Enterprise\0Terminal Server Lite\0\0", 33)));
    EXPECT_FALSE(has(std::string("terminal server\0\0", 17)));
    // An empty string ends the list; an unterminated block is not overread.
    EXPECT_FALSE(has(std::string("A\0\0Terminal Server\0\0", 21)));
    EXPECT_FALSE(has(std::string("Terminal Serve", 14)));
    EXPECT_TRUE(has(std::string("Terminal Server", 15)));
    EXPECT_FALSE(vz::multi_sz_has_terminal_server(nullptr, 10));
}

TEST(PlatformDecode, LongPathPrefixIsStripped) {
    struct { const wchar_t *in, *out; } cases[] = {
        {L"\\\\?\\C:\\dir\\f", L"C:\\dir\\f"},
        {L"\\\\?\\UNC\\server\\share\\dir", L"\\\\server\\share\\dir"},
        {L"C:\\plain", L"C:\\plain"},
        {L"\\\\server\\share", L"\\\\server\\share"},
        {L"\\\\?\\", L""},
        {L"\\\\.\\C:", L"\\\\.\\C:"},
    };
    for (const auto &c : cases) EXPECT_EQ(vz::strip_long_path_prefix(c.in), c.out);
}

struct SplitCase {
    const char *path;
    int result;
    const char *root, *rest;
};

TEST(PlatformDecode, VolumeRootSplit) {
    const SplitCase cases[] = {
        {"C:\\dir\\file", 0, "C:\\", "dir\\file"},
        {"c:/dir", 0, "c:/", "dir"},
        {"C:\\", 0, "C:\\", ""},
        {"\\dir\\file", 0, "\\", "dir\\file"},
        {"\\\\server\\share\\dir\\f", 0, "\\\\server\\share\\", "dir\\f"},
        {"\\\\server\\share", 0, "\\\\server\\share\\", ""},
        {"//server/share/dir", 0, "//server/share\\", "dir"},
        {"\\\\server\\share\\", 0, "\\\\server\\share\\", ""},
        {"\\\\server", -1, "", ""},
        {"\\\\server\\", -1, "", ""},
        {"\\\\\\share", -1, "", ""},
        {"C:dir", -1, "", ""},
        {"dir\\file", -1, "", ""},
        {"", -1, "", ""},
        {"1:\\x", -1, "", ""},
    };
    for (const auto &c : cases) {
        char root[64] = "", rest[64] = "";
        int r = vz::split_volume_root(c.path, nullptr, root, sizeof root, rest, sizeof rest);
        EXPECT_EQ(r, c.result) << c.path;
        if (r == 0 && c.result == 0) {
            EXPECT_STREQ(root, c.root) << c.path;
            EXPECT_STREQ(rest, c.rest) << c.path;
        }
    }
}

TEST(PlatformDecode, VolumeRootPiecesMustFit) {
    char root[4], rest[4];
    EXPECT_EQ(vz::split_volume_root("C:\\abc", nullptr, root, sizeof root, rest, sizeof rest), 0);
    EXPECT_EQ(vz::split_volume_root("C:\\abcd", nullptr, root, sizeof root, rest, sizeof rest), -1);
    EXPECT_EQ(vz::split_volume_root("C:\\", nullptr, root, 3, rest, sizeof rest), -1);
    char big[16];
    // "\\s\sh" + "\" is 7 characters: fits 8 bytes, not 7.
    EXPECT_EQ(vz::split_volume_root("\\\\s\\sh", nullptr, big, 8, rest, sizeof rest), 0);
    EXPECT_STREQ(big, "\\\\s\\sh\\");
    EXPECT_EQ(vz::split_volume_root("\\\\s\\sh", nullptr, big, 7, rest, sizeof rest), -1);
    EXPECT_EQ(vz::split_volume_root("\\\\s\\sh\\x", nullptr, big, 8, rest, sizeof rest), 0);
    EXPECT_EQ(vz::split_volume_root("\\\\s\\sh\\x", nullptr, big, 7, rest, sizeof rest), -1);
}

bool fake_lead(unsigned char c) { return c >= 0x81 && c <= 0x9F; }

TEST(PlatformDecode, VolumeRootRespectsTwoByteCharacters) {
    char root[64], rest[64];
    // A lead byte first fails.
    EXPECT_EQ(vz::split_volume_root("\x81\\x", fake_lead, root, sizeof root, rest, sizeof rest), -1);
    // A trail byte that looks like a backslash does not end the server name.
    const char unc[] = "\\\\sv\x81\\r\\share\\d";
    ASSERT_EQ(vz::split_volume_root(unc, fake_lead, root, sizeof root, rest, sizeof rest), 0);
    EXPECT_STREQ(root, "\\\\sv\x81\\r\\share\\");
    EXPECT_STREQ(rest, "d");
    // A lead byte just before the end is not read past.
    EXPECT_EQ(vz::split_volume_root("\\\\sv\x81", fake_lead, root, sizeof root, rest, sizeof rest), -1);
}

TEST(PlatformDecode, VolumeRootFuzzNeverOverruns) {
    std::mt19937 rng(7);
    const char alphabet[] = "\\/:Cab.\x81 ";
    for (int i = 0; i < 20000; ++i) {
        std::string s(rng() % 24, ' ');
        for (char &ch : s) ch = alphabet[rng() % (sizeof alphabet - 1)];
        char root[10], rest[10];
        std::memset(root, 'Z', sizeof root);
        std::memset(rest, 'Z', sizeof rest);
        size_t rs = 1 + rng() % 9, ts = 1 + rng() % 9;
        int r = vz::split_volume_root(s.c_str(), (i & 1) ? fake_lead : nullptr, root, rs, rest, ts);
        for (size_t k = rs; k < sizeof root; ++k) ASSERT_EQ(root[k], 'Z') << s;
        for (size_t k = ts; k < sizeof rest; ++k) ASSERT_EQ(rest[k], 'Z') << s;
        if (r == 0) {
            ASSERT_LT(std::strlen(root), rs);
            ASSERT_LT(std::strlen(rest), ts);
        }
    }
}

TEST(PlatformDecode, ResourceLibraryCandidatesInOrder) {
    vz::ResourceNameParts p;
    p.drive = "C:";
    p.dir = "\\Zelcor\\bin\\";
    p.base = "zcinst";
    p.language = "zh";
    p.script = "Hant";
    p.country = "TW";
    p.abbrev = "CHT";
    p.primary_abbrev = "CHS";
    std::vector<std::string> want = {
        "C:\\Zelcor\\bin\\resdll\\zcinst_zh_Hant_TW.rsc",
        "C:\\Zelcor\\bin\\resdll\\zcinst_zh_Hant.rsc",
        "C:\\Zelcor\\bin\\resdll\\zcinst_zh_TW.rsc",
        "C:\\Zelcor\\bin\\resdll\\zcinst_zh-TW.rsc",
        "C:\\Zelcor\\bin\\resdll\\zcinst_zh.rsc",
        "C:\\Zelcor\\bin\\resdll\\zcinst_CHT.rsc",
        "C:\\Zelcor\\bin\\resdll\\zcinst_CHS.rsc",
    };
    EXPECT_EQ(vz::resource_dll_candidates(p), want);

    // No script, debug names, no country: only what the parts allow.
    p.script.clear();
    p.country.clear();
    p.debug = true;
    p.primary_abbrev.clear();
    want = {"C:\\Zelcor\\bin\\resdll\\zcinst_zhd.rsc", "C:\\Zelcor\\bin\\resdll\\zcinst_CHTd.rsc"};
    EXPECT_EQ(vz::resource_dll_candidates(p), want);

    vz::ResourceNameParts none;
    none.base = "m";
    EXPECT_TRUE(vz::resource_dll_candidates(none).empty());
}

TEST(PlatformDecode, ChineseScripts) {
    EXPECT_STREQ(vz::script_for_langid(MAKELANGID(LANG_CHINESE, 1)), "Hant");  // Taiwan
    EXPECT_STREQ(vz::script_for_langid(MAKELANGID(LANG_CHINESE, 2)), "Hans");  // PRC
    EXPECT_STREQ(vz::script_for_langid(MAKELANGID(LANG_CHINESE, 3)), "Hant");  // Hong Kong
    EXPECT_STREQ(vz::script_for_langid(MAKELANGID(LANG_CHINESE, 4)), "Hans");  // Singapore
    EXPECT_STREQ(vz::script_for_langid(MAKELANGID(LANG_CHINESE, 5)), "Hant");  // Macao
    EXPECT_STREQ(vz::script_for_langid(MAKELANGID(LANG_CHINESE, 6)), "");
    EXPECT_STREQ(vz::script_for_langid(MAKELANGID(LANG_CHINESE, 0)), "");
    EXPECT_STREQ(vz::script_for_langid(MAKELANGID(LANG_ENGLISH, 1)), "");
}

TEST(PlatformDecode, ErrnoFromWindowsErrors) {
    struct { DWORD e; int err; } cases[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_ACCESS_DENIED, EACCES}, {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
        {ERROR_INVALID_DRIVE, ENOENT}, {ERROR_FILE_EXISTS, EEXIST},
        {ERROR_SHARING_VIOLATION, EACCES}, {ERROR_DISK_FULL, ENOSPC},
        {ERROR_INVALID_PARAMETER, EINVAL}, {ERROR_INSUFFICIENT_BUFFER, EINVAL},
        {ERROR_NO_UNICODE_TRANSLATION, EINVAL},
    };
    for (const auto &c : cases) EXPECT_EQ(vz::errno_from_win_error(c.e), c.err) << c.e;
}

} // namespace
