// zcadmin shmem: the shared-memory areas and their persistent hash tables.
//   shmem stats                    the statistics of both areas
//   shmem flush --global|--private empties the area's tables (but those kept
//                                  through flushes) and writes it back
//   shmem dump FILE                the statistics of a saved area file, opened
//                                  read-only
#include "zcadmin.h"
#include "varuzav.h"
#include <cstring>
#include <string>

namespace {

// One area in brief: attached or not (and why), its sub-areas and tables.
struct Summary {
    bool attached = false;
    bool read_only = false;
    int subareas = 0;
    unsigned long bytes = 0;
    std::vector<std::string> tables;
    std::string reason;
};

Summary summarise(bool global) {
    Summary s;
    shmem_area_t *area = nullptr;
    if (!shmem_create_area(0, global ? 1 : 0, &area)) {
        s.reason = zc::area_not_attached_reason(global);
        return s;
    }
    s.attached = true;
    s.read_only = shmem_is_area_readonly(area) != 0;
    int cursor = 0;
    void *addr = nullptr;
    DWORD size = 0;
    while (shmem_walk_subarea_info(area, &cursor, &addr, &size)) {
        ++s.subareas;
        s.bytes += size;
        // A hash table starts with "Phas" and keeps its name at offset 0x1C.
        const unsigned char *p = static_cast<const unsigned char *>(addr);
        if (size >= 92 && std::memcmp(p, "Phas", 4) == 0 && std::memcmp(p + 0x58, "hTbl", 4) == 0) {
            char name[32] = {};
            std::memcpy(name, p + 0x1C, 31);
            s.tables.push_back(name);
        }
    }
    return s;
}

void print_summary(const char *label, const Summary &s) {
    if (!s.attached) {
        zc::out("%-8s area: not attached: %s\n", label, s.reason.c_str());
        return;
    }
    std::string tables;
    for (const std::string &t : s.tables) tables += (tables.empty() ? "\"" : ", \"") + t + "\"";
    zc::out("%-8s area: attached%s, %d sub-area(s), %lu bytes in sub-areas\n", label,
            s.read_only ? " read-only" : "", s.subareas, s.bytes);
    zc::out("         tables: %s\n", tables.empty() ? "(none)" : tables.c_str());
}

zc::json summary_json(const Summary &s) {
    zc::json j = {{"attached", s.attached}};
    if (!s.attached) {
        j["reason"] = zc::u8(s.reason);
        return j;
    }
    zc::json tables = zc::json::array();
    for (const std::string &t : s.tables) tables.push_back(zc::u8(t));
    j["read_only"] = s.read_only;
    j["subareas"] = s.subareas;
    j["bytes"] = s.bytes;
    j["tables"] = tables;
    return j;
}

int shmem_stats(zc::Call &call) {
    Summary g = summarise(true), p = summarise(false);
    if (call.json()) {
        zc::print_json({{"global", summary_json(g)}, {"private", summary_json(p)}});
        return zc::kExitOk;
    }
    if (g.attached || p.attached) {
        std::fflush(stdout);
        phash_display_stats();
        std::fflush(stdout);
    }
    if (!g.attached) print_summary("global", g);
    if (!p.attached) print_summary("private", p);
    return zc::kExitOk;
}

int shmem_flush(zc::Call &call) {
    bool global = call.flag("--global"), priv = call.flag("--private");
    if (global == priv) call.usage("needs exactly one of --global and --private");
    const char *which = global ? "global" : "private";
    Summary s = summarise(global);
    std::string object = global ? "--global" : "--private";
    if (!s.attached) return call.fail(object, std::string("the ") + which + " area is not attached: " + s.reason);
    if (s.read_only) return call.fail(object, std::string("the ") + which + " area is read-only");
    if (!call.confirm(std::string("empty the tables of the ") + which + " area (" +
                      std::to_string(s.tables.size()) + " table(s), those kept through flushes excepted)"))
        return zc::kExitFailed;
    if (global) phash_flush_global_tables();
    else phash_flush_private_tables();
    zc::out("flushed: the %s area's tables (%zu table(s), those kept through flushes excepted), "
            "written back to its file\n", which, s.tables.size());
    return zc::kExitOk;
}

int shmem_dump(zc::Call &call) {
    const std::string &file = call.args[0];
    DWORD attrs = GetFileAttributesA(file.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return call.fail_code(file, GetLastError());
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return call.fail(file, "a folder, not a saved area file");
    // The library opens the file named here read-only, for both areas.
    if (!SetEnvironmentVariableA("ORVENT_DEBUG_SHMEM_FILE", file.c_str()))
        return call.fail_code(file, GetLastError());
    shmem_area_t *area = nullptr;
    if (!shmem_create_area(0, 1, &area)) return call.fail(file, "not a usable saved area");
    std::fflush(stdout);
    phash_display_stats();
    std::fflush(stdout);
    return zc::kExitOk;
}

void report_shmem() {
    print_summary("global", summarise(true));
    print_summary("private", summarise(false));
}

zc::json report_shmem_data() {
    return {{"global", summary_json(summarise(true))}, {"private", summary_json(summarise(false))}};
}

} // namespace

ZC_REGISTER_FAMILY(
    "shmem", "the shared-memory areas and their hash tables",
    {{"stats", "", "statistics of both areas and their tables", 0, 0, {zc::kOptJson}, shmem_stats},
     {"flush", "", "empties the tables of the --global or --private area (but those kept through flushes)", 0, 0,
      {{"--global", nullptr, "the global area"}, {"--private", nullptr, "this user's private area"}, zc::kOptYes},
      shmem_flush},
     {"dump", "FILE", "the statistics of a saved area file, opened read-only", 1, 1, {}, shmem_dump}});
ZC_REGISTER_REPORT_JSON(40, "shared memory", report_shmem, report_shmem_data);
