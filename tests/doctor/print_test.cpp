// Printing the problem list through the print cycle with a device context of
// the test's (an enhanced metafile): the job's name and pages, the header
// and footer drawn on each page, and what each item was asked to print where.
#include "view_fixture.h"
#include "dialogs/print_cycle.h"
#include <cstring>
#include <sstream>
#include <winspool.h>
#include "file_print_target.h"

namespace {

// Records the job; pages are marked in the metafile and in the component's
// log as they start.
class MetafileTarget : public vz::PrintTarget {
public:
    explicit MetafileTarget(const dt::ScriptApi &s) : s_(s) { vz::set_print_target(this); }
    ~MetafileTarget() override {
        vz::set_print_target(nullptr);
        if (emf_) ::DeleteEnhMetaFile(emf_);
    }
    HDC choose_printer(HWND, bool *failed) override {
        *failed = false;
        if (cancel) return nullptr;
        RECT mm{0, 0, 21000, 29700};        // A4 in 0.01 mm
        return ::CreateEnhMetaFileA(nullptr, nullptr, &mm, nullptr);
    }
    void release_printer(HDC dc) override {
        if (emf_) ::DeleteEnhMetaFile(emf_);
        emf_ = ::CloseEnhMetaFile(dc);
    }
    int start_doc(HDC, const std::string &name) override {
        doc_name = name;
        return refuse_doc ? 0 : 1;
    }
    int start_page(HDC dc) override {
        if (fail_page && pages + 1 == fail_page) return 0;
        ++pages;
        std::string mark = "PAGE";
        ::GdiComment(dc, static_cast<UINT>(mark.size()), reinterpret_cast<const BYTE *>(mark.data()));
        log_marks.push_back(s_.log().size());
        return 1;
    }
    int end_page(HDC) override { return 1; }
    int end_doc(HDC) override {
        ++ended;
        return 1;
    }
    void abort_doc(HDC) override { ++aborted; }
    void report(HWND, const std::string &text) override { reports.push_back(text); }

    // The PrintPart lines of the component's log on page n (from 1).
    std::string page_log(int n) const {
        std::string log = s_.log();
        size_t from = log_marks.at(static_cast<size_t>(n - 1));
        size_t to = static_cast<size_t>(n) < log_marks.size() ? log_marks[static_cast<size_t>(n)] : log.size();
        std::istringstream lines(log.substr(from, to - from));
        std::string line, out;
        while (std::getline(lines, line))
            if (line.compare(0, 10, "PrintPart ") == 0) out += line + "\n";
        return out;
    }
    // The texts drawn on each page.
    std::vector<std::vector<std::string>> page_texts() const {
        std::vector<std::vector<std::string>> out;
        ::EnumEnhMetaFile(nullptr, emf_, &collect, &out, nullptr);
        return out;
    }

