#include "dialogs/component_store.h"
#include <windows.h>

namespace vz::dlg {

namespace {
struct Store {
    CRITICAL_SECTION lock;
    ComponentCatalogue catalogue;
    Store() { InitializeCriticalSection(&lock); }
    ~Store() { DeleteCriticalSection(&lock); }
};
Store &store() noexcept {
    static Store s;
    return s;
}
} // namespace

ComponentCatalogue &process_catalogue() noexcept { return store().catalogue; }

CatalogueLock::CatalogueLock() noexcept { EnterCriticalSection(&store().lock); }
CatalogueLock::~CatalogueLock() { LeaveCriticalSection(&store().lock); }

} // namespace vz::dlg
