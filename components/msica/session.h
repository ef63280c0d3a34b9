// What a custom action does with the installer's session: its properties,
// its log lines and error messages, and the owner of the record handles it
// makes. No call here throws.
#pragma once
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <string>

namespace zcmsica {

// Owns an MSIHANDLE (a record, a view): closed on every path.
class MsiRecord {
public:
    explicit MsiRecord(MSIHANDLE h) noexcept : h_(h) {}
    ~MsiRecord() {
        if (h_) MsiCloseHandle(h_);
    }
    MsiRecord(const MsiRecord &) = delete;
    MsiRecord &operator=(const MsiRecord &) = delete;
    MSIHANDLE get() const noexcept { return h_; }

private:
    MSIHANDLE h_;
};

// A property's value ("" when unset); false when it cannot be read.
bool get_property(MSIHANDLE session, const char *name, std::string *value);
UINT set_property(MSIHANDLE session, const char *name, const std::string &value);

// One line in the installer's log (INSTALLMESSAGE_INFO): "zcmsica: NAME:
// RESULT", the step's name in a column like the demo installer's.
void log_line(MSIHANDLE session, const std::string &name, const std::string &result);
// The failure: an error message (INSTALLMESSAGE_ERROR) with text, which the
// user sees and the log keeps, and the code that makes the installer stop
// and roll back.
UINT fail(MSIHANDLE session, const std::string &text);

// Overwrites a secret before its memory is given back.
void wipe(std::string *secret) noexcept;

} // namespace zcmsica
