// The print cycle's job calls on a test printer's context, chosen without
// the print dialog: counts the pages and keeps what the cycle reports.
#pragma once
#include <string>
#include <vector>
#include "dialogs/print_cycle.h"
#include "file_printer.h"

namespace vzt {

class FilePrintTarget : public vz::PrintTarget {
public:
    explicit FilePrintTarget(const FilePrinter &p) : p_(p) { vz::set_print_target(this); }
    ~FilePrintTarget() override { vz::set_print_target(nullptr); }
    FilePrintTarget(const FilePrintTarget &) = delete;
    FilePrintTarget &operator=(const FilePrintTarget &) = delete;
    HDC choose_printer(HWND, bool *failed) override {
        HDC dc = p_.create_dc();
        *failed = dc == nullptr;
        return dc;
    }
    void release_printer(HDC dc) override { sys().release_printer(dc); }
    int start_doc(HDC dc, const std::string &name) override { return sys().start_doc(dc, name); }
    int start_page(HDC dc) override {
        ++pages;
        return sys().start_page(dc);
    }
    int end_page(HDC dc) override { return sys().end_page(dc); }
    int end_doc(HDC dc) override { return sys().end_doc(dc); }
    void abort_doc(HDC dc) override { sys().abort_doc(dc); }
    void report(HWND, const std::string &text) override { reports.push_back(text); }
    int pages = 0;
    std::vector<std::string> reports;

private:
    static vz::PrintTarget &sys() { return vz::system_print_target(); }
    const FilePrinter &p_;
};

} // namespace vzt
