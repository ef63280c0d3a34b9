#include "session.h"
#include <vector>

namespace zcmsica {

bool get_property(MSIHANDLE session, const char *name, std::string *value) {
    value->clear();
    std::vector<char> buf(256);
    for (int tries = 0; tries < 4; ++tries) {
        DWORD n = static_cast<DWORD>(buf.size());
        UINT rc = MsiGetPropertyA(session, name, buf.data(), &n);
        if (rc == ERROR_SUCCESS) {
            value->assign(buf.data(), n);
            SecureZeroMemory(buf.data(), buf.size());
            return true;
        }
        if (rc != ERROR_MORE_DATA) return false;
        SecureZeroMemory(buf.data(), buf.size());
        buf.assign(static_cast<size_t>(n) + 1, '\0');
    }
    return false;
}

UINT set_property(MSIHANDLE session, const char *name, const std::string &value) {
    return MsiSetPropertyA(session, name, value.c_str());
}

namespace {

void message(MSIHANDLE session, INSTALLMESSAGE kind, const std::string &text) {
    MsiRecord record(MsiCreateRecord(1));
    if (!record.get()) return;
    // Field 0 is the record's format: "[1]" shows field 1 as it is, so a
    // bracket in the text is never read as a property reference.
    MsiRecordSetStringA(record.get(), 0, "[1]");
    MsiRecordSetStringA(record.get(), 1, text.c_str());
    MsiProcessMessage(session, kind, record.get());
}

} // namespace

void log_line(MSIHANDLE session, const std::string &name, const std::string &result) {
    // A line that goes on from the one before has no name of its own.
    std::string line = "zcmsica: " + (name.empty() ? std::string() : name + ":");
    if (line.size() < 38) line.append(38 - line.size(), ' ');
    else line.push_back(' ');
    message(session, INSTALLMESSAGE_INFO, line + result);
}

UINT fail(MSIHANDLE session, const std::string &text) {
    log_line(session, "Failed", text);
    message(session, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), "Zelcor: " + text);
    return ERROR_INSTALL_FAILURE;
}

void wipe(std::string *secret) noexcept {
    if (!secret->empty()) SecureZeroMemory(&(*secret)[0], secret->size());
    secret->clear();
}

} // namespace zcmsica
