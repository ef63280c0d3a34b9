#include "dialogs/license_agreement_dialog.h"
#include <richedit.h>
#include <cstring>
#include <string>
#include "dialogs/agreement_file.h"
#include "w32/handles.h"

namespace vz::dlg {

namespace {

struct StreamState {
    const char *data;
    size_t length;      // the bytes read from the file
    size_t handed;      // bytes handed to the control so far
};

DWORD CALLBACK stream_in(DWORD_PTR cookie, LPBYTE buf, LONG want, LONG *got) {
    auto *s = reinterpret_cast<StreamState *>(cookie);
    *got = 0;
    if (want <= 0 || s->handed >= s->length) return 0;
    size_t n = static_cast<size_t>(want);
    if (n > s->length - s->handed) n = s->length - s->handed;
    std::memcpy(buf, s->data + s->handed, n);
    s->handed += n;
    *got = static_cast<LONG>(n);
    return 0;
}

// The whole file, read once; false when it cannot be read.
bool read_all(HANDLE file, size_t size, std::string *out) {
    out->assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        DWORD chunk = static_cast<DWORD>(size - done > (1u << 20) ? (1u << 20) : size - done);
        DWORD read = 0;
        if (!ReadFile(file, &(*out)[done], chunk, &read, nullptr)) return false;
        if (read == 0) break;               // shorter than it was: what is there
        done += read;
    }
    out->resize(done);
    return true;
}

void show_message(HWND edit, AgreementKind kind, const char *path) {
    SetWindowTextA(edit, agreement_message(kind, path).c_str());
}

} // namespace

void load_agreement(HWND edit, HANDLE file, const char *path) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) return;
    const auto file_size = static_cast<unsigned long long>(size.QuadPart);
    std::string data;
    if (file_size <= kMaxAgreementBytes && !read_all(file, static_cast<size_t>(file_size), &data)) return;
    const AgreementKind kind = classify_agreement(data.data(), data.size(), file_size);
    if (kind != AgreementKind::rich_text && kind != AgreementKind::plain_text) {
        show_message(edit, kind, path);
        return;
    }
    StreamState state = {data.data(), data.size(), 0};
    EDITSTREAM es = {};
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&state);
    es.pfnCallback = stream_in;
    SendMessageA(edit, EM_STREAMIN, kind == AgreementKind::rich_text ? SF_RTF : SF_TEXT,
                 reinterpret_cast<LPARAM>(&es));
    if (kind == AgreementKind::rich_text && es.dwError != 0 && GetWindowTextLengthA(edit) == 0)
        show_message(edit, AgreementKind::refused, path);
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
    load_agreement(edit_, file.get(), agreement_path);
    return true;
}

} // namespace vz::dlg
