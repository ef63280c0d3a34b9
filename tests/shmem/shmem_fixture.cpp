/*
 * Installs a tag, a directory and a size as the area configuration of the process and hands the
 * same three to children as text. Attachments are dropped before the configuration is set up and
 * again before it is cleared, so none outlives the settings it was made with. Helpers number GUIDs
 * and read or write whole files.
 */
#include "shmem_fixture.h"
#include <cstdio>
#include <cstdlib>
#include <string>

namespace shmt {

void detach_all() {
    shmem_free_area(&vz::global_area_descriptor());
    shmem_free_area(&vz::private_area_descriptor());
    vz::forget_table_areas();
}

std::string unique_tag() {
    static LONG counter = 0;
    char buf[64];
    // The process id separates programs running in parallel, the counter the calls within one.
    std::snprintf(buf, sizeof buf, "vzt5-%u-%lu-%ld", static_cast<unsigned>(sizeof(void *) * 8),
                  GetCurrentProcessId(), InterlockedIncrement(&counter));
    return buf;
}

PrivateAreas::PrivateAreas(DWORD area_size) : tag_(unique_tag()) {
    CreateDirectoryA((dir_.path() + "\\var").c_str(), nullptr);
    CreateDirectoryA((dir_.path() + "\\var\\cache").c_str(), nullptr);
    detach_all();
    apply(area_size);
}

PrivateAreas::~PrivateAreas() {
    detach_all();
    vz::set_area_test_config(nullptr, nullptr, 0);
}

void PrivateAreas::apply(DWORD area_size) {
    size_ = area_size;
    vz::set_area_test_config(tag_.c_str(), dir_.path().c_str(), area_size);
}

std::vector<std::string> PrivateAreas::child_args() const {
    // The order must match the indexes in child_config().
    return {tag_, dir_.path(), std::to_string(size_)};
}

void child_config(const std::vector<std::string> &args) {
    if (args.size() < 3) {
        std::fprintf(stderr, "child: missing configuration\n");
        std::exit(90);
    }
    // Base 0 takes the decimal text of child_args() as well as hex such as 0x300008.
    vz::set_area_test_config(args[0].c_str(), args[1].c_str(),
                             static_cast<DWORD>(std::strtoul(args[2].c_str(), nullptr, 0)));
}

GUID test_guid(unsigned n) {
    GUID g = {0x5A5A0000u + n, 0x7E57, 0x0005, {0xAB, 0xCD, 0, 0, 0, 0, 0, 0}};
    g.Data4[7] = static_cast<unsigned char>(n);
    g.Data4[6] = static_cast<unsigned char>(n >> 8);
    return g;
}

std::vector<unsigned char> file_bytes(const std::string &path) {
    std::vector<unsigned char> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as empty, so the callers' size checks fail.
    if (!f) return out;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

void put_file_bytes(const std::string &path, const std::vector<unsigned char> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace shmt
