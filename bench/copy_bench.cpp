// Directory copy benchmark: the copy engine against a bare CopyFileExA
// recursion over the same trees in the same run (runs alternate, the median
// of each is taken, the three taking turns to go first), and the copy page (worker, window, progress bar) with
// the number of progress refreshes per second.
//
//   bench_copy_bench.exe [small_files] [big_file_mb] [rounds]
//
// Trees: small_files files of 1 to 8 KB in folders of 100 (default 5000),
// and three files of big_file_mb megabytes (default 100). Everything lives in
// a temporary directory of the benchmark's own, removed at the end.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "timing.h"
#include "dialogs/copy_progress_dialog.h"
#include "dialogs/copy_engine.h"
#include "file_tree.h"

namespace {

size_t small_size(int index) { return 1024 + (index * 7919) % (7 * 1024); }

// The bare recursion the engine is measured against.
DWORD bare_copy(const std::string &src, const std::string &dst) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((src + "\\*.*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD rc = 0;
    do {
        std::string n = fd.cFileName;
        if (n == "." || n == "..") continue;
        std::string s = src + "\\" + n, d = dst + "\\" + n;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!CreateDirectoryA(d.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) rc = GetLastError();
            else rc = bare_copy(s, d);
        } else if (!CopyFileExA(s.c_str(), d.c_str(), nullptr, nullptr, nullptr, 0)) {
            rc = GetLastError();
        }
    } while (rc == 0 && FindNextFileA(h, &fd));
    FindClose(h);
    return rc;
}

struct Counts {
    long progress = 0, files = 0;
};
void count_progress(void *u, int) { ++static_cast<Counts *>(u)->progress; }
void count_file(void *u, const char *) { ++static_cast<Counts *>(u)->files; }
void ignore_error(void *, int, const char *, DWORD) {}

// The copy page on a window of its own: time to its close, refreshes.
bool g_closed = false;
LRESULT CALLBACK page_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        g_closed = true;
        PostMessageA(w, WM_NULL, 0, 0);     // wakes the message loop (the close was sent)
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

bool page_copy(const std::string &src, const std::string &dst, DWORD total, double *ms, long *refreshes) {
    static bool registered = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = page_proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "CopyBenchPage";
        return RegisterClassA(&wc) != 0;
    }();
    if (!registered) return false;
    HWND w = CreateWindowExA(WS_EX_NOACTIVATE, "CopyBenchPage", "", WS_POPUP, 0, 0, 400, 120, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!w) return false;
    CreateWindowA("static", "", WS_CHILD | WS_VISIBLE, 10, 10, 380, 16, w, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    CreateWindowA("static", "", WS_CHILD | WS_VISIBLE, 10, 30, 60, 16, w, reinterpret_cast<HMENU>(2), nullptr, nullptr);
    CreateWindowA("static", "", WS_CHILD | WS_VISIBLE, 10, 50, 380, 16, w, reinterpret_cast<HMENU>(3), nullptr, nullptr);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    g_closed = false;
    auto *page = new vz::dlg::CopyProgressDialog(1, 2);
    double t0 = vzbench::now_ms();
    if (!page->start(w, 3, src.c_str(), dst.c_str(), total)) {
        delete page;
        DestroyWindow(w);
        return false;
    }
    MSG m;
    while (!g_closed && GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    *ms = vzbench::now_ms() - t0;
    *refreshes = page->refresh_count();
    DestroyWindow(w);
    return true;
}

void run_tree(const char *label, const char *key, const std::string &src, const std::string &work, DWORD total, int rounds) {
    std::vector<double> bare, engine, page;
    long refreshes = 0, progress_calls = 0;
    double page_ms_for_rate = 0;
    // The three ways take turns going first, so none always meets a cold or
    // a warm cache.
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 3; ++k) {
            int way = (r + k) % 3;
            std::string d = work + "\\dst";
            vzfiles::remove_tree(d);
            CreateDirectoryA(d.c_str(), nullptr);
            double t = vzbench::now_ms();
            if (way == 0) {
                bare_copy(src, d);
                bare.push_back(vzbench::now_ms() - t);
            } else if (way == 1) {
                Counts c;
                vz::copy_tree(src.c_str(), d.c_str(), total, &c, count_progress, count_file, ignore_error);
                engine.push_back(vzbench::now_ms() - t);
                progress_calls = c.progress;
            } else {
                double ms = 0;
                long n = 0;
                if (page_copy(src, d, total, &ms, &n)) {
                    page.push_back(ms);
                    refreshes = n;
                    page_ms_for_rate = ms;
                }
            }
        }
    }
    vzfiles::remove_tree(work + "\\dst");
    double b = vzbench::median(bare), e = vzbench::median(engine);
    std::printf("%s\n", label);
    std::printf("  bare CopyFileExA recursion  %9.1f ms\n", b);
    std::printf("  copy engine                 %9.1f ms   ratio %.3f   (%ld progress reports)\n", e,
                b > 0 ? e / b : 0, progress_calls);
    std::printf("ratio copy_engine_%s %.3f -\n", key, b > 0 ? e / b : 0);
    if (!page.empty()) {
        double p = vzbench::median(page);
        std::printf("  copy page (worker, window)  %9.1f ms   ratio %.3f   %ld refreshes, %.1f per second\n", p,
                    b > 0 ? p / b : 0, refreshes, page_ms_for_rate > 0 ? refreshes * 1000.0 / page_ms_for_rate : 0);
        std::printf("ratio copy_page_%s %.3f -\n", key, b > 0 ? p / b : 0);
    } else {
        std::printf("  copy page: no window (run under a display)\n");
    }
}

} // namespace

int main(int argc, char **argv) {
    int small = argc > 1 ? std::atoi(argv[1]) : 5000;
    int big_mb = argc > 2 ? std::atoi(argv[2]) : 100;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string work = std::string(tmp) + "vz-copy-bench-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(work.c_str(), nullptr);

    std::string many = work + "\\many";
    vzfiles::TreeShape shape;
    shape.files = small;
    shape.size = small_size;
    DWORD total = static_cast<DWORD>(vzfiles::make_tree(many, shape));
    char label[128];
    std::snprintf(label, sizeof label, "%d files of 1-8 KB in %d folders (%lu bytes), median of %d rounds:",
                  small, (small + 99) / 100, static_cast<unsigned long>(total), rounds);
    run_tree(label, "small", many, work, total, rounds);
    vzfiles::remove_tree(many);

    if (big_mb > 0) {
        std::string big = work + "\\big";
        CreateDirectoryA(big.c_str(), nullptr);
        DWORD big_total = 0;
        for (int i = 0; i < 3; ++i) {
            vzfiles::write_pattern_file(big + "\\part" + std::to_string(i) + ".bin", static_cast<size_t>(big_mb) << 20, i);
            big_total += static_cast<DWORD>(big_mb) << 20;
        }
        std::snprintf(label, sizeof label, "3 files of %d MB, median of %d rounds:", big_mb, rounds);
        run_tree(label, "big", big, work, big_total, rounds);
        vzfiles::remove_tree(big);
    }
    vzfiles::remove_tree(work);
    return 0;
}
