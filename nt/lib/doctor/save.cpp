// Saving an analysis: the component stores itself into a compound file after
// the library has handed it the analysis title.
#include "doctor/archive_stream.h"
#include "doctor/com_ptr.h"
#include "doctor/zcdoc_iface.h"
#include "frame/trace.h"
#include "varuzav.h"
#include "w32/text.h"
#include <ctime>
#include <string>

namespace {

// "%c" of the current local time.
std::string local_time_text() {
    std::time_t now = std::time(nullptr);
    std::tm tm_now{};
    if (localtime_s(&tm_now, &now) != 0) return std::string();
    char buf[128];
    size_t n = std::strftime(buf, sizeof buf, "%c", &tm_now);
    return std::string(buf, n);
}

// Hands the component its title: one archive string in a stream of an
// in-memory compound file. False when the title stream cannot be created
// (the analysis is then not saved).
bool hand_over_title(IZCDoctor *doctor, IStream *subject) {
    std::string name;
    if (FAILED(vz::archive_read_string(subject, &name))) name.clear();
    const std::string title =
        "Analysis for \"" + name + "\" at Installation on " + local_time_text();

    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 1024);
    if (!block) {
        VZ_TRACE_FAIL("GlobalAlloc", ::GetLastError());
        return true;                      // saved without a title
    }
    vz::ComPtr<ILockBytes> bytes;
    HRESULT hr = ::CreateILockBytesOnHGlobal(block, TRUE, bytes.put());
    if (FAILED(hr)) {
        ::GlobalFree(block);
        VZ_TRACE_FAIL("CreateILockBytesOnHGlobal", hr);
        return true;
    }
    vz::ComPtr<IStorage> memory;
    hr = ::StgCreateDocfileOnILockBytes(bytes.get(), STGM_DIRECT | STGM_CREATE |
                                                         STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                                        0, memory.put());
    if (FAILED(hr) || !memory) {
        VZ_TRACE_FAIL("StgCreateDocfileOnILockBytes", hr);
        return true;
    }
    vz::ComPtr<IStream> stream;
    hr = memory->CreateStream(L"AnalysisTitle", STGM_DIRECT | STGM_CREATE | STGM_SHARE_EXCLUSIVE |
                                                    STGM_READWRITE,
                              0, 0, stream.put());
    if (FAILED(hr) || !stream) {
        VZ_TRACE_FAIL("CreateStream", hr);
        return false;
    }
    if (SUCCEEDED(vz::archive_write_string(stream.get(), title))) {
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        doctor->SetAnalysisTitle(stream.get());
    }
    return true;
}

void save(IZCDoctor *doctor_in, const char *path) {
    vz::ComPtr<IZCDoctor> doctor(doctor_in);        // the caller's reference
    if (!doctor) return;
    std::wstring wide = vz::to_wide(path ? path : "");
    vz::ComPtr<IStorage> file;
    HRESULT hr = ::StgCreateDocfile(wide.c_str(), STGM_TRANSACTED | STGM_CREATE |
                                                      STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                                    0, file.put());
    if (hr != S_OK || !file) {
        VZ_TRACE_FAIL("StgCreateDocfile", hr);
        return;
    }
    vz::ComPtr<IStream> subject;
    if (SUCCEEDED(doctor->GetAnalysisSubject(subject.put())) && subject) {
        if (!hand_over_title(doctor.get(), subject.get())) return;
    }
    subject.reset();
    vz::ComPtr<IPersistStorage> persist;
    doctor.query(IID_IPersistStorage, persist);
    if (persist) {
        hr = persist->Save(file.get(), FALSE);
        if (SUCCEEDED(hr)) {
            hr = file->Commit(STGC_OVERWRITE);
            if (FAILED(hr)) VZ_TRACE_FAIL("Commit", hr);
        } else {
            VZ_TRACE_FAIL("Save", hr);
        }
    }
}

} // namespace

extern "C" void varuzav_save_zcdoctor_analysis(IZCDoctor *doctor, const char *path) {
    try {
        save(doctor, path);
    } catch (...) {
    }
}
