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

/* ==== nt: tokens, SIDs and privileges =================================== */
/* (section: security) */

/* ==== varuzav: stored-name scrambling =================================== */
/* (section: scrambler) */

/* ==== shmem: shared memory area and sub-areas =========================== */
/* (section: shmem) */

/* ==== phash: persistent hash tables ===================================== */
/* (section: phash) */

/* ==== nt: identity caches, domain mapping, account names ================ */
/* (section: identity) */

#ifdef __cplusplus
}
#endif

#endif /* VARUZAV_H */
