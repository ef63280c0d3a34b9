// The welcome picture (placement, palette, pixels) and the agreement text.
#include <gtest/gtest.h>
#include <richedit.h>
#include <string>
#include <vector>
#include "dialog_kit.h"
#include "varuzav.h"
#include "vztest.h"
#include "dialogs/agreement_file.h"
#include "dialogs/bitmap256_static.h"
#include "dialogs/license_agreement_dialog.h"

namespace {

constexpr WORD kBelow = 500, kPlaceholder = 501;

TEST(WelcomeRect, CentredAboveTheControlAndClippedWhenTaller) {
    struct Case {
        int client_w, top, w, h;
        RECT want;
    } cases[] = {
        {400, 100, 100, 40, {150, 30, 250, 70}},
        {400, 100, 101, 41, {149, 29, 250, 70}},     // integer division
        {400, 50, 100, 120, {150, -35, 250, 85}},    // taller than the band: above the top
        {80, 100, 100, 10, {-10, 45, 90, 55}},       // wider than the dialog
    };
    for (const Case &c : cases) {
        RECT r = vz::dlg::welcome_picture_rect(c.client_w, c.top, c.w, c.h);
        EXPECT_TRUE(EqualRect(&r, &c.want)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

class Welcome : public ::testing::Test {
protected:
    void SetUp() override {
        vzt::DialogTemplate t(240, 150);
        t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 100, 200, 10, kBelow, L"Welcome.");
        dlg_ = vzt::create_dialog(t);
        ASSERT_NE(dlg_, nullptr);
    }
    void TearDown() override {
        if (IsWindow(dlg_)) DestroyWindow(dlg_);
        vzt::pump();
    }
    vz::dlg::Bitmap256Static *show(const std::string &path) {
        return static_cast<vz::dlg::Bitmap256Static *>(varuzav_welcome(dlg_, kBelow, path.c_str()));
    }
    std::vector<PALETTEENTRY> entries(HPALETTE p) {
        std::vector<PALETTEENTRY> e(256);
        UINT n = GetPaletteEntries(p, 0, 256, e.data());
        e.resize(n);
        return e;
    }
    vzt::TempDir dir_;
    HWND dlg_ = nullptr;
};

TEST_F(Welcome, EightBitPictureUsesItsOwnColoursPlacedAboveTheControl) {
    std::vector<RGBQUAD> table(256);
    for (int i = 0; i < 256; ++i) table[i] = {BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    table[7] = {30, 200, 10, 0};        // blue 30, green 200, red 10
    table[9] = {220, 20, 240, 0};
    std::string path = dir_.file("w8.bmp");
    ASSERT_TRUE(vzt::write_bmp(path, 60, 30, 8, table, [](int x, int) { return x < 30 ? 7 : 9; }));
    auto *pic = show(path);
    ASSERT_NE(pic, nullptr);
    ASSERT_NE(pic->hwnd(), nullptr);
    ASSERT_NE(pic->palette(), nullptr);
    auto e = entries(pic->palette());
    ASSERT_EQ(e.size(), 256u);
    EXPECT_EQ(e[7].peRed, 10);
    EXPECT_EQ(e[7].peGreen, 200);
    EXPECT_EQ(e[7].peBlue, 30);
    EXPECT_EQ(e[100].peRed, 50);
    EXPECT_EQ(e[100].peFlags, 0);

    // Placement: centred in the dialog, in the band above the control.
    RECT client, pr, cr;
    GetClientRect(dlg_, &client);
    GetWindowRect(pic->hwnd(), &pr);
    GetWindowRect(GetDlgItem(dlg_, kBelow), &cr);
    MapWindowPoints(nullptr, dlg_, reinterpret_cast<POINT *>(&pr), 2);
    MapWindowPoints(nullptr, dlg_, reinterpret_cast<POINT *>(&cr), 2);
    EXPECT_EQ(pr.left, (client.right - 60) / 2);
    EXPECT_EQ(pr.top, (cr.top - 30) / 2);
    EXPECT_EQ(pr.right - pr.left, 60);
    EXPECT_EQ(GetDlgCtrlID(pic->hwnd()), -1);

    // The pixels come through the palette.
    vzt::pump();
    vzt::Capture cap(pic->hwnd());
    ASSERT_TRUE(cap.ok());
    EXPECT_TRUE(vzt::is_near(cap.pixel(10, 10), RGB(10, 200, 30), 8)) << std::hex << cap.pixel(10, 10);
    EXPECT_TRUE(vzt::is_near(cap.pixel(50, 20), RGB(240, 20, 220), 8)) << std::hex << cap.pixel(50, 20);
}

TEST_F(Welcome, FourBitHasSixteenEntriesAndTwentyFourBitAHalftonePalette) {
    std::vector<RGBQUAD> table(16);
    for (int i = 0; i < 16; ++i) table[i] = {BYTE(i * 16), BYTE(i * 8), BYTE(255 - i * 16), 0};
    std::string p4 = dir_.file("w4.bmp");
    ASSERT_TRUE(vzt::write_bmp(p4, 33, 20, 4, table, [](int x, int) { return x % 16; }));
    auto *pic4 = show(p4);
    ASSERT_NE(pic4->palette(), nullptr);
    auto e = entries(pic4->palette());
    ASSERT_EQ(e.size(), 256u);
    EXPECT_EQ(e[15].peRed, 255 - 15 * 16);
    EXPECT_EQ(e[15].peBlue, 15 * 16);
    for (size_t i = 16; i < e.size(); ++i) {
        EXPECT_EQ(e[i].peRed | e[i].peGreen | e[i].peBlue, 0) << i;
    }
    vzt::pump();
    vzt::Capture cap4(pic4->hwnd());
    EXPECT_TRUE(vzt::is_near(cap4.pixel(3, 5), RGB(255 - 48, 24, 48), 8)) << std::hex << cap4.pixel(3, 5);

    std::string p24 = dir_.file("w24.bmp");
    ASSERT_TRUE(vzt::write_bmp(p24, 40, 300, 24, {}, nullptr, [](int x, int) {
        return x < 20 ? RGB(200, 30, 40) : RGB(20, 40, 210);
    }));
    auto *pic24 = show(p24);
    ASSERT_NE(pic24->palette(), nullptr);
    HDC dc = GetDC(nullptr);
    HPALETTE half = CreateHalftonePalette(dc);
    ReleaseDC(nullptr, dc);
    auto eh = entries(half), ep = entries(pic24->palette());
    DeleteObject(half);
    ASSERT_EQ(ep.size(), eh.size());
    EXPECT_EQ(0, memcmp(ep.data(), eh.data(), ep.size() * sizeof(PALETTEENTRY)));
    // Taller than the band: it starts above the dialog's top.
    RECT pr;
    GetWindowRect(pic24->hwnd(), &pr);
    MapWindowPoints(nullptr, dlg_, reinterpret_cast<POINT *>(&pr), 2);
    EXPECT_LT(pr.top, 0);
    vzt::pump();
    vzt::Capture cap24(pic24->hwnd());
    EXPECT_TRUE(vzt::is_near(cap24.pixel(5, 200), RGB(200, 30, 40), 8));
    EXPECT_TRUE(vzt::is_near(cap24.pixel(35, 200), RGB(20, 40, 210), 8));
}

BOOL CALLBACK count_child(HWND, LPARAM n) {
    ++*reinterpret_cast<int *>(n);
    return TRUE;
}
int child_count(HWND w) {
    int n = 0;
    EnumChildWindows(w, count_child, reinterpret_cast<LPARAM>(&n));
    return n;
}

TEST_F(Welcome, AFileThatDoesNotLoadShowsNothing) {
    int children = child_count(dlg_);
    vzt::write_file(dir_.file("bad.bmp"), "not a bitmap");
    for (std::string p : {dir_.file("missing.bmp"), dir_.file("bad.bmp")}) {
        auto *pic = show(p);
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->hwnd(), nullptr);
        EXPECT_EQ(pic->bitmap(), nullptr);
    }
    EXPECT_NE(varuzav_welcome(dlg_, kBelow, nullptr), nullptr);
    EXPECT_EQ(child_count(dlg_), children);
}

// ---- agreement -------------------------------------------------------------

TEST(AgreementKind, TextRichTextAndWhatIsShownAsAMessage) {
    using vz::dlg::AgreementKind;
    const std::string line(vz::dlg::kMaxAgreementLine, 'a');
    std::string lines;
    while (lines.size() < vz::dlg::kMaxAgreementBytes - 64) lines += "A line of the terms.\r\n";
    struct Case { std::string data; unsigned long long size; AgreementKind want; const char *what; } cases[] = {
        {"{\\rtf1 You accept.}", 0, AgreementKind::rich_text, "rich text"},
        {"{\\rtf1 " + std::string(20000, 'a') + "}", 0, AgreementKind::rich_text, "rich text's source lines are not paragraphs"},
        {"Plain\r\nterms\tpage 1\fpage 2\n\x1a", 0, AgreementKind::plain_text, "text's control bytes"},
        {"", 0, AgreementKind::plain_text, "empty"},
        {line + "\n" + line, 0, AgreementKind::plain_text, "longest lines"},
        {lines, 0, AgreementKind::plain_text, "just under the size"},
        {line + "a", 0, AgreementKind::long_line, "a line too long"},
        {std::string(1 << 20, '\xff'), 0, AgreementKind::long_line, "1 MB of 0xFF"},
        {std::string("MZ\x90\0\x03", 5), 0, AgreementKind::binary, "a program"},
        {std::string("{\\rtf1 \0}", 9), 0, AgreementKind::binary, "rich text with a zero byte"},
        {"tiny", vz::dlg::kMaxAgreementBytes + 1, AgreementKind::too_large, "over 4 MB"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vz::dlg::classify_agreement(c.data.data(), c.data.size(), c.size ? c.size : c.data.size()),
                  c.want) << c.what;
    }
    EXPECT_EQ(vz::dlg::agreement_message(AgreementKind::plain_text, "x"), "");
    EXPECT_EQ(vz::dlg::agreement_message(AgreementKind::binary, "C:\\l.bin"),
              "The licence agreement cannot be shown: the file C:\\l.bin is neither rich text nor plain text.");
}

class Agreement : public ::testing::Test {
protected:
    void SetUp() override {
        static HMODULE riched = LoadLibraryA("riched20.dll");   // the installer's part
        ASSERT_NE(riched, nullptr);
        vzt::DialogTemplate t(240, 150);
        t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE, 10, 10, 200, 60, kPlaceholder);
        dlg_ = vzt::create_dialog(t);
        ASSERT_NE(dlg_, nullptr);
        GetWindowRect(GetDlgItem(dlg_, kPlaceholder), &placeholder_);
    }
    void TearDown() override {
        if (IsWindow(dlg_)) DestroyWindow(dlg_);
        vzt::pump();
    }
    HWND load(const std::string &path) {
        auto *page = static_cast<vz::dlg::LicenseAgreementDialog *>(
            varuzav_init_license_agreement(dlg_, kPlaceholder, path.c_str()));
        EXPECT_NE(page, nullptr);
        HWND edit = GetDlgItem(dlg_, kPlaceholder);
        EXPECT_EQ(page ? page->rich_edit() : nullptr, edit);
        return edit;
    }
    std::string text(HWND edit) {
        char buf[4096] = "";
        GetWindowTextA(edit, buf, sizeof buf);
        return buf;
    }
    vzt::TempDir dir_;
    HWND dlg_ = nullptr;
    RECT placeholder_ = {};
};

TEST_F(Agreement, RichTextInAReadOnlyControlInThePlaceholdersPlace) {
    std::string path = dir_.file("license.rtf");
    vzt::write_file(path, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 You \\b accept\\b0  the terms.\\par}");
    HWND edit = load(path);
    ASSERT_NE(edit, nullptr);
    char cls[64] = "";
    GetClassNameA(edit, cls, sizeof cls);
    EXPECT_STRCASEEQ(cls, RICHEDIT_CLASSA);
    EXPECT_NE(text(edit).find("You accept the terms."), std::string::npos) << text(edit);
    // (The control drops WS_VSCROLL itself while the text fits.)
    DWORD want = vz::dlg::kAgreementStyle & ~static_cast<DWORD>(WS_VSCROLL);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(edit, GWL_STYLE)) & want, want);
    RECT er, client;
    GetWindowRect(edit, &er);
    GetClientRect(edit, &client);
    // Placed over the placeholder's client area.
    EXPECT_NEAR(er.left, placeholder_.left, 2);
    EXPECT_NEAR(er.top, placeholder_.top, 2);
    // Read-only: typing changes nothing.
    SendMessageA(edit, WM_CHAR, 'Z', 1);
    EXPECT_EQ(text(edit).find('Z'), std::string::npos);
}