    bool cancel = false;
    bool refuse_doc = false;
    int fail_page = 0;          // this page (from 1) fails to start
    std::string doc_name;
    int pages = 0, ended = 0, aborted = 0;
    std::vector<size_t> log_marks;
    std::vector<std::string> reports;

private:
    static int CALLBACK collect(HDC, HANDLETABLE *, const ENHMETARECORD *rec, int, LPARAM lp) {
        auto *out = reinterpret_cast<std::vector<std::vector<std::string>> *>(lp);
        if (rec->iType == EMR_GDICOMMENT) {
            auto *c = reinterpret_cast<const EMRGDICOMMENT *>(rec);
            if (c->cbData == 4 && std::memcmp(c->Data, "PAGE", 4) == 0) out->emplace_back();
        } else if (rec->iType == EMR_EXTTEXTOUTW && !out->empty()) {
            auto *t = reinterpret_cast<const EMREXTTEXTOUTW *>(rec);
            const wchar_t *w = reinterpret_cast<const wchar_t *>(reinterpret_cast<const BYTE *>(rec) + t->emrtext.offString);
            std::string text;
            for (DWORD i = 0; i < t->emrtext.nChars; ++i) text += static_cast<char>(w[i]);
            out->back().push_back(text);
        }
        return 1;
    }
    const dt::ScriptApi &s_;
    HENHMETAFILE emf_ = nullptr;
};

class PrintTest : public dt::ViewTest {
protected:
    // The line height and page size of the printing font, from a job of one
    // small item.
    void measure() {
        zcdoc_script_check c = dt::problem("Registry", "probe");
        c.print_height = 10;
        s.add(&c);
        ASSERT_NE(open(), nullptr);
        MetafileTarget target(s);
        view->file_print();
        L = view->line_height();
        W = view->page_extent().cx;
        H = view->page_extent().cy;
        A = H - 5 * L;
        close_all();
        make_host();
    }
    void add(const char *name, int w, int h) {
        zcdoc_script_check c = dt::problem("Registry", name);
        c.print_width = w;
        c.print_height = h;
        s.add(&c);
    }
    std::string part(const char *name, int w, int top, int h, int in, int continues, int remaining) const {
        std::ostringstream o;
        const int x = (W - w) / 2;
        o << "PrintPart " << name << " rect=" << x << "," << top << "," << x + w << "," << top + h
          << " in=" << in << " continues=" << continues << " remaining=" << remaining << "\n";
        return o.str();
    }
    int L = 0, W = 0, H = 0, A = 0;
};

bool has(const std::vector<std::string> &texts, const std::string &t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

TEST_F(PrintTest, PageExtentAndMetricsOfThePrintingFont) {
    measure();
    ASSERT_GT(L, 0);
    EXPECT_EQ(H, 720);
    EXPECT_EQ(W % 80, 0) << "80 average characters of the scaled font";
}

TEST_F(PrintTest, AllOnOnePageWithHeaderFooterAndCentredItems) {
    measure();
    add("a", 200, 3 * L);
    add("b", W, 2 * L);
    ASSERT_NE(open(), nullptr);
    MetafileTarget target(s);
    view->file_print();
    EXPECT_EQ(target.doc_name, "Configuration Problems");
    EXPECT_EQ(target.pages, 1);
    EXPECT_EQ(target.ended, 1);
    EXPECT_EQ(target.page_log(1), part("a", 200, 0, 3 * L, 0, 0, 0) + part("b", W, 4 * L, 2 * L, 0, 0, 0));
    auto texts = target.page_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(has(texts[0], "Page 1"));
    EXPECT_TRUE(has(texts[0], "Zelcor Doctor Test")) << "the header is the dialog's caption";
    const std::string log = s.log();
    EXPECT_EQ(dt::count(log, "ResetMetrics"), 2) << "before and after the job";
    EXPECT_EQ(dt::count(log, "MeasureForPrint"), 2);
}

TEST_F(PrintTest, FourLinesLeftStartAnItemThatContinuesOnTheNextPage) {
    measure();
    add("a", 200, A - 6 * L);      // leaves 5 lines: b starts here
    add("b", 100, 10 * L);
    add("c", W, L);
    ASSERT_NE(open(), nullptr);
    MetafileTarget target(s);
    view->file_print();
    ASSERT_EQ(target.pages, 2);
    EXPECT_EQ(target.page_log(1), part("a", 200, 0, A - 6 * L, 0, 0, 0) +
                                      part("b", 100, A - 5 * L, 10 * L, 0, 1, 5 * L));
    EXPECT_EQ(target.page_log(2), part("b", 100, 0, 5 * L, 1, 0, 0) + part("c", W, 6 * L, L, 0, 0, 0));
    auto texts = target.page_texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(has(texts[0], "Page 1"));
    EXPECT_TRUE(has(texts[1], "Page 2"));
    EXPECT_TRUE(has(texts[1], "Zelcor Doctor Test"));
}

TEST_F(PrintTest, FewerThanFourLinesLeftStartTheItemOnTheNextPage) {
    measure();
    add("a", 200, A - 4 * L);      // leaves 3 lines
    add("b", 100, 10 * L);
    ASSERT_NE(open(), nullptr);
    MetafileTarget target(s);
    view->file_print();
    ASSERT_EQ(target.pages, 2);
    EXPECT_EQ(target.page_log(1), part("a", 200, 0, A - 4 * L, 0, 0, 0));
    EXPECT_EQ(target.page_log(2), part("b", 100, 0, 10 * L, 0, 0, 0));
}

TEST_F(PrintTest, AnItemTallerThanAPageIsPrintedInPartsAndTheNextJobStartsAgain) {
    measure();
    const int h = 2 * A + A / 2;
    add("tall", 300, h);
    ASSERT_NE(open(), nullptr);
    for (int job = 0; job < 2; ++job) {
        MetafileTarget target(s);
        s.clear_log();
        view->file_print();
        ASSERT_EQ(target.pages, 3) << job;
        EXPECT_EQ(target.page_log(1), part("tall", 300, 0, h, 0, 1, h - A));
        EXPECT_EQ(target.page_log(2), part("tall", 300, 0, h - A, 1, 1, h - 2 * A));
        EXPECT_EQ(target.page_log(3), part("tall", 300, 0, h - 2 * A, 1, 0, 0));
        auto texts = target.page_texts();
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_TRUE(has(texts[2], "Page 3"));
    }
}

TEST_F(PrintTest, AnItemThatNeverGetsFurtherIsGivenUpAfterOneMorePage) {
    measure();
    zcdoc_script_check c = dt::problem("Registry", "stuck");
    c.print_width = 100;
    c.print_height = 2 * A;
    c.print_stuck = 1;
    s.add(&c);
    add("after", 100, L);
    ASSERT_NE(open(), nullptr);
    MetafileTarget target(s);
    view->file_print();
    // The first part, one more try at the top of the next page, then the
    // job goes on with the next item.
    ASSERT_EQ(target.pages, 3);
    EXPECT_EQ(dt::count(target.page_log(2), "PrintPart stuck"), 1);
    EXPECT_EQ(dt::count(target.page_log(3), "PrintPart after"), 1);
}

TEST_F(PrintTest, AFailedJobIsAbortedAndReportedByTheCycle) {
    add("a", 100, 2000);
    ASSERT_NE(open(), nullptr);
    {
        MetafileTarget target(s);
        target.fail_page = 2;
        view->file_print();
        EXPECT_EQ(target.pages, 1);
        EXPECT_EQ(target.aborted, 1);
        EXPECT_EQ(target.ended, 0);
        EXPECT_EQ(target.reports.size(), 1u);
    }
    MetafileTarget target(s);
    target.refuse_doc = true;
    s.clear_log();
    view->file_print();
    EXPECT_EQ(target.pages, 0);
    EXPECT_EQ(target.reports.size(), 1u);
    EXPECT_EQ(dt::count(s.log(), "MeasureForPrint"), 0) << "nothing begins without a document";
}

TEST_F(PrintTest, CancelledDialogPrintsNothingAndTheViewKeepsWorking) {
    add("a", 100, 20);
    ASSERT_NE(open(), nullptr);
    MetafileTarget target(s);
    target.cancel = true;
    ::SendMessageW(host, WM_COMMAND, MAKEWPARAM(IDC_DOCTOR_PRINT, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button(IDC_DOCTOR_PRINT)));
    EXPECT_EQ(target.pages, 0);
    EXPECT_TRUE(target.reports.empty());
    target.cancel = false;
    ::SendMessageW(host, WM_COMMAND, MAKEWPARAM(IDC_DOCTOR_PRINT, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button(IDC_DOCTOR_PRINT)));
    EXPECT_EQ(target.pages, 1) << "the print button runs the cycle";
    EXPECT_TRUE(::IsWindowEnabled(host));
}

} // namespace

namespace {

using vzt::FilePrinter;

TEST_F(PrintTest, RealPrintJobOnAFilePrinterHasThePagesOfTheLayout) {
    vzt::TempDir dir;
    const std::string out = dir.file("job.ps");
    FilePrinter printer(out);
    if (!printer.ok()) GTEST_SKIP() << "no printer in this prefix (error " << printer.error() << ")";
    add("first", 200, 60);
    add("tall", 300, 1500);        // more than two pages of 720 at any line height
    add("last", 200, 60);
    ASSERT_NE(open(), nullptr);
    vzt::FilePrintTarget target(printer);
    view->file_print();
    EXPECT_TRUE(target.reports.empty()) << target.reports.front();
    const int pages = target.pages;
    EXPECT_GE(pages, 3);
    const std::string ps = printer.wait_for_job();
    EXPECT_NE(ps.find("%%Title: Configuration Problems"), std::string::npos);
    EXPECT_EQ(dt::count(ps, "\n%%Page:"), pages);
    // The pages the layout gives: the log shows one part of the tall item
    // per page after the first's, and the last item on the final page.
    EXPECT_EQ(view->page_number(), pages);
}

} // namespace

namespace {

// The system's print dialog and job calls; whether the host and the window
// above it took input is sampled at every page, and failures are recorded
// instead of shown.
class SamplingTarget : public vz::PrintTarget {
public:
    SamplingTarget(HWND host, HWND top) : host_(host), top_(top) { vz::set_print_target(this); }
    ~SamplingTarget() override { vz::set_print_target(nullptr); }
    HDC choose_printer(HWND owner, bool *failed) override { return sys().choose_printer(owner, failed); }
    void release_printer(HDC dc) override { sys().release_printer(dc); }
    int start_doc(HDC dc, const std::string &name) override { return sys().start_doc(dc, name); }
    int start_page(HDC dc) override {
        sample();
        if (fail_page && pages + 1 == fail_page) return 0;
        ++pages;
        return sys().start_page(dc);
    }
    int end_page(HDC dc) override {
        sample();
        return sys().end_page(dc);
    }
    int end_doc(HDC dc) override { return sys().end_doc(dc); }
    void abort_doc(HDC dc) override { sys().abort_doc(dc); }
    void report(HWND, const std::string &text) override { reports.push_back(text); }

