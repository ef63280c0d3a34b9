// Archive strings over COM streams (the title and subject streams that the
// library exchanges with the doctor component).
#pragma once
#include <objidl.h>
#include <string>

namespace vz {

// Largest string read from a stream (a subject name or a title).
constexpr size_t kArchiveStringMax = 64 * 1024;

// Writes text as one archive string at the stream's position.
HRESULT archive_write_string(IStream *stream, const std::string &text) noexcept;
// Reads one archive string from the stream's position; E_FAIL for a
// truncated stream, HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW) for one longer
// than max_len.
HRESULT archive_read_string(IStream *stream, std::string *text,
                            size_t max_len = kArchiveStringMax) noexcept;

} // namespace vz
