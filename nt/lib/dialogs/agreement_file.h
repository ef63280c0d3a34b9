// What an agreement file holds, decided before the rich edit sees it. The
// control lays a paragraph out in a time that grows with the square of its
// length, so a file without line breaks (a binary file, say) would keep the
// page busy for minutes: such a file, one with control bytes of binary data,
// and one larger than an agreement can sensibly be are shown as a message
// instead.
#pragma once
#include <cstddef>
#include <string>

namespace vz::dlg {

enum class AgreementKind {
    rich_text,      // starts as rich text: streamed as such
    plain_text,     // streamed as plain text
    binary,         // control bytes that text does not hold
    long_line,      // a line longer than kMaxAgreementLine
    too_large,      // more than kMaxAgreementBytes
    refused,        // rich text the control would not read
};

constexpr size_t kMaxAgreementBytes = 4u * 1024 * 1024;
constexpr size_t kMaxAgreementLine = 8192;

// The kind of a file of file_size bytes whose contents are data (all of
// them, unless the file is too large).
AgreementKind classify_agreement(const char *data, size_t size, unsigned long long file_size) noexcept;

// The message shown in place of a file of that kind (empty for the kinds
// that are shown).
std::string agreement_message(AgreementKind kind, const char *path);

} // namespace vz::dlg
