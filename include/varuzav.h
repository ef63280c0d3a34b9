/*
 * varuzav.h - the exported C interface of varuzav.dll, the Windows
 * administration and installer-utility library of Zelcor.
 *
 * Callers include this header, link the import library (libvaruzav.dll.a)
 * and ship varuzav.dll next to their program. Every function uses the C
 * calling convention and narrow texts in the active ANSI code page.
 *
 * Results follow the styles of each family: a Windows error code with 0 for
 * success, a 1/0 answer, or a pointer that is null on failure.
 */
#ifndef VARUZAV_H
#define VARUZAV_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VARUZAV_STATIC_BUILD)
#  define VARUZAV_API
#else
#  define VARUZAV_API __declspec(dllimport)
#endif

/* ==== frame: error texts and the version banner ========================= */

/* The text of a system error code (codes 2100..2999 are network-management
 * codes); returns buf, always terminated. */
VARUZAV_API char *varuzav_get_error_string(char *buf, DWORD size, DWORD code);
/* The text of a network-management error code; returns buf. */
VARUZAV_API char *varuzav_get_lanman_error_string(char *buf, DWORD size, DWORD code);
/* Prints the version banner through liborventks.dll; returns the number of
 * characters printed, or -1 when the message library is absent. */
VARUZAV_API int varuzav_print_verid(void);

/* ==== ntregy: registry primitives and the product key =================== */

VARUZAV_API LONG ntregy_close_key(HKEY key);
VARUZAV_API LONG ntregy_connect_remote(const char *machine, HKEY hive, PHKEY out_key);
VARUZAV_API LONG ntregy_get_handle(HKEY hive, const char *path, REGSAM access, PHKEY out_key);
VARUZAV_API LONG ntregy_get_value(HKEY hive, const char *path, const char *value_name,
                                  BYTE *buffer, DWORD size, PHKEY out_key);
VARUZAV_API LONG ntregy_create_value(HKEY hive, const char *path, const char *value_name,
                                     const BYTE *data, DWORD size, DWORD type, PHKEY out_key);
VARUZAV_API LONG ntregy_del_value(HKEY hive, const char *path, const char *value_name);
VARUZAV_API LONG ntregy_del_key(HKEY hive, const char *path);
VARUZAV_API LONG ntregy_enum_subkeys(HKEY key, DWORD index, char *name, DWORD *name_len);
VARUZAV_API LONG ntregy_enum_value(HKEY key, DWORD index, char *name, DWORD *name_len,
                                   DWORD *type, BYTE *data, DWORD *data_len);
VARUZAV_API const char *ntregy_get_common_key(void);
VARUZAV_API const char *ntregy_get_common_key_mfc_style(void);
VARUZAV_API LONG ntregy_get_common_key_modtime(FILETIME *last_write, const char *machine);
VARUZAV_API LONG ntregy_modtime_product_info_keys(FILETIME *last_write, const char *machine);
VARUZAV_API LONG ntregy_modtime_zcrgy_keys(FILETIME *last_write, const char *machine);
VARUZAV_API void ntregy_set_product_type(const char *vendor, const char *product,
                                         const char *version_key);
VARUZAV_API void ntregy_get_product_type(char **vendor, char **product, char **version_key);

/* ==== ntregy: parameter table, driver parameters, lists, geometry ======= */
/* (section: registry configuration store) */

/* ==== phash: key hash and equality functions ============================ */
/* (section: hash functions) */

/* ==== nt: platform information ========================================== */
/* (section: platform) */

/* Platform flags of nt_osinfo: exactly one bit is set. */
#define NT_PLATFORM_WIN32S   0x001u   /* Win32s, or anything unrecognised */
#define NT_PLATFORM_WIN95    0x002u
#define NT_PLATFORM_WIN98    0x004u   /* Windows 98 and later 9x */
#define NT_PLATFORM_NT3      0x100u
#define NT_PLATFORM_NT4      0x200u
#define NT_PLATFORM_NT5      0x400u   /* NT 5 and later */
#define NT_PLATFORM_ANY_9X   0x006u
#define NT_PLATFORM_ANY_NT   0x700u

/* File-system type codes of nt_get_fs_type. */
#define NT_FS_FAT      0   /* "FAT" or "FAT32" */
#define NT_FS_NTFS     1
#define NT_FS_HPFS     2
#define NT_FS_UNKNOWN  3   /* another name, or the volume cannot be asked */
#define NT_FS_CDFS     4

