// Large integers over two halves, size texts, the directory walk, the file
// check, disk space and the CD-ROM test.
#include "vztest.h"
#include "links.h"
#include "varuzav.h"
#include "install/install.h"
#include "sizes/sizes.h"
#include "ntutil/platform.h"
#include <climits>
#include <cstring>

namespace {

// Checks the size functions against ordinary 64-bit arithmetic and against real files. The C calls
// pass a 64-bit number as an unsigned low half and a signed high half, so the tables are written
// as long long, split into a Half before a call and joined again to compare. The walk and
// file-check tests build their trees in temporary directories and set the outputs to values the
// call must replace, or must leave alone on failure. The CD-ROM test instead installs a simulated
// volume query and takes it out again at its end.
struct Half {
    DWORD low;
    LONG high;
};
// The sign lives in the high half alone: low 0xFFFFFE0C with high -1 is -4294967296 + 4294966796 =
// -500.
long long value(Half h) { return vz::lrge_join(h.low, h.high); }
Half half(long long v) {
    Half h;
    vz::lrge_split(v, &h.low, &h.high);
    return h;
}

TEST(LargeInt, SignExtensionAndTheThirtyTwoBitTest) {
    struct { LONG v; DWORD low; LONG high; } ext[] = {
        {0, 0, 0}, {1, 1, 0}, {-1, 0xFFFFFFFF, -1}, {LONG_MAX, 0x7FFFFFFF, 0},
        {LONG_MIN, 0x80000000, -1},
    };
    for (const auto &c : ext) {
        // No row expects 5 in either half, so a half the call leaves unwritten fails the
        // comparison.
        DWORD low = 5;
        LONG high = 5;
        varuzav_32to64signed(c.v, &low, &high);
        EXPECT_EQ(low, c.low) << c.v;
        EXPECT_EQ(high, c.high) << c.v;
    }
    // A pair fits a LONG when the high half merely repeats bit 31 of the low half. 0x80000000 with
    // high 0 is 2147483648, one past LONG_MAX, and is refused; the same low half with high -1 is
    // LONG_MIN and fits.
    struct { DWORD low; LONG high; int fits; LONG v; } fit[] = {
        {0xFFFFFFFF, -1, 1, -1}, {0x80000000, 0, 0, 0}, {0x7FFFFFFF, 0, 1, LONG_MAX},
        {0x80000000, -1, 1, LONG_MIN}, {0x7FFFFFFF, -1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
        {0xFFFFFFFF, 0, 0, 0}, {0, LONG_MIN, 0, 0},
    };
    for (const auto &c : fit) {
        LONG out = 12345;
        EXPECT_EQ(varuzav_64to32signed(c.low, c.high, &out), c.fits) << c.low << "/" << c.high;
        // A refused conversion must leave the caller's variable as it was, here 12345.
        EXPECT_EQ(out, c.fits ? c.v : 12345);
    }
}

TEST(LargeInt, ComparisonAndArithmeticWrapAcrossTheHalves) {
    const long long kMax = LLONG_MAX, kMin = LLONG_MIN;
    // The pairs sit where the halves interact: 0x7FFFFFFF and 0x80000000 would compare the wrong
    // way round if the low halves were taken as signed, and 0xFFFFFFFF + 1 carries into the high
    // half.
    struct { long long a, b; } pairs[] = {
        {0, 0}, {0, 1}, {1, 0}, {-1, 0}, {0, -1}, {-1, 1}, {0x7FFFFFFF, 0x80000000LL},
        {0xFFFFFFFFLL, 1}, {0x100000000LL, -1}, {-0x100000000LL, 1}, {kMax, 1}, {kMin, -1},
        {kMax, kMin}, {kMin, kMax}, {0x80000000LL, 0x80000000LL}, {-0x80000000LL, -1},
    };
    for (const auto &p : pairs) {
        Half a = half(p.a), b = half(p.b);
        EXPECT_EQ(varuzav_lrgelessthan(a.low, a.high, b.low, b.high), p.a < p.b ? 1 : 0)
            << p.a << " < " << p.b;
        EXPECT_EQ(varuzav_lrgelessthanzero(a.low, a.high), p.a < 0 ? 1 : 0) << p.a;
        // The arithmetic calls update their first number in place, so sum, diff and add each start
        // from a fresh copy of a.
        Half sum = a;
        EXPECT_EQ(varuzav_lrgetolrge(&sum.low, &sum.high, b.low, b.high), 1);
        // The expected value is computed unsigned because rows such as LLONG_MAX + 1 overflow,
        // which is undefined for signed integers. Unsigned arithmetic wraps modulo 2^64, giving
        // the bit pattern of LLONG_MIN here.
        EXPECT_EQ(static_cast<unsigned long long>(value(sum)),
                  static_cast<unsigned long long>(p.a) + static_cast<unsigned long long>(p.b))
            << p.a << " + " << p.b;
        Half diff = a;
        EXPECT_EQ(varuzav_lrgefromlrge(&diff.low, &diff.high, b.low, b.high), 1);
        EXPECT_EQ(static_cast<unsigned long long>(value(diff)),
                  static_cast<unsigned long long>(p.a) - static_cast<unsigned long long>(p.b))
            << p.a << " - " << p.b;
        // varuzav_addtolrge takes a 32-bit signed addend, so rows whose b lies outside LONG, such
        // as 0x80000000, are skipped. For the others it must agree with the full 64-bit addition,
        // which requires sign extension of a negative addend.
        if (p.b >= LONG_MIN && p.b <= LONG_MAX) {
            Half add = a;
            EXPECT_EQ(varuzav_addtolrge(static_cast<LONG>(p.b), &add.low, &add.high), 1);
            EXPECT_EQ(value(add), value(sum));
        }
    }
    // -1 added to 0 borrows into the high half.
    DWORD low = 0;
    LONG high = 0;
    varuzav_addtolrge(-1, &low, &high);
    EXPECT_EQ(low, 0xFFFFFFFFu);
    EXPECT_EQ(high, -1);
    // A carry out of the low half.
    low = 0xFFFFFFFF;
    high = 0;
    varuzav_addtolrge(1, &low, &high);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 1);
    // A null half is reported by the result 0 rather than written through.
    EXPECT_EQ(varuzav_addtolrge(1, nullptr, &high), 0);
}

TEST(LargeInt, DecimalText) {
    struct { long long v; const char *want; } cases[] = {
        {0, "0"}, {-1, "-1"}, {0x80000000LL, "2147483648"}, {0xFFFFFFFFLL, "4294967295"},
        {0x100000000LL, "4294967296"}, {LLONG_MAX, "9223372036854775807"},
        {LLONG_MIN, "-9223372036854775808"},
    };
    for (const auto &c : cases) {
        // The four bytes beyond the documented size hold 'G', so a write just past the limit shows
        // up in the last check. The longest text here is that of LLONG_MIN: 20 characters and the
        // terminator.
        char buf[VARUZAV_LRGE_TEXT_BYTES + 4];
        std::memset(buf, 'G', sizeof buf);
        Half h = half(c.v);
        EXPECT_EQ(varuzav_lrgetostr(h.low, h.high, buf), 1);
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(buf[VARUZAV_LRGE_TEXT_BYTES], 'G');
    }
}

TEST(SizeText, UnitStepsRoundDown) {
    const long long K = 1024, M = K * K, G = M * K, T = G * K;
    // The unit is the largest that the value reaches, and the division drops the remainder: 1536
    // gives "1 KB" and M - 1 gives "1023 KB". TB is the last step, so LLONG_MAX, 2^63 - 1, becomes
    // 2^23 - 1 = 8388607 TB. Negative values stay in bytes whatever their magnitude, and the blank
    // after "B" belongs to the expected text.
    struct { long long v; const char *want; } cases[] = {
        {1023, "1023 B "}, {1024, "1 KB"}, {M - 1, "1023 KB"}, {M, "1 MB"}, {-5, "-5 B "},
        {0, "0 B "}, {G - 1, "1023 MB"}, {G, "1 GB"}, {T - 1, "1023 GB"}, {T, "1 TB"},
        {1536, "1 KB"}, {5000 * T, "5000 TB"}, {LLONG_MAX, "8388607 TB"},
        {LLONG_MIN, "-9223372036854775808 B "},
    };
    for (const auto &c : cases) {
        char buf[VARUZAV_SIZE_TEXT_BYTES + 4];
        std::memset(buf, 'G', sizeof buf);
        Half h = half(c.v);
        EXPECT_EQ(varuzav_formatsize(h.low, h.high, buf), 1);
        EXPECT_STREQ(buf, c.want) << c.v;
        EXPECT_EQ(buf[VARUZAV_SIZE_TEXT_BYTES], 'G');
    }
}

// ---- the directory walk ---------------------------------------------------------

void write_sized(const std::string &path, size_t bytes) { vzt::write_file(path, std::string(bytes, 'x')); }

TEST(SizeWalk, TotalsOfATree) {
    vzt::TempDir dir;
    CreateDirectoryA(dir.file("a").c_str(), nullptr);
    CreateDirectoryA(dir.file("a\\b").c_str(), nullptr);
    CreateDirectoryA(dir.file("empty").c_str(), nullptr);
    write_sized(dir.file("one"), 100);
    write_sized(dir.file("a\\two"), 2000);
    write_sized(dir.file("a\\b\\three"), 30000);
    write_sized(dir.file("a\\b\\hidden"), 7);
    SetFileAttributesA(dir.file("a\\b\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    // Hidden and system files count like others, while the directories themselves add nothing:
    // 32107 in all.
    const DWORD want = 100 + 2000 + 30000 + 7;
    EXPECT_EQ(varuzav_sizedir_recurse(dir.path().c_str()), want);
    EXPECT_EQ(varuzav_sizedir_recurse((dir.path() + "\\").c_str()), want);
    EXPECT_EQ(varuzav_sizedir_recurse(dir.file("empty").c_str()), 0u);
    // A missing directory must be distinguishable from an empty one, whose total is 0.
    EXPECT_EQ(varuzav_sizedir_recurse(dir.file("missing").c_str()), VARUZAV_SIZEDIR_FAILED);
    EXPECT_EQ(varuzav_sizedir_recurse(nullptr), VARUZAV_SIZEDIR_FAILED);

    // The walk with its count, 64-bit total and progress.
    DWORD files = 0, low = 0;
    // Starts at -1 so that the expected 0 proves the walk stored the high half.
    LONG high = -1;
    EXPECT_EQ(varuzav_sizedir_walk(dir.path().c_str(), nullptr, nullptr, &files, &low, &high), 0);
    EXPECT_EQ(files, 4u);
    EXPECT_EQ(low, want);
    EXPECT_EQ(high, 0);
    // The walk returns a Win32 error code, where varuzav_sizedir_recurse has just its one failure
    // value.
    EXPECT_EQ(varuzav_sizedir_walk(dir.file("missing").c_str(), nullptr, nullptr, &files, &low,
                                   &high),
              ERROR_PATH_NOT_FOUND);
}

TEST(SizeWalk, ProgressEveryFewHundredFiles) {
    vzt::TempDir dir;
    for (int i = 0; i < 600; ++i) write_sized(dir.file("f" + std::to_string(i)), 3);
    struct Seen {
        std::vector<DWORD> files;
        std::vector<DWORD> bytes;
    } seen;
    DWORD files = 0, low = 0;
    LONG high = 0;
    EXPECT_EQ(varuzav_sizedir_walk(
                  dir.path().c_str(),
                  [](void *ctx, DWORD f, DWORD bl, LONG bh) {
                      // The lambda captures nothing, as it must to convert to a plain function
                      // pointer; its state arrives through ctx.
                      EXPECT_EQ(bh, 0);
                      static_cast<Seen *>(ctx)->files.push_back(f);
                      static_cast<Seen *>(ctx)->bytes.push_back(bl);
                  },
                  &seen, &files, &low, &high),
              0);
    // The callback comes after every 256 files with the running totals: 256 * 3 = 768 bytes, then
    // 512 * 3 = 1536. The last 88 files bring no further call, so the final totals have to be read
    // from the output parameters.
    EXPECT_EQ(seen.files, (std::vector<DWORD>{256, 512}));
    EXPECT_EQ(seen.bytes, (std::vector<DWORD>{768, 1536}));
    EXPECT_EQ(files, 600u);
    EXPECT_EQ(low, 1800u);
}

// A link in the tree is neither entered nor counted: a link to a large
// folder adds nothing, and a link back up the tree does not loop.
TEST(SizeWalk, LinksAreNotCountedThrough) {
    vzt::TempDir dir, large;
    write_sized(large.file("big.bin"), 3 * 1024 * 1024);
    CreateDirectoryA(dir.file("a").c_str(), nullptr);
    write_sized(dir.file("one"), 10);
    write_sized(dir.file("a\\two"), 20);
    vzt::Link to_large(dir.file("large"), large.path());
    vzt::Link up(dir.file("a\\up"), dir.path());
    // Without the links the totals below would be the same 30 bytes, so the test would pass
    // without testing anything; hence it stops here if either could not be made.
    ASSERT_TRUE(to_large.made() && up.made());
    ASSERT_TRUE(vzt::is_reparse_point(to_large.path()));
    EXPECT_EQ(varuzav_sizedir_recurse(dir.path().c_str()), 30u);
    DWORD files = 0, low = 0;
    LONG high = -1;
    EXPECT_EQ(varuzav_sizedir_walk(dir.path().c_str(), nullptr, nullptr, &files, &low, &high), 0);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(low, 30u);
    EXPECT_EQ(high, 0);
}

// A total past 32 bits, from sparse files: -1, while the 64-bit walk has it.
TEST(SizeWalk, TotalPastThirtyTwoBits) {
    vzt::TempDir dir;
    for (const char *name : {"big1", "big2"}) {
        HANDLE h = CreateFileA(dir.file(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at;
        at.QuadPart = 0x80000000LL;   // 2 GiB each, nothing written
        // SetEndOfFile sets the length at the current file pointer, so moving the pointer first
        // gives the file its size without writing data.
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        CloseHandle(h);
    }
    EXPECT_EQ(varuzav_sizedir_recurse(dir.path().c_str()), VARUZAV_SIZEDIR_FAILED);
    DWORD low = 1;
    LONG high = 0;
    EXPECT_EQ(varuzav_sizedir_walk(dir.path().c_str(), nullptr, nullptr, nullptr, &low, &high), 0);
    // Two files of 2^31 bytes make exactly 2^32, which is low 0 and high 1. The file count was
    // passed as null, so a caller may leave it out.
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 1);
    DeleteFileA(dir.file("big1").c_str());
    // One of them: 2^31 fits the unsigned result.
    EXPECT_EQ(varuzav_sizedir_recurse(dir.path().c_str()), 0x80000000u);
}

// Paths past the 259 characters of the path buffer end the walk with -1;
// nothing is written past the buffer.
TEST(SizeWalk, PathsPastTheBufferFail) {
    vzt::TempDir dir;
    std::wstring deep = L"\\\\?\\" + std::wstring(dir.path().begin(), dir.path().end());
    std::string narrow = dir.path();
    std::string name(60, 'n');
    for (int i = 0; i < 5; ++i) {
        deep += L"\\" + std::wstring(name.begin(), name.end());
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
        if (narrow.size() + 1 + name.size() < 250) narrow += "\\" + name;
    }
    HANDLE h = CreateFileW((deep + L"\\f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    vzt::TraceCapture trace;
    EXPECT_EQ(varuzav_sizedir_recurse(dir.path().c_str()), VARUZAV_SIZEDIR_FAILED);
    EXPECT_TRUE(trace.contains("status=0xce")) << testing::PrintToString(trace.lines());
    // A start directory that itself does not fit.
    std::string too_long(300, 'x');
    EXPECT_EQ(varuzav_sizedir_recurse(too_long.c_str()), VARUZAV_SIZEDIR_FAILED);
    // Remove the deep tree (longer than the temporary directory's own clean-up reaches).
    for (int i = 0; i < 5; ++i) {
        DeleteFileW((deep + L"\\f").c_str());
        // RemoveDirectoryW takes empty directories only, so the tree goes from the deepest level
        // up, with the last component cut off after each step. The file exists just at the deepest
        // level; the later DeleteFileW calls find nothing.
        RemoveDirectoryW(deep.c_str());
        deep.resize(deep.rfind(L'\\'));
    }
}

TEST(SizeWalk, SeparatorIsMultiByteAware) {
    // A fixed lead-byte test keeps the result independent of the machine's code page.
    auto lead = [](unsigned char c) { return c >= 0x81 && c <= 0x9F; };
    // In a double-byte code page the second byte of a character can have the value of a backslash.
    // After the lead byte 0x81 the first backslash is therefore part of a character and no
    // separator; a second one after it is.
    struct { const char *text; bool want; } cases[] = {
        {"C:\\d\\", true}, {"C:\\d", false}, {"", false}, {"\\", true}, {"C:\\\x81\\", false},
        {"C:\\\x81\\\\", true}, {"C:\\d/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vz::ends_with_separator(c.text, lead, false), c.want) << c.text;
    // The last argument decides whether a forward slash counts as a separator too.
    EXPECT_TRUE(vz::ends_with_separator("C:\\d/", lead, true));
    // The file path of the check.
    char out[vz::kPathBytes];
    // A separator is added unless the directory already ends with a real one, so the directory
    // ending in the 0x81 character still gets its own.
    struct { const char *dir, *file, *want; } joins[] = {
        {"C:\\d", "f", "C:\\d\\f"}, {"C:\\d\\", "f", "C:\\d\\f"}, {"", "f", "\\f"},
        {"C:\\\x81\\", "f", "C:\\\x81\\\\f"},
    };
    for (const auto &j : joins) {
        ASSERT_TRUE(vz::join_file_path(j.dir, j.file, lead, out));
        EXPECT_STREQ(out, j.want);
    }
    std::string dir(250, 'd'), file(8, 'f');
    EXPECT_TRUE(vz::join_file_path(dir.c_str(), file.c_str(), nullptr, out));   // 259 characters
    EXPECT_EQ(std::strlen(out), 259u);
    file += 'f';
    // One character more makes 260, and the join must refuse it rather than cut the name short.
    EXPECT_FALSE(vz::join_file_path(dir.c_str(), file.c_str(), nullptr, out));
}

// ---- the file check, disk space, CD-ROM -------------------------------------------

TEST(FileCheck, SubtractsReplaceableFilesOnly) {
    vzt::TempDir dir;
    write_sized(dir.file("f"), 1000);
    DWORD low = 500;
    LONG high = 0;
    EXPECT_EQ(varuzav_filesz_check(dir.path().c_str(), "f", &low, &high), 1);
    // The file's size is taken off a running 64-bit counter that may go below zero: 500 - 1000 =
    // -500. The next call continues from there to -1500.
    EXPECT_EQ(low, static_cast<DWORD>(-500));
    EXPECT_EQ(high, -1);
    EXPECT_EQ(varuzav_filesz_check((dir.path() + "\\").c_str(), "f", &low, &high), 1);
    EXPECT_EQ(value({low, high}), -1500);

    // Missing, read-only and held open: -1, counter unchanged.
    low = 77;
    high = 0;
    EXPECT_EQ(varuzav_filesz_check(dir.path().c_str(), "missing", &low, &high), -1);
    write_sized(dir.file("ro"), 10);
    SetFileAttributesA(dir.file("ro").c_str(), FILE_ATTRIBUTE_READONLY);
    // Whether the read-only attribute stops a write depends on the account, so the test first
    // tries it and expects -1 only where the open fails.
    HANDLE probe = CreateFileA(dir.file("ro").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(varuzav_filesz_check(dir.path().c_str(), "ro", &low, &high), -1);
    } else {
        CloseHandle(probe);   // the superuser writes read-only files under Wine
    }
    // DeleteFile refuses read-only files, so the attribute is cleared before the directory is
    // cleaned up.
    SetFileAttributesA(dir.file("ro").c_str(), FILE_ATTRIBUTE_NORMAL);
    // This handle shares reading but not writing, so another open for writing fails while it is
    // held, and the file does not count as replaceable.
    HANDLE held = CreateFileA(dir.file("f").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(varuzav_filesz_check(dir.path().c_str(), "f", &low, &high), -1);
    CloseHandle(held);
    // Three refused files later the counter still holds its 77.
    EXPECT_EQ(low, 77u);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(varuzav_filesz_check(nullptr, "f", &low, &high), -1);
    std::string long_name(300, 'q');
    EXPECT_EQ(varuzav_filesz_check(dir.path().c_str(), long_name.c_str(), &low, &high), -1);
}

TEST(DiskSpace, TheCallersFreeBytes) {
    vzt::TempDir dir;
    ULARGE_INTEGER avail, total, free_bytes;
    // The first output is the space available to the calling user, which a quota can make smaller
    // than the volume's free space.
    ASSERT_TRUE(GetDiskFreeSpaceExA(dir.path().c_str(), &avail, &total, &free_bytes));
    DWORD low = 0;
    LONG high = -1;
    ASSERT_EQ(varuzav_diskspace(dir.path().c_str(), &low, &high), 1);
    long long got = value({low, high});
    long long want = static_cast<long long>(avail.QuadPart);
    EXPECT_GT(got, 0);
    // The two queries run at different moments, so a difference below 64 MiB either way is
    // accepted.
    EXPECT_LT(got > want ? got - want : want - got, 64LL << 20);   // other writers move it a little
    low = 5;
    high = 5;
    EXPECT_EQ(varuzav_diskspace("Q:\\nowhere\\", &low, &high), 0);
    // A failed query leaves the caller's low half untouched.
    EXPECT_EQ(low, 5u);
}

// The file system name the simulated query reports; null makes the query fail instead.
const char *g_fs_name = "CDFS";
BOOL sim_volume(const char *, char *, DWORD, DWORD *, DWORD *, DWORD *flags, char *fs, DWORD size) {
    if (!g_fs_name) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    if (flags) *flags = 0;
    // lstrcpynA cuts the name to the caller's buffer size and terminates it.
    lstrcpynA(fs, g_fs_name, static_cast<int>(size));
    return TRUE;
}

TEST(CdromTest, TypeFourOnly) {
    // Asked before the simulation is installed, so this answer comes from the real volume.
    EXPECT_EQ(varuzav_is_cdrom_fs("C:\\"), 0);
    vz::VolumeApi api = {sim_volume};
    vz::set_volume_api(&api);
    // A failing query counts as "not a CD-ROM", the same 0 as for another file system.
    struct { const char *fs; int want; } cases[] = {{"CDFS", 1}, {"NTFS", 0}, {"UDF", 0}, {nullptr, 0}};
    for (const auto &c : cases) {
        g_fs_name = c.fs;
        EXPECT_EQ(varuzav_is_cdrom_fs("C:\\"), c.want) << (c.fs ? c.fs : "(fails)");
    }
    // The checks in the loop do not end the test on failure, so this line is reached and the
    // simulation does not outlast the local api.
    vz::set_volume_api(nullptr);
}

} // namespace
