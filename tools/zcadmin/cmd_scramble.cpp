// zcadmin scramble TEXT | unscramble TEXT: the stored-name scrambler (an
// obfuscation of names such as ZelcorGroupName, not encryption).
#include "zcadmin.h"
#include "varuzav.h"
#include <vector>

namespace {

int cmd_scramble(zc::Call &call) {
    const std::string &plain = call.args[0];
    std::vector<char> out((4 * plain.size() + 2) / 3 + 2);
    zc::out("%s\n", varuzav_verify_host(plain.c_str(), out.data()));
    return zc::kExitOk;
}

int cmd_unscramble(zc::Call &call) {
    const std::string &text = call.args[0];
    std::vector<char> out(text.size() * 3 / 4 + 2);
    if (!varuzav_account_domain(text.c_str(), out.data()))
        return call.fail(text, "holds a character outside the scrambler's alphabet");
    zc::out("%s\n", out.data());
    return zc::kExitOk;
}

} // namespace

ZC_REGISTER_FAMILY("scramble", "scrambles a stored name (obfuscation, not encryption)",
                   {{"", "TEXT", "the scrambled form of TEXT", 1, 1, {}, cmd_scramble}});
ZC_REGISTER_FAMILY("unscramble", "the plain form of a scrambled name",
                   {{"", "TEXT", "the plain form of a scrambled TEXT", 1, 1, {}, cmd_unscramble}});
