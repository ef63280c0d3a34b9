// Shared pieces of the identity unit's source files: the settings it reads,
// the table wrappers, and the reset hooks of each file's process caches.
#pragma once
#include <windows.h>
#include <cstddef>
#include "varuzav.h"
#include "ntutilx/identity_tables.h"

namespace vz {

// ---- settings (the named parameter table) --------------------------------------
// Parameter indices this unit reads.
enum IdentityParam {
    kParamLookupOnlyFqNames = VZ_PARAM_LOOKUP_ONLY_FQ_NAMES,
    kParamZelcorGroupName = VZ_PARAM_ZELCOR_GROUP_NAME,
    kParamDisableDomainPrefix = VZ_PARAM_DISABLE_DOMAIN_PREFIX,
    kParamDomainMappingEnabledUser = VZ_PARAM_USER_DOMAIN_MAPPING_ENABLED,
    kParamDomainMappingKeywordUser = VZ_PARAM_USER_DOMAIN_MAPPING_KEYWORD,
    kParamInstallConfiguration = VZ_PARAM_INSTALL_CONFIGURATION,
    kParamLargeRIDs = VZ_PARAM_LARGE_RIDS,
    kParamDomainMappingEnabledMachine = VZ_PARAM_DOMAIN_MAPPING_ENABLED,
    kParamDomainMappingKeywordMachine = VZ_PARAM_DOMAIN_MAPPING_KEYWORD,
};
// True with *value when the number parameter can be read.
bool identity_read_dword(int index, DWORD *value) noexcept;
// True with the text (cut to buf_size, terminated) when it can be read.
bool identity_read_string(int index, char *buf, size_t buf_size) noexcept;

// tpo_shift: 4 when LargeRIDs reads as nonzero, else 0 (read once).
unsigned tpo_shift() noexcept;

// ---- tables ------------------------------------------------------------------------
// An open table handle (phash_t *), or null.
void *open_table(const TableSpec &spec) noexcept;
void close_table(void *table) noexcept;
// 1 when the key is there and its whole data was copied into data (size bytes).
bool table_lookup(void *table, const void *key, void *data, unsigned size) noexcept;
bool table_enter(void *table, const void *key, const void *data, unsigned len) noexcept;
bool table_lock(void *table) noexcept;
void table_unlock(void *table) noexcept;

// The offset tables.
const TableSpec &sid_tpo_table_spec() noexcept;
const TableSpec &tpo_sid_table_spec() noexcept;

// ---- per-file cache resets (tests) --------------------------------------------------
void reset_domain_info_caches() noexcept;
void reset_trusted_domain_cache() noexcept;
void reset_tpo_caches() noexcept;
void reset_mapping_caches() noexcept;
void reset_product_group_caches() noexcept;
void reset_account_name_caches() noexcept;
void reset_settings_caches() noexcept;

// A 68-byte key holding a copy of sid (zero-filled); false when the SID is
// not valid or longer than 68 bytes.
bool sid_key(PSID sid, BYTE (&key)[68]) noexcept;

} // namespace vz
