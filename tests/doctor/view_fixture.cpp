#include "view_fixture.h"

namespace dt {

void install_resource_library() {
    const std::string dir = vzt::self_dir() + "resdll\\";
    std::string self = vzt::self_path();
    std::string base = self.substr(self.find_last_of('\\') + 1);
    base = base.substr(0, base.find_last_of('.'));
    ::CopyFileA((dir + "varuzav_en.rsc").c_str(), (dir + base + "_en.rsc").c_str(), FALSE);
}

void ViewTest::SetUp() {
    DoctorTest::SetUp();
    install_resource_library();
    make_host();
}

void ViewTest::close_all() {
    if (host) ::DestroyWindow(host);
    host = nullptr;
    vzt::pump();
    if (doctor) doctor->Release();
    doctor = nullptr;
    view = nullptr;
    expect_balanced();
    s.reset();
}

void ViewTest::make_host() {
    vzt::DialogTemplate t(300, 200);
    t.add(vzt::kStatic, WS_CHILD | SS_LEFT, 7, 7, 286, 150, IDC_DOCTOR_PLACEHOLDER)
        .add(vzt::kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 7, 170, 50, 14, IDC_DOCTOR_PRINT, L"Print")
        .add(vzt::kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 61, 170, 50, 14, IDC_DOCTOR_FIX, L"Fix")
        .add(vzt::kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 130, 170, 50, 14, IDC_DOCTOR_NEXT, L"Next")
        .add(vzt::kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 184, 170, 50, 14, IDC_DOCTOR_FINISH, L"Finish")
        .add(vzt::kButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 240, 170, 50, 14, IDCANCEL, L"Cancel");
    host = vzt::create_dialog(t);
    ASSERT_NE(host, nullptr);
    ::SetWindowTextA(host, "Zelcor Doctor Test");
    ::SendMessageW(host, DM_SETDEFID, IDC_DOCTOR_NEXT, 0);
}

vz::ZCD_ProblemView *ViewTest::open() {
    varuzav_do_zcdoctor_analysis(&doctor);
    if (!doctor) return nullptr;
    varuzav_create_zcd_problem_view(doctor, host, IDC_DOCTOR_PLACEHOLDER, IDC_DOCTOR_PRINT, IDC_DOCTOR_FIX,
                                    IDC_DOCTOR_NEXT, IDC_DOCTOR_FINISH, "C:\\help\\zelcor.chm");
    view = vz::current_problem_view();
    vzt::pump();
    return view;
}

HWND ViewTest::item(int i) const {
    HWND c = view ? ::GetWindow(view->hwnd(), GW_CHILD) : nullptr;
    while (c && i-- > 0) c = ::GetWindow(c, GW_HWNDNEXT);
    return c;
}

RECT ViewTest::item_rect(int i) const {
    RECT r{};
    ::GetWindowRect(item(i), &r);
    ::MapWindowPoints(nullptr, view->hwnd(), reinterpret_cast<POINT *>(&r), 2);
    return r;
}

void ViewTest::TearDown() {
    if (host) ::DestroyWindow(host);
    vzt::pump();
    EXPECT_EQ(vz::current_problem_view(), nullptr);
    // The analysis reference is the test's, as the caller's would be.
    if (doctor) doctor->Release();
    doctor = nullptr;
    DoctorTest::TearDown();
}

} // namespace dt
