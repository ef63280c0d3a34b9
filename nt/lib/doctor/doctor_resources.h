/* Resource identifiers of the doctor in the language resource library
 * (resdll\varuzav_<language>.rsc). Included by the resource scripts. */
#pragma once

#define IDR_PROBLEM_MENU        129     /* first submenu: the problem commands */
#define ID_PROBLEM_FIX          32771
#define ID_PROBLEM_UNDO         32772
#define ID_PROBLEM_ALTERNATE    32773

#define IDS_PAGE_LABEL          1       /* footer; one integer placeholder */

#define IDD_DOCTOR_PAGE         130     /* the doctor's installer page */
#define IDC_DOCTOR_PLACEHOLDER  1001
#define IDC_DOCTOR_PRINT        1002
#define IDC_DOCTOR_FIX          1003
#define IDC_DOCTOR_NEXT         1004    /* default while problems remain */
#define IDC_DOCTOR_FINISH       1005    /* default once none remain */
