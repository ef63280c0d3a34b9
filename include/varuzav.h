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

/* -- The named parameter table: values directly under the product root.
 * A row is (value name, hive, registry type); the index is the row's
 * position. Indices 4, 5 and 53 are not rows. X(CONSTANT, index, "ValueName",
 * hive, type) with hive NTREGY_HIVE_MACHINE (HKEY_LOCAL_MACHINE) or
 * NTREGY_HIVE_USER (HKEY_CURRENT_USER). */
#define NTREGY_HIVE_MACHINE 0
#define NTREGY_HIVE_USER    1
#define NTREGY_PARAM_TABLE(X) \
    X(VZ_PARAM_ORVENT_REGY,                           0, "OrventRegy",                      NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_REGION,                                1, "Region",                          NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_INTEROP_REGION,                        2, "InteropRegion",                   NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_GEOMETRY,                              3, "Geometry",                        NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_PRODUCT_INFO_KEYS,                     6, "ProductInfoKeys",                 NTREGY_HIVE_MACHINE, REG_MULTI_SZ) \
    X(VZ_PARAM_ORVENT_MSG_HOME,                       7, "OrventMsgHome",                   NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_PRODUCT_HOME,                          8, "ProductHome",                     NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_DISABLE_AUTOMOUNTING,                  9, "DisableAutomounting",             NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_NO_PERSISTENT_VOB_POPUP,              10, "NoPersistentVOBPopup",            NTREGY_HIVE_USER,    REG_DWORD) \
    X(VZ_PARAM_LOOKUP_ONLY_FQ_NAMES,                 11, "LookupOnlyFqNames",               NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_ADMINS_ARE_PRIVILEGED,                12, "AdminsArePrivileged",             NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_ZELCOR_GROUP_NAME,                    13, "ZelcorGroupName",                 NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_VOZIROV_CMD_LINE,                     14, "VozirovCmdLine",                  NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_SERVER_TYPE,                          15, "ServerType",                      NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_HOST_DATA,                            16, "HostData",                        NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_ID_HELPER,                            17, "IdHelper",                        NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_REG_BACKUP,                           18, "RegBackup",                       NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_PERSISTENT_VOBS,                      19, "PersistentVOBs",                  NTREGY_HIVE_USER,    REG_SZ) \
    X(VZ_PARAM_RECENTLY_USED_VIEWS,                  20, "RecentlyUsedViews",               NTREGY_HIVE_USER,    REG_SZ) \
    X(VZ_PARAM_RECENTLY_USED_VIEWS_MAX_LEN,          21, "RecentlyUsedViewsMaxLen",         NTREGY_HIVE_USER,    REG_DWORD) \
    X(VZ_PARAM_USE_NON_ALPHA_DRIVES,                 22, "UseNonAlphaDrives",               NTREGY_HIVE_USER,    REG_DWORD) \
    X(VZ_PARAM_SCC,                                  23, "SCC",                             NTREGY_HIVE_USER,    REG_SZ) \
    X(VZ_PARAM_PROJECT_ROOT,                         24, "ProjectRoot",                     NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_CONNECTED,                            25, "Connected",                       NTREGY_HIVE_USER,    REG_DWORD) \
    X(VZ_PARAM_VIEW_INTEROP,                         26, "ViewInterop",                     NTREGY_HIVE_USER,    REG_DWORD) \
    X(VZ_PARAM_ENABLE_CREDMAP,                       27, "EnableCredmap",                   NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_DISABLE_DOMAIN_PREFIX,                28, "DisableDomainPrefix",             NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_DISABLE_ZCFS_SERVER,                  29, "DisableZcfsServer",               NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_DISABLE_ZCFS_CLIENT,                  30, "DisableZcfsClient",               NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_ZCFS_SERVER_MAX_CONNECTIONS,          31, "ZcfsServerMaxConnections",        NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_ZCFS_SERVER_DATA_TIMEOUT,             32, "ZcfsServerDataTimeout",           NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_ZCFS_CLIENT_MAX_DATA_RETRANSMISSIONS, 33, "ZcfsClientMaxDataRetransmissions", NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_ZCFS_CLIENT_DATA_TIMEOUT,             34, "ZcfsClientDataTimeout",           NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_ZCFS_CLIENT_ALLOWED_SERVER_TYPE,      35, "ZcfsClientAllowedServerType",     NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_USER_DOMAIN_MAPPING_ENABLED,          36, "DomainMappingEnabled",            NTREGY_HIVE_USER,    REG_DWORD) \
    X(VZ_PARAM_USER_DOMAIN_MAPPING_KEYWORD,          37, "DomainMappingKeyword",            NTREGY_HIVE_USER,    REG_SZ) \
    X(VZ_PARAM_INSTALL_CONFIGURATION,                38, "InstallConfiguration",            NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_NETWORK_RELEASE_AREA,                 39, "NetworkReleaseArea",              NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_DISABLE_BRKD_GROUP_CHECK,             40, "DisableBrkdGroupCheck",           NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_LARGE_RIDS,                           41, "LargeRIDs",                       NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_SMTP_SERVER_HOST,                     42, "SmtpServerHost",                  NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_ZCFS_CLIENT_USE_UNSHARED_SERVER,      43, "ZcfsClientUseUnsharedServer",     NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_DISALLOW_REMOTE_ADMINISTRATION,       44, "DisallowRemoteAdministration",    NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_SHMEM_TOTAL_AREA_SIZE,                45, "ShmemTotalAreaSize",              NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_SHMEM_MAX_NUMBER_OF_SUB_AREAS,        46, "ShmemMaxNumberOfSubAreas",        NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_VOB_SCHEMA_REV,                       47, "VobSchemaRev",                    NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_CREDMAP_ALLOWED_DOMAIN_LIST,          48, "CredmapAllowedDomainList",        NTREGY_HIVE_MACHINE, REG_MULTI_SZ) \
    X(VZ_PARAM_SERVER_SETUP_COMPLETE,                49, "ServerSetupComplete",             NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_CREDMAP_NO_ENT_TIME_TO_LIVE,          50, "CredmapNoEntTimeToLive",          NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_HISTORY_MODE_SUFFIX,                  51, "HistoryModeSuffix",               NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_SAVED_ORVENT_REGY,                    52, "SavedOrventRegy",                 NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_ENABLE_PRIVATE_SHMEM,                 54, "EnablePrivateShmem",              NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_DOMAIN_MAPPING_ENABLED,               55, "DomainMappingEnabled",            NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_DOMAIN_MAPPING_KEYWORD,               56, "DomainMappingKeyword",            NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_WS_ROOT_CACHE_LIFETIME,               57, "WsRootCacheLifetime",             NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_CHECKIN_PRESERVE_TIME,                58, "CheckinPreserveTime",             NTREGY_HIVE_USER,    REG_DWORD) \
    X(VZ_PARAM_CHECKOUT_PRESERVE_TIME,               59, "CheckoutPreserveTime",            NTREGY_HIVE_USER,    REG_DWORD) \
    X(VZ_PARAM_USE_RCL,                              60, "UseRCL",                          NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_SET_PRIMARY_GROUP_AT_LOGON,           61, "SetPrimaryGroupAtLogon",          NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_DISABLE_UNICODE_LONG_PATH,            62, "DisableUnicodeLongPath",          NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_DISABLE_MINI_DUMP,                    63, "DisableMiniDump",                 NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_MINI_DUMP_TYPE,                       64, "MiniDumpType",                    NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_MAIL_DOMAIN_NAME,                     65, "MailDomainName",                  NTREGY_HIVE_MACHINE, REG_SZ) \
    X(VZ_PARAM_DISABLE_GECOS,                        66, "DisableGecos",                    NTREGY_HIVE_MACHINE, REG_DWORD) \
    X(VZ_PARAM_ZC_GROUP_IS_PRIVILEGED,               67, "ZCGroupIsPrivileged",             NTREGY_HIVE_MACHINE, REG_DWORD)

