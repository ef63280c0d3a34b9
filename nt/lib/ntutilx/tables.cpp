// The thin wrappers over the persistent hash tables that the rest of the
// identity unit uses (the tables' parameters: identity_tables.h).
#include "ntutilx/identity_internal.h"
#include <cstring>
#include "shmem/phash.h"
#include "shmem/hashfn.h"

namespace vz {

const TableSpec &sid_tpo_table_spec() noexcept { return kSidTpoTable; }
const TableSpec &tpo_sid_table_spec() noexcept { return kTpoSidTable; }

void *open_table(const TableSpec &spec) noexcept {
    phash_hash_fn hash = nullptr;
    phash_keycmp_fn cmp = nullptr;
    switch (spec.kind) {
    case KeyKind::string: hash = phash_str_hash_fn; cmp = phash_str_keycmp_fn; break;
    case KeyKind::sid: hash = phash_sid_hash_fn; cmp = phash_sid_keycmp_fn; break;
    case KeyKind::integer: hash = phash_int_hash_fn; cmp = phash_int_keycmp_fn; break;
    }
    phash_t *table = nullptr;
    if (!phash_create(&spec.uuid, spec.capacity, spec.key_size, spec.data_size, hash, cmp,
                      spec.name, spec.global ? PHASH_GLOBAL : 0, &table))
        return nullptr;
    return table;
}

void close_table(void *table) noexcept {
    if (table) phash_close(static_cast<phash_t *>(table));
}

bool table_lookup(void *table, const void *key, void *data, unsigned size) noexcept {
    if (!table) return false;
    unsigned len = size;
    return phash_lookup(static_cast<phash_t *>(table), key, data, &len) == 1;
}

bool table_enter(void *table, const void *key, const void *data, unsigned len) noexcept {
    if (!table) return false;
    return phash_enter(static_cast<phash_t *>(table), key, data, len) == 1;
}

bool table_lock(void *table) noexcept {
    return table && phash_lock(static_cast<phash_t *>(table)) != 0;
}

void table_unlock(void *table) noexcept {
    if (table) phash_unlock(static_cast<phash_t *>(table));
}

bool sid_key(PSID sid, BYTE (&key)[68]) noexcept {
    std::memset(key, 0, sizeof key);
    if (!sid || !::IsValidSid(sid)) return false;
    DWORD len = ::GetLengthSid(sid);
    if (len > sizeof key) return false;
    std::memcpy(key, sid, len);
    return true;
}

} // namespace vz
