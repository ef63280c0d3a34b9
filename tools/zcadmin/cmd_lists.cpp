// zcadmin views add|del NAME and vobs add|remove [TAG]: the current user's
// recent views and persistent VOB lists.
#include "zcadmin.h"
#include "varuzav.h"

namespace {

int cmd_views(const zc::Args &args) {
    if (args.size() != 2 || (args[0] != "add" && args[0] != "del"))
        throw zc::UsageError("views add|del NAME");
    if (args[1].empty() || args[1].find(',') != std::string::npos)
        throw zc::UsageError("a view name is not empty and holds no comma");
    if (args[1].size() >= NTREGY_LIST_MAX_CHARS) throw zc::UsageError("the view name is too long");
    LONG rc = args[0] == "add" ? ntregy_add_to_recent_views(args[1].c_str())
                               : ntregy_del_from_recent_views(args[1].c_str());
    if (rc != ERROR_SUCCESS) return zc::fail(args[0] + " view " + args[1], static_cast<unsigned long>(rc));
    return 0;
}

int cmd_vobs(const zc::Args &args) {
    if (args.empty() || args.size() > 2 || (args[0] != "add" && args[0] != "remove"))
        throw zc::UsageError("vobs add TAG | vobs remove [TAG]");
    if (args[0] == "add") {
        if (args.size() != 2) throw zc::UsageError("vobs add TAG");
        const std::string &tag = args[1];
        if (tag.empty() || tag.find(',') != std::string::npos)
            throw zc::UsageError("a VOB tag is not empty and holds no comma");
        LONG rc = ntregy_add_persistent_vob(tag.c_str());
        if (rc >= static_cast<LONG>(NTREGY_LIST_MAX_CHARS)) {
            std::fprintf(stderr, "zcadmin: the persistent VOB list is full (%ld characters with the tag)\n", rc);
            return 1;
        }
        if (rc != ERROR_SUCCESS) return zc::fail("add VOB " + tag, static_cast<unsigned long>(rc));
        return 0;
    }
    LONG rc = ntregy_remove_persistent_vob(args.size() == 2 ? args[1].c_str() : nullptr);
    if (rc != ERROR_SUCCESS) return zc::fail("remove VOB", static_cast<unsigned long>(rc));
    return 0;
}

} // namespace

ZC_REGISTER_COMMAND("views", "views add|del NAME   (the current user's recent views)", cmd_views);
ZC_REGISTER_COMMAND("vobs", "vobs add TAG | vobs remove [TAG]   (no TAG: all; mounted again at logon)",
                    cmd_vobs);
