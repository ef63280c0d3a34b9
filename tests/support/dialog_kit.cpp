#include "dialog_kit.h"
#include <cstdlib>
#include <cstring>

namespace vzt {

DialogTemplate::DialogTemplate(short cx, short cy, DWORD style) {
    // DLGTEMPLATE: style, extended style, item count, x, y, cx, cy; then
    // menu, class, title, and with DS_SETFONT the point size and face.
    data_.push_back(LOWORD(style));
    data_.push_back(HIWORD(style));
    data_.push_back(0);
    data_.push_back(0);
    data_.push_back(0);          // item count, patched by get()
    data_.push_back(0);
    data_.push_back(0);
    data_.push_back(static_cast<WORD>(cx));
    data_.push_back(static_cast<WORD>(cy));
    data_.push_back(0);          // no menu
    data_.push_back(0);          // default class
    data_.push_back(0);          // no title
    if (style & DS_SETFONT) {
        data_.push_back(8);
        words(L"MS Shell Dlg");
    }
}

void DialogTemplate::words(const wchar_t *s) {
    for (; *s; ++s) data_.push_back(static_cast<WORD>(*s));
    data_.push_back(0);
}

void DialogTemplate::align() {
    if (data_.size() % 2) data_.push_back(0);   // items start on DWORD boundaries
}

void DialogTemplate::item(DWORD style, short x, short y, short cx, short cy, WORD id) {
    align();
    data_.push_back(LOWORD(style));
    data_.push_back(HIWORD(style));
    data_.push_back(0);
    data_.push_back(0);
    data_.push_back(static_cast<WORD>(x));
    data_.push_back(static_cast<WORD>(y));
    data_.push_back(static_cast<WORD>(cx));
    data_.push_back(static_cast<WORD>(cy));
    data_.push_back(id);
    ++count_;
}

DialogTemplate &DialogTemplate::add(WORD atom, DWORD style, short x, short y, short cx, short cy,
                                    WORD id, const wchar_t *text) {
    item(style, x, y, cx, cy, id);
    data_.push_back(0xFFFF);
    data_.push_back(atom);
    words(text);
    data_.push_back(0);          // no creation data
    return *this;
}

DialogTemplate &DialogTemplate::add(const wchar_t *class_name, DWORD style, short x, short y,
                                    short cx, short cy, WORD id, const wchar_t *text) {
    item(style, x, y, cx, cy, id);
    words(class_name);
    words(text);
    data_.push_back(0);
    return *this;
}

const DLGTEMPLATE *DialogTemplate::get() const {
    const_cast<std::vector<WORD> &>(data_)[4] = count_;
    return reinterpret_cast<const DLGTEMPLATE *>(data_.data());
}

namespace {
INT_PTR CALLBACK plain_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
} // namespace

HWND create_dialog(const DialogTemplate &t, DLGPROC proc, LPARAM param, HWND owner) {
    HWND w = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.get(), owner,
                                        proc ? proc : plain_proc, param);
    if (w) {
        SetWindowPos(w, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(w, SW_SHOWNOACTIVATE);
        UpdateWindow(w);
    }
    return w;
}

void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

bool pump_until(const std::function<bool()> &pred, DWORD timeout_ms) {
    DWORD start = GetTickCount();
    for (;;) {
        pump();
        if (pred()) return true;
        if (GetTickCount() - start >= timeout_ms) return pred();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void click(HWND w, int x, int y) {
    LPARAM pos = MAKELPARAM(x, y);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, pos);
    SendMessageW(w, WM_LBUTTONUP, 0, pos);
    pump();
}

void key(HWND w, UINT vk, wchar_t ch) {
    SendMessageW(w, WM_KEYDOWN, vk, 1);
    if (ch) SendMessageW(w, WM_CHAR, ch, 1);
    SendMessageW(w, WM_KEYUP, vk, 0xC0000001);
    pump();
}

Capture::Capture(HWND w) {
    RECT r;
    if (!GetClientRect(w, &r)) return;
    w_ = r.right - r.left;
    h_ = r.bottom - r.top;
    if (w_ <= 0 || h_ <= 0) return;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w_;
    bi.bmiHeader.biHeight = -h_;        // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC screen = GetDC(nullptr);
    bmp_ = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!bmp_ || !mem) {
        if (mem) DeleteDC(mem);
        return;
    }
    HGDIOBJ old = SelectObject(mem, bmp_);
    std::memset(bits, 0x7F, static_cast<size_t>(w_) * h_ * 4);
    PrintWindow(w, mem, PW_CLIENTONLY);
    GdiFlush();
    SelectObject(mem, old);
    DeleteDC(mem);
    bits_ = static_cast<const DWORD *>(bits);
}

Capture::~Capture() {
    if (bmp_) DeleteObject(bmp_);
}

COLORREF Capture::pixel(int x, int y) const {
    if (!bits_ || x < 0 || y < 0 || x >= w_ || y >= h_) return CLR_INVALID;
    DWORD v = bits_[static_cast<size_t>(y) * w_ + x];    // 0x00RRGGBB
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

int Capture::count(const RECT &r, const std::function<bool(COLORREF)> &pred) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            COLORREF c = pixel(x, y);
            if (c != CLR_INVALID && pred(c)) ++n;
        }
    return n;
}

