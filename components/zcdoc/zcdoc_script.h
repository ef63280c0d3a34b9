/* The test build of the doctor component (zcdoc_test.dll): the same objects
 * as zcdoc.dll, its categories and checks taken from a script. Tests load
 * the DLL, register its class object in-process and drive every branch.
 * Functions are looked up by name (GetProcAddress). */
#pragma once
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zcdoc_script_check {
    const char *category;       /* a new name starts a new category */
    const char *name;
    const char *text;
    int problem;                /* HasProblem */
    int state;                  /* GetState before any repair */
    unsigned capabilities;      /* GetCapabilities */
    int no_repair;              /* no IZCDRepair (nor IZCDRepairUI) */
    int no_repair_ui;           /* IZCDRepair without IZCDRepairUI */
    HRESULT prepare_hr;         /* PrepareFix / PrepareUndo */
    int prepare_declined;
    int prepare_data;
    HRESULT repair_hr;          /* Fix, Undo, FixWithUI, UndoWithUI */
    HRESULT resolve_hr;         /* ResolveInView */
    int resolve_declined;
    int fixed_state;            /* state after a fix (0 keeps 1) */
    int window_height;          /* -1: the rich edit asks for its height */
    int print_width;            /* -1: measured from the text */
    int print_height;
    int print_stuck;            /* PrintPart never gets further */
} zcdoc_script_check;

typedef void (WINAPI *zcdoc_script_reset_fn)(void);
typedef void (WINAPI *zcdoc_script_add_fn)(const zcdoc_script_check *check);
typedef void (WINAPI *zcdoc_script_add_empty_category_fn)(const char *name);
/* Subject name handed out by GetAnalysisSubject; null: no subject stream. */
typedef void (WINAPI *zcdoc_script_set_subject_fn)(const char *subject);
typedef void (WINAPI *zcdoc_script_refuse_create_fn)(int refuse);
typedef long (WINAPI *zcdoc_script_live_objects_fn)(void);
typedef long (WINAPI *zcdoc_script_over_releases_fn)(void);
/* The calls made so far, one per line ("Fix name data=7", ...). */
typedef int (WINAPI *zcdoc_script_log_fn)(char *buf, int size);
typedef void (WINAPI *zcdoc_script_clear_log_fn)(void);

#ifdef __cplusplus
}
#endif
