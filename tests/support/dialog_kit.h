// Dialogs for window tests: in-memory dialog templates, windows shown
// without activation (Wine destroys those fast), message pumping with a
// bounded wait, user input as window messages, and a capture of a window's
// pixels (PrintWindow into a DIB section).
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

namespace vzt {

// A dialog template built in memory. Coordinates in dialog units. The
// default style has no caption: such dialogs are destroyed without delay.
class DialogTemplate {
public:
    explicit DialogTemplate(short cx = 260, short cy = 160,
                            DWORD style = WS_POPUP | WS_BORDER | DS_SETFONT | WS_CLIPCHILDREN);
    // An item of a predefined class (0x0080 button, 0x0081 edit, 0x0082
    // static, 0x0083 list box...) or of a class by name.
    DialogTemplate &add(WORD atom, DWORD style, short x, short y, short cx, short cy, WORD id,
                        const wchar_t *text = L"");
    DialogTemplate &add(const wchar_t *class_name, DWORD style, short x, short y, short cx,
                        short cy, WORD id, const wchar_t *text = L"");
    const DLGTEMPLATE *get() const;

private:
    void item(DWORD style, short x, short y, short cx, short cy, WORD id);
    void words(const wchar_t *s);
    void align();
    std::vector<WORD> data_;
    WORD count_ = 0;
};

// Predefined control classes of a template.
constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082, kListBox = 0x0083;
// A list box for check lists: owner-drawn, with strings, notifying.
constexpr DWORD kCheckListStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP |
                                  LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY |
                                  LBS_NOINTEGRALHEIGHT;

// Creates a modeless dialog from the template (procedure may be null: then
// a procedure that handles nothing) and shows it without activating it.
HWND create_dialog(const DialogTemplate &t, DLGPROC proc = nullptr, LPARAM param = 0,
                   HWND owner = nullptr);

// Dispatches every waiting message of this thread.
void pump();
// Pumps until pred() is true or timeout_ms passes; the answer of pred().
bool pump_until(const std::function<bool()> &pred, DWORD timeout_ms = 10000);

// User input as the window would get it.
void click(HWND w, int x, int y);           // button down and up at client (x, y)
void key(HWND w, UINT vk, wchar_t ch = 0);  // key down, character (if any), key up

// The pixels of a window's client area, as it draws itself (PrintWindow);
// coordinates are client coordinates.
class Capture {
public:
    explicit Capture(HWND w);
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    bool ok() const { return bits_ != nullptr; }
    int width() const { return w_; }
    int height() const { return h_; }
    COLORREF pixel(int x, int y) const;     // CLR_INVALID outside
    // Pixels in [x0, x1) x [y0, y1) for which pred(colour) is true.
    int count(const RECT &r, const std::function<bool(COLORREF)> &pred) const;
    // Saves the capture as a 24-bit BMP file (for a look at a failure).
    bool save_bmp(const std::string &path) const;

private:
    HBITMAP bmp_ = nullptr;
    const DWORD *bits_ = nullptr;
    int w_ = 0, h_ = 0;
};

// Writes a bottom-up BMP file of bits 4, 8 or 24 per pixel. For 4 and 8
// bits, palette is the colour table and index(x, y) the pixel's entry; for
// 24 bits colour(x, y) gives the pixel.
bool write_bmp(const std::string &path, int width, int height, int bits,
               const std::vector<RGBQUAD> &palette, const std::function<int(int, int)> &index,
               const std::function<COLORREF(int, int)> &colour = nullptr);

// Colour tests for captures.
bool is_dark(COLORREF c);                    // each channel below 0x60
bool is_near(COLORREF c, COLORREF want, int tolerance = 24);

} // namespace vzt
