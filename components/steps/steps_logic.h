// The steps' pure logic: names, the inputs as text, account and path rules.
#pragma once
#include <string>

namespace zcsteps {

// DOMAIN\user into its parts: false when the text has no backslash or an
// empty part.
bool split_account(const std::string &account, std::string *domain, std::string *user);
// A relative path that stays below its folder: no drive, no leading
// separator, no empty, "." or ".." step.
bool stays_below(const std::string &rel);
// One field of the inputs' text with ';', '=' and '\' escaped, and back;
// false when an escape is cut off.
std::string escape_field(const std::string &text);
bool unescape_field(const std::string &text, std::string *out);

} // namespace zcsteps
