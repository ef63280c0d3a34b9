// The doctor analysis: create the component, run it, and report the first
// check that finds a problem.
#include "doctor/com_ptr.h"
#include "doctor/zcdoc_iface.h"
#include "doctor/doctor_walk.h"
#include "varuzav.h"

namespace vz {

HRESULT next_element(IEnumUnknown *e, ComPtr<IUnknown> &out) noexcept {
    ULONG fetched = 0;
    HRESULT hr = e->Next(1, out.put(), &fetched);
    if (hr != S_OK || fetched != 1 || !out) {
        out.reset();
        return S_FALSE;
    }
    return S_OK;
}

void walk_checks(IEnumUnknown *categories, const std::function<bool(IUnknown *)> &visit) {
    ComPtr<IUnknown> element;
    while (next_element(categories, element) == S_OK) {
        ComPtr<IZCDCategory> category;
        element.query(IID_IZCDCategory, category);
        element.reset();
        ComPtr<IEnumUnknown> checks;
        if (!category || FAILED(category->EnumChecks(checks.put())) || !checks) continue;
        ComPtr<IUnknown> item;
        while (next_element(checks.get(), item) == S_OK) {
            ComPtr<IUnknown> check(item.release());
            if (!visit(check.get())) return;
        }
    }
}

} // namespace vz

namespace {

int run_analysis(IZCDoctor **doctor_out) {
    vz::ComPtr<IUnknown> unknown;
    HRESULT hr = ::CoCreateInstance(CLSID_ZCDoctor, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                    unknown.put_void());
    if (FAILED(hr) || !unknown) {
        if (doctor_out) *doctor_out = nullptr;
        return 0;
    }
    vz::ComPtr<IZCDoctor> doctor;
    unknown.query(IID_IZCDoctor, doctor);
    int found = 0;
    if (doctor) {
        doctor->RunAnalysis(1);
        vz::ComPtr<IEnumUnknown> categories;
        if (SUCCEEDED(doctor->EnumCategories(categories.put())) && categories) {
            vz::walk_checks(categories.get(), [&found](IUnknown *element) {
                vz::ComPtr<IZCDCheck> check;
                element->QueryInterface(IID_IZCDCheck, check.put_void());
                int problem = 0;
                if (check && SUCCEEDED(check->HasProblem(&problem)) && problem != 0) found = problem;
                return found == 0;
            });
        }
    }
    // The caller owns the root reference (or nobody, without an out-pointer).
    if (doctor_out) *doctor_out = doctor.release();
    return found;
}

} // namespace

extern "C" int varuzav_do_zcdoctor_analysis(IZCDoctor **doctor_out) {
    try {
        return run_analysis(doctor_out);
    } catch (...) {
        return 0;
    }
}
