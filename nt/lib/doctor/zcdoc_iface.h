// The doctor component's interfaces, shared by the component (zcdoc.dll) and
// the library that drives it. Method n is slot n of the function table (0 to
// 2 are IUnknown's); the slots the library does not call keep their places
// with "Reserved" members that answer E_NOTIMPL.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

// The component class "ZCDoctor Component" and its interfaces.
inline const CLSID CLSID_ZCDoctor = {0xBA524F30, 0x1D6B, 0x11D0, {0xAF, 0x8E, 0x00, 0xA0, 0x24, 0x45, 0x42, 0xF6}};
inline const IID IID_IZCDoctor = {0xBA524F20, 0x1D6B, 0x11D0, {0xAF, 0x8E, 0x00, 0xA0, 0x24, 0x45, 0x42, 0xF6}};
inline const IID IID_IZCDCategory = {0xD1BC4500, 0x275B, 0x11D0, {0xAF, 0x96, 0x00, 0xA0, 0x24, 0x45, 0x42, 0xF6}};
inline const IID IID_IZCDCheck = {0x3D8644E0, 0x275C, 0x11D0, {0xAF, 0x96, 0x00, 0xA0, 0x24, 0x45, 0x42, 0xF6}};
inline const IID IID_IZCDProblemItem = {0x729C6810, 0xAF67, 0x11D0, {0x95, 0x4C, 0x00, 0xA0, 0x24, 0x70, 0x1C, 0xA6}};
inline const IID IID_IZCDRepair = {0xC3CA1070, 0xC011, 0x11D0, {0x95, 0x53, 0x00, 0xA0, 0x24, 0x70, 0x1C, 0xA6}};
inline const IID IID_IZCDRepairUI = {0x99CB9150, 0xC0B7, 0x11D0, {0x95, 0x57, 0x00, 0xA0, 0x24, 0x70, 0x1C, 0xA6}};

// Capability flags (low byte of GetCapabilities).
enum : UINT {
    ZCD_CAN_FIX = 0x02,
    ZCD_CAN_UNDO = 0x04,
    ZCD_CAN_ALTERNATE = 0x08,
    ZCD_FIX_BY_UI = 0x10,
    ZCD_UNDO_BY_UI = 0x20,
};

// Resolution states: 0 unresolved; 1 to 4 resolved in one way or another.
enum : int {
    ZCD_STATE_UNRESOLVED = 0,
    ZCD_STATE_FIXED = 1,
    ZCD_STATE_ALTERNATE = 2,
    ZCD_STATE_IGNORED = 3,
    ZCD_STATE_DEFERRED = 4,
};

struct IZCDItemContext;

struct IZCDoctor : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RunAnalysis(int mode) = 0;                     // 3
    virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;                               // 4
    virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;                               // 5
    virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;                               // 6
    virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;                               // 7
    virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;                               // 8
    virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;                               // 9
    virtual HRESULT STDMETHODCALLTYPE EnumCategories(IEnumUnknown **out) = 0;        // 10
    virtual HRESULT STDMETHODCALLTYPE SetAnalysisTitle(IStream *title) = 0;          // 11
    virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;                              // 12
    virtual HRESULT STDMETHODCALLTYPE GetAnalysisSubject(IStream **subject) = 0;     // 13
};

struct IZCDCategory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;                               // 3
    virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;                               // 4
    // Null in *out when the category has no checks.
    virtual HRESULT STDMETHODCALLTYPE EnumChecks(IEnumUnknown **out) = 0;            // 5
};

struct IZCDCheck : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;                               // 3
    virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;                               // 4
    virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;                               // 5
    virtual HRESULT STDMETHODCALLTYPE HasProblem(int *problem) = 0;                  // 6
};

struct IZCDProblemItem : public IZCDCheck {
    virtual HRESULT STDMETHODCALLTYPE GetItemContext(IZCDItemContext **out) = 0;     // 7
    // Creates one rich-edit child window of view that sends EN_SETFOCUS,
    // EN_REQUESTRESIZE and EN_MSGFILTER notifications.
    virtual HRESULT STDMETHODCALLTYPE CreateItemWindow(HWND view, HDC dc,
                                                       IZCDItemContext *context) = 0; // 8
    virtual HRESULT STDMETHODCALLTYPE MeasureForPrint(HWND view, HDC printer,
                                                      int *size_out) = 0;            // 9
    // size_out: two ints, width and height.
    virtual HRESULT STDMETHODCALLTYPE PrintPart(HWND view, HDC printer, RECT *rect,
                                                int *continues, int *remaining) = 0; // 10
};

struct IZCDItemContext : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;                               // 3
    virtual HRESULT STDMETHODCALLTYPE ResetMetrics() = 0;                            // 4
};

struct IZCDRepair : public IUnknown {
    virtual int STDMETHODCALLTYPE GetState() = 0;                                    // 3
    virtual UINT STDMETHODCALLTYPE GetCapabilities() = 0;                            // 4
    virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;                               // 5
    virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;                               // 6
    virtual HRESULT STDMETHODCALLTYPE Fix(int data, int *result) = 0;                // 7
    virtual HRESULT STDMETHODCALLTYPE Undo(int data, int *result) = 0;               // 8
};

struct IZCDRepairUI : public IZCDRepair {
    virtual HRESULT STDMETHODCALLTYPE PrepareFix(HWND owner, int *declined, int *data) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE PrepareUndo(HWND owner, int *declined, int *data) = 0; // 10
    virtual HRESULT STDMETHODCALLTYPE ResolveInView(HWND view, int data, int *declined) = 0; // 11
    virtual HRESULT STDMETHODCALLTYPE FixWithUI(HWND owner, int data, int *result) = 0;      // 12
    virtual HRESULT STDMETHODCALLTYPE UndoWithUI(HWND owner, int data, int *result) = 0;     // 13
};
