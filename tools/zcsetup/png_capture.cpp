#include "png_capture.h"
#include <wincodec.h>
#include <vector>

namespace zcsetup {

namespace {

template <typename T>
struct ComPtr {
    T *p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T **put() { return &p; }
    T *operator->() const { return p; }
};

std::string hr_text(const char *what, HRESULT hr) {
    char buf[96];
    wsprintfA(buf, "%s failed (0x%08lx)", what, static_cast<unsigned long>(hr));
    return buf;
}

} // namespace

bool save_window_png(HWND window, const std::string &path, std::string *why, const POINT *pointer) {
    // The client area: the frame around it is the window manager's.
    RECT r;
    if (!GetClientRect(window, &r)) {
        *why = "no window";
        return false;
    }
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&r), 2);
    int w = r.right - r.left, h = r.bottom - r.top;
    int stride = (w * 3 + 3) & ~3;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;     // top-down rows, as the encoder takes them
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(screen);
    bool copied = false;
    if (dib && mem) {
        HGDIOBJ old = SelectObject(mem, dib);
        copied = BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != 0;
        if (copied && pointer)
            DrawIconEx(mem, pointer->x - r.left, pointer->y - r.top, LoadCursor(nullptr, IDC_ARROW), 0, 0, 0,
                       nullptr, DI_NORMAL);
        GdiFlush();
        SelectObject(mem, old);
    }
    if (mem) DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    if (!copied) {
        if (dib) DeleteObject(dib);
        *why = "the screen could not be read";
        return false;
    }

    std::wstring wpath(path.begin(), path.end());
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void **>(factory.put()));
    if (FAILED(hr)) *why = hr_text("creating the image factory", hr);
    if (SUCCEEDED(hr)) hr = factory->CreateStream(stream.put());
    if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(wpath.c_str(), GENERIC_WRITE);
    if (SUCCEEDED(hr)) hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put());
    if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.p, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(frame.put(), nullptr);
    if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr)) hr = frame->SetSize(static_cast<UINT>(w), static_cast<UINT>(h));
    if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
    if (SUCCEEDED(hr) && format != GUID_WICPixelFormat24bppBGR) hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = frame->WritePixels(static_cast<UINT>(h), static_cast<UINT>(stride),
                                static_cast<UINT>(stride * h), static_cast<BYTE *>(bits));
    if (SUCCEEDED(hr)) hr = frame->Commit();
    if (SUCCEEDED(hr)) hr = encoder->Commit();
    DeleteObject(dib);
    if (FAILED(hr) && why->empty()) *why = hr_text("encoding the PNG", hr);
    return SUCCEEDED(hr);
}

} // namespace zcsetup
