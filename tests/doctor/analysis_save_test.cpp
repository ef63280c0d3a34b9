// The analysis walk and saving the analysis into a compound file, against
// the scripted component: results, walk order, and the reference balance.
#include "doctor_fixture.h"
#include "doctor/archive_stream.h"
#include "doctor/com_ptr.h"

namespace {

using dt::DoctorTest;

TEST_F(DoctorTest, AnalysisReturnsTheFirstNonZeroHasProblemAndStopsThere) {
    zcdoc_script_check ok = dt::problem("Registry", "fine");
    ok.problem = 0;
    s.add(&ok);
    s.add_empty_category("Empty");
    zcdoc_script_check first = dt::problem("Services", "first");
    first.problem = 7;
    s.add(&first);
    zcdoc_script_check second = dt::problem("Services", "second");
    second.problem = 3;
    s.add(&second);

    IZCDoctor *doctor = nullptr;
    EXPECT_EQ(varuzav_do_zcdoctor_analysis(&doctor), 7);
    ASSERT_NE(doctor, nullptr);
    EXPECT_EQ(dt::count(s.log(), "RunAnalysis 1"), 1);
    // The caller's reference is all that is left.
    EXPECT_EQ(doctor->Release(), 0u);
}

TEST_F(DoctorTest, AnalysisWithoutProblemsStillHandsBackTheComponent) {
    zcdoc_script_check ok = dt::problem("Registry", "fine");
    ok.problem = 0;
    s.add(&ok);
    s.add(&ok);
    IZCDoctor *doctor = nullptr;
    EXPECT_EQ(varuzav_do_zcdoctor_analysis(&doctor), 0);
    ASSERT_NE(doctor, nullptr);
    doctor->Release();
}

TEST_F(DoctorTest, ComponentThatCannotBeCreatedGivesNullAndZero) {
    s.refuse_create(1);
    IZCDoctor *doctor = reinterpret_cast<IZCDoctor *>(1);
    EXPECT_EQ(varuzav_do_zcdoctor_analysis(&doctor), 0);
    EXPECT_EQ(doctor, nullptr);
}

struct SavedFile {
    std::string title;
    std::vector<std::string> problems;
};

bool read_back(const std::string &path, SavedFile *out) {
    vz::ComPtr<IStorage> stg;
    std::wstring wide(path.begin(), path.end());
    if (::StgOpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                         stg.put()) != S_OK)
        return false;
    vz::ComPtr<IStream> title, problems;
    if (stg->OpenStream(L"Title", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, title.put()) != S_OK)
        return false;
    vz::archive_read_string(title.get(), &out->title);
    if (stg->OpenStream(L"Problems", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, problems.put()) != S_OK)
        return false;
    std::string line;
    while (SUCCEEDED(vz::archive_read_string(problems.get(), &line))) out->problems.push_back(line);
    return true;
}

TEST_F(DoctorTest, SaveHandsTheTitleOverAndTheComponentStoresItself) {
    vzt::TempDir dir;
    zcdoc_script_check a = dt::problem("Registry", "product key");
    s.add(&a);
    s.set_subject("BUILDHOST");
    IZCDoctor *doctor = nullptr;
    ASSERT_EQ(varuzav_do_zcdoctor_analysis(&doctor), 1);
    const std::string path = dir.file("analysis.zcd");
    vzt::write_file(path, "an older file is replaced");
    varuzav_save_zcdoctor_analysis(doctor, path.c_str());
    EXPECT_EQ(s.live_objects(), 0) << "the save releases the caller's reference";

    SavedFile f;
    ASSERT_TRUE(read_back(path, &f));
    const std::string head = "Analysis for \"BUILDHOST\" at Installation on ";
    EXPECT_EQ(f.title.compare(0, head.size(), head), 0) << f.title;
    EXPECT_GT(f.title.size(), head.size()) << "the date and time follow";
    ASSERT_EQ(f.problems.size(), 1u);
    EXPECT_EQ(f.problems[0], "Registry\tproduct key\t1\t0");
}

TEST_F(DoctorTest, SaveWithoutSubjectStoresNoTitle) {
    vzt::TempDir dir;
    s.set_subject(nullptr);
    IZCDoctor *doctor = nullptr;
    varuzav_do_zcdoctor_analysis(&doctor);
    ASSERT_NE(doctor, nullptr);
    const std::string path = dir.file("untitled.zcd");
    varuzav_save_zcdoctor_analysis(doctor, path.c_str());
    SavedFile f;
    ASSERT_TRUE(read_back(path, &f));
    EXPECT_EQ(f.title, "");
    EXPECT_EQ(dt::count(s.log(), "SetAnalysisTitle"), 0);
}

TEST_F(DoctorTest, SaveToAPathThatCannotBeCreatedReleasesTheComponent) {
    vzt::TempDir dir;
    IZCDoctor *doctor = nullptr;
    varuzav_do_zcdoctor_analysis(&doctor);
    ASSERT_NE(doctor, nullptr);
    const std::string path = dir.file("no-such-dir\\analysis.zcd");
    varuzav_save_zcdoctor_analysis(doctor, path.c_str());
    EXPECT_EQ(::GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(dt::count(s.log(), "Save"), 0);
    varuzav_save_zcdoctor_analysis(nullptr, path.c_str());   // nothing at all
}

} // namespace
