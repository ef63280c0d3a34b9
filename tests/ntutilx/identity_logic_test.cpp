// The identity unit's pure logic: record layouts, offset scaling, the
// mapping keyword and comment rules, and name qualification.
#include <gtest/gtest.h>
#include <cstring>
#include "ntutilx/identity_logic.h"

namespace {

TEST(IdentityLogic, RecordLayoutsMatchTheTables) {
    EXPECT_EQ(sizeof(vz::TpoRecord), 72u);
    EXPECT_EQ(offsetof(vz::TpoRecord, offset), 68u);
    EXPECT_EQ(sizeof(vz::TpoSidRecord), 136u);
    EXPECT_EQ(offsetof(vz::TpoSidRecord, sid), 68u);
}

TEST(IdentityLogic, ShiftAndScaling) {
    EXPECT_EQ(vz::tpo_shift_for(false, 1), 0u);   // unreadable
    EXPECT_EQ(vz::tpo_shift_for(true, 0), 0u);
    EXPECT_EQ(vz::tpo_shift_for(true, 7), 4u);
    EXPECT_EQ(vz::scale_offset(vz::kTpoPrimary, 4), 0x1000000u);
    EXPECT_EQ(vz::scale_offset(0x200000, 4), 0x2000000u);
    EXPECT_EQ(vz::unscale_offset(0x2000000, 4), 0x200000u);
    EXPECT_EQ(vz::scale_offset(vz::kTpoAccount, 0), 0x30000u);
}

TEST(IdentityLogic, StoredNamesAreCutAndTerminated) {
    char field[vz::kTpoNameBytes];
    std::memset(field, 'x', sizeof field);
    vz::store_tpo_name(field, std::string(100, 'D').c_str());
    EXPECT_EQ(std::strlen(field), vz::kTpoNameStored - 1);
    EXPECT_EQ(field[sizeof field - 1], '\0');
    vz::store_tpo_name(field, "Invalid");
    EXPECT_STREQ(field, "Invalid");
    vz::store_tpo_name(field, nullptr);
    EXPECT_STREQ(field, "");
}

TEST(IdentityLogic, SearchKeyword) {
    EXPECT_EQ(vz::mapping_search_keyword(nullptr), L"ZelcorGroup(");
    EXPECT_EQ(vz::mapping_search_keyword(""), L"ZelcorGroup(");
    EXPECT_EQ(vz::mapping_search_keyword("Map"), L"Map(");
    std::wstring long_kw = vz::mapping_search_keyword(std::string(150, 'k').c_str());
    EXPECT_EQ(long_kw.size(), 101u);     // cut to 100, then "("
}

TEST(IdentityLogic, MappingComments) {
    const std::wstring kw = L"ZelcorGroup(";
    struct Case {
        const wchar_t *comment;
        bool found;
        const wchar_t *name;
    } cases[] = {
        {L"ZelcorGroup(LocalDev)", true, L"LocalDev"},
        {L"developers: zelcorgroup(LocalDev) and more", true, L"LocalDev"},   // any case
        {L"ZELCORGROUP(Ops)", true, L"Ops"},
        {L"ZelcorGroup(LocalDev", false, nullptr},                          // no ")"
        {L"ZelcorGroup(", false, nullptr},                                  // too short
        {L"ZelcorGroup()", false, nullptr},    // last position is length - keyword - 2
        {L"ZelcorGroup(x)", true, L"x"},
        {L"ZelcorGroup(a) ZelcorGroup(b)", true, L"a"},                     // first only
        {L"ZelcorGroup(a ZelcorGroup(b)", true, L"a ZelcorGroup(b"},        // up to the next ")"
        {L"nothing here", false, nullptr},
        {L"", false, nullptr},
    };
    for (const Case &c : cases) {
        std::wstring name = L"?";
        EXPECT_EQ(vz::parse_mapping_comment(c.comment, kw, &name), c.found) << c.comment;
        if (c.found) { EXPECT_EQ(name, c.name) << c.comment; }
    }
    EXPECT_FALSE(vz::parse_mapping_comment(nullptr, kw, nullptr));
}

TEST(IdentityLogic, Names) {
    EXPECT_STREQ(vz::bare_account_name("DOM\\joe"), "joe");
    EXPECT_STREQ(vz::bare_account_name("joe"), "joe");
    EXPECT_STREQ(vz::bare_account_name("A\\B\\c"), "B\\c");

    char buf[16];
    EXPECT_TRUE(vz::format_qualified(buf, sizeof buf, "DOM", "joe"));
    EXPECT_STREQ(buf, "DOM\\joe");
    char small[7];
    EXPECT_FALSE(vz::format_qualified(small, sizeof small, "DOM", "joe"));
    EXPECT_EQ(std::strlen(small), 6u);

    char out[64];
    vz::expand_dot_prefix(out, sizeof out, ".\\zelcor", "HOST");
    EXPECT_STREQ(out, "HOST\\zelcor");
    vz::expand_dot_prefix(out, sizeof out, ".\\zelcor", "");
    EXPECT_STREQ(out, ".\\zelcor");
    vz::expand_dot_prefix(out, sizeof out, "DOM\\zelcor", "HOST");
    EXPECT_STREQ(out, "DOM\\zelcor");
    std::strcpy(out, ".\\grp");            // in place
    vz::expand_dot_prefix(out, sizeof out, out, "MACHINE");
    EXPECT_STREQ(out, "MACHINE\\grp");
    char tiny[8];
    vz::expand_dot_prefix(tiny, sizeof tiny, ".\\longgroupname", "HOST");
    EXPECT_EQ(std::strlen(tiny), 7u);

    EXPECT_TRUE(vz::equal_ignore_case("SimDom", "SIMDOM"));
    EXPECT_FALSE(vz::equal_ignore_case("SimDom", "SIMDOMX"));
}

} // namespace