#define NTREGY_PARAM_ENUM_ENTRY_(constant, index, name, hive, type) constant = index,
enum vz_param_index { NTREGY_PARAM_TABLE(NTREGY_PARAM_ENUM_ENTRY_) VZ_PARAM_COUNT = 68 };
#undef NTREGY_PARAM_ENUM_ENTRY_

/* The row's registry type (REG_SZ 1, REG_DWORD 4, REG_MULTI_SZ 7); 0 for an
 * index that is not a row. */
VARUZAV_API DWORD ntregy_get_datatype(int index);
/* Reads the parameter (under the product root in the row's hive, on machine
 * or locally when null) into buffer of size bytes: 0; 2 when the value or
 * the root is missing; 234 when the buffer is too small; 87 for an index
 * that is not a row. A number row takes a 4-byte buffer. */
VARUZAV_API LONG ntregy_get_param(int index, DWORD size, void *buffer, const char *machine);
/* Writes the parameter, creating the root if needed. value points at the
 * data in the row's form: a string, a DWORD, or a multi-string (strings each
 * ending in a zero, the list ending in an empty string; an empty list is
 * written as 0 bytes). */
VARUZAV_API LONG ntregy_set_param(int index, const void *value, const char *machine);
/* Deletes the parameter: 0, or 2 when it did not exist. */
VARUZAV_API LONG ntregy_del_param(int index, const char *machine);

/* The registry password: the string "RegPasswd" in the key "\Security"
 * below the product root in the machine hive. The key is readable by
 * administrators and the system only. */
VARUZAV_API LONG ntregy_get_rgy_passwd(char *buffer, DWORD size, const char *machine);
VARUZAV_API LONG ntregy_set_rgy_passwd(const char *text, const char *machine);
/* Deletes "ServerType" from the machine hive; a missing value counts as 0. */
VARUZAV_API LONG ntregy_del_rgy_svrtype(const char *machine);
/* Deletes the keys Security, CurrentVersion, Zelcor and Orvent in that
 * order, stopping quietly (0) at the first that still has other subkeys. */
VARUZAV_API LONG ntregy_del_zelcor_tree(const char *machine);
/* Writes ProductInfoKeys from a text with one key per line (line feeds end
 * the strings; carriage returns and other unprintable characters are
 * dropped). */
VARUZAV_API LONG ntregy_update_product_info_keys(const char *text, const char *machine);
/* The per-machine privilege switches ("AdminsArePrivileged_N" and
 * "ZCGroupIsPrivileged_N" under the product root, N the string hash of the
 * computer name): 1 or 0, decided once per process. Without a value, admins
 * are not privileged (0) and the product group is (1). */
VARUZAV_API int ntregy_admins_are_privileged(void);
VARUZAV_API int ntregy_zcgroup_is_privileged(void);

/* -- The file-system driver's parameters: "Parameters" (current) and
 * "InstallParameters" (as installed, read only) under
 * HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\lyfs.
 * X(index, "valuename", type, number default, string default or 0,
 * default written at install). Indices run from 0 to 50. */
