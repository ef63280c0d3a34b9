// The agreement page: attached to the installer's dialog, a read-only rich
// edit in place of the placeholder, filled from the agreement file.
#pragma once
#include "dialogs/dialog.h"

namespace vz::dlg {

class LicenseAgreementDialog : public Dialog {
public:
    // Attaches, replaces the placeholder and loads the file. False (nothing
    // attached) when the dialog is missing. A file that cannot be opened
    // leaves the control empty.
    bool init(HWND dialog, int control_id, const char *agreement_path);
    HWND rich_edit() const noexcept { return edit_; }

private:
    HWND edit_ = nullptr;
};

// Styles of the agreement's rich edit.
constexpr DWORD kAgreementStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP |
                                  ES_MULTILINE | ES_READONLY;

// Fills the rich edit from an open agreement file: rich text as such, plain
// text as text, and in place of any other file a message that says why it
// is not shown (see agreement_file.h). A file that cannot be read leaves the
// control empty.
void load_agreement(HWND edit, HANDLE file, const char *path);

} // namespace vz::dlg