bool Capture::save_bmp(const std::string &path) const {
    if (!bits_) return false;
    int stride = (w_ * 3 + 3) & ~3;
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof ih;
    ih.biWidth = w_;
    ih.biHeight = h_;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + static_cast<DWORD>(stride) * h_;
    std::vector<BYTE> rows(static_cast<size_t>(stride) * h_);
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            COLORREF c = pixel(x, y);
            BYTE *p = &rows[static_cast<size_t>(h_ - 1 - y) * stride + x * 3];
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok = WriteFile(f, &fh, sizeof fh, &n, nullptr) && WriteFile(f, &ih, sizeof ih, &n, nullptr) &&
              WriteFile(f, rows.data(), static_cast<DWORD>(rows.size()), &n, nullptr);
    CloseHandle(f);
    return ok;
}

bool write_bmp(const std::string &path, int width, int height, int bits,
               const std::vector<RGBQUAD> &palette, const std::function<int(int, int)> &index,
               const std::function<COLORREF(int, int)> &colour) {
    int stride = ((width * bits + 31) / 32) * 4;
    std::vector<BYTE> rows(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        BYTE *row = &rows[static_cast<size_t>(height - 1 - y) * stride];
        for (int x = 0; x < width; ++x) {
            if (bits == 24) {
                COLORREF c = colour(x, y);
                row[x * 3] = GetBValue(c);
                row[x * 3 + 1] = GetGValue(c);
                row[x * 3 + 2] = GetRValue(c);
            } else if (bits == 8) {
                row[x] = static_cast<BYTE>(index(x, y));
            } else {
                BYTE v = static_cast<BYTE>(index(x, y) & 0xF);
                row[x / 2] |= (x % 2) ? v : static_cast<BYTE>(v << 4);
            }
        }
    }
    DWORD table = bits <= 8 ? static_cast<DWORD>(palette.size() * sizeof(RGBQUAD)) : 0;
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof ih;
    ih.biWidth = width;
    ih.biHeight = height;
    ih.biPlanes = 1;
    ih.biBitCount = static_cast<WORD>(bits);
    ih.biClrUsed = bits <= 8 ? static_cast<DWORD>(palette.size()) : 0;
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih + table;
    fh.bfSize = fh.bfOffBits + static_cast<DWORD>(rows.size());
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok = WriteFile(f, &fh, sizeof fh, &n, nullptr) && WriteFile(f, &ih, sizeof ih, &n, nullptr) &&
              (!table || WriteFile(f, palette.data(), table, &n, nullptr)) &&
              WriteFile(f, rows.data(), static_cast<DWORD>(rows.size()), &n, nullptr);
    CloseHandle(f);
    return ok;
}

bool is_dark(COLORREF c) {
    return GetRValue(c) < 0x60 && GetGValue(c) < 0x60 && GetBValue(c) < 0x60;
}

bool is_near(COLORREF c, COLORREF want, int tolerance) {
    return std::abs(GetRValue(c) - GetRValue(want)) <= tolerance &&
           std::abs(GetGValue(c) - GetGValue(want)) <= tolerance &&
           std::abs(GetBValue(c) - GetBValue(want)) <= tolerance;
}

} // namespace vzt
