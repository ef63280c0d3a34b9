// The identity tables of the machine-wide shared-memory area: each table the
// library keeps there is looked at under the area's lock, without changing
// it. A table whose change was cut short (its process ended during it) is
// emptied through the library's own recovery, which runs when the table's
// lock is next taken; a table with damaged chains is emptied by a flush of
// the area's tables. The contents are a cache that fills again as needed,
// so there is nothing to undo.
#include "checks_real.h"
#include "varuzav.h"
#include "ntutilx/identity_tables.h"
#include "shmem/table_logic.h"
#include <cstring>

namespace zcdoc {

namespace {

constexpr size_t kTables = sizeof vz::kGlobalIdentityTables / sizeof vz::kGlobalIdentityTables[0];

phash_hash_fn hash_of(vz::KeyKind kind) {
    switch (kind) {
    case vz::KeyKind::string: return phash_str_hash_fn;
    case vz::KeyKind::sid: return phash_sid_hash_fn;
    case vz::KeyKind::integer: return phash_int_hash_fn;
    }
    return nullptr;
}

phash_keycmp_fn keycmp_of(vz::KeyKind kind) {
    switch (kind) {
    case vz::KeyKind::string: return phash_str_keycmp_fn;
    case vz::KeyKind::sid: return phash_sid_keycmp_fn;
    case vz::KeyKind::integer: return phash_int_keycmp_fn;
    }
    return nullptr;
}

struct TableOwner {
    phash_t *t = nullptr;
    ~TableOwner() { if (t) phash_close(t); }
};

class AreaLock {
public:
    explicit AreaLock(shmem_area_t *area) : area_(area), held_(shmem_lock_area_mutex(area) != 0) {}
    ~AreaLock() { if (held_) shmem_unlock_area_mutex(area_); }
    AreaLock(const AreaLock &) = delete;
    AreaLock &operator=(const AreaLock &) = delete;
    bool held() const { return held_; }

private:
    shmem_area_t *area_;
    bool held_;
};

const char *verdict_words(TableVerdict v) {
    switch (v) {
    case TableVerdict::Fine: return "consistent";
    case TableVerdict::NotCreated: return "not created yet";
    case TableVerdict::CutShort: return "left in the middle of a change";
    case TableVerdict::Damaged: return "damaged (its chains or free list are broken)";
    case TableVerdict::OtherLayout: return "of another layout than this version's";
    }
    return "";
}

class IdentityTablesCheck : public Check {
public:
    std::string name() const override { return "Shared memory: the identity tables"; }
    std::string text() const override {
        if (!attached_) return "The machine-wide area cannot be attached, so its identity tables cannot be read.";
        if (!locked_) return "The machine-wide area's lock cannot be taken, so its identity tables cannot be read.";
        std::string list;
        for (size_t i = 0; i < kTables; ++i)
            list += std::string(list.empty() ? "" : "; ") + "\"" + vz::kGlobalIdentityTables[i]->name + "\" " +
                    verdict_words(verdicts_[i]);
        if (!has_problem()) return "The identity tables of the machine-wide area: " + list + ".";
        std::string repair;
        if (capabilities())
            repair = " Fix empties the tables left in a change or damaged through the library's own recovery; "
                     "they are caches and fill again as needed, so there is no undo.";
        if (any(TableVerdict::OtherLayout))
            repair += " A table of another layout is left alone: stop the product's programs and services, "
                      "then restart them to set the area up again.";
        return "Identity tables of the machine-wide area are not sound: " + list + "." + repair;
    }
    void analyse() override {
        attached_ = locked_ = readonly_ = false;
        for (TableVerdict &v : verdicts_) v = TableVerdict::NotCreated;
        // The area stays attached for this process, as the library's own
        // tables keep it.
        shmem_area_t *area = nullptr;
        if (!shmem_create_area(0, 1, &area) || !area) return;
        attached_ = true;
        readonly_ = shmem_is_area_readonly(area) != 0;
        TableFacts facts[kTables];
        if (readonly_) {
            // A saved area opened for reading changes nowhere: no lock.
            locked_ = true;
            read_tables(area, facts);
        } else {
            AreaLock lock(area);
            locked_ = lock.held();
            if (locked_) read_tables(area, facts);
        }
        for (size_t i = 0; i < kTables; ++i) verdicts_[i] = table_verdict(facts[i]);
    }
    int has_problem() const override {
        return any(TableVerdict::CutShort) || any(TableVerdict::Damaged) || any(TableVerdict::OtherLayout) ? 1 : 0;
    }
    UINT capabilities() const override {
        return !readonly_ && (any(TableVerdict::CutShort) || any(TableVerdict::Damaged)) ? static_cast<UINT>(ZCD_CAN_FIX) : 0u;
    }
    HRESULT fix(int, int *result) override {
        *result = 0;
        if (!capabilities()) return E_FAIL;
        for (size_t i = 0; i < kTables; ++i) {
            if (verdicts_[i] != TableVerdict::CutShort) continue;
            const vz::TableSpec &spec = *vz::kGlobalIdentityTables[i];
            TableOwner table;
            if (!phash_create(&spec.uuid, spec.capacity, spec.key_size, spec.data_size, hash_of(spec.kind),
                              keycmp_of(spec.kind), spec.name, PHASH_GLOBAL, &table.t))
                return E_FAIL;
            // Any lookup takes the table's lock, which empties a table whose
            // change was cut short.
            std::vector<BYTE> key(spec.key_size), data(spec.data_size);
            UINT size = static_cast<UINT>(data.size());
            phash_lookup(table.t, key.data(), data.data(), &size);
        }
        if (any(TableVerdict::Damaged)) phash_flush_global_tables();
        analyse();
        if (any(TableVerdict::CutShort) || any(TableVerdict::Damaged)) return E_FAIL;
        state_ = ZCD_STATE_FIXED;
        *result = 1;
        return S_OK;
    }
private:
    bool any(TableVerdict v) const {
        for (TableVerdict x : verdicts_)
            if (x == v) return true;
        return false;
    }
    // A text key is hashed up to its NUL: every key in use must hold one
    // within its field, or hashing it would read past the slot.
    static bool keys_hashable(const vz::TableView &view, vz::KeyKind kind) {
        if (kind != vz::KeyKind::string) return true;
        for (uint32_t i = 0; i < view.capacity; ++i)
            if (view.in_use(i) && !std::memchr(view.key(i), 0, view.key_size)) return false;
        return true;
    }
    // Each sub-area holding a table of one of the names; the first of the
    // expected layout counts.
    static void read_tables(shmem_area_t *area, TableFacts (&facts)[kTables]) {
        int cursor = 0;
        void *addr = nullptr;
        DWORD size = 0;
        while (shmem_walk_subarea_info(area, &cursor, &addr, &size)) {
            vz::TableView view;
            if (!vz::bind_table(addr, size, &view)) continue;
            char name[sizeof view.hdr->name + 1] = "";
            std::memcpy(name, view.hdr->name, sizeof view.hdr->name);
            for (size_t i = 0; i < kTables; ++i) {
                const vz::TableSpec &spec = *vz::kGlobalIdentityTables[i];
                if (std::strcmp(name, spec.name) != 0 || facts[i].layout_ok) continue;
                TableFacts &f = facts[i];
                f.found = true;
                f.layout_ok = view.capacity == spec.capacity && view.key_size == spec.key_size &&
                              view.data_size == spec.data_size && (view.hdr->table_flags & PHASH_GLOBAL);
                f.consistent = view.hdr->consistent != 0;
                // The keys are hashed only in a table of the expected sizes.
                f.structure_ok = !f.layout_ok || (keys_hashable(view, spec.kind) &&
                                                  vz::check_table(view, hash_of(spec.kind)).ok);
            }
        }
    }
    bool attached_ = false, locked_ = false, readonly_ = false;
    TableVerdict verdicts_[kTables] = {};
};

} // namespace

std::shared_ptr<Check> identity_tables_check() { return std::make_shared<IdentityTablesCheck>(); }

} // namespace zcdoc