#define NTREGY_LYFS_PARAM_TABLE(X) \
    X( 0, "acenabled",              REG_DWORD,      1, 0, 0) \
    X( 1, "auditbufsiz",            REG_DWORD,  16384, 0, 1) \
    X( 2, "cowbufsiz",              REG_DWORD,   4096, 0, 1) \
    X( 3, "ctoenabled",             REG_DWORD,      1, 0, 0) \
    X( 4, "cvpfreemax",             REG_DWORD,      0, 0, 0) \
    X( 5, "dncdirmax",              REG_DWORD,      0, 0, 0) \
    X( 6, "dncenabled",             REG_DWORD,      1, 0, 0) \
    X( 7, "dncnoentenabled",        REG_DWORD,      1, 0, 0) \
    X( 8, "dncnoentmax",            REG_DWORD,      0, 0, 0) \
    X( 9, "dncregmax",              REG_DWORD,      0, 0, 0) \
    X(10, "duplsearchmax",          REG_DWORD,     40, 0, 1) \
    X(11, "idleview_timeout",       REG_DWORD,    300, 0, 1) \
    X(12, "largeinit",              REG_DWORD,      1, 0, 1) \
    X(13, "major",                  REG_DWORD,    200, 0, 1) \
    X(14, "max_rpcdelay",           REG_DWORD,     30, 0, 1) \
    X(15, "mnmax",                  REG_DWORD,      0, 0, 0) \
    X(16, "rebind_dir_enable",      REG_DWORD,      1, 0, 1) \
    X(17, "rebind_view_enable",     REG_DWORD,      1, 0, 0) \
    X(18, "rlenabled",              REG_DWORD,      1, 0, 0) \
    X(19, "rvcenabled",             REG_DWORD,      1, 0, 0) \
    X(20, "vobfreemax",             REG_DWORD,      0, 0, 0) \
    X(21, "xnsuffix",               REG_SZ,         0, "@@", 0) \
    X(22, "logdir",                 REG_SZ,         0, "\\DosDevices\\C:\\lyfslogs", 1) \
    X(23, "ciflag",                 REG_DWORD,      1, 0, 1) \
    X(24, "brkdwkp",                REG_DWORD,    371, 0, 1) \
    X(25, "drive",                  REG_SZ,         0, "M", 1) \
    X(26, "logonaction",            REG_DWORD,      0, 0, 1) \
    X(27, "rpccache",               REG_DWORD,      0, 0, 0) \
    X(28, "view_netname",           REG_SZ,         0, "view", 1) \
    X(29, "ulogdir",                REG_SZ,         0, "C:\\lyfslogs", 1) \
    X(30, "viewtagdiropt",          REG_DWORD,      1, 0, 1) \
    X(31, "zccredscantime",         REG_DWORD,     60, 0, 1) \
    X(32, "rddirblocks",            REG_DWORD,      0, 0, 0) \
    X(33, "view_rebind_timeout",    REG_DWORD,   7200, 0, 1) \
    X(34, "vobfreemin",             REG_DWORD,      0, 0, 0) \
    X(35, "age_cvp_time_sec",       REG_DWORD, 172800, 0, 0) \
    X(36, "cvpfreemin",             REG_DWORD,      0, 0, 0) \
    X(37, "vobhashtab_sz",          REG_DWORD,      0, 0, 0) \
    X(38, "cvphashtab_sz",          REG_DWORD,      0, 0, 0) \
    X(39, "dnchashtab_sz",          REG_DWORD,      0, 0, 0) \
    X(40, "threadhashtab_sz",       REG_DWORD,      0, 0, 0) \
    X(41, "prochashtab_sz",         REG_DWORD,      0, 0, 0) \
    X(42, "otherhashtab_sz",        REG_DWORD,      0, 0, 1) \
    X(43, "vobfreehashtab_sz",      REG_DWORD,      0, 0, 1) \
    X(44, "logbuffer_sz",           REG_DWORD,    100, 0, 1) \
    X(45, "logbuffer_write_sz",     REG_DWORD,     40, 0, 1) \
    X(46, "Tot_Allocation_kunits",  REG_DWORD, 160000, 0, 1) \
    X(47, "Avail_Allocation_kunits", REG_DWORD, 100000, 0, 1) \
    X(48, "ctxt_atime_refresh",     REG_DWORD,   3600, 0, 0) \
    X(49, "MiniFilterMask",         REG_DWORD,      0, 0, 1) \
    X(50, "LyfsViewAttachMup",      REG_DWORD,      0, 0, 1)
#define NTREGY_LYFS_PARAM_COUNT 51
#define NTREGY_LYFS_XNSUFFIX    21   /* cannot be written or defaulted */

/* The row's registry type; 0 for an index outside 0..50. */
VARUZAV_API DWORD ntregy_get_lyfs_datatype(int index);
/* The current / installed value into buffer of size bytes: 0, 2 when
 * missing, 234 when the buffer is too small, 87 for a bad index. */
VARUZAV_API LONG ntregy_get_lyfs_param(int index, void *buffer, DWORD size, const char *machine);
VARUZAV_API LONG ntregy_get_installed_lyfs_param(int index, void *buffer, DWORD size,
                                                 const char *machine);
/* Writes the current value: value points at a string for string rows and
 * IS the number for number rows ((const void *)(ULONG_PTR)n). Row 21 gives
 * 160 and writes nothing. */
VARUZAV_API LONG ntregy_set_lyfs_param(int index, const void *value, const char *machine);
/* Deletes the current value on the local machine: 0, or 2 when missing. */
VARUZAV_API LONG ntregy_del_lyfs_param(int index);
/* Copies the row's default: 0 (copied, or nothing to copy), 1 when the
 * buffer is too small (nothing copied), 87 for a bad index. */
VARUZAV_API int ntregy_get_default_param(int index, void *buffer, DWORD size);
/* Writes the row's default as the current value (row 21: 0, nothing written). */
VARUZAV_API LONG ntregy_default_lyfs_param(int index, const char *machine);
/* 1 when the row's default is written at install (and for every index
 * above 50), else 0. */
VARUZAV_API int ntregy_should_install_default_lyfs_param(int index);

/* -- Per-user lists (comma lists of at most 8191 characters) and the
 * applications' keys (product root\APP in the current user hive). */
#define NTREGY_LIST_MAX_CHARS 8191
/* Adds the tag to PersistentVOBs: 0 when added or already present, an
 * error code, or (list full, nothing written) the length of the list plus
 * the length of the tag (>= 8191). */
VARUZAV_API LONG ntregy_add_persistent_vob(const char *tag);
/* Removes the tag (null: empties the list). */
VARUZAV_API LONG ntregy_remove_persistent_vob(const char *tag);
/* Moves the view to the front of RecentlyUsedViews, drops repeats and cuts
 * the list to RecentlyUsedViewsMaxLen (created as 5 when missing). */
VARUZAV_API LONG ntregy_add_to_recent_views(const char *view);
VARUZAV_API LONG ntregy_del_from_recent_views(const char *view);
/* "Geometry" of the application: four numbers "%ld %ld %ld %ld"; reading
 * gives 13 when the value does not hold four numbers. */
VARUZAV_API LONG ntregy_set_app_geometry(const char *app, LONG a, LONG b, LONG c, LONG d,
                                         const char *machine);
VARUZAV_API LONG ntregy_get_app_geometry(const char *app, LONG *a, LONG *b, LONG *c, LONG *d,
                                         const char *machine);
/* A named value of the application's key. type is REG_SZ or REG_EXPAND_SZ
 * (data: a string), REG_DWORD or REG_DWORD_BIG_ENDIAN (data: a DWORD) or
 * REG_MULTI_SZ (data: a multi-string); any other type gives 87. */
VARUZAV_API LONG ntregy_set_app_param(const char *app, const char *value_name, DWORD type,
                                      const void *data, const char *machine);
VARUZAV_API LONG ntregy_get_app_param(const char *app, const char *value_name, DWORD size,
                                      void *buffer, const char *machine);

/* ==== phash: key hash and equality functions ============================ */
/* (section: hash functions) */