    int fail_page = 0;
    int pages = 0, samples = 0, enabled = 0;
    std::vector<std::string> reports;

private:
    void sample() {
        ++samples;
        if (::IsWindowEnabled(host_) || ::IsWindowEnabled(top_)) ++enabled;
    }
    static vz::PrintTarget &sys() { return vz::system_print_target(); }
    HWND host_, top_;
};

// Answers the print dialog from a timer once it shows, noting whether its
// owner could take input meanwhile.
struct PrintDialogAnswer {
    static PrintDialogAnswer *current;
    HWND host = nullptr, top = nullptr;
    UINT button = IDOK;
    bool seen = false, enabled = false;
    static BOOL CALLBACK find(HWND w, LPARAM lp) {
        auto *a = reinterpret_cast<PrintDialogAnswer *>(lp);
        char cls[16] = "";
        ::GetClassNameA(w, cls, sizeof cls);
        if (std::strcmp(cls, "#32770") != 0 || !::IsWindowVisible(w) || ::GetWindow(w, GW_OWNER) != a->host)
            return TRUE;
        a->seen = true;
        a->enabled = ::IsWindowEnabled(a->host) || ::IsWindowEnabled(a->top);
        ::PostMessageW(w, WM_COMMAND, a->button, 0);
        return FALSE;
    }
    static void CALLBACK timer(HWND, UINT, UINT_PTR id, DWORD) {
        PrintDialogAnswer *a = current;
        if (!a) return;
        ::EnumThreadWindows(::GetCurrentThreadId(), &find, reinterpret_cast<LPARAM>(a));
        if (a->seen) ::KillTimer(nullptr, id);
    }
};
PrintDialogAnswer *PrintDialogAnswer::current = nullptr;

TEST_F(PrintTest, TheHostTakesNoInputWhilePrintingAndIsActiveAgainAfterwards) {
    vzt::TempDir dir;
    FilePrinter printer(dir.file("framed.ps"));
    if (!printer.ok()) GTEST_SKIP() << "no printer in this prefix (error " << printer.error() << ")";
    ASSERT_TRUE(printer.make_default());
    // The host owned by a distinct top-level window, as a wizard page's
    // dialog can be.
    HWND top = vzt::create_dialog(vzt::DialogTemplate(120, 60));
    ::DestroyWindow(host);
    make_host();
    ::SetWindowLongPtrW(host, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(top));
    add("first", 200, 60);
    add("tall", 300, 1500);        // several pages at any line height
    ASSERT_NE(open(), nullptr);
    struct Case { UINT button; int fail_page; bool printed; size_t reports; const char *what; } cases[] = {
        {IDOK, 0, true, 0, "printed"},
        {IDCANCEL, 0, false, 0, "dialog cancelled"},
        {IDOK, 2, true, 1, "failed on page 2"},
    };
    for (const Case &c : cases) {
        SamplingTarget target(host, top);
        target.fail_page = c.fail_page;
        PrintDialogAnswer answer;
        answer.host = host;
        answer.top = top;
        answer.button = c.button;
        PrintDialogAnswer::current = &answer;
        UINT_PTR t = ::SetTimer(nullptr, 0, 50, &PrintDialogAnswer::timer);
        ::SendMessageW(host, WM_COMMAND, MAKEWPARAM(IDC_DOCTOR_PRINT, BN_CLICKED),
                       reinterpret_cast<LPARAM>(button(IDC_DOCTOR_PRINT)));
        ::KillTimer(nullptr, t);
        PrintDialogAnswer::current = nullptr;
        ASSERT_TRUE(answer.seen) << c.what;
        EXPECT_FALSE(answer.enabled) << c.what << ": input to the host under the print dialog";
        EXPECT_EQ(target.samples > 0, c.printed) << c.what;
        if (c.printed && !c.fail_page) {
            EXPECT_GE(target.pages, 3) << c.what;
        }
        EXPECT_EQ(target.enabled, 0) << c.what << ": pages printed with the host taking input";
        EXPECT_EQ(target.reports.size(), c.reports) << c.what;
        EXPECT_TRUE(::IsWindowEnabled(host)) << c.what;
        EXPECT_TRUE(::IsWindowEnabled(top)) << c.what;
        EXPECT_EQ(::GetActiveWindow(), host) << c.what;
        HWND focus = ::GetFocus();
        EXPECT_TRUE(focus == host || ::IsChild(host, focus)) << c.what;
    }
    ::DestroyWindow(host);
    host = nullptr;
    ::DestroyWindow(top);
}

} // namespace
