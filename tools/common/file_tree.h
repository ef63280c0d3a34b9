// Trees of files for the benchmarks, the tests and the demo installer's
// sample data: files written with given contents or a byte pattern, trees of
// nested folders, and their removal.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace vzfiles {

// Writes a file (created, or truncated) with the bytes given: true when all
// were written.
bool write_file(const std::string &path, const void *data, size_t size);
bool write_file(const std::string &path, const std::string &contents);
// Writes a file of size bytes (byte i is seed + 31 x i, the pattern
// repeating every megabyte), in writes of at most a megabyte.
bool write_pattern_file(const std::string &path, size_t size, unsigned seed);

// Removes a directory and everything below it (attributes cleared first).
void remove_tree(const std::string &path);

// The shape of a tree of files: root\<top>T\file<F>.dat with per_folder
// files in each folder, or, with leaves, root\<top>T\<leaf>L\file<F>.dat with
// leaves folders in each top folder. File number i (counted across the tree)
// has size(i) bytes of write_pattern_file's pattern with seed i (empty
// without size).
struct TreeShape {
    int files = 0;
    int per_folder = 100;
    int leaves = 0;
    const char *top = "d";
    const char *leaf = "s";
    size_t (*size)(int index) = nullptr;
};
// Makes root and the tree below it; the bytes written. objects, when given,
// receives every folder and file below root in the order they were made.
unsigned long long make_tree(const std::string &root, const TreeShape &shape,
                             std::vector<std::string> *objects = nullptr);

} // namespace vzfiles
