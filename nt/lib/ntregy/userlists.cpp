// The per-user comma lists: the VOBs mounted again at logon and the views
// used last, both parameters in the current user hive.
#include "ntregy/commalist.h"
#include "ntregy/hive.h"
#include "ntregy/params.h"
#include <cstring>

namespace {

constexpr DWORD kDefaultRecentViews = 5;

// Reads a list parameter of any length. A list that does not exist is the
// empty list when empty_if_missing; any other failure is returned, so that
// a list that cannot be read is never overwritten with a shorter one.
LONG read_list(int index, bool empty_if_missing, std::string *list) {
    LONG rc = vz::get_param_string(index, list);
    if (rc == ERROR_FILE_NOT_FOUND && empty_if_missing) {
        list->clear();
        return ERROR_SUCCESS;
    }
    return rc;
}

LONG write_list(int index, const std::string &list) {
    return vz::set_param_string(index, list.c_str());
}

} // namespace

extern "C" LONG ntregy_add_persistent_vob(const char *tag) {
    if (!tag) return ERROR_INVALID_PARAMETER;
    try {
        std::string list;
        LONG rc = read_list(VZ_PARAM_PERSISTENT_VOBS, true, &list);
        if (rc != ERROR_SUCCESS) return rc;
        vz::LeadByteTest lead = vz::active_lead_byte_test();
        if (vz::comma_list_contains(list, tag, lead)) return ERROR_SUCCESS;
        size_t combined = list.size() + std::strlen(tag);
        if (combined >= vz::kCommaListMaxChars)
            return combined > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(combined);
        if (!list.empty()) list += ',';
        list += tag;
        return write_list(VZ_PARAM_PERSISTENT_VOBS, list);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

extern "C" LONG ntregy_remove_persistent_vob(const char *tag) {
    try {
        if (!tag) return write_list(VZ_PARAM_PERSISTENT_VOBS, std::string());
        std::string list;
        LONG rc = read_list(VZ_PARAM_PERSISTENT_VOBS, false, &list);
        if (rc != ERROR_SUCCESS) return rc;
        vz::comma_list_remove(&list, tag, vz::active_lead_byte_test());
        return write_list(VZ_PARAM_PERSISTENT_VOBS, list);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

extern "C" LONG ntregy_add_to_recent_views(const char *view) {
    if (!view || std::strlen(view) >= vz::kCommaListMaxChars) return ERROR_INVALID_PARAMETER;
    try {
        DWORD limit = 0;
        if (vz::get_param_dword(VZ_PARAM_RECENTLY_USED_VIEWS_MAX_LEN, &limit) != ERROR_SUCCESS) {
            limit = kDefaultRecentViews;
            vz::set_param_dword(VZ_PARAM_RECENTLY_USED_VIEWS_MAX_LEN, limit);
        }
        std::string list;
        LONG rc = read_list(VZ_PARAM_RECENTLY_USED_VIEWS, true, &list);
        if (rc != ERROR_SUCCESS) return rc;
        std::string updated = vz::recent_views_after_use(
            list, view, static_cast<LONG>(limit), vz::active_lead_byte_test());
        return write_list(VZ_PARAM_RECENTLY_USED_VIEWS, updated);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

extern "C" LONG ntregy_del_from_recent_views(const char *view) {
    if (!view) return ERROR_INVALID_PARAMETER;
    try {
        std::string list;
        LONG rc = read_list(VZ_PARAM_RECENTLY_USED_VIEWS, false, &list);
        if (rc != ERROR_SUCCESS) return rc;
        vz::comma_list_remove(&list, view, vz::active_lead_byte_test());
        return write_list(VZ_PARAM_RECENTLY_USED_VIEWS, list);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
