#include "action_data.h"

namespace zcmsica {

namespace {

void append_escaped(std::string *out, const std::string &s) {
    for (char c : s) {
        if (c == '\\' || c == ';' || c == '=') out->push_back('\\');
        out->push_back(c);
    }
}

} // namespace

std::string encode_action_data(const ActionData &data) {
    std::string out;
    for (const auto &kv : data) {
        append_escaped(&out, kv.first);
        out.push_back('=');
        append_escaped(&out, kv.second);
        out.push_back(';');
    }
    return out;
}

bool decode_action_data(const std::string &text, ActionData *out) {
    out->clear();
    if (text.size() > kMaxActionData) return false;
    ActionData data;
    std::string name, value;
    bool in_value = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        std::string &part = in_value ? value : name;
        if (c == '\\') {
            if (++i == text.size()) return false;
            part.push_back(text[i]);
        } else if (c == '=' && !in_value) {
            in_value = true;
        } else if (c == ';') {
            if (!in_value || name.empty() || !data.emplace(name, value).second) return false;
            name.clear();
            value.clear();
            in_value = false;
        } else if (c == '=') {
            return false;          // an unescaped '=' inside a value
        } else {
            part.push_back(c);
        }
    }
    if (in_value || !name.empty()) return false;
    *out = std::move(data);
    return true;
}

std::string value_of(const ActionData &data, const char *name) {
    auto it = data.find(name);
    return it == data.end() ? std::string() : it->second;
}

} // namespace zcmsica
