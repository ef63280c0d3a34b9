// Resource and control IDs of the doctor window.
#pragma once

#define IDD_DOCTOR 100
#define IDR_MENU 200
#define IDR_ACCEL 201

#define IDC_PLACEHOLDER 1001
#define IDC_PRINT 1002
#define IDC_FIX 1003
#define IDC_ANALYSE 1004
#define IDC_MESSAGE 1006
#define IDC_STATUS 1007

#define ID_FILE_SAVE 40001
#define ID_FILE_PRINT 40002
#define ID_FILE_EXIT 40003
#define ID_CHECK_ANALYSE 40010
// The problem view's own commands (fix and undo of the focused problem).
#define ID_PROBLEM_FIX 32771
#define ID_PROBLEM_UNDO 32772
#define ID_HELP_ABOUT 40020
