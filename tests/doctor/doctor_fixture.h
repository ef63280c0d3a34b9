// The scriptable doctor component for the doctor tests: zcdoc_test.dll is
// loaded from the program's directory and its class object registered
// in-process, so CoCreateInstance finds it without a registration.
#pragma once
#include "vztest.h"
#include "doctor/zcdoc_iface.h"
#include "../../components/zcdoc/zcdoc_script.h"
#include "varuzav.h"
#include <string>

namespace dt {

struct ScriptApi {
    zcdoc_script_reset_fn reset;
    zcdoc_script_add_fn add;
    zcdoc_script_add_empty_category_fn add_empty_category;
    zcdoc_script_set_subject_fn set_subject;
    zcdoc_script_refuse_create_fn refuse_create;
    zcdoc_script_live_objects_fn live_objects;
    zcdoc_script_over_releases_fn over_releases;
    zcdoc_script_log_fn log_fn;
    zcdoc_script_clear_log_fn clear_log;
    std::string log() const;
};

// A check with every field at its neutral value: a problem, unresolved, fix
// and undo offered, every call succeeding, fixed window and print heights.
zcdoc_script_check problem(const char *category, const char *name, unsigned caps = ZCD_CAN_FIX | ZCD_CAN_UNDO);

// Loads the component, initialises COM on this thread, registers the class
// object; the script starts empty. Revokes and checks that every object the
// library touched is gone and none was released twice.
class DoctorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void expect_balanced();
    ScriptApi s{};
    bool check_balance_ = true;

private:
    HMODULE module_ = nullptr;
    DWORD cookie_ = 0;
    bool com_ = false;
};

// Counts occurrences of text in the log.
int count(const std::string &log, const std::string &text);

} // namespace dt
