// A printer in the test prefix: the platform's PostScript driver with its
// generic printer description, printing into a file (its port), removed
// again with the object. Where the platform has no such driver, ok() is
// false and error() tells why.
#pragma once
#include <windows.h>
#include <string>

namespace vzt {

class FilePrinter {
public:
    // A printer of a name of this architecture whose jobs go to file.
    explicit FilePrinter(const std::string &file);
    ~FilePrinter();
    FilePrinter(const FilePrinter &) = delete;
    FilePrinter &operator=(const FilePrinter &) = delete;
    bool ok() const { return ok_; }
    DWORD error() const { return error_; }
    const std::string &name() const { return name_; }
    // A printer context of the printer (the caller deletes it), or null.
    HDC create_dc() const;
    // Makes it the printer the print dialog offers first.
    bool make_default() const;
    // The job's PostScript once its end ("%%EOF") is in the file, pumping
    // messages meanwhile; what there is (maybe "") after timeout_ms.
    std::string wait_for_job(DWORD timeout_ms = 10000) const;

private:
    void *proc(const char *name) const;
    std::string file_, name_;
    HMODULE ws_ = nullptr;
    bool ok_ = false;
    DWORD error_ = 0;
};

} // namespace vzt
