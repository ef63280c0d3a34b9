#include "dialogs/agreement_file.h"
#include <cstring>

namespace vz::dlg {

namespace {

// Bytes below the space that text holds: tab, line feed, vertical tab, form
// feed (page breaks of older agreements), carriage return, and the end-of-file
// mark some editors leave.
bool text_control(unsigned char c) noexcept {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1A;
}

} // namespace

AgreementKind classify_agreement(const char *data, size_t size, unsigned long long file_size) noexcept {
    if (file_size > kMaxAgreementBytes || size > kMaxAgreementBytes) return AgreementKind::too_large;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const bool rtf = size >= 5 && std::memcmp(p, "{\\rtf", 5) == 0;
    size_t line = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = p[i];
        if (c < 0x20 && !text_control(c)) return AgreementKind::binary;
        if (c == '\r' || c == '\n') {
            line = 0;
        } else if (++line > kMaxAgreementLine && !rtf) {
            // Rich text breaks its paragraphs with control words, not lines.
            return AgreementKind::long_line;
        }
    }
    return rtf ? AgreementKind::rich_text : AgreementKind::plain_text;
}

std::string agreement_message(AgreementKind kind, const char *path) {
    const char *why = nullptr;
    switch (kind) {
    case AgreementKind::binary:
        why = "is neither rich text nor plain text";
        break;
    case AgreementKind::long_line:
        why = "has a line longer than 8192 characters";
        break;
    case AgreementKind::too_large:
        why = "is larger than 4 MB";
        break;
    case AgreementKind::refused:
        why = "is not rich text that can be read";
        break;
    default:
        return std::string();
    }
    return std::string("The licence agreement cannot be shown: the file ") + (path ? path : "") + " " +
           why + ".";
}

} // namespace vz::dlg
