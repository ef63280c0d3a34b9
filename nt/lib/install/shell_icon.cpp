// The icon of a shortcut, set through the system's shell link object.
#include "varuzav.h"
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace {

// Owns one interface reference.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { reset(); }
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;
    T *get() const noexcept { return p_; }
    T *operator->() const noexcept { return p_; }
    void **put() noexcept { reset(); return reinterpret_cast<void **>(&p_); }
    void reset() noexcept {
        if (p_) p_->Release();
        p_ = nullptr;
    }
private:
    T *p_ = nullptr;
};

// The shortcut's name as the persist-file interface takes it (at most 260
// characters with the terminator); false when it does not fit.
bool wide_path(const char *path, wchar_t (&out)[MAX_PATH]) noexcept {
    int n = ::MultiByteToWideChar(CP_ACP, 0, path, -1, out, MAX_PATH);
    return n > 0;
}

} // namespace

extern "C" HRESULT varuzav_set_icon(const char *shortcut, const char *icon_file, int icon_index) {
    if (!shortcut || !icon_file) return E_INVALIDARG;
    // COM on the calling thread; it stays initialised.
    HRESULT hr = ::CoInitialize(nullptr);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return hr;
    wchar_t path[MAX_PATH];
    if (!wide_path(shortcut, path)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    ComRef<IShellLinkA> link;
    hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                            link.put());
    if (FAILED(hr)) return hr;
    ComRef<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, file.put());
    if (FAILED(hr)) return hr;
    hr = file->Load(path, STGM_READWRITE);
    if (FAILED(hr)) return hr;
    hr = link->SetIconLocation(icon_file, icon_index);
    if (SUCCEEDED(hr)) file->Save(nullptr, TRUE);   // its own result is not reported
    return hr;
}
