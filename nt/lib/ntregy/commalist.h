// Comma lists: names separated by single commas ("A,B,C"), compared exactly;
// the empty string is the empty list (one empty element). In a multi-byte
// code page a trail byte equal to a comma does not separate. Pure logic.
#pragma once
#include "ntregy/regpath.h"
#include <string>
#include <vector>

namespace vz {

// A list holds at most this many characters.
constexpr size_t kCommaListMaxChars = 8191;

// The elements in order (the empty list gives one empty element).
std::vector<std::string> comma_list_split(const std::string &list, LeadByteTest lead = nullptr);

// True when an element equals the name.
bool comma_list_contains(const std::string &list, const std::string &name,
                         LeadByteTest lead = nullptr);

// Removes the first element equal to the name, with the comma after it, or,
// for the last element, with the comma before it. True when one was removed.
bool comma_list_remove(std::string *list, const std::string &name, LeadByteTest lead = nullptr);

// The recent-views list after using the view: the view first, then the old
// elements in order without the view, stopping at the first empty element
// or when the list holds limit names; an element that would take the list
// to kCommaListMaxChars characters or more is skipped. A limit of 0 or less
// gives the empty list.
std::string recent_views_after_use(const std::string &old_list, const std::string &view,
                                   long limit, LeadByteTest lead = nullptr);

} // namespace vz