/* The platform flags, decided once per process (ORVENT_FORCE_PLATFORM
 * overrides detection: nt3, nt4, nt5, win95, win98, win32s). */
VARUZAV_API DWORD nt_osinfo(void);
/* 1 when the machine is a terminal server, else 0; *admin_mode (if given)
 * receives 1 for remote-administration mode (ORVENT_FORCE_WTS: Admin, User). */
VARUZAV_API int nt_is_terminal_server(int *admin_mode);
/* The file-system type code of the volume holding path: 0, or -1 (errno and
 * the last error tell why; *type_out is 3 when the volume cannot be asked). */
VARUZAV_API int nt_get_fs_type(const char *path, int *type_out);
/* *has_acl = 1 when the volume of path keeps access-control lists; 0 or -1. */
VARUZAV_API int nt_fs_has_acl(const char *path, int *has_acl);
/* 1 when the file is read-only or cannot be queried, else 0. */
VARUZAV_API int nt_get_file_readonly(const char *path);
/* The entry-level-edition flags of InstallConfiguration (bit 9; bits 9 and 0);
 * 0, or the registry error. */
VARUZAV_API LONG nt_is_elzc(int *elzc, int *elzc_second);
/* The user's default user-interface language identifier. */
VARUZAV_API LANGID nt_get_ui_language(void);
/* The language resource library of module (resdll\BASE_LANG....rsc next to it),
 * "d" suffixed names when debug is non-zero; null when none loads. The caller
 * owns the handle. */
VARUZAV_API HMODULE nt_load_resource_dll(HMODULE module, int debug);

/* ==== nt: tokens, SIDs and privileges =================================== */
/* (section: security) */

/* Security attributes for machine-wide objects (length 12, not inheritable):
 * Everyone may read, write, execute and wait on the object; Administrators
 * and LocalSystem have full control; nobody else may change its DACL, owner
 * or delete it. Owned by the library; null if it cannot be built. */
VARUZAV_API SECURITY_ATTRIBUTES *nt_public_security_attributes(void);
/* *sid_out = the current token's user SID, kept by the library (never free
 * it); 1, or 0 when sid_out is null or the SID cannot be had. */
VARUZAV_API int nt_get_user_sid(PSID *sid_out);
/* The SID's text form (S-1-5-...) into buf of len bytes, cut to fit and
 * terminated; returns buf, or null on failure. */
VARUZAV_API char *nt_sid_to_str(PSID sid, char *buf, DWORD len);
/* 1 when the current token holds BUILTIN\Administrators enabled, else 0. */
VARUZAV_API int varuzav_is_administrator(void);

/* ==== varuzav: stored-name scrambling =================================== */
/* (section: scrambler) */

/* Scrambling of stored names (the product group's name in ZelcorGroupName).
 * This is obfuscation so that a stored name does not read as plain text; it
 * is NOT encryption and protects nothing: anyone with this library (or its
 * tables) can unscramble. Never use it for passwords or other secrets. */

/* Scrambles plain into out, which must hold ceil(4n/3) + 2 bytes for n bytes
 * of plain text; returns out. */
VARUZAV_API char *varuzav_verify_host(const char *plain, char *out);
/* Unscrambles into out, which must hold (length - 1) * 3 / 4 + 1 bytes; 1, or
 * 0 (out untouched) when the text holds a character outside the alphabet. */
VARUZAV_API int varuzav_account_domain(const char *scrambled, char *out);

/* ==== shmem: shared memory area and sub-areas =========================== */
/* (section: shmem) */

/* ==== phash: persistent hash tables ===================================== */
/* (section: phash) */

/* ==== nt: identity caches, domain mapping, account names ================ */
/* (section: identity) */

/* One trusted domain of the primary domain: its trusted POSIX offset (0xFFFF
 * when it cannot be read), its SID and its name (ANSI code page). */
typedef struct nt_trusted_domain {
    DWORD offset;
    PSID sid;
    char *name;
} nt_trusted_domain;

/* The trusted domains, kept by the library for the life of the process. */
typedef struct nt_trusted_domain_list {
    int count;
    int capacity;
    nt_trusted_domain *domains;
} nt_trusted_domain_list;

/* A user's group-membership record: global groups in the account database's
 * order, then local groups; domain groups replaced by the local groups they
 * map to. Released with nt_free_user_groups. */
