// zcadmin shmem: the shared-memory areas and their persistent hash tables.
//   shmem stats                    the statistics of both areas
//   shmem flush --global|--private empties the area's tables (but those kept
//                                  through flushes) and writes it back
//   shmem dump FILE                the statistics of a saved area file, opened
//                                  read-only
#include "zcadmin.h"
#include "varuzav.h"
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int cmd_shmem(const zc::Args &in) {
    zc::Args args = in;
    if (args.empty()) throw zc::UsageError("shmem needs stats, flush or dump");
    std::string what = args[0];
    args.erase(args.begin());
    if (what == "stats") {
        if (!args.empty()) throw zc::UsageError("shmem stats takes no arguments");
        phash_display_stats();
        return 0;
    }
    if (what == "flush") {
        bool global = zc::take_flag(args, "--global");
        bool priv = zc::take_flag(args, "--private");
        if (!args.empty() || global == priv)
            throw zc::UsageError("shmem flush needs exactly one of --global and --private");
        if (global)
            phash_flush_global_tables();
        else
            phash_flush_private_tables();
        std::printf("flushed the %s area's tables\n", global ? "global" : "private");
        return 0;
    }
    if (what == "dump") {
        if (args.size() != 1) throw zc::UsageError("shmem dump takes one FILE");
        DWORD attrs = GetFileAttributesA(args[0].c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) return zc::fail(args[0], GetLastError());
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) return zc::fail(args[0], ERROR_DIRECTORY);
        // The library opens the file named here read-only, for both areas.
        if (!SetEnvironmentVariableA("ORVENT_DEBUG_SHMEM_FILE", args[0].c_str()))
            return zc::fail("SetEnvironmentVariable", GetLastError());
        shmem_area_t *area = nullptr;
        if (!shmem_create_area(0, 1, &area)) {
            std::fprintf(stderr, "zcadmin: %s: not a usable saved area\n", args[0].c_str());
            return 1;
        }
        phash_display_stats();
        return 0;
    }
    throw zc::UsageError("unknown shmem command: " + what);
}

// One area in brief: its sub-areas and the tables among them.
void summarise(const char *label, int global) {
    shmem_area_t *area = nullptr;
    if (!shmem_create_area(0, global, &area)) {
        std::printf("%-8s area: not attached\n", label);
        return;
    }
    int cursor = 0;
    void *addr = nullptr;
    DWORD size = 0, total = 0;
    int count = 0;
    std::string tables;
    while (shmem_walk_subarea_info(area, &cursor, &addr, &size)) {
        ++count;
        total += size;
        // A hash table starts with "Phas" and keeps its name at offset 0x1C.
        const unsigned char *p = static_cast<const unsigned char *>(addr);
        if (size >= 92 && std::memcmp(p, "Phas", 4) == 0 && std::memcmp(p + 0x58, "hTbl", 4) == 0) {
            char name[32] = {};
            std::memcpy(name, p + 0x1C, 31);
            tables += tables.empty() ? "" : ", ";
            tables += std::string("\"") + name + "\"";
        }
    }
    std::printf("%-8s area: attached%s, %d sub-area(s), %lu bytes in sub-areas\n", label,
                shmem_is_area_readonly(area) ? " read-only" : "", count,
                static_cast<unsigned long>(total));
    std::printf("         tables: %s\n", tables.empty() ? "(none)" : tables.c_str());
}

void report_shmem() {
    summarise("global", 1);
    summarise("private", 0);
}

} // namespace

ZC_REGISTER_COMMAND("shmem",
                    "shmem stats   (statistics of both shared-memory areas and their tables)\n"
                    "shmem flush --global|--private\n"
                    "shmem dump FILE   (a saved area file, opened read-only)",
                    cmd_shmem);
ZC_REGISTER_REPORT(40, "shared memory", report_shmem);
