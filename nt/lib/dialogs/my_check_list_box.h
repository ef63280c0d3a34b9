// The component list: a check-list box whose entries also show the
// component's size in kilobytes, right-aligned.
#pragma once
#include "dialogs/check_list_box.h"

namespace vz::dlg {

class MyCheckListBox : public CheckListBox {
protected:
    void draw_item(const DRAWITEMSTRUCT &dis) override;
};

// "%ld KB" of a component's size, rounded up to whole kilobytes.
std::string size_column_text(long long bytes);

} // namespace vz::dlg
