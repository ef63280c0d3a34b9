// zcadmin views list|add|del and vobs list|add|remove: the current user's
// recent views and persistent VOB lists (comma lists under the product root).
#include "zcadmin.h"
#include "varuzav.h"
#include <cstring>

namespace {

// The list's entries; rc 0, or the error (a missing value is an empty list).
LONG read_list(int index, std::vector<std::string> *items) {
    std::vector<char> buf(NTREGY_LIST_MAX_CHARS + 2, 0);
    items->clear();
    LONG rc = ntregy_get_param(index, NTREGY_LIST_MAX_CHARS + 1, buf.data(), nullptr);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    std::string text(buf.data());
    size_t i = 0;
    while (i <= text.size() && !text.empty()) {
        size_t comma = text.find(',', i);
        std::string one = text.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
        if (!one.empty()) items->push_back(one);
        if (comma == std::string::npos) break;
        i = comma + 1;
    }
    return ERROR_SUCCESS;
}

bool contains(const std::vector<std::string> &items, const std::string &name) {
    for (const std::string &s : items)
        if (_stricmp(s.c_str(), name.c_str()) == 0) return true;
    return false;
}

std::string joined(const std::vector<std::string> &items) {
    std::string s;
    for (const std::string &i : items) s += (s.empty() ? "" : ",") + i;
    return s.empty() ? "(empty)" : s;
}

void check_name(const zc::Call &call, const std::string &name, const char *what) {
    if (name.empty() || name.find(',') != std::string::npos)
        call.usage(std::string("a ") + what + " is not empty and holds no comma: '" + name + "'");
    if (name.size() >= NTREGY_LIST_MAX_CHARS) call.usage(std::string("the ") + what + " is too long");
}

int print_list(zc::Call &call, int index, const char *key, const char *none) {
    std::vector<std::string> items;
    LONG rc = read_list(index, &items);
    if (rc != ERROR_SUCCESS) return call.fail_code("", static_cast<unsigned long>(rc));
    if (call.json()) {
        zc::json list = zc::json::array();
        for (const std::string &s : items) list.push_back(zc::u8(s));
        zc::print_json({{key, list}});
        return zc::kExitOk;
    }
    if (items.empty()) zc::out("%s\n", none);
    for (const std::string &s : items) zc::out("%s\n", s.c_str());
    return zc::kExitOk;
}

int views_list(zc::Call &call) {
    return print_list(call, VZ_PARAM_RECENTLY_USED_VIEWS, "views", "(no recent views)");
}

int views_add(zc::Call &call) {
    const std::string &name = call.args[0];
    check_name(call, name, "view name");
    DWORD limit = 0;
    if (ntregy_get_param(VZ_PARAM_RECENTLY_USED_VIEWS_MAX_LEN, sizeof limit, &limit, nullptr) ==
            ERROR_SUCCESS &&
        limit == 0)
        return call.fail(name, "RecentlyUsedViewsMaxLen is 0, so the list keeps no view "
                               "(nothing written; set it with zcadmin param set RecentlyUsedViewsMaxLen N)");
    std::vector<std::string> before, after;
    LONG rc = read_list(VZ_PARAM_RECENTLY_USED_VIEWS, &before);
    if (rc == ERROR_SUCCESS) rc = ntregy_add_to_recent_views(name.c_str());
    if (rc == ERROR_SUCCESS) rc = read_list(VZ_PARAM_RECENTLY_USED_VIEWS, &after);
    if (rc != ERROR_SUCCESS) return call.fail_code(name, static_cast<unsigned long>(rc));
    zc::out("%s view %s; recent views: %s\n", contains(before, name) ? "moved to the front:" : "added:",
            name.c_str(), joined(after).c_str());
    for (const std::string &s : before)
        if (!contains(after, s) && _stricmp(s.c_str(), name.c_str()) != 0)
            zc::out("dropped: view %s (RecentlyUsedViewsMaxLen)\n", s.c_str());
    return zc::kExitOk;
}

int views_del(zc::Call &call) {
    const std::string &name = call.args[0];
    check_name(call, name, "view name");
    std::vector<std::string> before, after;
    LONG rc = read_list(VZ_PARAM_RECENTLY_USED_VIEWS, &before);
    if (rc != ERROR_SUCCESS) return call.fail_code(name, static_cast<unsigned long>(rc));
    if (!contains(before, name)) return call.fail(name, "not in the recent views, nothing to remove");
    rc = ntregy_del_from_recent_views(name.c_str());
    if (rc == ERROR_SUCCESS) rc = read_list(VZ_PARAM_RECENTLY_USED_VIEWS, &after);
    if (rc != ERROR_SUCCESS) return call.fail_code(name, static_cast<unsigned long>(rc));
    if (after.size() == before.size()) return call.fail(name, "not in the recent views, nothing to remove");
    zc::out("removed: view %s; recent views: %s\n", name.c_str(), joined(after).c_str());
    return zc::kExitOk;
}

int vobs_list(zc::Call &call) {
    return print_list(call, VZ_PARAM_PERSISTENT_VOBS, "vobs", "(no persistent VOBs)");
}

int vobs_add(zc::Call &call) {
    const std::string &tag = call.args[0];
    check_name(call, tag, "VOB tag");
    std::vector<std::string> before;
    LONG rc = read_list(VZ_PARAM_PERSISTENT_VOBS, &before);
    if (rc != ERROR_SUCCESS) return call.fail_code(tag, static_cast<unsigned long>(rc));
    if (contains(before, tag)) {
        zc::out("unchanged: VOB %s is already in the list\n", tag.c_str());
        return zc::kExitOk;
    }
    rc = ntregy_add_persistent_vob(tag.c_str());
    if (rc >= static_cast<LONG>(NTREGY_LIST_MAX_CHARS))
        return call.fail(tag, "the persistent VOB list is full (" + std::to_string(rc) +
                                  " characters with the tag, at most 8191; nothing written)");
    if (rc != ERROR_SUCCESS) return call.fail_code(tag, static_cast<unsigned long>(rc));
    zc::out("added: VOB %s (mounted again at logon)\n", tag.c_str());
    return zc::kExitOk;
}

int vobs_remove(zc::Call &call) {
    std::vector<std::string> before, after;
    LONG rc = read_list(VZ_PARAM_PERSISTENT_VOBS, &before);
    if (rc != ERROR_SUCCESS) return call.fail_code("", static_cast<unsigned long>(rc));
    if (call.args.empty()) {
        if (before.empty()) return call.fail("", "the persistent VOB list is empty, nothing to remove");
        if (!call.confirm("remove all " + std::to_string(before.size()) + " persistent VOB(s)"))
            return zc::kExitFailed;
        rc = ntregy_remove_persistent_vob(nullptr);
        if (rc != ERROR_SUCCESS) return call.fail_code("", static_cast<unsigned long>(rc));
        zc::out("removed: %zu VOB(s): %s\n", before.size(), joined(before).c_str());
        return zc::kExitOk;
    }
    const std::string &tag = call.args[0];
    check_name(call, tag, "VOB tag");
    if (!contains(before, tag)) return call.fail(tag, "not in the persistent VOB list, nothing to remove");
    rc = ntregy_remove_persistent_vob(tag.c_str());
    if (rc == ERROR_SUCCESS) rc = read_list(VZ_PARAM_PERSISTENT_VOBS, &after);
    if (rc != ERROR_SUCCESS) return call.fail_code(tag, static_cast<unsigned long>(rc));
    if (after.size() == before.size()) return call.fail(tag, "not in the persistent VOB list, nothing to remove");
    zc::out("removed: VOB %s\n", tag.c_str());
    return zc::kExitOk;
}

} // namespace

ZC_REGISTER_FAMILY("views", "the current user's recently used views",
                   {{"list", "", "the recent views, most recent first", 0, 0, {zc::kOptJson}, views_list},
                    {"add", "NAME", "puts the view at the front of the list", 1, 1, {}, views_add},
                    {"del", "NAME", "removes the view from the list", 1, 1, {}, views_del}});
ZC_REGISTER_FAMILY("vobs", "the current user's persistent VOBs (mounted again at logon)",
                   {{"list", "", "the persistent VOBs", 0, 0, {zc::kOptJson}, vobs_list},
                    {"add", "TAG", "adds the VOB tag to the list", 1, 1, {}, vobs_add},
                    {"remove", "[TAG]", "removes the tag; without TAG empties the list", 0, 1,
                     {zc::kOptYes}, vobs_remove}});
