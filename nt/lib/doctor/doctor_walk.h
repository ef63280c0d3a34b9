// Walking the doctor component's enumerators one element at a time.
#pragma once
#include "doctor/com_ptr.h"
#include <objidl.h>

namespace vz {

// The next element of e in out (S_OK), or S_FALSE with out empty at the end
// or on a failure.
HRESULT next_element(IEnumUnknown *e, ComPtr<IUnknown> &out) noexcept;

} // namespace vz