typedef struct nt_user_groups {
    wchar_t *user_name;          /* DOMAIN\user */
    PSID user_sid;
    PSID primary_group_sid;      /* after domain group mapping */
    int count;
    wchar_t **group_names;       /* DOMAIN\group, count entries (null when 0) */
    PSID *group_sids;            /* count entries (null when 0) */
} nt_user_groups;

/* Kinds of nt_domain_kind. */
#define NT_DOMAIN_UNKNOWN          0
#define NT_DOMAIN_BUILTIN          1
#define NT_DOMAIN_PRIMARY          2
#define NT_DOMAIN_ACCOUNT          3
#define NT_DOMAIN_TRUSTED          4
#define NT_DOMAIN_TRUSTED_INVALID  5   /* trusted, offset unreadable */

/* Trusted POSIX offsets (unscaled). */
#define NT_TPO_INVALID   0xFFFFu
#define NT_TPO_BUILTIN   0x20000u
#define NT_TPO_ACCOUNT   0x30000u
#define NT_TPO_PRIMARY   0x100000u

/* Creates the identity-cache tables once per process (NT platforms only).
 * Call it before the other identity functions; further calls do nothing. */
VARUZAV_API void nt_init(void);

/* The product group's name (ZelcorGroupName, unscrambled, ".\" replaced by
 * the account domain), kept by the library; never null. */
VARUZAV_API const char *nt_product_group_name(void);
/* The product group's SID, kept by the library; null when it does not
 * resolve (the next call tries again). */
VARUZAV_API PSID nt_product_group_sid(void);

/* The primary (domain membership) and account (this machine) domains' SIDs,
 * kept by the library; null when unknown. */
VARUZAV_API PSID nt_primary_domain_sid(void);
VARUZAV_API PSID nt_account_domain_sid(void);
/* The domains' names into buf of len characters; 1, or 0 when unknown or
 * when the name does not fit. */
VARUZAV_API int nt_primary_domain_name(char *buf, int len);
VARUZAV_API int nt_primary_domain_name_w(wchar_t *buf, int len);
VARUZAV_API int nt_account_domain_name(char *buf, int len);
/* 1 when sid is the account domain's SID. */
VARUZAV_API int nt_is_account_domain_sid(PSID sid);
/* 1 when the machine is in a domain; in a directory-service domain. */
VARUZAV_API int nt_in_domain(void);
VARUZAV_API int nt_in_ds_domain(void);
/* The trusted domains of the primary domain, or null (not in a domain, or
 * the controller cannot be asked). */
VARUZAV_API const nt_trusted_domain_list *nt_trusted_domains(void);

/* A controller of the domain with that flat name: 0 with *dc_out the name
 * ("\\DC", free it with NetApiBufferFree) or null for the local machine;
 * 2320 when the machine is in no domain; 1355 when none is found. */
VARUZAV_API DWORD nt_find_dc(const wchar_t *domain_name, wchar_t **dc_out);
/* The kind of a domain SID (NT_DOMAIN_*), with its scaled offset in
 * *offset_out for kinds 1 to 4. */
VARUZAV_API int nt_domain_kind(PSID domain_sid, DWORD *offset_out);
/* The name of an account SID's domain from the offset cache, or null. The
 * text is kept by the library. */
VARUZAV_API const char *nt_sid_domain_name(PSID account_sid);
/* The scaled trusted POSIX offset of a domain SID, 0 when there is none;
 * *name_out (if given) = the domain's name, kept by the library. */
VARUZAV_API DWORD ntx_get_trusted_posix_offset(PSID domain_sid, const char **name_out);
/* The SID of the domain with that scaled offset, or null; *name_out (if
 * given) = its name. Both live until the next call. */
VARUZAV_API PSID ntx_trusted_posix_offset_to_domain_sid(DWORD offset, const char **name_out);
/* The SID to use in place of a group SID (domain group mapping): sid itself
 * or a library buffer overwritten by the next call. */
VARUZAV_API PSID nt_map_domain_group(PSID sid);

/* The group-membership record of a user name: 0 with *record_out, or -1 with
 * *record_out null. */
VARUZAV_API int nt_get_user_groups(const char *name, nt_user_groups **record_out);
/* Releases a record (null accepted); returns 0. */
VARUZAV_API int nt_free_user_groups(nt_user_groups *record);

#ifdef __cplusplus
}
#endif

#endif /* VARUZAV_H */
