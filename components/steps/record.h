// The install record: what an install made, each line written (and
// flushed) before the change it names, so that it covers everything that
// may exist even when the install is killed. Kept in the machine hive's
// 32-bit view below kRecordRoot, one key per target, in keys only the
// administrators can write; a record whose key lets anyone else write is
// refused.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "record_rules.h"

namespace zcsteps {

inline constexpr char kRecordRoot[] = "Software\\Orvent\\ZelcorSetup";
inline constexpr char kStateInstalling[] = "installing";
inline constexpr char kStateComplete[] = "complete";
inline constexpr char kStateRemoving[] = "removing";

// A record as found on the machine.
struct FoundRecord {
    std::string key;                 // its key's name below kRecordRoot
    std::string target, state;
    std::vector<RecordLine> lines;   // oldest first
    std::vector<std::string> names;  // the value of each line ("L000012")
    bool trusted = false;            // its keys only the administrators can write
    std::string why;                 // why it is not
};

// The records of the machine: false (with *why) when they cannot be read.
bool find_records(std::vector<FoundRecord> *out, std::string *why);
// The record of target, if any: false when there is none.
bool find_record(const std::string &target, FoundRecord *out, std::string *why);

// The record an install writes.
class RecordWriter {
public:
    RecordWriter() = default;
    ~RecordWriter();
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // A new record of target in the state "installing", holding base (the
    // lines of the install it goes over) first. False with *why.
    bool begin(const std::string &target, const std::vector<RecordLine> &base, std::string *why);
    // The record of target that an earlier process began, continued after
    // its last line. False with *why.
    bool resume(const std::string &target, std::string *why);
    bool open() const { return key_ != nullptr; }
    void close();
    // One line, flushed before the call returns.
    bool add(const std::string &kind, const std::vector<std::string> &fields);
    bool set_state(const char *state);

private:
    HKEY key_ = nullptr;
    unsigned long next_ = 0;
};

// Marks the record of target as being removed ("removing").
bool mark_record(const std::string &target, const char *state);
// Removes the lines of the record of target named (FoundRecord::names).
bool erase_lines(const std::string &target, const std::vector<std::string> &names);
// Deletes the record of target, then kRecordRoot and the vendor key when
// they are empty.
void delete_record(const std::string &key_name);

// The test hook: with ZCSETUP_TEST_STOP_AT=N in the environment, the
// process ends at once (exit code 99, nothing undone) at its Nth call (each
// install step, record line and uninstall step calls it first).
void checkpoint();

} // namespace zcsteps
