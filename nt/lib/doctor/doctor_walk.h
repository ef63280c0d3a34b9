// Walking the doctor component's enumerators one element at a time.
#pragma once
#include "doctor/com_ptr.h"
#include <functional>
#include <objidl.h>

namespace vz {

// The next element of e in out (S_OK), or S_FALSE with out empty at the end
// or on a failure.
HRESULT next_element(IEnumUnknown *e, ComPtr<IUnknown> &out) noexcept;

// Walks categories (each element queried for IZCDCategory) and their checks
// from the enumerators' current positions, one element at a time, handing
// every check element to visit until it answers false. Each element,
// enumerator and category is released as the walk moves past it. A category
// without a check enumerator is skipped.
void walk_checks(IEnumUnknown *categories, const std::function<bool(IUnknown *check)> &visit);

} // namespace vz