/* A hash table's key functions: the hash of a key, and key equality
 * (nonzero when the searched key equals the stored key). Tables keep no
 * code addresses: every process passes the same pair at each opening. */
typedef DWORD (*phash_hash_fn)(const void *key);
typedef int (*phash_keycmp_fn)(const void *key, const void *stored_key);

/* 32-bit integer keys: the integer itself; 1 when equal. */
VARUZAV_API DWORD phash_int_hash_fn(const void *key);
VARUZAV_API int phash_int_keycmp_fn(const void *key, const void *stored_key);
/* Zero-terminated byte strings: h = h + ((h << 7) ^ c) over the bytes taken
 * as signed chars; 1 when byte-for-byte equal. */
VARUZAV_API DWORD phash_str_hash_fn(const void *key);
VARUZAV_API int phash_str_keycmp_fn(const void *key, const void *stored_key);
/* SIDs: the sum of the sub-authorities; the platform's SID equality. */
VARUZAV_API DWORD phash_sid_hash_fn(const void *key);
VARUZAV_API int phash_sid_keycmp_fn(const void *key, const void *stored_key);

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

/* A named, file-backed shared-memory area shared by every process of the
 * product on the machine (the global area), or one per user (the private
 * area), divided into sub-areas identified by UUIDs. The layout inside holds
 * offsets only, so 32-bit and 64-bit processes share it. Results are 1 for
 * success and 0 for failure unless said otherwise. */
typedef struct shmem_area_s shmem_area_t;        /* owned by the library */
typedef struct shmem_subarea_s shmem_subarea_t;  /* owned by the caller */

/* Attaches the global (global != 0) or the private area once per process;
 * *area_out = the area when attached (null first). reserved is ignored. */
VARUZAV_API int shmem_create_area(DWORD reserved, int global, shmem_area_t **area_out);
/* Finds or creates the sub-area with the 16-byte uuid and size bytes
 * (rounded up to 8); an existing sub-area of another size is refused. A null
 * area attaches the private one. *subarea_out = a new handle (free it with
 * shmem_free_subarea). */
VARUZAV_API int shmem_create_subarea(shmem_area_t *area, DWORD size, const GUID *uuid,
                                     shmem_subarea_t **subarea_out);
/* The sub-area's address in this process, or null; its size, or 0. */
VARUZAV_API void *shmem_get_subarea_addr(shmem_subarea_t *subarea);
VARUZAV_API DWORD shmem_get_subarea_size(shmem_subarea_t *subarea);
/* Stamps the area's last update (writable areas); commit_area also writes
 * the view back to the backing file. */
VARUZAV_API void shmem_commit_subarea(shmem_subarea_t *subarea);
VARUZAV_API void shmem_commit_area(shmem_area_t *area);
/* Releases a handle (1), or 0 when its area is not attached (handle kept). */
VARUZAV_API int shmem_free_subarea(shmem_subarea_t *subarea);
/* Detaches the area (1), or 0 when it was not attached; a later
 * shmem_create_area attaches again. */
VARUZAV_API int shmem_free_area(shmem_area_t *area);
/* Directory iterator: *cursor starts at 0; 1 with the next sub-area's
 * address and size; 0 at the end (*cursor = -1) or on an unusable area. */
VARUZAV_API int shmem_walk_subarea_info(shmem_area_t *area, int *cursor, void **addr_out,
                                        DWORD *size_out);
/* 1 when the area is read-only (a saved file opened through
 * ORVENT_DEBUG_SHMEM_FILE), null or not attached. */
VARUZAV_API int shmem_is_area_readonly(shmem_area_t *area);
/* The area lock: recursive for its owning thread, shared by every process
 * and every sub-area of the area; bounded wait of 30 seconds. */
VARUZAV_API int shmem_lock_area_mutex(shmem_area_t *area);
VARUZAV_API int shmem_unlock_area_mutex(shmem_area_t *area);
VARUZAV_API int shmem_lock_mutex(shmem_subarea_t *subarea);
VARUZAV_API int shmem_unlock_mutex(shmem_subarea_t *subarea);

/* ==== phash: persistent hash tables ===================================== */
/* (section: phash) */

/* Fixed-capacity hash tables with fixed-size keys and data, laid out in a
 * sub-area of the global (PHASH_GLOBAL) or the private area and shared by
 * every process that opens them with the same UUID. Every process passes
 * the same hash and equality functions. Results are 1 or 0. */
#define PHASH_GLOBAL  0x1u   /* the table lives in the global area */
#define PHASH_NOFLUSH 0x2u   /* the table keeps its entries through a flush */

typedef struct phash_s phash_t;        /* owned by the caller (phash_close) */
typedef UINT *phash_cursor_t;          /* scan position; null before the first step */

/* Opens (creating it when new) the table of the 16-byte uuid; capacity >= 1,
 * at most 30 characters of name are kept. *table_out = the handle, or null. */
VARUZAV_API int phash_create(const GUID *uuid, UINT capacity, UINT key_size, UINT data_size,
                             phash_hash_fn hash_fn, phash_keycmp_fn keycmp_fn,
                             const char *name, UINT flags, phash_t **table_out);
/* Copies min(*size_inout, data size) bytes of the key's data; 1 when found
 * and not truncated. *size_inout = the data size when found. A key always
 * points at key_size readable bytes. */
VARUZAV_API int phash_lookup(phash_t *table, const void *key, void *data_out, UINT *size_inout);
/* Inserts or replaces (data_len <= data size; the rest is zero-filled);
 * 0 when the table is full and the key is new. */
VARUZAV_API int phash_enter(phash_t *table, const void *key, const void *data, UINT data_len);
/* 1 when the key was present and has been removed. */
VARUZAV_API int phash_delete(phash_t *table, const void *key);
/* Scan step in slot order: 1 with the next live entry, 0 at the end (the
 * position is then released and *cursor set to null). */
VARUZAV_API int phash_next(phash_t *table, phash_cursor_t *cursor, void *key_out, UINT key_len,
                           void *data_out, UINT data_len);
/* Ends a scan early (releases the position; *cursor = null). */
VARUZAV_API void phash_term_scan(phash_cursor_t *cursor);
/* Releases the handle; the table stays in its area. */
VARUZAV_API int phash_close(phash_t *table);
/* Holds the table's area lock across several operations (recursive). */
VARUZAV_API int phash_lock(phash_t *table);
VARUZAV_API int phash_unlock(phash_t *table);
/* Empties every table of the area that lacks PHASH_NOFLUSH and writes the
 * area back to its file. */