TEST_F(Agreement, EmptyMissingLongAndPlainFiles) {
    std::string empty = dir_.file("empty.rtf");
    vzt::write_file(empty, "");
    HWND edit = load(empty);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetWindowTextLengthA(edit), 0);
    EXPECT_TRUE(GetWindowLongA(edit, GWL_STYLE) & ES_READONLY);
    DestroyWindow(dlg_);

    SetUp();
    edit = load(dir_.file("no-such.rtf"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetWindowTextLengthA(edit), 0);
    DestroyWindow(dlg_);

    SetUp();
    std::string body = "{\\rtf1\\ansi ";
    for (int i = 0; i < 300; ++i) body += "Line " + std::to_string(i) + " of the agreement.\\par\n";
    body += "}";
    std::string long_path = dir_.file("long.rtf");
    vzt::write_file(long_path, body);
    edit = load(long_path);
    ASSERT_NE(edit, nullptr);
    EXPECT_GE(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 300);
    EXPECT_EQ(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    SendMessageA(edit, WM_VSCROLL, SB_PAGEDOWN, 0);
    SendMessageA(edit, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_GT(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
    DestroyWindow(dlg_);

    SetUp();
    std::string plain = dir_.file("plain.txt");
    vzt::write_file(plain, "Plain terms, no markup.");
    edit = load(plain);
    EXPECT_EQ(text(edit), "Plain terms, no markup.");
}

// Files the control would take minutes over (a paragraph's layout grows
// with the square of its length), or that are no agreement at all, are
// shown as a message at once.
TEST_F(Agreement, BinaryHugeAndUnbrokenFilesAreShownAsAMessage) {
    std::string huge;
    while (huge.size() <= vz::dlg::kMaxAgreementBytes) huge += "A line of the terms.\r\n";
    struct Case { const char *name; std::string data; const char *why; } cases[] = {
        {"ff.txt", std::string(1 << 20, '\xff'), "has a line longer than 8192 characters"},
        {"tool.exe", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(4000, 'x'), "is neither rich text nor plain text"},
        {"huge.txt", huge, "is larger than 4 MB"},
        {"broken.rtf", "{\\rtf1 {\\*\\", "is not rich text that can be read"},
    };
    for (const Case &c : cases) {
        std::string path = dir_.file(c.name);
        vzt::write_file(path, c.data);
        HWND edit = load(path);
        ASSERT_NE(edit, nullptr) << c.name;
        EXPECT_EQ(text(edit), std::string("The licence agreement cannot be shown: the file ") + path + " " + c.why + ".");
        EXPECT_TRUE(GetWindowLongA(edit, GWL_STYLE) & ES_READONLY) << c.name;
        DestroyWindow(dlg_);
        SetUp();
    }
}

} // namespace
