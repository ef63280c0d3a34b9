#include "ntregy/commalist.h"

namespace vz {

namespace {

// Positions of the separating commas.
std::vector<size_t> comma_positions(const std::string &list, LeadByteTest lead) {
    std::vector<size_t> at;
    for (size_t i = 0; i < list.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(list[i]);
        if (lead && lead(c) && i + 1 < list.size()) {
            ++i;
            continue;
        }
        if (c == ',') at.push_back(i);
    }
    return at;
}

} // namespace

std::vector<std::string> comma_list_split(const std::string &list, LeadByteTest lead) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t comma : comma_positions(list, lead)) {
        out.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    out.push_back(list.substr(start));
    return out;
}

bool comma_list_contains(const std::string &list, const std::string &name, LeadByteTest lead) {
    for (const std::string &e : comma_list_split(list, lead))
        if (e == name) return true;
    return false;
}

bool comma_list_remove(std::string *list, const std::string &name, LeadByteTest lead) {
    std::vector<size_t> commas = comma_positions(*list, lead);
    size_t start = 0;
    for (size_t i = 0; i <= commas.size(); ++i) {
        bool last = i == commas.size();
        size_t end = last ? list->size() : commas[i];
        if (list->compare(start, end - start, name) == 0) {
            if (!last) {
                list->erase(start, end - start + 1);          // the name and the comma after
            } else if (start > 0) {
                list->erase(start - 1, end - start + 1);      // the comma before and the name
            } else {
                list->clear();
            }
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string recent_views_after_use(const std::string &old_list, const std::string &view,
                                   long limit, LeadByteTest lead) {
    std::string out;
    if (limit <= 0) return out;
    out = view;
    long count = 1;
    if (limit <= 1) return out;
    for (const std::string &e : comma_list_split(old_list, lead)) {
        if (e.empty() || count >= limit) break;
        if (e == view) continue;
        if (out.size() + e.size() >= kCommaListMaxChars) continue;
        out += ',';
        out += e;
        ++count;
    }
    return out;
}

} // namespace vz
