// zcadmin scramble TEXT | unscramble TEXT: the stored-name scrambler (an
// obfuscation of names such as ZelcorGroupName, not encryption).
#include "zcadmin.h"
#include "varuzav.h"
#include <cstring>
#include <vector>

namespace {

int cmd_scramble(const zc::Args &args) {
    if (args.size() != 1) throw zc::UsageError("scramble needs one TEXT");
    const std::string &plain = args[0];
    std::vector<char> out((4 * plain.size() + 2) / 3 + 2);
    std::printf("%s\n", varuzav_verify_host(plain.c_str(), out.data()));
    return 0;
}

int cmd_unscramble(const zc::Args &args) {
    if (args.size() != 1) throw zc::UsageError("unscramble needs one TEXT");
    const std::string &text = args[0];
    std::vector<char> out(text.size() * 3 / 4 + 2);
    if (!varuzav_account_domain(text.c_str(), out.data())) {
        std::fprintf(stderr, "zcadmin: unscramble: the text holds a character outside the alphabet\n");
        return 1;
    }
    std::printf("%s\n", out.data());
    return 0;
}

} // namespace

ZC_REGISTER_COMMAND("scramble", "scramble TEXT", cmd_scramble);
ZC_REGISTER_COMMAND("unscramble", "unscramble TEXT", cmd_unscramble);
