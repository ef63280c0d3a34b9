// A host dialog with the doctor page's controls, and the problem view built
// over its placeholder from the scripted component.
#pragma once
#include "doctor_fixture.h"
#include "dialog_kit.h"
#include "doctor/doctor_resources.h"
#include "doctor/problem_view.h"

namespace dt {

class ViewTest : public DoctorTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new host dialog (after the previous one was destroyed).
    void make_host();
    // Destroys the host and drops the analysis; the script starts again.
    void close_all();
    // Runs the analysis over the script and builds the view; the view, or
    // null when none was made.
    vz::ZCD_ProblemView *open();
    HWND item(int i) const;          // the i-th item window
    RECT item_rect(int i) const;     // in view client coordinates
    HWND button(int id) const { return ::GetDlgItem(host, id); }
    int default_id() const { return LOWORD(::SendMessageW(host, DM_GETDEFID, 0, 0)); }
    bool is_default_style(int id) const {
        return (::GetWindowLongW(button(id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
    }
    HWND host = nullptr;
    vz::ZCD_ProblemView *view = nullptr;
    IZCDoctor *doctor = nullptr;
};

// Puts the doctor's language resource library where this program's loader
// looks for it (resdll\<program>_en.rsc).
void install_resource_library();

} // namespace dt
