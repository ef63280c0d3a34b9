// The process-wide component catalogue and the lock every use of it holds
// (a recursive one: the list draws sizes while a call fills it).
#pragma once
#include "dialogs/component_catalogue.h"

namespace vz::dlg {

ComponentCatalogue &process_catalogue() noexcept;

class CatalogueLock {
public:
    CatalogueLock() noexcept;
    ~CatalogueLock();
    CatalogueLock(const CatalogueLock &) = delete;
    CatalogueLock &operator=(const CatalogueLock &) = delete;
};

} // namespace vz::dlg
