// The walks' link decisions and path comparisons, as data; the comparison
// with the file system's case and a link's final path under the platform.
#include "vztest.h"
#include "links.h"
#include "walks/tree_links.h"
#include "w32/text.h"

namespace {

TEST(TreeLinks, WhatAnEntryIs) {
    constexpr DWORD kDir = FILE_ATTRIBUTE_DIRECTORY, kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        DWORD attributes, tag;
        vz::EntryKind want;
    } cases[] = {
        {FILE_ATTRIBUTE_NORMAL, 0, vz::EntryKind::file},
        {FILE_ATTRIBUTE_ARCHIVE, 0xA000000C, vz::EntryKind::file},      // a tag without the attribute
        {kDir, 0, vz::EntryKind::directory},
        {kDir | kReparse, 0xA0000003, vz::EntryKind::link},           // junction
        {kDir | kReparse, 0xA000000C, vz::EntryKind::link},           // folder symbolic link
        {FILE_ATTRIBUTE_ARCHIVE | kReparse, 0xA000000C, vz::EntryKind::link},  // file symbolic link
        {kDir | kReparse, 0, vz::EntryKind::link},                    // tag not known
        {kReparse, 0, vz::EntryKind::link},
        {kDir | kReparse, 0x9000001A, vz::EntryKind::directory},      // a cloud folder: itself
        {kReparse, 0x80000013, vz::EntryKind::file},                  // a deduplicated file: itself
    };
    for (const Case &c : cases)
        EXPECT_EQ(vz::entry_kind(c.attributes, c.tag), c.want) << std::hex << c.attributes << " " << c.tag;
}

TEST(TreeLinks, NormalPathsAndWhatLiesBelow) {
    struct Norm {
        const wchar_t *in, *want;
    } norms[] = {
        {L"C:\\a\\b", L"C:\\a\\b"},
        {L"C:\\a\\b\\", L"C:\\a\\b"},
        {L"C:/a//b/", L"C:\\a\\b"},
        {L"C:\\", L"C:\\"},
        {L"\\\\?\\C:\\a", L"C:\\a"},
        {L"\\??\\C:\\a", L"C:\\a"},
        {L"\\\\?\\UNC\\srv\\share\\x", L"\\\\srv\\share\\x"},
        {L"\\\\srv\\\\share\\", L"\\\\srv\\share"},
        {L"\\users\\x\\", L"\\users\\x"},
        {L"\\", L"\\"},
    };
    for (const Norm &n : norms) EXPECT_EQ(vz::normal_path(n.in), n.want) << n.in;

    struct Below {
        const wchar_t *inner, *outer;
        bool want;
    } below[] = {
        {L"C:\\S", L"C:\\S", true},
        {L"C:\\S\\IN", L"C:\\S", true},
        {L"C:\\S\\IN\\X", L"C:\\S", true},
        {L"C:\\S-COPY", L"C:\\S", false},
        {L"C:\\", L"C:\\S", false},
        {L"C:\\S", L"C:\\", true},
        {L"D:\\S", L"C:\\S", false},
        {L"C:\\S", L"", false},
    };
    for (const Below &b : below)
        EXPECT_EQ(vz::same_or_below(b.inner, b.outer), b.want) << b.inner << " in " << b.outer;
}

TEST(TreeLinks, LongFormsAndTheirLimit) {
    std::wstring longer = L"C:\\" + std::wstring(300, L'a');
    EXPECT_EQ(vz::long_form(L"C:\\a"), L"C:\\a");
    EXPECT_EQ(vz::long_form(longer), L"\\\\?\\" + longer);
    EXPECT_EQ(vz::long_form(L"\\\\srv\\" + std::wstring(300, L's')),
              L"\\\\?\\UNC\\srv\\" + std::wstring(300, L's'));
    EXPECT_EQ(vz::long_form(L"\\\\?\\" + longer), L"\\\\?\\" + longer);
    EXPECT_TRUE(vz::long_form_fits(std::wstring(vz::kLongPathChars - 6, L'a')));
    EXPECT_FALSE(vz::long_form_fits(std::wstring(vz::kLongPathChars - 6, L'a'), 1));
    EXPECT_FALSE(vz::long_form_fits(std::wstring(70000, L'a')));
}

// Resolving: full paths in the file system's case, and where a path reached
// through a link really is; an entry opened through a link is not where
// its walk expects it.
TEST(TreeLinks, ResolvedPathsAndTheAnchorSeeThroughALink) {
    vzt::TempDir base, outside;
    CreateDirectoryA(outside.file("in").c_str(), nullptr);
    vzt::write_file(outside.file("f.txt"), "x");
    vzt::Link dir_link(base.file("dl"), outside.path());
    vzt::Link file_link(base.file("fl.txt"), outside.file("f.txt"));
    ASSERT_TRUE(dir_link.made() && file_link.made());

    vzt::write_file(base.file("own.txt"), "x");
    auto w = [](const std::string &p) { return vz::to_wide(p.c_str()); };
    vz::ResolvedPath via = vz::resolve_path(w(base.file("dl\\in\\new")));
    vz::ResolvedPath real = vz::resolve_path(w(outside.file("IN\\NEW")));
    EXPECT_NE(via.full, real.full);
    EXPECT_EQ(via.final, real.final);
    EXPECT_TRUE(vz::is_link_path(w(dir_link.path())));
    EXPECT_FALSE(vz::is_link_path(w(outside.path())));

    vz::WalkAnchor anchor;
    ASSERT_TRUE(anchor.set(w(base.path())));
    struct Case {
        const char *name;
        bool link;
        DWORD error;
    } cases[] = {{"own.txt", false, 0}, {"fl.txt", true, 0}, {"dl", true, 0},
                 {"missing", false, ERROR_FILE_NOT_FOUND}};
    for (const Case &c : cases) {
        DWORD error = 1;
        EXPECT_EQ(anchor.is_link(w(base.file(c.name)), w(c.name), &error), c.link) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // What an opened entry is: inside the tree, or (a link the platform
    // follows) outside it; a link opened as itself is in the tree.
    for (const char *name : {"own.txt", "fl.txt", "dl"}) {
        DWORD error = 0;
        vz::FileHandle h = vz::open_no_follow(w(base.file(name)), FILE_READ_ATTRIBUTES, &error);
        ASSERT_TRUE(h) << name << " " << error;
        EXPECT_NE(anchor.contains(h.get()), anchor.elsewhere(h.get(), w(name))) << name;
        if (std::string(name) == "own.txt") {
            EXPECT_TRUE(anchor.contains(h.get()));
        }
    }
}

} // namespace
