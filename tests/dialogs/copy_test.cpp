// The directory copy: the progress arithmetic, the copy engine over real
// trees, and the copy page driven as the installer drives it (including the
// window destroyed while the copy runs).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>
#include <climits>
#include <map>
#include <string>
#include <vector>
#include "dialog_kit.h"
#include "varuzav.h"
#include "vztest.h"
#include "links.h"
#include "dialogs/copy_progress_dialog.h"
#include "dialogs/copy_engine.h"
#include "dialogs/copy_progress.h"

namespace {

// ---- progress arithmetic ----------------------------------------------------

TEST(CopyPercent, TruncatedUnclampedAndSafeForAZeroTotal) {
    struct Case {
        uint32_t copied, total;
        int want;
    } cases[] = {
        {0, 100, 0}, {1, 3, 33}, {2, 3, 66}, {100, 100, 100}, {150, 100, 150},
        {5, 0, 0},                              // no total: no division
        {0xFFFFFFFFu, 1, INT_MAX},              // beyond int: held at the top
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100},        // both taken as unsigned
    };
    for (const Case &c : cases) EXPECT_EQ(vz::copy_percent(c.copied, c.total), c.want) << c.copied << "/" << c.total;
}

// The system's progress routine, called as Windows calls it during each file
// copy (Wine's copy never calls it).
TEST(CopyPercent, RoutineAddsTheNewBytesOfEachFileAndCancelsOnStop) {
    std::vector<int> seen;
    vz::CopyProgress p;
    p.total = 400;
    volatile LONG stop = 0;
    auto cb = [](void *user, int percent) { static_cast<std::vector<int> *>(user)->push_back(percent); };
    vz::CopyRoutineData data = {&p, &seen, cb, &stop};
    auto call = [&](LONGLONG transferred) {
        LARGE_INTEGER size, t;
        size.QuadPart = 200;
        t.QuadPart = transferred;
        return vz::copy_progress_routine(size, t, size, t, 1, CALLBACK_CHUNK_FINISHED, nullptr, nullptr, &data);
    };
    p.start_file();
    EXPECT_EQ(call(0), DWORD(PROGRESS_CONTINUE));
    EXPECT_EQ(call(100), DWORD(PROGRESS_CONTINUE));
    EXPECT_EQ(call(200), DWORD(PROGRESS_CONTINUE));
    EXPECT_EQ(call(200), DWORD(PROGRESS_CONTINUE));    // repeated count adds nothing
    p.start_file();
    EXPECT_EQ(call(200), DWORD(PROGRESS_CONTINUE));
    EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 50, 100}));
    stop = 1;
    EXPECT_EQ(call(200), DWORD(PROGRESS_CANCEL));
    // Without user data nothing is called back.
    vz::CopyRoutineData quiet = {&p, nullptr, cb, nullptr};
    LARGE_INTEGER z = {};
    EXPECT_EQ(vz::copy_progress_routine(z, z, z, z, 1, 0, nullptr, nullptr, &quiet), DWORD(PROGRESS_CONTINUE));
    // The running count wraps at 2^32 as the installer's 32-bit total does.
    vz::CopyProgress w;
    w.copied = 0xFFFFFFF0u;
    w.total = 100;
    w.start_file();
    w.advance(0x20);
    EXPECT_EQ(w.copied, 0x10u);
}

// ---- trees -------------------------------------------------------------------

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned v = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        s[i] = static_cast<char>(v >> 16);
    }
    return s;
}

// The test tree: nested and empty folders, a read-only and a hidden file,
// empty files and one of several megabytes. Returns its byte count.
DWORD make_tree(const std::string &root) {
    DWORD bytes = 0;
    auto file = [&](const std::string &rel, size_t n, DWORD attrs = 0) {
        vzt::write_file(root + "\\" + rel, pattern(n, static_cast<unsigned>(rel.size() + n)));
        if (attrs) SetFileAttributesA((root + "\\" + rel).c_str(), attrs);
        bytes += static_cast<DWORD>(n);
    };
    for (const char *d : {"a", "a\\b", "a\\b\\c", "empty", "empty\\inner", "sub"})
        CreateDirectoryA((root + "\\" + d).c_str(), nullptr);
    file("top.txt", 1000);
    file("zero.bin", 0);
    file("a\\b\\c\\deep.txt", 4097);
    file("a\\b\\zero2.bin", 0);
    file("sub\\readonly.txt", 321, FILE_ATTRIBUTE_READONLY);
    file("sub\\hidden.txt", 77, FILE_ATTRIBUTE_HIDDEN);
    file("big.bin", 5 * 1024 * 1024 + 13);
    return bytes;
}