VARUZAV_API void phash_flush_global_tables(void);
VARUZAV_API void phash_flush_private_tables(void);
/* Prints the statistics of both areas and their tables to standard output. */
VARUZAV_API void phash_display_stats(void);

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
 * text is kept by the library for the calling thread until its next call
 * of this or ntx_get_trusted_posix_offset. */
VARUZAV_API const char *nt_sid_domain_name(PSID account_sid);
/* The scaled trusted POSIX offset of a domain SID, 0 when there is none;
 * *name_out (if given) = the domain's name, kept by the library for the
 * calling thread until its next call of this or nt_sid_domain_name. */
VARUZAV_API DWORD ntx_get_trusted_posix_offset(PSID domain_sid, const char **name_out);
/* The SID of the domain with that scaled offset, or null; *name_out (if
 * given) = its name. Both live until the calling thread's next call. */
VARUZAV_API PSID ntx_trusted_posix_offset_to_domain_sid(DWORD offset, const char **name_out);
/* The SID to use in place of a group SID (domain group mapping): sid itself
 * or a library buffer kept for the calling thread until its next call. */
VARUZAV_API PSID nt_map_domain_group(PSID sid);

/* The group-membership record of a user name: 0 with *record_out, or -1 with
 * *record_out null. */
VARUZAV_API int nt_get_user_groups(const char *name, nt_user_groups **record_out);
/* Releases a record (null accepted); returns 0. */
VARUZAV_API int nt_free_user_groups(nt_user_groups *record);

/* ==== varuzav: service control ========================================== */
/* (section: services) */

/* The services of the service definition table, addressed by row index
 * (0 "Brkd", 1 "VoziRov", 2 and 3 "Lyfs" (two builds of the driver), 4
 * "zccredmgr", 5 the password-test service "BrkdPasswdTest<n>"). Results are
 * 1 or 0; *status receives the Windows error code (0 on success). An index
 * outside 0..5 gives 0 with status 87. */

/* Creates the row's service, or reconfigures it when it exists (1073).
 * install_dir holds the executables; account and password count for rows 0
 * and 5 only (null: LocalSystem). A command line over 1023 characters gives
 * status 111. */
VARUZAV_API int varuzav_install_service(int index, const char *install_dir, const char *account,
                                        const char *password, int *status);
/* Deletes the row's service; a missing one counts as removed (status 0). */
VARUZAV_API int varuzav_remove_service(int index, int *status);
/* Sends the stop control without waiting: 1 also when the stop is needless
 * (status 1052, 1060 missing, 1062 not running). */
VARUZAV_API int varuzav_stop_service(int index, int *status);
/* Waits, with the service's wait hints (2000 ms when it gives none), for
 * running (running != 0) or stopped; 0 with status 1053 when timeout_ms has
 * passed on a step without progress. */
VARUZAV_API int varuzav_wait_service(int index, int running, unsigned int timeout_ms, int *status);
/* 1 when row 0's service runs, configured as this table and install_dir
 * give it, under exactly that account (status 0 also when the answer is 0). */
VARUZAV_API int varuzav_compare_brkd_svc_acct(const char *install_dir, const char *account,
                                              int *status);
/* The account the row's service runs as, into buffer of size bytes (cut to
 * fit, terminated; empty for none). status is written only on failure. */
VARUZAV_API int varuzav_query_svc_acct(int index, char *buffer, DWORD size, int *status);
/* Gives row 0's service the table's dependencies when its first one is not
 * "RpcSs". */
VARUZAV_API int varuzav_set_brkd_deps(int *status);
/* Adds / removes a driver DLL name in the "VDD" list of
 * HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\VirtualDeviceDrivers
 * (names compared ignoring case): 0, or the error (2 when the value does not
 * exist, 87 for an empty name, 111 for a name over 259 characters). */
VARUZAV_API DWORD varuzav_install_vdd(const char *name);
VARUZAV_API DWORD varuzav_uninstall_vdd(const char *name);
/* Has the file deleted at the next restart: 0, or the error. */
VARUZAV_API DWORD varuzav_delete_on_reboot(const char *path);

/* ==== varuzav: access control on files and registry keys ================ */
/* (section: access) */

/* Full control for a group ("Power Users", "EVERYONE", or any group name,
 * resolved to its SID) over a file, or a directory and its whole tree. The
 * named object's DACL is made explicit and protected; inside a walk
 * "EVERYONE" gets read and execute on files. A link in the tree is left as
 * it is: not entered, and what it points at keeps its DACL; a path that is
 * a link itself gives 4395 (ERROR_REPARSE_POINT_ENCOUNTERED). Paths up to
 * 258 characters (111 beyond). 0, or the first error met. */
VARUZAV_API DWORD varuzav_group_access(const char *path, const char *group);
/* Full control for a group over a registry key, inherited by its subkeys;
 * the key's DACL is made explicit and protected. 0, or the error. */
VARUZAV_API DWORD varuzav_rgy_group_access(HKEY root, const char *subkey, const char *group);
/* 1 when this process may write the object according to its DACL (also on
 * a volume without security), else 0. */
VARUZAV_API int varuzav_is_writeable(const char *path);
/* 1 when the file can be opened, or created, for writing (a file created to
 * find out is deleted again; a read-only file is left writable), else 0. */
VARUZAV_API int varuzav_can_write_file(const char *path);

/* ==== varuzav: accounts, groups and logon rights ======================== */
/* (section: accounts) */

/* Account and group operations take a domain and a name; the domain "."
 * means this machine's own account database. A domain other than "." that
 * is not this computer's name is worked on at its domain controller.
 * Results: a Windows or network-management error code (0 = success; 2501
 * when a working buffer cannot be had), or a 1/0 answer with *status (when
 * given) receiving the error code. */

/* 1 when name is not this computer's name (letter case ignored), also when
 * the computer name cannot be read; else 0. */
VARUZAV_API int varuzav_in_domain(const char *name);
/* 1 when DOMAIN\user is a user account / DOMAIN\group a global group (a
 * local group does not count); *status = 0 or the lookup's error. */
