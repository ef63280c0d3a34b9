// The named parameter table (constant data; the index is the row's position).
#include "ntregy/params.h"

namespace vz {
namespace {

struct Entry {
    int index;
    ParamRow row;
};

#define VZ_PARAM_ENTRY_(constant, index, name, hive, type) {index, {name, hive, type}},
constexpr Entry kEntries[] = {NTREGY_PARAM_TABLE(VZ_PARAM_ENTRY_)};
#undef VZ_PARAM_ENTRY_
constexpr int kEntryCount = static_cast<int>(sizeof kEntries / sizeof kEntries[0]);

// The slot of each index in kEntries, -1 for the indices that are not rows.
struct Slots {
    signed char at[VZ_PARAM_COUNT];
};

constexpr Slots make_slots() {
    Slots s{};
    for (int i = 0; i < VZ_PARAM_COUNT; ++i) s.at[i] = -1;
    for (int i = 0; i < kEntryCount; ++i) s.at[kEntries[i].index] = static_cast<signed char>(i);
    return s;
}
constexpr Slots kSlots = make_slots();

static_assert(kEntryCount == VZ_PARAM_COUNT - 3, "every index but 4, 5 and 53 is a row");
static_assert(kSlots.at[4] < 0 && kSlots.at[5] < 0 && kSlots.at[53] < 0, "the gaps stay gaps");

} // namespace

const ParamRow *param_row(int index) noexcept {
    if (index < 0 || index >= VZ_PARAM_COUNT) return nullptr;
    int slot = kSlots.at[index];
    return slot < 0 ? nullptr : &kEntries[slot].row;
}

} // namespace vz

extern "C" DWORD ntregy_get_datatype(int index) {
    const vz::ParamRow *row = vz::param_row(index);
    return row ? row->type : 0;
}
