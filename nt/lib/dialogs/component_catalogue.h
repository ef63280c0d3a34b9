// The installer's component catalogue: components with their archives,
// archive sizes and deltas, per-archive flags, the client or server
// configuration, and the shared component and archive iteration. Pure logic:
// no platform calls. The exports keep one process-wide catalogue.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vz::dlg {

// Longest component or archive name; callers' buffers hold it plus the
// terminator.
constexpr size_t kMaxComponentName = 255;
// Masks have one bit per archive.
constexpr int kMaxArchives = 32;

struct ComponentRecord {
    std::string name;
    std::string archives;               // names separated by single spaces
    int selected = 1;
    int shown_checked = 0;
    int delta_set = 0;
    uint32_t archive_flag_mask = 0;
    uint32_t server_only_mask = 0;
    struct Size {
        int32_t size = 0;
        int32_t delta = 0;
    };
    std::vector<Size> archive_sizes;    // archive_count entries
    int archive_count = 0;

    uint32_t all_archives() const noexcept;
    bool server_only() const noexcept;  // every archive is server-only
};

// One archive as the iteration hands it out.
struct ArchiveOut {
    std::string name;
    int flag = 0;
    int32_t size = 0;                   // size minus delta
};

// What the component iteration hands out.
struct ComponentOut {
    std::string name;
    int delta_set = 0;
    bool archive_fetched = false;       // the archive fields below are set
    ArchiveOut archive;
    int more_archives = 0;
};

class ComponentCatalogue {
public:
    // Refuses (false) a null or over-long name, a null archive list, an
    // archive name over kMaxComponentName and more than kMaxArchives archives.
    bool add(const char *name, const char *archives, int flag_mask, int server_only_mask,
             const char *sizes);
    void set_server_config(bool on) noexcept { server_config_ = on; }
    bool server_config() const noexcept { return server_config_; }
    bool wants_archives() const noexcept { return want_archives_; }

    ComponentRecord *find(const char *name) noexcept;
    void select(const char *name, int selected) noexcept;
    int is_selected(const char *name) noexcept;
    void select_current(int selected) noexcept;

    // The component iteration; true when a component was found.
    bool first_component(bool selected_only, bool want_archives, bool include_all, ComponentOut *out);
    bool next_component(ComponentOut *out);
    // The next included archive of the current component; false with *out
    // untouched when there is none. *more: another included archive follows.
    bool next_archive(ArchiveOut *out, int *more);
    // Full size of the current archive (0 when there is none).
    int32_t archive_size() const noexcept;
    // Stores the current archive's delta; size minus delta (0 without one).
    int32_t size_delta(int32_t delta) noexcept;
    void reset_deltas() noexcept;

    // Sum of size minus delta over the included archives; 0 when unknown.
    int64_t size_of_component(const char *name) noexcept;
    // Kilobytes shown for a component: (size + 1023) / 1024.
    static int64_t kilobytes(int64_t bytes) noexcept;

    // A record made current with its archive iteration reset (null: none).
    void make_current(ComponentRecord *r) noexcept;
    ComponentRecord *current() noexcept { return current_; }
    // Whether the walk of the list (and the iteration) leaves the record out.
    bool hidden(const ComponentRecord &r, bool include_all) const noexcept;

    // The selection list's walk: every record it shows, leaving the iteration
    // state as the component walk does (cursor at the end, flags clear, no
    // current record).
    std::vector<ComponentRecord *> list_walk();

    size_t size() const noexcept { return records_.size(); }
    void clear() noexcept;              // for the library's unload and tests

private:
    bool included_archive(const ComponentRecord &r, int i) const noexcept;
    bool next_matching(ComponentOut *out);

    std::vector<std::unique_ptr<ComponentRecord>> records_;
    size_t cursor_ = 0;
    ComponentRecord *current_ = nullptr;
    bool server_config_ = false;
    bool selected_only_ = false;
    bool include_all_ = false;
    bool want_archives_ = false;
    int archive_index_ = -1;
    long name_pos_ = -1;                // where the next archive name starts; <0 at the end
};

// Sizes text: a decimal number at the start and one after each space; count
// numbers are taken, missing ones are 0.
std::vector<ComponentRecord::Size> parse_sizes(const char *sizes, int count);

} // namespace vz::dlg
