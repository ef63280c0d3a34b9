#include "dialogs/bitmap256_static.h"
#include <vector>

namespace vz::dlg {

RECT welcome_picture_rect(int client_width, int control_top, int width, int height) noexcept {
    RECT r;
    r.left = (client_width - width) / 2;
    r.right = r.left + width;
    r.top = (control_top - height) / 2;
    r.bottom = r.top + height;
    return r;
}

Bitmap256Static::~Bitmap256Static() {
    if (bitmap_) DeleteObject(bitmap_);
    if (palette_) DeleteObject(palette_);
}

bool Bitmap256Static::show(HWND dialog, int control_id, const char *bitmap_path) {
    if (!dialog || !bitmap_path || hwnd()) return false;
    HBITMAP bmp = static_cast<HBITMAP>(LoadImageA(nullptr, bitmap_path, IMAGE_BITMAP, 0, 0,
                                                   LR_LOADFROMFILE | LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
    if (!bmp) return false;
    BITMAP info = {};
    GetObjectA(bmp, sizeof info, &info);
    RECT client = {};
    GetClientRect(dialog, &client);
    int top = 0;
    if (HWND control = GetDlgItem(dialog, control_id)) {
        RECT cr;
        GetWindowRect(control, &cr);
        POINT p = {cr.left, cr.top};
        ScreenToClient(dialog, &p);
        top = p.y;
    }
    RECT r = welcome_picture_rect(client.right, top, info.bmWidth, info.bmHeight);
    HWND w = CreateWindowExA(0, "static", "static", WS_CHILD | WS_VISIBLE | SS_USERITEM, r.left,
                             r.top, r.right - r.left, r.bottom - r.top, dialog,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(-1)), nullptr, nullptr);
    if (!w) {
        DeleteObject(bmp);
        return false;
    }
    bitmap_ = bmp;
    if (!attach(w)) {
        DestroyWindow(w);
        return false;
    }
    build_palette();
    InvalidateRect(w, nullptr, TRUE);
    return true;
}

void Bitmap256Static::build_palette() {
    BITMAP info = {};
    GetObjectA(bitmap_, sizeof info, &info);
    HDC dc = GetDC(hwnd());
    if (!dc) return;
    if (info.bmPlanes * info.bmBitsPixel > 8) {
        palette_ = CreateHalftonePalette(dc);
    } else {
        HDC mem = CreateCompatibleDC(dc);
        if (mem) {
            HGDIOBJ old = SelectObject(mem, bitmap_);
            RGBQUAD table[256] = {};
            UINT n = GetDIBColorTable(mem, 0, 256, table);
            SelectObject(mem, old);
            DeleteDC(mem);
            std::vector<BYTE> buf(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY), 0);
            auto *lp = reinterpret_cast<LOGPALETTE *>(buf.data());
            lp->palVersion = 0x300;
            lp->palNumEntries = 256;
            for (UINT i = 0; i < n && i < 256; ++i) {
                lp->palPalEntry[i].peRed = table[i].rgbRed;
                lp->palPalEntry[i].peGreen = table[i].rgbGreen;
                lp->palPalEntry[i].peBlue = table[i].rgbBlue;
                lp->palPalEntry[i].peFlags = 0;
            }
            palette_ = CreatePalette(lp);
        }
    }
    ReleaseDC(hwnd(), dc);
}

void Bitmap256Static::draw(HDC dc) {
    if (!dc || !bitmap_ || !palette_) return;
    BITMAP info = {};
    GetObjectA(bitmap_, sizeof info, &info);
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return;
    HGDIOBJ old_bmp = SelectObject(mem, bitmap_);
    HPALETTE old_pal = SelectPalette(dc, palette_, FALSE);
    RealizePalette(dc);
    BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
    if (old_pal) SelectPalette(dc, old_pal, FALSE);
    SelectObject(mem, old_bmp);
    DeleteDC(mem);
}

bool Bitmap256Static::on_paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    draw(dc);
    EndPaint(hwnd(), &ps);
    return true;
}

LRESULT Bitmap256Static::window_proc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PRINTCLIENT) {        // a capture of the page draws the picture too
        draw(reinterpret_cast<HDC>(wp));
        return 0;
    }
    if (msg == WM_ERASEBKGND) return 1;
    return Window::window_proc(msg, wp, lp);
}

Bitmap256Static *unshown_welcome_picture() noexcept {
    static Bitmap256Static unshown;
    return &unshown;
}

} // namespace vz::dlg
