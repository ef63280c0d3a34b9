// The installer's working files: the welcome picture and the agreement it
// ships (taken from its resources), a sample tree to copy and the target
// directory, all in a temporary folder removed at the end.
#pragma once
#include <windows.h>
#include <string>
#include "tree_removal.h"

namespace zcsetup {

using zcsteps::remove_tree;

class SampleData {
public:
    SampleData() = default;
    ~SampleData();
    SampleData(const SampleData &) = delete;
    SampleData &operator=(const SampleData &) = delete;

    bool create(std::string *why);
    const std::string &bitmap() const { return bitmap_; }
    const std::string &agreement() const { return agreement_; }
    const std::string &source() const { return source_; }
    const std::string &target() const { return target_; }
    DWORD total_bytes() const { return total_; }

private:
    bool extract(int id, const std::string &path);
    bool file(const std::string &rel, size_t size);
    std::string root_, bitmap_, agreement_, source_, target_;
    DWORD total_ = 0;
};

} // namespace zcsetup
