// An owner for one COM interface reference: Release on every path.
#pragma once
#include <unknwn.h>

namespace vz {

template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    explicit ComPtr(T *p) noexcept : p_(p) {}          // takes the reference
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;
    ComPtr(ComPtr &&o) noexcept : p_(o.release()) {}
    ComPtr &operator=(ComPtr &&o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    T *get() const noexcept { return p_; }
    T *operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T **put() noexcept { reset(); return &p_; }
    void **put_void() noexcept { return reinterpret_cast<void **>(put()); }
    T *release() noexcept { T *p = p_; p_ = nullptr; return p; }
    void reset(T *p = nullptr) noexcept {
        if (p_) p_->Release();
        p_ = p;
    }
    // A new reference to the same object under another interface.
    template <typename U>
    HRESULT query(REFIID iid, ComPtr<U> &out) const noexcept {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(iid, out.put_void());
    }

private:
    T *p_ = nullptr;
};

} // namespace vz
