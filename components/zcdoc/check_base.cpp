// What a check does when it offers no more than the basics.
#include "zcdoc_model.h"

namespace zcdoc {

HRESULT Check::prepare(bool, HWND, int *declined, int *data) {
    *declined = 0;
    *data = 0;
    return S_OK;
}
HRESULT Check::fix(int, int *result) {
    *result = 0;
    return E_NOTIMPL;
}
HRESULT Check::undo(int, int *result) {
    *result = 0;
    return E_NOTIMPL;
}
HRESULT Check::resolve_in_view(HWND, int, int *declined) {
    *declined = 1;
    return E_NOTIMPL;
}
HRESULT Check::fix_with_ui(HWND owner, int data, int *result) {
    std::string q = "Repair this problem now?\r\n\r\n" + name() + "\r\n" + text();
    if (::MessageBoxA(owner, q.c_str(), "Zelcor Doctor", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
        *result = 0;
        return S_FALSE;
    }
    return fix(data, result);
}
HRESULT Check::undo_with_ui(HWND owner, int data, int *result) {
    std::string q = "Undo the repair of this problem?\r\n\r\n" + name();
    if (::MessageBoxA(owner, q.c_str(), "Zelcor Doctor", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
        *result = 0;
        return S_FALSE;
    }
    return undo(data, result);
}

} // namespace zcdoc
