#include "dialogs/license_agreement_dialog.h"
#include <richedit.h>
#include <cstring>
#include "w32/handles.h"

namespace vz::dlg {

namespace {

struct StreamState {
    HANDLE file;
    DWORD length;       // the file's length when the stream started
    DWORD handed;       // bytes handed to the control so far
};

DWORD CALLBACK stream_in(DWORD_PTR cookie, LPBYTE buf, LONG want, LONG *got) {
    auto *s = reinterpret_cast<StreamState *>(cookie);
    *got = 0;
    if (want <= 0 || s->handed >= s->length) return 0;
    DWORD n = static_cast<DWORD>(want);
    if (n > s->length - s->handed) n = s->length - s->handed;
    DWORD read = 0;
    if (!ReadFile(s->file, buf, n, &read, nullptr)) return 0;
    s->handed += read;
    *got = static_cast<LONG>(read);
    return 0;
}

} // namespace

unsigned long stream_agreement(HWND edit, HANDLE file) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size)) return 0;
    // Lengths past 32 bits are cut: an agreement is small.
    DWORD length = size.QuadPart > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<DWORD>(size.QuadPart);
    // Rich text starts with "{\rtf"; anything else is shown as plain text
    // (the control would refuse it as rich text).
    char head[5] = {};
    DWORD n = 0;
    ReadFile(file, head, sizeof head, &n, nullptr);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    bool rtf = n == sizeof head && std::memcmp(head, "{\\rtf", 5) == 0;
    StreamState state = {file, length, 0};
    EDITSTREAM es = {};
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&state);
    es.pfnCallback = stream_in;
    SendMessageA(edit, EM_STREAMIN, rtf ? SF_RTF : SF_TEXT, reinterpret_cast<LPARAM>(&es));
    return state.handed;
}

bool LicenseAgreementDialog::init(HWND dialog, int control_id, const char *agreement_path) {
    if (!dialog || !attach(dialog)) return false;
    RECT r = {};
    if (HWND placeholder = GetDlgItem(dialog, control_id)) {
        GetClientRect(placeholder, &r);
        MapWindowPoints(placeholder, nullptr, reinterpret_cast<POINT *>(&r), 2);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
        DestroyWindow(placeholder);
    }
    edit_ = CreateWindowExA(0, RICHEDIT_CLASSA, "", kAgreementStyle, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, dialog,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)), nullptr,
                            nullptr);
    if (!edit_ || !agreement_path) return true;
    FileHandle file(CreateFileA(agreement_path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return true;
    stream_agreement(edit_, file.get());
    return true;
}

} // namespace vz::dlg