VARUZAV_API int varuzav_does_user_exist(const char *domain, const char *user, int *status);
VARUZAV_API int varuzav_does_group_exist(const char *domain, const char *group, int *status);
/* Puts a user into a group / takes it out: the domain controller's global
 * group for an account of a real domain, else this machine's local group.
 * Adding a member that is already there gives 0; 1317 when the name is not
 * a user account. */
VARUZAV_API DWORD varuzav_add_user_to_group(const char *domain, const char *user, const char *group);
VARUZAV_API DWORD varuzav_remove_user_from_group(const char *domain, const char *user,
                                                 const char *group);
/* 1 when the user is a member of the group; *status = 0 or the error. */
VARUZAV_API int varuzav_is_user_in_group(const char *domain, const char *user, const char *group,
                                         int *status);
/* Creates / deletes the group (an existing one gives 2223 or 1379). */
VARUZAV_API DWORD varuzav_add_group(const char *domain, const char *group);
VARUZAV_API DWORD varuzav_remove_group(const char *domain, const char *group);
/* Creates the service account and grants it the logon-as-a-service right;
 * *existed (when given) = 1 when the account was there already. When the
 * grant fails, an account this call created is deleted again; the grant's
 * result is returned. */
VARUZAV_API DWORD varuzav_add_user(const char *domain, const char *user, const char *password,
                                   int *existed);
VARUZAV_API DWORD varuzav_remove_user(const char *domain, const char *user);
/* The right "SeServiceLogonRight" of a user account: 1 when held (*status
 * 2: the account holds no rights at all); grant; remove. */
VARUZAV_API int varuzav_has_logon_svc_right(const char *domain, const char *user, int *status);
VARUZAV_API DWORD varuzav_grant_logon_svc_right(const char *domain, const char *user);
VARUZAV_API DWORD varuzav_remove_logon_svc_right(const char *domain, const char *user);

/* The primary domain's name into buf of size bytes: 1, or 0 when it cannot
 * be had or does not fit. */
VARUZAV_API int varuzav_what_domain(char *buf, int size);
/* Enumerates the primary domain and then every trusted domain: 1 with the
 * next name in buf (at least 128 bytes), 0 at the end. *state is NULL
 * before the first call; the library keeps its record there and frees it on
 * the call that returns 0, leaving VARUZAV_DOMAIN_ENUM_DONE behind (a state
 * passed again then answers 0; set it to NULL to start over). */
typedef struct varuzav_domain_enum varuzav_domain_enum;
#define VARUZAV_DOMAIN_ENUM_DONE ((varuzav_domain_enum *)(INT_PTR)-1)
VARUZAV_API int varuzav_enum_domains(char *buf, varuzav_domain_enum **state);
/* Replaces a drive path (in a buffer of 260 bytes) by its universal form
 * \\server\share\...: 0, a path that already begins with two backslashes
 * included; else the network provider's error, or 111 when the universal
 * form does not fit; the text is left alone on every failure. */
VARUZAV_API DWORD varuzav_unc_from_dmpath(char *path);
/* Proves that account (DOMAIN\user, DOMAIN "." for this machine) with that
 * password can start a service and that the account is a member of group
 * (NULL: "zelcor"), with the test service testsvc.exe from dir: 0; 1321
 * when the service ran but the account is not a member; otherwise the error
 * that stopped the test (a wrong password: the service manager's start
 * error). The password goes to the service manager only. */
VARUZAV_API DWORD varuzav_verify_user_password(const char *dir, const char *account,
                                               const char *group, const char *password);
/* ==== varuzav: install bookkeeping ====================================== */
/* (section: install bookkeeping) */

/* The recorded version ("ZelcorMajorVersion" under the product root in the
 * machine hive) against this library's "7.1.1.2": 1 when this one is newer
 * or nothing (or nothing usable) is recorded, 0 when equal, -1 when the
 * recorded one is newer. */
VARUZAV_API int varuzav_compare_major_version(void);
/* Records "7.1.1.2"; the product root must exist (nothing is created).
 * 0, or the registry error. */
VARUZAV_API LONG varuzav_save_major_version(void);
/* 1 when the old product generation (HKLM "software\orvent\zelcor") is
 * present and its recorded version is missing or sorts before "3.2.1"
 * (plain byte comparison); else 0. */
VARUZAV_API int varuzav_pre_cs_upgrade(void);

/* Installation parameters: 1 "StartMenuFolder", 2 "AdminStartMenuFolder"
 * (strings under the product root, machine hive). Any other index, or a
 * null text or buffer, gives 160. The reader's buffer holds at least 128
 * bytes and nothing past them is written; a value that does not fit with
 * its terminator gives 234 and leaves the buffer "" (whatever the value's
 * length). Deleting a missing value gives 2. */
VARUZAV_API LONG varuzav_set_rgy_param(int index, const char *text);
VARUZAV_API LONG varuzav_get_rgy_param(int index, char *buffer);
VARUZAV_API LONG varuzav_del_rgy_param(int index);

/* InstallConfiguration from 14 flags: argument 1 non-zero chooses the first
 * form (bit 0 clear, arguments 2-5 and 12-13), zero the second (bit 0 set,
 * arguments 6-14). The whole number is replaced (bit 9 and every bit outside
 * the table become 0). */
VARUZAV_API LONG varuzav_set_install_config(int a1, int a2, int a3, int a4, int a5, int a6,
                                            int a7, int a8, int a9, int a10, int a11, int a12,
                                            int a13, int a14);
/* Unpacks InstallConfiguration into outputs numbered as the setter's
 * arguments; only the outputs of the form and query are stored (null
 * pointers are skipped), the rest are not touched. 0, or the read error. */
VARUZAV_API LONG varuzav_get_install_config(int full_query, int short_query, int *o1, int *o2,
                                            int *o3, int *o4, int *o5, int *o6, int *o7,
                                            int *o8, int *o9, int *o10, int *o11, int *o12,
                                            int *o13, int *o14);

/* Deletes the first scheduled job of the local machine whose command is
 * exactly INSTALLDIR\bin\disprun zcor_day (the program path quoted when the
 * directory holds a space), then the same with zcor_wk. Reports nothing;
 * never lets a scheduler failure reach the caller. */
VARUZAV_API void varuzav_remove_scrubbing_jobs(const char *install_dir);
/* Sets the icon of the shortcut file (through the shell link object; COM is
 * initialised on the calling thread and left so) and saves it: the result of
 * setting the icon location, or the first failing COM result. */
