// The pure logic of the bookkeeping: version comparison, the configuration
// number both ways, the job command, the multi-byte text tests, the dialog
// record and the text encoding.
#include <gtest/gtest.h>
#include "varuzav.h"
#include "install/install.h"
#include <cstring>
#include <string>

namespace {

TEST(VersionLogic, ComparesComponentWise) {
    struct { const char *recorded; int want; } cases[] = {
        {"7.0", 1}, {"7.1.1.2", 0}, {"7.1.1.2.5", -1}, {"7.1.1.2.beta", 1}, {"2003.06", -1},
        {"7.1.1", 1}, {"7.1.1.1", 1}, {"7.1.1.3", -1}, {"7.1.2", -1}, {"8", -1}, {"6.9.9.9.9", 1},
        {"beta", 1}, {"", 1}, {"7.x", 1}, {"7.1a.1.2", 0}, {"07.01.01.02", 0},
        {"99999999999999999999999.1", -1},   // saturated, not wrapped
    };
    for (const auto &c : cases)
        EXPECT_EQ(vz::compare_version_texts(c.recorded, vz::kLibraryVersion), c.want) << c.recorded;
    EXPECT_EQ(vz::compare_version_texts(nullptr, vz::kLibraryVersion), 1);
}

TEST(VersionLogic, OldGenerationBoundaryIsAPlainByteOrder) {
    struct { const char *recorded; int want; } cases[] = {
        {"3.2", 1}, {"3.2.1", 0}, {"4.0", 0}, {"3.2.0.9", 1}, {"10.0", 1}, {"3.2.10", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vz::version_before_boundary(c.recorded), c.want) << c.recorded;
}

vz::InstallFlags flags_with(std::initializer_list<int> on) {
    vz::InstallFlags f = {};
    for (int n : on) f.arg[n - 1] = 1;
    return f;
}

TEST(InstallConfigLogic, PacksByTheTable) {
    struct { std::initializer_list<int> on; DWORD want; } cases[] = {
        {{6, 7, 14}, 0x807}, {{1, 2, 4}, 0x402}, {{}, 0x001}, {{1}, 0x000},
        {{1, 3}, 0x000},                       // argument 3 needs argument 2
        {{1, 2, 3, 5, 12, 13}, 0x1A6},
        {{1, 6, 7, 8, 9, 10, 11, 14}, 0x000},  // the other form's arguments are ignored
        {{2, 3, 4, 5}, 0x001},
        {{6, 7, 8, 9, 10, 11, 12, 13, 14}, 0xDF7},
    };
    for (const auto &c : cases) {
        vz::InstallFlags f = flags_with(c.on);
        EXPECT_EQ(vz::pack_install_config(f), c.want) << std::hex << c.want;
    }
    // Any non-zero value counts.
    vz::InstallFlags f = {{-1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(vz::pack_install_config(f), 0x002u);
}

std::string stored(const vz::InstallOutputs &o) {
    std::string s;
    for (int i = 0; i < 14; ++i) s += o.stored[i] ? static_cast<char>('0' + o.value[i]) : '-';
    return s;
}

TEST(InstallConfigLogic, UnpacksTheFormAndQuery) {
    struct { DWORD config; bool full, brief; const char *want; } cases[] = {
        // first form
        {0x1A6, true, false, "1----------11-"},
        {0x1A6, false, true, "-1101---------"},
        {0x1A6, true, true, "1----------11-"},   // the full query wins
        {0x400, false, true, "-0-10---------"},   // bit 1 clear: output 3 untouched
        {0x000, false, false, "--------------"},
        // second form
        {0x807, true, false, "0----110000001"},
        {0xDF7, true, true, "0----111111111"},
        {0x005, true, false, "0----0-0000000"},  // bit 2 without bit 1: output 7 untouched
        {0x807, false, true, "--------------"},   // nothing without the full query
        {0x200, true, false, "1----------00-"},   // bit 9 is not an output
    };
    for (const auto &c : cases) {
        EXPECT_EQ(stored(vz::unpack_install_config(c.config, c.full, c.brief)), c.want)
            << std::hex << c.config << " full=" << c.full << " short=" << c.brief;
    }
}

TEST(InstallConfigLogic, EverySecondFormNumberSurvivesARoundTrip) {
    for (DWORD bits = 0; bits < 0x1000; ++bits) {
        DWORD c = (bits & 0xDF7u) | 1u;
        if ((c & 0x4) && !(c & 0x2)) continue;   // cannot be written
        vz::InstallOutputs o = vz::unpack_install_config(c, true, false);
        vz::InstallFlags f = {};
        for (int i = 1; i < 14; ++i) f.arg[i] = o.stored[i] ? o.value[i] : 0;
        f.arg[0] = 0;
        EXPECT_EQ(vz::pack_install_config(f), c) << std::hex << c;
    }
}

// A two-byte code page stand-in: 0x81-0x9F start a two-byte character whose
// second byte may be a backslash or a space.
bool lead(unsigned char c) { return c >= 0x81 && c <= 0x9F; }

TEST(JobCommand, QuotingAndSeparators) {
    struct { const char *dir; const char *arg; const char *want; } cases[] = {
        {"C:\\Program Files\\Z", "zcor_day", "\"C:\\Program Files\\Z\\bin\\disprun\" zcor_day"},
        {"C:\\Program Files\\Z", "zcor_wk", "\"C:\\Program Files\\Z\\bin\\disprun\" zcor_wk"},
        {"C:\\Z\\", "zcor_day", "C:\\Z\\bin\\disprun zcor_day"},
        {"C:\\Z", "zcor_day", "C:\\Z\\bin\\disprun zcor_day"},
        {"C:/Z/", "zcor_wk", "C:/Z/bin\\disprun zcor_wk"},
        {"", "zcor_day", "\\bin\\disprun zcor_day"},
        // a trail byte that looks like a backslash or a space is no separator
        {"C:\\\x81\\", "zcor_day", "C:\\\x81\\\\bin\\disprun zcor_day"},
        {"C:\\\x81 ", "zcor_day", "C:\\\x81 \\bin\\disprun zcor_day"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vz::cleanup_job_command(c.dir, c.arg, lead), c.want) << c.dir;
    // Without the lead-byte test the same bytes are single characters.
    EXPECT_EQ(vz::cleanup_job_command("C:\\\x81\\", "zcor_day", nullptr),
              "C:\\\x81\\bin\\disprun zcor_day");
    // The 1024-byte command buffer: 1023 characters fit, one more does not.
    std::string dir(1023 - std::strlen("\\bin\\disprun zcor_day"), 'd');
    EXPECT_EQ(vz::cleanup_job_command(dir.c_str(), "zcor_day", nullptr).size(), 1023u);
    dir += 'd';
    EXPECT_EQ(vz::cleanup_job_command(dir.c_str(), "zcor_day", nullptr), "");
}

TEST(MenuFileDialog, TheRecordTheLibraryPasses) {
    const char filter[] = "Menu files\0*.rgy\0All files\0*.*\0";
    char file[64] = "start.rgy";
    OPENFILENAMEA ofn;
    std::memset(&ofn, 0xAB, sizeof ofn);
    HWND owner = reinterpret_cast<HWND>(0x1234);
    ASSERT_TRUE(vz::fill_menu_file_dialog(&ofn, owner, "Pick", filter, 1, file, sizeof file));
    EXPECT_EQ(ofn.lStructSize, sizeof(OPENFILENAMEA));
    EXPECT_EQ(ofn.hwndOwner, owner);
    EXPECT_EQ(ofn.lpstrFilter, filter);
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    EXPECT_EQ(ofn.lpstrFile, file);
    EXPECT_EQ(ofn.nMaxFile, sizeof file);
    EXPECT_EQ(ofn.lpstrTitle, std::string("Pick"));
    EXPECT_EQ(ofn.lpstrDefExt, filter + 11);   // the first pattern
    EXPECT_EQ(ofn.Flags, 0x28180Cu);
    EXPECT_EQ(ofn.Flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                                            OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                                            OFN_EXPLORER | OFN_LONGNAMES));
    // Every other field is zero.
    EXPECT_EQ(ofn.hInstance, nullptr);
    EXPECT_EQ(ofn.lpstrCustomFilter, nullptr);
    EXPECT_EQ(ofn.nMaxCustFilter, 0u);
    EXPECT_EQ(ofn.lpstrFileTitle, nullptr);
    EXPECT_EQ(ofn.nMaxFileTitle, 0u);
    EXPECT_EQ(ofn.lpstrInitialDir, nullptr);
    EXPECT_EQ(ofn.nFileOffset, 0);
    EXPECT_EQ(ofn.nFileExtension, 0);
    EXPECT_EQ(ofn.lCustData, 0);
    EXPECT_EQ(ofn.lpfnHook, nullptr);
    EXPECT_EQ(ofn.lpTemplateName, nullptr);
    EXPECT_EQ(ofn.pvReserved, nullptr);
    EXPECT_EQ(ofn.dwReserved, 0u);
    EXPECT_EQ(ofn.FlagsEx, 0u);
    // An initial name that runs to the end is ended inside the buffer; no
    // buffer, no dialog.
    char full[4] = {'a', 'b', 'c', 'd'};
    ASSERT_TRUE(vz::fill_menu_file_dialog(&ofn, nullptr, nullptr, nullptr, 0, full, 4));
    EXPECT_STREQ(full, "abc");
    EXPECT_EQ(ofn.lpstrDefExt, nullptr);
    EXPECT_FALSE(vz::fill_menu_file_dialog(&ofn, nullptr, "t", filter, 0, nullptr, 10));
    EXPECT_FALSE(vz::fill_menu_file_dialog(&ofn, nullptr, "t", filter, 0, file, 0));
}

TEST(TextEncoding, KnownForms) {
    struct { const char *text; const char *want; } cases[] = {
        {"abc", "162636"}, {"", ""}, {"0", "03"}, {"~", "e7"}, {"\x7f", "f7"},
        {"\x80", "0("}, {"\xff", "/0"}, {"\x8f", "/)"}, {"\xf0", "0/"},
    };
    char out[VARUZAV_ENCODE_OUT_BYTES];
    for (const auto &c : cases) {
        varuzav_encode_string(out, c.text);
        EXPECT_STREQ(out, c.want) << c.text;
    }
}

TEST(TextEncoding, InverseForEveryByteAndBoundedByItsLimits) {
    char text[256], enc[VARUZAV_ENCODE_OUT_BYTES], dec[VARUZAV_DECODE_OUT_BYTES];
    for (int b = 1; b < 256; ++b) text[b - 1] = static_cast<char>(b);
    text[255] = 0;
    varuzav_encode_string(enc, text);
    EXPECT_EQ(std::strlen(enc), 510u);
    varuzav_decode_string(dec, enc);
    EXPECT_STREQ(dec, text);

    // 511 bytes fill the output exactly; 512 are refused, nothing written past.
    std::string longest(511, '\xC3');
    char guard[VARUZAV_ENCODE_OUT_BYTES + 8];
    std::memset(guard, 'G', sizeof guard);
    varuzav_encode_string(guard, longest.c_str());
    EXPECT_EQ(std::strlen(guard), 1022u);
    EXPECT_EQ(guard[1023], 'G');
    varuzav_decode_string(dec, guard);
    EXPECT_EQ(std::string(dec), longest);
    std::memset(guard, 'G', sizeof guard);
    varuzav_encode_string(guard, (longest + "x").c_str());
    EXPECT_STREQ(guard, "");
    EXPECT_EQ(guard[1], 'G');

    // Decoding: 2046 characters give 1023 bytes; 2047 are refused.
    std::string enc_max(2046, '1');
    char dguard[VARUZAV_DECODE_OUT_BYTES + 8];
    std::memset(dguard, 'G', sizeof dguard);
    varuzav_decode_string(dguard, enc_max.c_str());
    EXPECT_EQ(std::strlen(dguard), 1023u);
    EXPECT_EQ(dguard[1024], 'G');
    varuzav_decode_string(dguard, (enc_max + "1").c_str());
    EXPECT_STREQ(dguard, "");
    // A lone last digit is a byte of its value; upper case is not a letter digit.
    varuzav_decode_string(dec, "1626361");
    EXPECT_STREQ(dec, "abc\x01");
    varuzav_decode_string(dec, "1A");
    EXPECT_EQ(static_cast<unsigned char>(dec[0]), static_cast<unsigned char>((17 * 16 + 1) & 0xFF));
    // Null text gives an empty output; a null output is left alone.
    varuzav_encode_string(enc, nullptr);
    EXPECT_STREQ(enc, "");
    varuzav_encode_string(nullptr, "abc");
    varuzav_decode_string(nullptr, "162636");
}

} // namespace
