// The doctor component's inner model: categories of checks, each check with
// its analysis, its explanation and the repairs it can do. The COM objects
// (zcdoc_objects.cpp) present this model through the fixed interfaces; the
// product build fills it with the real checks (checks_real.cpp), the test
// build from a script (checks_script.cpp).
#pragma once
#include "doctor/zcdoc_iface.h"
#include <memory>
#include <string>
#include <vector>

namespace zcdoc {

class Check {
public:
    virtual ~Check() = default;
    virtual std::string name() const = 0;
    // The explanation shown in the item window and printed.
    virtual std::string text() const = 0;
    virtual void analyse() = 0;
    virtual int has_problem() const = 0;
    virtual int state() const { return state_; }
    virtual UINT capabilities() const = 0;
    virtual bool supports_repair() const { return true; }      // IZCDRepair
    virtual bool supports_repair_ui() const { return true; }   // IZCDRepairUI
    virtual HRESULT prepare(bool fix, HWND owner, int *declined, int *data);
    virtual HRESULT fix(int data, int *result);
    virtual HRESULT undo(int data, int *result);
    virtual HRESULT resolve_in_view(HWND view, int data, int *declined);
    // The repair window: asks before repairing.
    virtual HRESULT fix_with_ui(HWND owner, int data, int *result);
    virtual HRESULT undo_with_ui(HWND owner, int data, int *result);
    // Item window height in pixels, or -1 to let the rich edit ask for the
    // height its text needs.
    virtual int window_height() const { return -1; }
    // Printed size in logical units, or {-1,-1} to measure the text.
    virtual void print_size(HDC, int *w, int *h) const { *w = -1; *h = -1; }
    // The test build can script an item whose printing never gets further.
    virtual bool print_stuck() const { return false; }
    // Called for every component call (the test build keeps a log).
    virtual void note(const std::string &) const {}

protected:
    int state_ = ZCD_STATE_UNRESOLVED;
};

struct Category {
    std::string name;
    bool has_checks = true;         // false: EnumChecks yields no enumerator
    std::vector<std::shared_ptr<Check>> checks;
};

// Where the model comes from: the real checks or the test script.
struct Source {
    std::vector<Category> (*build)();
    // The analysis subject (the machine's name); false when there is none.
    bool (*subject)(std::string *out);
    // Every component call is reported here (the test build logs it).
    void (*note)(const std::string &line);
    // Creation refused (the test build can simulate a missing server).
    bool (*refuse_create)();
};
extern const Source g_source;

// Live COM objects of this module (DllCanUnloadNow, and the test build's
// balance checks).
void object_created();
void object_destroyed();
long live_objects();

// A Release on an object whose count is already 0 (the test build keeps
// released objects as tombstones to see this).
void over_release();
long over_releases();
// The test build frees its tombstones and clears the over-release count.
void free_tombstones();

} // namespace zcdoc
