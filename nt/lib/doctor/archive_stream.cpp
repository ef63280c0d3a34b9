// Archive strings read from and written to streams through a bounded buffer.
#include "doctor/archive_stream.h"
#include "doctor/archive_string.h"
#include <vector>

namespace vz {

namespace {
constexpr ULONG kArchiveBuffer = 4096;

HRESULT read_exact(IStream *s, uint8_t *p, size_t n) {
    while (n > 0) {
        ULONG want = n > kArchiveBuffer ? kArchiveBuffer : static_cast<ULONG>(n);
        ULONG got = 0;
        HRESULT hr = s->Read(p, want, &got);
        if (FAILED(hr)) return hr;
        if (got == 0) return E_FAIL;     // the stream ends inside the string
        p += got;
        n -= got;
    }
    return S_OK;
}
} // namespace

HRESULT archive_write_string(IStream *stream, const std::string &text) noexcept {
    if (!stream) return E_POINTER;
    if (text.size() > 0xFFFFFFFEu) return E_INVALIDARG;
    try {
        std::vector<uint8_t> bytes = archive_string_encode(text);
        size_t off = 0;
        while (off < bytes.size()) {
            size_t left = bytes.size() - off;
            ULONG chunk = left > kArchiveBuffer ? kArchiveBuffer : static_cast<ULONG>(left);
            ULONG written = 0;
            HRESULT hr = stream->Write(bytes.data() + off, chunk, &written);
            if (FAILED(hr)) return hr;
            if (written == 0) return STG_E_MEDIUMFULL;
            off += written;
        }
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT archive_read_string(IStream *stream, std::string *text, size_t max_len) noexcept {
    if (!stream || !text) return E_POINTER;
    try {
        uint8_t prefix[7];
        size_t have = 0;
        uint64_t len = 0;
        size_t need = 1;
        // The prefix grows one step at a time: 1, 3 or 7 bytes.
        for (;;) {
            HRESULT hr = read_exact(stream, prefix + have, need - have);
            if (FAILED(hr)) return hr;
            have = need;
            size_t p = archive_string_prefix(prefix, have, &len);
            if (p) break;
            need = have == 1 ? 3 : 7;
        }
        std::vector<uint8_t> all(prefix, prefix + have);
        if (have == 7 && len == 0xFFFFFFFFu) return E_NOTIMPL;
        if (len > max_len) return HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW);
        all.resize(have + static_cast<size_t>(len));
        HRESULT hr = read_exact(stream, all.data() + have, static_cast<size_t>(len));
        if (FAILED(hr)) return hr;
        size_t used = 0;
        if (archive_string_decode(all.data(), all.size(), max_len, text, &used) !=
            ArchiveStatus::ok)
            return E_FAIL;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace vz