// Every directory and every file's bytes under a and b, as "rel=contents".
void collect(const std::string &root, const std::string &rel, std::map<std::string, std::string> *out) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((root + "\\" + rel + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string n = fd.cFileName;
        if (n == "." || n == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            (*out)[rel + n + "\\"] = "";
            collect(root, rel + n + "\\", out);
        } else {
            (*out)[rel + n] = vzt::read_file(root + "\\" + rel + n);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

void expect_same_tree(const std::string &a, const std::string &b) {
    std::map<std::string, std::string> ta, tb;
    collect(a, "", &ta);
    collect(b, "", &tb);
    ASSERT_EQ(ta.size(), tb.size());
    for (auto &kv : ta) {
        auto it = tb.find(kv.first);
        ASSERT_NE(it, tb.end()) << "missing " << kv.first;
        EXPECT_TRUE(it->second == kv.second) << "bytes differ in " << kv.first;
    }
}

struct Calls {
    std::vector<int> percents;
    std::vector<std::string> files;
    std::vector<std::string> errors;
    static void progress(void *u, int p) { static_cast<Calls *>(u)->percents.push_back(p); }
    static void file(void *u, const char *f) { static_cast<Calls *>(u)->files.push_back(f); }
    static void error(void *u, int kind, const char *f, DWORD code) {
        static_cast<Calls *>(u)->errors.push_back(std::to_string(kind) + ":" + f + ":" + std::to_string(code));
    }
    DWORD copy(const std::string &src, const std::string &dst, DWORD total) {
        return vz::copy_tree(src.c_str(), dst.c_str(), total, this, progress, file, error);
    }
};

TEST(CopyEngine, CopiesEveryByteOfATreeAndReportsEachFile) {
    vzt::TempDir src, dst;
    DWORD total = make_tree(src.path());
    Calls calls;
    EXPECT_EQ(calls.copy(src.path(), dst.path(), total), 0u);
    expect_same_tree(src.path(), dst.path());
    EXPECT_TRUE(GetFileAttributesA(dst.file("empty\\inner").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(GetFileAttributesA(dst.file("sub\\hidden.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(GetFileAttributesA(dst.file("sub\\readonly.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(calls.files.size(), 7u);
    EXPECT_NE(std::find(calls.files.begin(), calls.files.end(), "a\\b\\c\\deep.txt"), calls.files.end());
    EXPECT_TRUE(calls.errors.empty());
    ASSERT_FALSE(calls.percents.empty());
    EXPECT_EQ(calls.percents.back(), 100);          // the exact total ends at 100
    for (size_t i = 1; i < calls.percents.size(); ++i) EXPECT_GE(calls.percents[i], calls.percents[i - 1]);

    // A smaller total passes 100; no total stays at 0.
    vzt::TempDir dst2, dst3;
    Calls small, none;
    EXPECT_EQ(small.copy(src.path(), dst2.path(), total / 2), 0u);
    EXPECT_GT(small.percents.back(), 100);
    EXPECT_EQ(none.copy(src.path(), dst3.path(), 0), 0u);
    for (int p : none.percents) EXPECT_EQ(p, 0);
}

TEST(CopyEngine, OverwritesATreeThatIsAlreadyThere) {
    vzt::TempDir src, dst;
    CreateDirectoryA(src.file("d").c_str(), nullptr);
    vzt::write_file(src.file("d\\f.txt"), "new contents");
    CreateDirectoryA(dst.file("d").c_str(), nullptr);
    vzt::write_file(dst.file("d\\f.txt"), "old and longer contents");
    Calls calls;
    EXPECT_EQ(calls.copy(src.path(), dst.path(), 12), 0u);
    EXPECT_EQ(vzt::read_file(dst.file("d\\f.txt")), "new contents");
    EXPECT_TRUE(calls.errors.empty());
}

// A file sub\busy.txt in both trees, the destination's held open without
// sharing (the handle is returned).
HANDLE busy_destination(const vzt::TempDir &src, const vzt::TempDir &dst) {
    CreateDirectoryA(src.file("sub").c_str(), nullptr);
    vzt::write_file(src.file("sub\\busy.txt"), "x");
    CreateDirectoryA(dst.file("sub").c_str(), nullptr);
    vzt::write_file(dst.file("sub\\busy.txt"), "held");
    return CreateFileA(dst.file("sub\\busy.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(CopyEngine, FirstFailureStopsTheCopyWithItsRelativePath) {
    vzt::TempDir src, dst;
    HANDLE held = busy_destination(src, dst);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Calls calls;
    DWORD rc = calls.copy(src.path(), dst.path(), 1);
    CloseHandle(held);
    EXPECT_EQ(rc, DWORD(ERROR_SHARING_VIOLATION));
    ASSERT_EQ(calls.errors.size(), 1u);
    EXPECT_EQ(calls.errors[0], "1:sub\\busy.txt:32");

    // A directory that cannot be made: kind 0 (the destination root is not
    // there; the copy makes the folders under it, not the root itself).
    vzt::TempDir src2, dst2;
    CreateDirectoryA(src2.file("d").c_str(), nullptr);
    vzt::write_file(src2.file("d\\f"), "x");
    Calls c2;
    EXPECT_EQ(c2.copy(src2.path(), dst2.file("missing"), 1), DWORD(ERROR_PATH_NOT_FOUND));
    ASSERT_EQ(c2.errors.size(), 1u);
    EXPECT_EQ(c2.errors[0], "0:d:3");
    EXPECT_TRUE(c2.files.empty());

    // A source that cannot be searched: its error, no error callback.
    Calls c3;
    EXPECT_NE(c3.copy(src.file("no-such-dir"), dst.path(), 1), 0u);
    EXPECT_TRUE(c3.errors.empty());
    // Nothing to call back without user data.
    EXPECT_EQ(vz::copy_tree(src2.path().c_str(), dst2.path().c_str(), 1, nullptr, Calls::progress,
                            Calls::file, Calls::error),
              0u);
    EXPECT_EQ(vz::copy_tree(nullptr, dst.path().c_str(), 1, nullptr, nullptr, nullptr, nullptr),
              DWORD(ERROR_INVALID_PARAMETER));
}

// Removes a tree of any path length.
void remove_long_tree(const std::wstring &p) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((p + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring n = fd.cFileName;
            if (n == L"." || n == L"..") continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) remove_long_tree(p + L"\\" + n);
            else DeleteFileW((p + L"\\" + n).c_str());
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(p.c_str());
}

TEST(CopyEngine, PathsPastTheShortLimitAreCopiedToo) {
    vzt::TempDir src, dst;
    std::wstring ws = L"\\\\?\\" + std::wstring(src.path().begin(), src.path().end());
    std::wstring rel;
    for (int i = 0; i < 6; ++i) {
        rel += std::wstring(L"\\") + std::wstring(60, static_cast<wchar_t>(L'a' + i));
        ASSERT_TRUE(CreateDirectoryW((ws + rel).c_str(), nullptr));
    }
    std::wstring file = ws + rel + L"\\deep.txt";
    HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(f, "deep", 4, &n, nullptr);
    CloseHandle(f);
    ASSERT_GT(src.path().size() + rel.size(), 300u);

    Calls calls;
    EXPECT_EQ(calls.copy(src.path(), dst.path(), 4), 0u);
    std::wstring wd = L"\\\\?\\" + std::wstring(dst.path().begin(), dst.path().end());
    WIN32_FILE_ATTRIBUTE_DATA a;
    ASSERT_TRUE(GetFileAttributesExW((wd + rel + L"\\deep.txt").c_str(), GetFileExInfoStandard, &a));
    EXPECT_EQ(a.nFileSizeLow, 4u);
    ASSERT_EQ(calls.files.size(), 1u);
    EXPECT_GT(calls.files[0].size(), 260u);
    remove_long_tree(ws + L"\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    remove_long_tree(wd + L"\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
}

// A link planted where the copy goes, or met in the source: the copy stops
// there with the link's kind and path, and what the link points at is left
// as it was.
TEST(CopyEngine, ALinkOnTheWayStopsTheCopyAndWhatItPointsAtIsKept) {
    struct Case {
        const char *what;
        const char *link;           // relative to the destination (or the source)
        bool in_source;
        const char *target;         // relative to the outside folder
    } cases[] = {
        {"a folder link in the destination", "res", false, "theirs"},
        {"a file link in the destination", "top.txt", false, "theirs\\keep.txt"},
        {"a folder link in the source", "loop", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vzt::TempDir src, dst, outside;
        CreateDirectoryA(src.file("res").c_str(), nullptr);
        vzt::write_file(src.file("res\\keep.txt"), "ours");
        vzt::write_file(src.file("top.txt"), "ours");
        CreateDirectoryA(outside.file("theirs").c_str(), nullptr);
        vzt::write_file(outside.file("theirs\\keep.txt"), "theirs");
        std::string at = (c.in_source ? src : dst).file(c.link);
        std::string target = c.target[0] ? outside.file(c.target) : src.path();
        vzt::Link link(at, target);
        ASSERT_TRUE(link.made());
        Calls calls;
        EXPECT_EQ(calls.copy(src.path(), dst.path(), 8), vz::kCopyLinkCode);
        ASSERT_EQ(calls.errors.size(), 1u);
        EXPECT_EQ(calls.errors[0], "2:" + std::string(c.link) + ":4395");
        EXPECT_EQ(vzt::read_file(outside.file("theirs\\keep.txt")), "theirs");
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA(outside.file("theirs\\*").c_str(), &fd);
        int entries = 0;
        if (h != INVALID_HANDLE_VALUE) {
            do ++entries; while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        EXPECT_EQ(entries, 3) << "., .. and keep.txt alone";
    }
    // A destination root that is a link: refused before anything is copied.
    vzt::TempDir src, base, outside;
    vzt::write_file(src.file("f"), "ours");
    vzt::Link root(base.file("target"), outside.path());
    ASSERT_TRUE(root.made());
    Calls calls;
    EXPECT_EQ(calls.copy(src.path(), root.path(), 4), vz::kCopyLinkCode);
    EXPECT_EQ(calls.errors, std::vector<std::string>{"2::4395"});
    EXPECT_EQ(GetFileAttributesA(outside.file("f").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A destination that is the source or lies inside it, however it is
// written or reached: refused before anything is copied.
TEST(CopyEngine, ADestinationInsideTheSourceIsRefusedFirst) {
    vzt::TempDir src, other;
    CreateDirectoryA(src.file("d").c_str(), nullptr);
    vzt::write_file(src.file("d\\f"), "x");
    CreateDirectoryA(src.file("in").c_str(), nullptr);
    vzt::Link via(other.file("via"), src.path());
    ASSERT_TRUE(via.made());
    std::string upper = src.path();
    for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string slashed = src.path() + "/in/";
    for (char &ch : slashed)
        if (ch == '\\') ch = '/';
    const std::string leaf = src.path().substr(src.path().rfind('\\') + 1);
    const std::string destinations[] = {
        src.path(),                                     // the source itself
        src.file("in"),                                 // a folder inside it
        src.file("in\\new\\deeper"),                    // not there yet
        upper + "\\IN",                                 // another letter case
        slashed,                                        // other separators
        src.path() + "\\..\\" + leaf + "\\.\\in",         // dots
        other.file("via\\in"),                          // reached through a link
    };
    for (const std::string &d : destinations) {
        Calls calls;
        EXPECT_EQ(calls.copy(src.path(), d, 1), vz::kCopyInsideSourceCode) << d;
        EXPECT_EQ(calls.errors, std::vector<std::string>{"3::161"}) << d;
        EXPECT_TRUE(calls.files.empty()) << d;
    }
    EXPECT_EQ(GetFileAttributesA(src.file("in\\d").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(src.file("in\\new").c_str()), INVALID_FILE_ATTRIBUTES);
    // A sibling whose name starts like the source's is not inside it.
    std::string sibling = src.path() + "-copy";
    ASSERT_TRUE(CreateDirectoryA(sibling.c_str(), nullptr));
    Calls calls;
    EXPECT_EQ(calls.copy(src.path(), sibling, 1), 0u);
    EXPECT_EQ(vzt::read_file(sibling + "\\d\\f"), "x");
    vzt::remove_tree(sibling);
}

// Paths past the system's limit, given or formed: refused with 206, the
// first error, before any system call gets them.
TEST(CopyEngine, PathsPastTheSystemLimitAreTheFirstError) {
    vzt::TempDir src, dst;
    std::string name(100, 'n');
    vzt::write_file(src.file(name), "x");
    std::string huge = "C:\\" + std::string(70000, 'a');
    std::string near_limit = dst.path() + "\\" + std::string(32700 - dst.path().size(), 'd');
    struct Case {
        std::string source, destination, error;
    } cases[] = {
        {huge, dst.path(), "4::206"},
        {src.path(), huge, "4::206"},
        {src.path(), near_limit, "4:" + name + ":206"},   // the entry's path would not fit
    };
    for (const Case &c : cases) {
        Calls calls;
        EXPECT_EQ(calls.copy(c.source, c.destination, 1), DWORD(ERROR_FILENAME_EXCED_RANGE));
        EXPECT_EQ(calls.errors, std::vector<std::string>{c.error});
    }
}

// ---- the copy page -------------------------------------------------------------

constexpr WORD kPlaceholder = 300, kFileText = 301, kPercentText = 302;

struct Installer {
    bool closed = false;
    int kind = -1;
    char path[MAX_PATH] = "";
    DWORD code = 0xFFFF;
};
INT_PTR CALLBACK copy_installer_proc(HWND w, UINT msg, WPARAM, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrW(w, DWLP_USER, lp);
        return FALSE;
    }
    auto *inst = reinterpret_cast<Installer *>(GetWindowLongPtrW(w, DWLP_USER));
    if (msg == WM_CLOSE && inst) {
        // The installer reads the error on the close, then ends its page.
        varuzav_get_copydir_error(w, &inst->kind, inst->path, &inst->code);
        inst->closed = true;
        return TRUE;
    }
    return FALSE;
}

vzt::DialogTemplate copy_template() {
    vzt::DialogTemplate t(220, 80);
    t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 200, 10, kFileText);
    t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 24, 40, 10, kPercentText);
    t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 40, 200, 12, kPlaceholder);
    return t;
}

std::string text_of(HWND dlg, int id) {
    char buf[512] = "";
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    return buf;
}

class CopyPage : public ::testing::Test {
protected:
    void SetUp() override {
        dlg_ = vzt::create_dialog(copy_template(), copy_installer_proc, reinterpret_cast<LPARAM>(&inst_));
        ASSERT_NE(dlg_, nullptr);
    }
    void TearDown() override {
        if (IsWindow(dlg_)) DestroyWindow(dlg_);
        vzt::pump();
    }
    vz::dlg::CopyProgressDialog *start(const std::string &src, const std::string &dst, DWORD total) {
        return static_cast<vz::dlg::CopyProgressDialog *>(varuzav_start_copydir_progress(
            dlg_, kPlaceholder, kFileText, kPercentText, src.c_str(), dst.c_str(), total));
    }
    Installer inst_;
    HWND dlg_ = nullptr;
};

TEST_F(CopyPage, BarAndTextsFollowTheCopyAndTheWindowIsClosedAtTheEnd) {
    vzt::TempDir src, dst;
    DWORD total = make_tree(src.path());
    auto *page = start(src.path(), dst.path(), total);
    ASSERT_NE(page, nullptr);
    HWND bar = page->progress_bar();
    ASSERT_NE(bar, nullptr);
    // Laid over the placeholder.
    RECT pr, br;
    GetWindowRect(GetDlgItem(dlg_, kPlaceholder), &pr);
    GetWindowRect(bar, &br);
    EXPECT_EQ(br.left, pr.left);
    EXPECT_EQ(br.top, pr.top);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
    ASSERT_TRUE(vzt::pump_until([&] { return inst_.closed; }, 60000));
    EXPECT_EQ(inst_.code, 0u);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(text_of(dlg_, kPercentText), "100%");
    EXPECT_FALSE(text_of(dlg_, kFileText).empty());
    EXPECT_GE(page->refresh_count(), 1);
    expect_same_tree(src.path(), dst.path());
    DestroyWindow(dlg_);
    EXPECT_EQ(vz::dlg::Window::find(dlg_), nullptr);
}

TEST_F(CopyPage, EmptySourceClosesWithCodeZeroAndTheBarAtZero) {
    vzt::TempDir src, dst;
    auto *page = start(src.path(), dst.path(), 0);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(vzt::pump_until([&] { return inst_.closed; }));
    EXPECT_EQ(inst_.code, 0u);
    EXPECT_EQ(SendMessageW(page->progress_bar(), PBM_GETPOS, 0, 0), 0);
}

TEST_F(CopyPage, TheFirstErrorIsThereForTheInstallerOnTheClose) {
    vzt::TempDir src, dst;
    HANDLE held = busy_destination(src, dst);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_NE(start(src.path(), dst.path(), 1), nullptr);
    bool closed = vzt::pump_until([&] { return inst_.closed; });
    CloseHandle(held);
    ASSERT_TRUE(closed);
    EXPECT_EQ(inst_.kind, 1);
    EXPECT_STREQ(inst_.path, "sub\\busy.txt");
    EXPECT_EQ(inst_.code, DWORD(ERROR_SHARING_VIOLATION));
    // A window without a copy page: code 0.
    DWORD code = 7;
    varuzav_get_copydir_error(GetDesktopWindow(), nullptr, nullptr, &code);
    EXPECT_EQ(code, 0u);
}

// A source far past the system's path limit: the installer reads 206 as
// the copy's first error.
TEST_F(CopyPage, AnOverlongSourceIsTheFirstError) {
    vzt::TempDir dst;
    std::string src = "C:\\" + std::string(70000, 'a');
    ASSERT_NE(start(src, dst.path(), 1), nullptr);
    ASSERT_TRUE(vzt::pump_until([&] { return inst_.closed; }));
    EXPECT_EQ(inst_.kind, vz::kCopyErrorTooLong);
    EXPECT_STREQ(inst_.path, "");
    EXPECT_EQ(inst_.code, DWORD(ERROR_FILENAME_EXCED_RANGE));
}

DWORD handle_count() {
    DWORD n = 0, flags = 0;
    for (ULONG_PTR v = 4; v < 0x10000; v += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++n;
    return n;
}

int thread_count() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 te = {};
    te.dwSize = sizeof te;
    int n = 0;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snap);
    return n;
}

TEST(CopyPageTeardown, WindowDestroyedMidCopyFiftyTimes) {
    vzt::TempDir src;
    for (int d = 0; d < 4; ++d) {
        std::string dir = src.file("d" + std::to_string(d));
        CreateDirectoryA(dir.c_str(), nullptr);
        for (int i = 0; i < 60; ++i) vzt::write_file(dir + "\\f" + std::to_string(i), pattern(2000, i));
    }
    vzt::write_file(src.file("large.bin"), pattern(4 * 1024 * 1024, 9));
    // Warm up once (first thread, first window), then count.
    {
        vzt::TempDir dst;
        Installer inst;
        HWND dlg = vzt::create_dialog(copy_template(), copy_installer_proc, reinterpret_cast<LPARAM>(&inst));
        varuzav_start_copydir_progress(dlg, kPlaceholder, kFileText, kPercentText, src.path().c_str(),
                                       dst.path().c_str(), 1);
        DestroyWindow(dlg);
    }
    vzt::pump();
    DWORD handles = handle_count();
    int threads = thread_count();
    int stopped_early = 0;
    for (int round = 0; round < 50; ++round) {
        vzt::TempDir dst;
        Installer inst;
        HWND dlg = vzt::create_dialog(copy_template(), copy_installer_proc, reinterpret_cast<LPARAM>(&inst));
        ASSERT_NE(dlg, nullptr);
        ASSERT_NE(varuzav_start_copydir_progress(dlg, kPlaceholder, kFileText, kPercentText,
                                                 src.path().c_str(), dst.path().c_str(), 1000),
                  nullptr);
        // Some rounds let the copy run a little, with the window's messages.
        if (round % 3 == 1) vzt::pump_until([] { return false; }, static_cast<DWORD>(round % 7));
        if (!inst.closed) ++stopped_early;
        DestroyWindow(dlg);
        EXPECT_EQ(vz::dlg::Window::find(dlg), nullptr);
    }
    vzt::pump();
    EXPECT_GT(stopped_early, 40);               // the copies were still running
    // The workers have ended (their threads go a moment after) and left no handle.
    EXPECT_TRUE(vzt::pump_until([&] { return thread_count() <= threads; }, 5000)) << thread_count();
    EXPECT_LE(handle_count(), handles);
}

} // namespace
