// Archive strings: the three length prefixes, round trips at their
// boundaries, and refusal of truncated, over-long and unsupported input.
#include "vztest.h"
#include "doctor/archive_stream.h"
#include "doctor/archive_string.h"
#include "doctor/com_ptr.h"

namespace {

TEST(ArchiveString, PrefixFormsAtTheBoundaries) {
    struct Case { size_t len; std::vector<uint8_t> prefix; } cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFE, {0xFF, 0xFE, 0xFF}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {0x10000, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
    };
    for (const Case &c : cases) {
        std::string text(c.len, 'x');
        if (c.len) text[c.len - 1] = '\xE9';   // a code-page character passes through as a byte
        std::vector<uint8_t> bytes = vz::archive_string_encode(text);
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.len) << c.len;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.len;
        std::string back;
        size_t used = 0;
        ASSERT_EQ(vz::archive_string_decode(bytes.data(), bytes.size(), 1 << 20, &back, &used),
                  vz::ArchiveStatus::ok) << c.len;
        EXPECT_EQ(back, text);
        EXPECT_EQ(used, bytes.size());
    }
}

TEST(ArchiveString, RefusesTruncatedOverLongAndUnsupported) {
    std::string text;
    size_t used = 0;
    std::vector<uint8_t> full = vz::archive_string_encode(std::string(300, 'a'));
    for (size_t cut : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(299), full.size() - 1})
        EXPECT_EQ(vz::archive_string_decode(full.data(), cut, 1 << 20, &text, &used),
                  vz::ArchiveStatus::truncated) << cut;
    // The announced length is refused before the body is looked at.
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x10};
    EXPECT_EQ(vz::archive_string_decode(huge, sizeof huge, 1 << 20, &text, &used),
              vz::ArchiveStatus::too_long);
    EXPECT_EQ(vz::archive_string_decode(full.data(), full.size(), 299, &text, &used),
              vz::ArchiveStatus::too_long);
    const uint8_t wide[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(vz::archive_string_decode(wide, sizeof wide, 1 << 20, &text, &used),
              vz::ArchiveStatus::unsupported);
}

TEST(ArchiveString, StreamsRoundTripAndRefuseShortStreams) {
    vz::ComPtr<IStream> s;
    ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, s.put()), S_OK);
    const std::string texts[] = {"", "host", std::string(0xFFFF, 'q')};
    for (const std::string &t : texts) ASSERT_EQ(vz::archive_write_string(s.get(), t), S_OK);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    for (const std::string &t : texts) {
        std::string back;
        ASSERT_EQ(vz::archive_read_string(s.get(), &back), S_OK);
        EXPECT_EQ(back, t);
    }
    std::string back;
    EXPECT_TRUE(FAILED(vz::archive_read_string(s.get(), &back))) << "the stream is at its end";

    vz::ComPtr<IStream> shorter;
    ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, shorter.put()), S_OK);
    const uint8_t cut[] = {10, 'a', 'b'};
    shorter->Write(cut, sizeof cut, nullptr);
    shorter->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(vz::archive_read_string(shorter.get(), &back), E_FAIL);
    shorter->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(vz::archive_read_string(shorter.get(), &back, 5), HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW));
}

} // namespace
