#include "dialogs/component_catalogue.h"
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vz::dlg {

uint32_t ComponentRecord::all_archives() const noexcept {
    return archive_count >= 32 ? 0xFFFFFFFFu : ((1u << archive_count) - 1u);
}

bool ComponentRecord::server_only() const noexcept { return server_only_mask == all_archives(); }

std::vector<ComponentRecord::Size> parse_sizes(const char *sizes, int count) {
    std::vector<ComponentRecord::Size> out(count > 0 ? static_cast<size_t>(count) : 0);
    if (!sizes) return out;
    const char *p = sizes;
    for (int i = 0; i < count && p; ++i) {
        char *end = nullptr;
        errno = 0;
        long v = std::strtol(p, &end, 10);
        if (end != p) {
            if (v > INT32_MAX) v = INT32_MAX;
            if (v < INT32_MIN) v = INT32_MIN;
            out[static_cast<size_t>(i)].size = static_cast<int32_t>(v);
        }
        p = std::strchr(p, ' ');
        if (p) ++p;
    }
    return out;
}

bool ComponentCatalogue::add(const char *name, const char *archives, int flag_mask,
                             int server_only_mask, const char *sizes) {
    if (!name || !archives) return false;
    if (std::strlen(name) > kMaxComponentName) return false;
    int count = 1;
    size_t run = 0;
    for (const char *p = archives; *p; ++p) {
        if (*p == ' ') {
            ++count;
            run = 0;
            if (count > kMaxArchives) return false;
        } else if (++run > kMaxComponentName) {
            return false;
        }
    }
    auto r = std::make_unique<ComponentRecord>();
    r->name = name;
    r->archives = archives;
    r->archive_flag_mask = static_cast<uint32_t>(flag_mask);
    r->server_only_mask = static_cast<uint32_t>(server_only_mask);
    r->archive_count = count;
    r->archive_sizes = parse_sizes(sizes, count);
    records_.push_back(std::move(r));
    return true;
}

ComponentRecord *ComponentCatalogue::find(const char *name) noexcept {
    if (!name) return nullptr;
    for (auto &r : records_)
        if (r->name == name) return r.get();
    return nullptr;
}

void ComponentCatalogue::select(const char *name, int selected) noexcept {
    if (ComponentRecord *r = find(name)) r->selected = selected;
}

int ComponentCatalogue::is_selected(const char *name) noexcept {
    ComponentRecord *r = find(name);
    if (!r) return 0;
    if (!server_config_ && r->server_only()) return 0;
    return r->selected;
}

void ComponentCatalogue::select_current(int selected) noexcept {
    if (current_) current_->selected = selected;
}

bool ComponentCatalogue::hidden(const ComponentRecord &r, bool include_all) const noexcept {
    return !include_all && !server_config_ && r.server_only();
}

bool ComponentCatalogue::included_archive(const ComponentRecord &r, int i) const noexcept {
    return server_config_ || !(r.server_only_mask & (1u << i));
}

void ComponentCatalogue::make_current(ComponentRecord *r) noexcept {
    current_ = r;
    archive_index_ = -1;
    name_pos_ = r ? 0 : -1;
}

bool ComponentCatalogue::next_matching(ComponentOut *out) {
    while (cursor_ < records_.size()) {
        ComponentRecord &r = *records_[cursor_];
        if ((selected_only_ && r.selected == 0) || hidden(r, include_all_)) {
            ++cursor_;
            continue;
        }
        break;
    }
    if (cursor_ >= records_.size()) {
        current_ = nullptr;
        return false;
    }
    ComponentRecord *r = records_[cursor_++].get();
    current_ = r;
    if (out) {
        out->name = r->name;
        out->archive_fetched = false;
    }
    if (want_archives_) {
        make_current(r);
        ArchiveOut a;
        int more = 0;
        bool got = next_archive(&a, &more);
        if (out) {
            out->delta_set = r->delta_set;
            out->archive_fetched = got;
            if (got) out->archive = a;
            out->more_archives = more;
        }
    }
    return true;
}

bool ComponentCatalogue::first_component(bool selected_only, bool want_archives, bool include_all,
                                         ComponentOut *out) {
    selected_only_ = selected_only;
    want_archives_ = want_archives;
    include_all_ = include_all;
    cursor_ = 0;
    return next_matching(out);
}

bool ComponentCatalogue::next_component(ComponentOut *out) { return next_matching(out); }

bool ComponentCatalogue::next_archive(ArchiveOut *out, int *more) {
    ComponentRecord *r = current_;
    if (!r || name_pos_ < 0) {
        if (more) *more = 0;
        return false;
    }
    const std::string &s = r->archives;
    // Take names until an included one.
    for (;;) {
        if (name_pos_ < 0 || archive_index_ + 1 >= r->archive_count) {
            name_pos_ = -1;
            if (more) *more = 0;
            return false;
        }
        ++archive_index_;
        size_t start = static_cast<size_t>(name_pos_);
        size_t space = s.find(' ', start);
        size_t end = space == std::string::npos ? s.size() : space;
        name_pos_ = space == std::string::npos ? -1 : static_cast<long>(space + 1);
        if (!included_archive(*r, archive_index_)) continue;
        if (out) {
            out->name.assign(s, start, end - start);
            const ComponentRecord::Size &z = r->archive_sizes[static_cast<size_t>(archive_index_)];
            out->flag = (r->archive_flag_mask & (1u << archive_index_)) ? 1 : 0;
            out->size = static_cast<int32_t>(static_cast<uint32_t>(z.size) - static_cast<uint32_t>(z.delta));
        }
        break;
    }
    int follows = 0;
    if (name_pos_ >= 0) {
        if (server_config_) {
            follows = 1;
        } else {
            for (int j = archive_index_ + 1; j < r->archive_count; ++j)
                if (!(r->server_only_mask & (1u << j))) {
                    follows = 1;
                    break;
                }
        }
    }
    if (more) *more = follows;
    return true;
}

int32_t ComponentCatalogue::archive_size() const noexcept {
    if (!current_ || archive_index_ < 0 || archive_index_ >= current_->archive_count) return 0;
    return current_->archive_sizes[static_cast<size_t>(archive_index_)].size;
}

int32_t ComponentCatalogue::size_delta(int32_t delta) noexcept {
    if (!current_ || archive_index_ < 0 || archive_index_ >= current_->archive_count) return 0;
    ComponentRecord::Size &z = current_->archive_sizes[static_cast<size_t>(archive_index_)];
    z.delta = delta;
    current_->delta_set = 1;
    return static_cast<int32_t>(static_cast<uint32_t>(z.size) - static_cast<uint32_t>(delta));
}

void ComponentCatalogue::reset_deltas() noexcept {
    for (auto &r : records_) {
        uint32_t all = r->all_archives();
        if ((r->archive_flag_mask & all) != all) r->delta_set = 0;
    }
}

int64_t ComponentCatalogue::size_of_component(const char *name) noexcept {
    ComponentRecord *r = find(name);
    if (!r) return 0;
    int64_t sum = 0;
    for (int i = 0; i < r->archive_count; ++i)
        if (included_archive(*r, i)) {
            const ComponentRecord::Size &z = r->archive_sizes[static_cast<size_t>(i)];
            sum += static_cast<int64_t>(z.size) - z.delta;
        }
    return sum;
}

int64_t ComponentCatalogue::kilobytes(int64_t bytes) noexcept {
    // Whole kilobytes rounded up; a negative total (deltas above sizes)
    // rounds towards zero as the division does.
    return (bytes + 1023) / 1024;
}

std::vector<ComponentRecord *> ComponentCatalogue::list_walk() {
    std::vector<ComponentRecord *> shown;
    selected_only_ = false;
    include_all_ = false;
    cursor_ = 0;
    bool saved_want = want_archives_;
    want_archives_ = false;
    while (next_matching(nullptr)) shown.push_back(current_);
    want_archives_ = saved_want;
    current_ = nullptr;
    return shown;
}

void ComponentCatalogue::clear() noexcept {
    records_.clear();
    cursor_ = 0;
    current_ = nullptr;
    archive_index_ = -1;
    name_pos_ = -1;
    server_config_ = selected_only_ = include_all_ = want_archives_ = false;
}

} // namespace vz::dlg
