// Resource identifiers of the demo installer.
#pragma once

#define IDD_FRAME 100
#define IDD_WELCOME 101
#define IDD_AGREEMENT 102
#define IDD_COMPONENTS 103
#define IDD_STARTMENU 104
#define IDD_COPY 105
#define IDD_FINISH 106
#define IDD_DOCTOR 107

#define IDR_WELCOME_BMP 200
#define IDR_LICENSE_RTF 201

#define IDC_TITLE 1000
#define IDC_SUBTITLE 1001
#define IDC_PAGE_AREA 1002
#define IDC_BACK 1003
#define IDC_NEXT 1004
#define IDC_RULE 1005

#define IDC_WELCOME_TEXT 1100
#define IDC_LICENSE 1200
#define IDC_ACCEPT 1201
#define IDC_COMPONENTS 1300
#define IDC_COMP_INFO 1301
#define IDC_SMA_PROGRAMS 1400
#define IDC_SMA_DOCS 1401
#define IDC_COPY_FILE 1500
#define IDC_COPY_PERCENT 1501
#define IDC_COPY_BAR 1502
#define IDC_COPY_STATUS 1503
#define IDC_SUMMARY 1600
#define IDC_DOC_AREA 1700
#define IDC_DOC_PRINT 1701
#define IDC_DOC_FIX 1702
#define IDC_DOC_INFO 1703

// Cancel of the component page, routed to the frame.
#define IDC_COMP_CANCEL 1399
