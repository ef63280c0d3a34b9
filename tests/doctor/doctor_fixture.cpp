#include "doctor_fixture.h"

namespace dt {

std::string ScriptApi::log() const {
    int need = log_fn(nullptr, 0);
    std::string out(static_cast<size_t>(need), '\0');
    log_fn(&out[0], need);
    out.resize(static_cast<size_t>(need - 1));
    return out;
}

zcdoc_script_check problem(const char *category, const char *name, unsigned caps) {
    zcdoc_script_check c{};
    c.category = category;
    c.name = name;
    c.text = "explanation";
    c.problem = 1;
    c.capabilities = caps;
    c.window_height = 40;
    c.print_width = 200;
    c.print_height = 60;
    return c;
}

int count(const std::string &log, const std::string &text) {
    int n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + text.size())) ++n;
    return n;
}

template <typename T>
static T proc(HMODULE m, const char *name) {
    T f = reinterpret_cast<T>(reinterpret_cast<void *>(::GetProcAddress(m, name)));
    if (!f) ADD_FAILURE() << "zcdoc_test.dll lacks " << name;
    return f;
}

void DoctorTest::SetUp() {
    com_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    module_ = ::LoadLibraryA((vzt::self_dir() + "zcdoc_test.dll").c_str());
    ASSERT_NE(module_, nullptr) << ::GetLastError();
    s.reset = proc<zcdoc_script_reset_fn>(module_, "zcdoc_script_reset");
    s.add = proc<zcdoc_script_add_fn>(module_, "zcdoc_script_add");
    s.add_empty_category = proc<zcdoc_script_add_empty_category_fn>(module_, "zcdoc_script_add_empty_category");
    s.set_subject = proc<zcdoc_script_set_subject_fn>(module_, "zcdoc_script_set_subject");
    s.refuse_create = proc<zcdoc_script_refuse_create_fn>(module_, "zcdoc_script_refuse_create");
    s.live_objects = proc<zcdoc_script_live_objects_fn>(module_, "zcdoc_script_live_objects");
    s.over_releases = proc<zcdoc_script_over_releases_fn>(module_, "zcdoc_script_over_releases");
    s.log_fn = proc<zcdoc_script_log_fn>(module_, "zcdoc_script_log");
    s.clear_log = proc<zcdoc_script_clear_log_fn>(module_, "zcdoc_script_clear_log");
    s.reset();
    using GetClassObject = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
    auto get = proc<GetClassObject>(module_, "DllGetClassObject");
    IUnknown *factory = nullptr;
    ASSERT_EQ(get(CLSID_ZCDoctor, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
    ASSERT_EQ(::CoRegisterClassObject(CLSID_ZCDoctor, factory, CLSCTX_INPROC_SERVER,
                                      REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
    factory->Release();
}

void DoctorTest::expect_balanced() {
    EXPECT_EQ(s.live_objects(), 0) << "component objects still referenced";
    EXPECT_EQ(s.over_releases(), 0) << "component objects released once too often";
}

void DoctorTest::TearDown() {
    if (check_balance_ && s.live_objects) expect_balanced();
    if (cookie_) ::CoRevokeClassObject(cookie_);
    if (s.reset) s.reset();
    // The DLL stays loaded: windows of its items may still be queued for
    // destruction by the test's message loop.
    if (com_) ::CoUninitialize();
}

} // namespace dt
