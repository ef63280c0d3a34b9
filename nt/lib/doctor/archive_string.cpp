// Archive string encoding and decoding.
#include "doctor/archive_string.h"

namespace vz {

namespace {
void put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
uint32_t get16(const uint8_t *p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t get32(const uint8_t *p) { return get16(p) | (get16(p + 2) << 16); }
} // namespace

std::vector<uint8_t> archive_string_encode(const std::string &text) {
    std::vector<uint8_t> out;
    const size_t n = text.size();
    out.reserve(n + 7);
    if (n < 0xFF) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0xFFFF) {
        out.push_back(0xFF);
        put16(out, static_cast<uint32_t>(n));
    } else {
        out.push_back(0xFF);
        put16(out, 0xFFFF);
        put16(out, static_cast<uint32_t>(n & 0xFFFF));
        put16(out, static_cast<uint32_t>((n >> 16) & 0xFFFF));
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

size_t archive_string_prefix(const uint8_t *data, size_t size, uint64_t *length) {
    if (size < 1) return 0;
    if (data[0] != 0xFF) {
        *length = data[0];
        return 1;
    }
    if (size < 3) return 0;
    uint32_t n16 = get16(data + 1);
    if (n16 != 0xFFFF) {
        *length = n16;
        return 3;
    }
    if (size < 7) return 0;
    *length = get32(data + 3);
    return 7;
}

ArchiveStatus archive_string_decode(const uint8_t *data, size_t size, size_t max_len,
                                    std::string *text, size_t *used) {
    uint64_t len = 0;
    size_t prefix = archive_string_prefix(data, size, &len);
    if (prefix == 0) return ArchiveStatus::truncated;
    if (prefix == 7 && len == 0xFFFFFFFFu) return ArchiveStatus::unsupported;
    if (len > max_len) return ArchiveStatus::too_long;
    if (size - prefix < len) return ArchiveStatus::truncated;
    text->assign(reinterpret_cast<const char *>(data + prefix), static_cast<size_t>(len));
    *used = prefix + static_cast<size_t>(len);
    return ArchiveStatus::ok;
}

} // namespace vz
