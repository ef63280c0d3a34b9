// The welcome picture: a static control of its own over the welcome page,
// centred horizontally and in the band above a given control, that paints a
// bitmap file with the bitmap's palette (a halftone one for more than 256
// colours, one built from the colour table otherwise).
#pragma once
#include <windows.h>
#include "dialogs/window.h"

namespace vz::dlg {

// Where the picture goes: centred in the dialog's client width, and in the
// band between the dialog's top and the control's top (integer division,
// so a picture taller than the band starts above the dialog and is clipped).
RECT welcome_picture_rect(int client_width, int control_top, int width, int height) noexcept;

class Bitmap256Static : public Window {
public:
    Bitmap256Static() noexcept = default;
    ~Bitmap256Static() override;
    // Loads the file and creates the control above control_id; false when
    // the bitmap cannot be loaded or the control not created.
    bool show(HWND dialog, int control_id, const char *bitmap_path);
    HBITMAP bitmap() const noexcept { return bitmap_; }
    HPALETTE palette() const noexcept { return palette_; }

protected:
    bool on_paint() override;
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void build_palette();
    void draw(HDC dc);
    HBITMAP bitmap_ = nullptr;
    HPALETTE palette_ = nullptr;
};

// The object handed out when the bitmap could not be shown: one for the
// process, never attached (the caller never frees what it gets).
Bitmap256Static *unshown_welcome_picture() noexcept;

} // namespace vz::dlg
