// Copies a text into a caller's buffer of a known size (the terminator
// included), cutting what does not fit; a null buffer is skipped.
#pragma once
#include <cstring>
#include <string>

namespace vz::dlg {

inline void copy_out(char *buf, size_t size, const std::string &text) noexcept {
    if (!buf || size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

template <typename T>
inline void put(T *out, T value) noexcept {
    if (out) *out = value;
}

} // namespace vz::dlg
