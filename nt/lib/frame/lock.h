// The library lock: serialises nt_init and nothing else. The library lock
// may be held while an area mutex is taken, never the reverse.
#pragma once

void nt_lock_library(void);
void nt_unlock_library(void);

namespace vz {
// Process attach / detach steps of the entry point.
void frame_process_attach() noexcept;
void frame_process_detach() noexcept;
bool library_lock_ready() noexcept;

class LibraryLock {
public:
    LibraryLock() { nt_lock_library(); }
    ~LibraryLock() { nt_unlock_library(); }
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;
};
} // namespace vz
