#include "dialogs/my_check_list_box.h"
#include <cstdio>
#include "dialogs/component_store.h"

namespace vz::dlg {

std::string size_column_text(long long bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld KB", static_cast<long long>(ComponentCatalogue::kilobytes(bytes)));
    return buf;
}

void MyCheckListBox::draw_item(const DRAWITEMSTRUCT &dis) {
    CheckListBox::draw_item(dis);
    if (dis.itemID == static_cast<UINT>(-1)) return;
    std::string name = text(static_cast<int>(dis.itemID));
    long long bytes;
    {
        CatalogueLock hold;
        bytes = process_catalogue().size_of_component(name.c_str());
    }
    std::string size = size_column_text(bytes);
    RECT r = dis.rcItem;
    InflateRect(&r, -2, -2);
    HDC dc = dis.hDC;
    bool selected = (dis.itemState & ODS_SELECTED) != 0;
    COLORREF old_text = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    COLORREF old_back = SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    int old_mode = SetBkMode(dc, OPAQUE);
    DrawTextA(dc, size.c_str(), static_cast<int>(size.size()), &r,
              DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SetBkMode(dc, old_mode);
    SetBkColor(dc, old_back);
    SetTextColor(dc, old_text);
}

} // namespace vz::dlg