VARUZAV_API HRESULT varuzav_set_icon(const char *shortcut, const char *icon_file,
                                     int icon_index);
/* 1 when the machine is a domain controller (its account and primary
 * domains are the same), else 0. */
VARUZAV_API int varuzav_is_dc(void);
/* 1 when the local server reports itself a backup domain controller. */
VARUZAV_API int varuzav_is_bdc(void);
/* The file-open dialog: filter pairs ending in an empty string, index from
 * 0, file holds the initial name (ended inside size bytes; the last byte is
 * set to 0) and receives the chosen path. 1 when a file was chosen. */
VARUZAV_API int varuzav_get_menu_rgy_file(HWND owner, const char *title, const char *filter,
                                          int filter_index, char *file, DWORD size);
/* A reversible encoding of text: two characters per byte, then a zero.
 * Text of more than 511 bytes is refused (out = ""); out holds 1023 bytes.
 * Decoding refuses more than 2046 characters (out = ""); out holds 1024
 * bytes. Decoding an encoding gives the text back for every byte value. */
#define VARUZAV_ENCODE_MAX_TEXT     511
#define VARUZAV_ENCODE_OUT_BYTES    1023
#define VARUZAV_DECODE_MAX_TEXT     2046
#define VARUZAV_DECODE_OUT_BYTES    1024
VARUZAV_API void varuzav_encode_string(char *out, const char *text);
VARUZAV_API void varuzav_decode_string(char *out, const char *encoded);

/* ==== varuzav: sizes, disk space and large integers ===================== */
/* (section: sizes) */

/* A large integer is a signed 64-bit value as a low unsigned and a high
 * signed 32-bit half (value = high * 2^32 + low); arithmetic wraps modulo
 * 2^64. Functions that change one return 1, or 0 for null pointers. */
VARUZAV_API void varuzav_32to64signed(LONG value, DWORD *low, LONG *high);
/* 1 with *value when the large integer fits a signed 32-bit integer, else 0
 * (*value untouched). */
VARUZAV_API int varuzav_64to32signed(DWORD low, LONG high, LONG *value);
VARUZAV_API int varuzav_lrgelessthanzero(DWORD low, LONG high);
/* 1 when a < b (signed). */
VARUZAV_API int varuzav_lrgelessthan(DWORD a_low, LONG a_high, DWORD b_low, LONG b_high);
VARUZAV_API int varuzav_addtolrge(LONG value, DWORD *low, LONG *high);
VARUZAV_API int varuzav_lrgetolrge(DWORD *low, LONG *high, DWORD b_low, LONG b_high);
VARUZAV_API int varuzav_lrgefromlrge(DWORD *low, LONG *high, DWORD b_low, LONG b_high);
/* The value in decimal; buffer holds VARUZAV_LRGE_TEXT_BYTES. */
#define VARUZAV_LRGE_TEXT_BYTES 21
VARUZAV_API int varuzav_lrgetostr(DWORD low, LONG high, char *buffer);
/* The size text: "N B " below 1024, else "N KB", "N MB", "N GB", "N TB"
 * (each unit 1024 of the one below, rounded down); buffer holds
 * VARUZAV_SIZE_TEXT_BYTES. */
#define VARUZAV_SIZE_TEXT_BYTES 24
VARUZAV_API int varuzav_formatsize(DWORD low, LONG high, char *buffer);
/* 1 with the free bytes available to the caller (quotas respected) on the
 * volume of the directory, or 0. */
VARUZAV_API int varuzav_diskspace(const char *directory, DWORD *low, LONG *high);
/* The bytes of every file below the directory (hidden and system files
 * included; a link is neither entered nor counted), or
 * VARUZAV_SIZEDIR_FAILED on any failure, for a total of
 * 2^32 - 1 bytes or more, and for a path that would pass 259 characters. */
#define VARUZAV_SIZEDIR_FAILED ((DWORD)0xFFFFFFFFu)
VARUZAV_API DWORD varuzav_sizedir_recurse(const char *directory);
/* The same walk with its 64-bit total and file count (written when given),
 * and progress every 256 files: 0, or the error that ended the walk. */
typedef void (*varuzav_walk_progress_fn)(void *ctx, DWORD files, DWORD bytes_low,
                                         LONG bytes_high);
VARUZAV_API LONG varuzav_sizedir_walk(const char *directory, varuzav_walk_progress_fn progress,
                                      void *ctx, DWORD *files_out, DWORD *low_out,
                                      LONG *high_out);
/* Opens DIR\FILE for writing without sharing: 1 with its size subtracted
 * from the large integer, or -1 (counter untouched) when it cannot be opened
 * (missing, read-only, in use, or a path past 259 characters). */
VARUZAV_API int varuzav_filesz_check(const char *directory, const char *file, DWORD *low,
                                     LONG *high);
/* 1 when the path lies on a CD-ROM file system, else 0. */
VARUZAV_API int varuzav_is_cdrom_fs(const char *path);
/* ==== the installer's pages ============================================ */
/* Each page (and the doctor's view) attaches only to a dialog of the calling
 * thread: another thread's window gives null (no view) with the last error
 * ERROR_ACCESS_DENIED, a handle that is no window ERROR_INVALID_WINDOW_HANDLE. */

/* Component selection. One catalogue per process; names (components and
 * archives) up to 255 characters: every name buffer holds 256 bytes. A null
 * or over-long name, and more than 32 archives, are refused. */
VARUZAV_API void varuzav_comp_server_config(int on);
/* archives: names separated by single spaces; sizes: a decimal number per
 * archive, separated by single spaces; the masks have one bit per archive. */
VARUZAV_API void varuzav_comp_add_component(const char *name, const char *archives,
                                            int archive_flag_mask, int server_only_mask,
                                            const char *sizes);
VARUZAV_API void varuzav_comp_select(const char *name, int selected);
VARUZAV_API int varuzav_comp_is_selected(const char *name);
VARUZAV_API void varuzav_comp_select_current(int selected);
/* The component iteration: 1 when a component was found. With want_archives
 * the first archive goes to the archive outputs. */
VARUZAV_API int varuzav_comp_first_component(int selected_only, int want_archives, int include_all,
                                             char *name, int *delta_set, char *archive,
                                             int *archive_flag, int *archive_size,
                                             int *more_archives);
VARUZAV_API int varuzav_comp_next_component(char *name, int *delta_set, char *archive,
                                            int *archive_flag, int *archive_size,
                                            int *more_archives);
