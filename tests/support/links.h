// Links inside the test prefix. The platform makes no link through
// CreateSymbolicLink (it answers TRUE and makes nothing) but reports a Unix
// symbolic link inside the prefix's drive as a directory reparse point
// (attributes 0x410), as Windows reports a junction: a Link is made by
// starting Z:\bin\ln -s with the Unix forms of both paths, and removed (the
// link itself, never what it points at) by Z:\bin\rm. Such a child is a
// Unix process whose handle cannot be waited on: both poll for the result.
// On Windows itself the link is a symbolic link made by CreateSymbolicLink.
#pragma once
#include <windows.h>
#include <string>

namespace vzt {

// The Unix path of a path of the prefix ("" where the platform has none).
std::string unix_path_of(const std::string &path);

class Link {
public:
    // A link at path pointing at target (a folder or a file; need not exist).
    Link(const std::string &path, const std::string &target);
    // Removes the link (not its target) if this object made it.
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // True once the link was seen in place.
    bool made() const { return made_; }
    const std::string &path() const { return path_; }
    // Removes the link now; true when it is gone.
    bool remove();

private:
    std::string path_;
    bool made_ = false;
    bool unix_ = false;         // made by the host's ln (else by CreateSymbolicLink)
    bool directory_ = false;
};

// True when the entry at path exists and carries FILE_ATTRIBUTE_REPARSE_POINT.
bool is_reparse_point(const std::string &path);

} // namespace vzt
