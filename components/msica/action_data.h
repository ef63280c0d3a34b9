// The data a deferred or rollback action gets from the action that
// scheduled it (its CustomActionData): name=value pairs, each ended by ';',
// with '\' and ';' in names and values escaped by a '\'. Pure logic.
#pragma once
#include <map>
#include <string>

namespace zcmsica {

using ActionData = std::map<std::string, std::string>;

// The longest data text accepted (the installer keeps far less in practice).
constexpr size_t kMaxActionData = 64 * 1024;

std::string encode_action_data(const ActionData &data);
// False (and *out left empty) for text that is not such a list: a pair
// without '=' or its ';', a name given twice, a dangling escape, or more
// than kMaxActionData characters.
bool decode_action_data(const std::string &text, ActionData *out);

// The value of name, "" when absent.
std::string value_of(const ActionData &data, const char *name);

} // namespace zcmsica