/* The next archive of the current component; 1 when another follows. */
VARUZAV_API int varuzav_comp_next_archive(char *archive, int *archive_flag, int *archive_size);
VARUZAV_API int varuzav_comp_archive_size(void);
VARUZAV_API int varuzav_comp_size_delta(int delta);
VARUZAV_API void varuzav_comp_reset_deltas(void);
/* Attaches the selection page to the installer's dialog and fills the list
 * box list_id (owner-drawn fixed, with strings); the page object, deleted
 * with the window, or null. */
VARUZAV_API void *varuzav_comp_init_dialog(HWND dialog, int list_id, int cancel_id);
VARUZAV_API void varuzav_comp_update_data(HWND dialog);
VARUZAV_API void varuzav_comp_current_component(HWND dialog, char *name, int *delta_set,
                                                int *checked, char *archive, int *archive_flag,
                                                int *archive_size, int *more_archives);

/* Start-menu items, kept in a handle the caller owns. Texts up to 259
 * characters (longer items are refused): buffers of 260 bytes. */
typedef struct start_menu_handle start_menu_handle;
VARUZAV_API start_menu_handle *varuzav_sma_create_handle(start_menu_handle **handle_out);
VARUZAV_API void varuzav_sma_destroy_handle(start_menu_handle *handle);
/* component: kept by pointer (not copied); it must stay valid while the
 * handle is used. */
VARUZAV_API void varuzav_sma_add_item(start_menu_handle *handle, const char *label,
                                      const char *detail, int selected, int kind,
                                      const char *component);
VARUZAV_API void varuzav_sma_add_ds_component(start_menu_handle *handle, const char *name);
VARUZAV_API void varuzav_sma_reset_ds_components(start_menu_handle *handle);
VARUZAV_API int varuzav_sma_first_item(start_menu_handle *handle, char *label, char *detail,
                                       int *selected, int *kind, char *component);
VARUZAV_API int varuzav_sma_next_item(start_menu_handle *handle, char *label, char *detail,
                                      int *selected, int *kind, char *component);
VARUZAV_API int varuzav_sma_first_selected_item(start_menu_handle *handle, char *label);
VARUZAV_API int varuzav_sma_next_selected_item(start_menu_handle *handle, char *label);
VARUZAV_API void varuzav_sma_current_selected(start_menu_handle *handle, int selected);
VARUZAV_API void *varuzav_sma_init_dialog(HWND dialog, start_menu_handle *handle,
                                          int first_list_id, int second_list_id, int unused);
VARUZAV_API void varuzav_sma_update_data(HWND dialog);

/* Directory copy with progress: attaches to the installer's window, lays a
 * progress bar over the placeholder and copies source to destination on a
 * worker thread; the window gets WM_CLOSE when the copy ends. The copy never
 * goes through a link, refuses a destination that is the source or lies
 * inside it, and a path past the system's limit (32,766 characters in the
 * long form). The object, or null. */
VARUZAV_API void *varuzav_start_copydir_progress(HWND dialog, int placeholder_id,
                                                 int file_text_id, int percent_text_id,
                                                 const char *source, const char *destination,
                                                 DWORD total);
/* The first copy error: kind, the path relative to the destination (path
 * holds 260 bytes; cut to fit) and the error; *code 0 when the copy had
 * none. Kinds: 0 a folder could not be made, 1 a file could not be copied
 * (both with the system error), 2 a link in the source or an existing
 * folder or file of the destination that is a link (4395,
 * ERROR_REPARSE_POINT_ENCOUNTERED), 3 the destination is the source or lies
 * inside it (161, ERROR_BAD_PATHNAME; path ""), 4 a path past the system's
 * limit (206, ERROR_FILENAME_EXCED_RANGE; path "" for a root). Kinds 3 and 4
 * of a root come before anything is copied. Call it while the window
 * exists (on its close). */
VARUZAV_API void varuzav_get_copydir_error(HWND dialog, int *kind, char *path, DWORD *code);

/* The welcome bitmap above control_id, centred, drawn with its palette. */
VARUZAV_API void *varuzav_welcome(HWND dialog, int control_id, const char *bitmap_path);
/* The agreement text (an RTF file, or plain text) in a read-only rich edit
 * that replaces the placeholder control_id (the rich-edit class must be
 * registered). A binary file, one with a line over 8192 characters and one
 * over 4 MB are not loaded: the control shows a message naming the file. */
VARUZAV_API void *varuzav_init_license_agreement(HWND dialog, int control_id,
                                                 const char *agreement_path);
/* ==== the configuration doctor ========================================= *
 * The doctor component ("ZCDoctor Component", zcdoc.dll) is reached through
 * its root interface; C callers hold it as an opaque pointer. */
typedef struct IZCDoctor IZCDoctor;

/* Creates the component and runs its analysis. *doctor_out receives an owned
 * reference to the component (null when it cannot be created); the answer is
 * the first non-zero HasProblem of a check, else 0. */
VARUZAV_API int varuzav_do_zcdoctor_analysis(IZCDoctor **doctor_out);
/* Puts the problem view over the placeholder control of the existing host
 * dialog and takes over the dialog's command handling (print, fix, the two
 * default-button candidates). Takes its own reference on doctor; does
 * nothing when doctor is null. */
VARUZAV_API void varuzav_create_zcd_problem_view(IZCDoctor *doctor, HWND dialog,
                                                 int placeholder_id, int print_id, int fix_id,
                                                 int pending_default_id, int done_default_id,
                                                 const char *help_file);
/* Saves the analysis into the compound file at path (replaced when it
 * exists). Takes over the caller's reference to doctor and releases it. */
VARUZAV_API void varuzav_save_zcdoctor_analysis(IZCDoctor *doctor, const char *path);
/* Registers the component for version under HKEY_LOCAL_MACHINE\Software\Classes
 * (never a per-user class key) with the server install_dir + "zcdoc.dll"
 * (install_dir ends with a separator), unless a newer version is registered:
 * 1 when written, else 0. */
VARUZAV_API int varuzav_update_zcdoc(const char *version, const char *install_dir);
/* Undoes this process's last update: restores the previous registration and
 * removes the keys the update made. */
VARUZAV_API void varuzav_revert_zcdoc(void);

#ifdef __cplusplus
}
#endif

#endif /* VARUZAV_H */
