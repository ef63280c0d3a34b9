// The doctor component's COM objects: the doctor (IZCDoctor,
// IPersistStorage), categories, checks that are problem items and repairs,
// the shared item context, enumerators and the class factory.
#include "zcdoc_model.h"
#include "item_window.h"
#include "doctor/archive_stream.h"
#include <new>
#include <richedit.h>

namespace zcdoc {

namespace {

#define ZCD_RESERVED(n) \
    HRESULT STDMETHODCALLTYPE Reserved##n() override { return E_NOTIMPL; }

// Reference counting shared by every object of the module. A count that
// reaches 0 deletes the object (the test build keeps it as a tombstone, so a
// later Release is seen instead of touching freed memory).
class RefCount {
public:
    RefCount() { object_created(); }
    virtual ~RefCount() = default;
    ULONG add() {
        if (refs_ <= 0) {
            over_release();
            return 0;
        }
        return static_cast<ULONG>(++refs_);
    }
    ULONG rel() {
        if (refs_ <= 0) {
            over_release();
            return 0;
        }
        LONG n = --refs_;
        if (n == 0) {
            object_destroyed();
            last_release();
            retire(this);
        }
        return static_cast<ULONG>(n);
    }
    static void retire(RefCount *object);

protected:
    // Drops the references the object holds (before it is deleted, or kept
    // as a tombstone by the test build).
    virtual void last_release() {}

private:
    LONG refs_ = 1;
};

#ifdef ZCDOC_SCRIPTED
std::vector<RefCount *> &tombstones() {
    static std::vector<RefCount *> t;
    return t;
}
void RefCount::retire(RefCount *object) { tombstones().push_back(object); }
#else
void RefCount::retire(RefCount *object) { delete object; }
#endif

#define ZCD_IUNKNOWN_REFS \
    ULONG STDMETHODCALLTYPE AddRef() override { return add(); } \
    ULONG STDMETHODCALLTYPE Release() override { return rel(); }

// ---- enumerator ------------------------------------------------------------
class Enum : public IEnumUnknown, public RefCount {
public:
    explicit Enum(const std::vector<IUnknown *> &items, ULONG pos = 0) : items_(items), pos_(pos) {
        for (IUnknown *u : items_) u->AddRef();
    }
    void last_release() override {
        for (IUnknown *u : items_) u->Release();
        items_.clear();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumUnknown) {
            *out = static_cast<IEnumUnknown *>(this);
            add();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ZCD_IUNKNOWN_REFS
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown **out, ULONG *fetched) override {
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && pos_ < items_.size()) {
            out[n] = items_[pos_++];
            out[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        ULONG left = static_cast<ULONG>(items_.size()) - pos_;
        pos_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumUnknown **out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) Enum(items_, pos_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<IUnknown *> items_;
    ULONG pos_;
};

// ---- item context ------------------------------------------------------------
// Shared by the items of one analysis: the metrics of the device the items
// last measured for, dropped by ResetMetrics.
class ItemContext : public IZCDItemContext, public RefCount {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown) {
            *out = static_cast<IZCDItemContext *>(this);
            add();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ZCD_IUNKNOWN_REFS
    ZCD_RESERVED(3)
    HRESULT STDMETHODCALLTYPE ResetMetrics() override {
        g_source.note("ResetMetrics");
        metrics = PrintMetrics{};
        return S_OK;
    }
    PrintMetrics metrics;
};

// ---- check --------------------------------------------------------------------
class CheckObject : public IZCDProblemItem, public IZCDRepairUI, public RefCount {
public:
    CheckObject(std::shared_ptr<Check> check, ItemContext *context, int index)
        : check_(std::move(check)), context_(context), index_(index) {
        context_->AddRef();
    }
    void last_release() override { context_->Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IZCDCheck || iid == IID_IZCDProblemItem)
            *out = static_cast<IZCDProblemItem *>(this);
        else if (iid == IID_IZCDRepair && check_->supports_repair())
            *out = static_cast<IZCDRepair *>(static_cast<IZCDRepairUI *>(this));
        else if (iid == IID_IZCDRepairUI && check_->supports_repair() && check_->supports_repair_ui())
            *out = static_cast<IZCDRepairUI *>(this);
        if (!*out) return E_NOINTERFACE;
        add();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
    ULONG STDMETHODCALLTYPE Release() override { return rel(); }

    // IZCDCheck / IZCDProblemItem
    HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE HasProblem(int *problem) override {
        if (!problem) return E_POINTER;
        *problem = check_->has_problem();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetItemContext(IZCDItemContext **out) override {
        if (!out) return E_POINTER;
        g_source.note("GetItemContext " + check_->name());
        context_->AddRef();
        *out = context_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateItemWindow(HWND view, HDC dc, IZCDItemContext *) override {
        g_source.note("CreateItemWindow " + check_->name());
        HWND w = create_item_window(view, dc, 0x100 + index_, *check_);
        return w ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
    }
    HRESULT STDMETHODCALLTYPE MeasureForPrint(HWND, HDC printer, int *size) override {
        if (!size) return E_POINTER;
        measure_for_print(printer, *check_, context_->metrics, print_, size);
        g_source.note("MeasureForPrint " + check_->name() + " " + std::to_string(size[0]) + "x" +
                      std::to_string(size[1]));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PrintPart(HWND, HDC printer, RECT *rect, int *continues,
                                        int *remaining) override {
        if (!rect || !continues || !remaining) return E_POINTER;
        const int in_continues = *continues;
        print_part(printer, *check_, print_, *rect, continues, remaining);
        g_source.note("PrintPart " + check_->name() + " rect=" + std::to_string(rect->left) + "," +
                      std::to_string(rect->top) + "," + std::to_string(rect->right) + "," +
                      std::to_string(rect->bottom) + " in=" + std::to_string(in_continues) +
                      " continues=" + std::to_string(*continues) +
                      " remaining=" + std::to_string(*remaining));
        return S_OK;
    }

    // IZCDRepair / IZCDRepairUI
    int STDMETHODCALLTYPE GetState() override { return check_->state(); }
    UINT STDMETHODCALLTYPE GetCapabilities() override { return check_->capabilities(); }
    HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Fix(int data, int *result) override {
        g_source.note("Fix " + check_->name() + " data=" + std::to_string(data));
        int r = 0;
        return check_->fix(data, result ? result : &r);
    }
    HRESULT STDMETHODCALLTYPE Undo(int data, int *result) override {
        g_source.note("Undo " + check_->name() + " data=" + std::to_string(data));
        int r = 0;
        return check_->undo(data, result ? result : &r);
    }
    HRESULT STDMETHODCALLTYPE PrepareFix(HWND owner, int *declined, int *data) override {
        g_source.note("PrepareFix " + check_->name());
        int d1 = 0, d2 = 0;
        return check_->prepare(true, owner, declined ? declined : &d1, data ? data : &d2);
    }
    HRESULT STDMETHODCALLTYPE PrepareUndo(HWND owner, int *declined, int *data) override {
        g_source.note("PrepareUndo " + check_->name());
        int d1 = 0, d2 = 0;
        return check_->prepare(false, owner, declined ? declined : &d1, data ? data : &d2);
    }
    HRESULT STDMETHODCALLTYPE ResolveInView(HWND view, int data, int *declined) override {
        g_source.note("ResolveInView " + check_->name() + " data=" + std::to_string(data));
        int d = 0;
        return check_->resolve_in_view(view, data, declined ? declined : &d);
    }
    HRESULT STDMETHODCALLTYPE FixWithUI(HWND owner, int data, int *result) override {
        g_source.note("FixWithUI " + check_->name() + " data=" + std::to_string(data));
        int r = 0;
        return check_->fix_with_ui(owner, data, result ? result : &r);
    }
    HRESULT STDMETHODCALLTYPE UndoWithUI(HWND owner, int data, int *result) override {
        g_source.note("UndoWithUI " + check_->name() + " data=" + std::to_string(data));
        int r = 0;
        return check_->undo_with_ui(owner, data, result ? result : &r);
    }

    const Check &check() const { return *check_; }

private:
    std::shared_ptr<Check> check_;
    ItemContext *context_;
    int index_;
    PrintProgress print_;
};

// ---- category ---------------------------------------------------------------
class CategoryObject : public IZCDCategory, public RefCount {
public:
    CategoryObject(Category data, ItemContext *context, int *next_index) : data_(std::move(data)) {
        for (auto &c : data_.checks)
            checks_.push_back(static_cast<IZCDProblemItem *>(
                new CheckObject(c, context, (*next_index)++)));
    }
    void last_release() override {
        for (IUnknown *u : checks_) u->Release();
        checks_.clear();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IZCDCategory) {
            *out = static_cast<IZCDCategory *>(this);
            add();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ZCD_IUNKNOWN_REFS
    ZCD_RESERVED(3)
    ZCD_RESERVED(4)
    HRESULT STDMETHODCALLTYPE EnumChecks(IEnumUnknown **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!data_.has_checks) return S_FALSE;
        *out = new (std::nothrow) Enum(checks_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    const Category &data() const { return data_; }

private:
    Category data_;
    std::vector<IUnknown *> checks_;
};

// ---- doctor -------------------------------------------------------------------
class Doctor : public IZCDoctor, public IPersistStorage, public RefCount {
public:
    void last_release() override { drop(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IZCDoctor)
            *out = static_cast<IZCDoctor *>(this);
        else if (iid == IID_IPersistStorage || iid == IID_IPersist)
            *out = static_cast<IPersistStorage *>(this);
        if (!*out) return E_NOINTERFACE;
        add();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add(); }
    ULONG STDMETHODCALLTYPE Release() override { return rel(); }

    HRESULT STDMETHODCALLTYPE RunAnalysis(int mode) override {
        g_source.note("RunAnalysis " + std::to_string(mode));
        drop();
        try {
            std::vector<Category> cats = g_source.build();
            context_ = new ItemContext();
            int index = 0;
            for (Category &c : cats) {
                for (auto &check : c.checks) check->analyse();
                categories_.push_back(new CategoryObject(std::move(c), context_, &index));
            }
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    ZCD_RESERVED(4)
    ZCD_RESERVED(5)
    ZCD_RESERVED(6)
    ZCD_RESERVED(7)
    ZCD_RESERVED(8)
    ZCD_RESERVED(9)
    HRESULT STDMETHODCALLTYPE EnumCategories(IEnumUnknown **out) override {
        if (!out) return E_POINTER;
        std::vector<IUnknown *> items(categories_.begin(), categories_.end());
        *out = new (std::nothrow) Enum(items);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE SetAnalysisTitle(IStream *title) override {
        std::string text;
        HRESULT hr = vz::archive_read_string(title, &text);
        if (SUCCEEDED(hr)) title_ = text;
        g_source.note("SetAnalysisTitle " + text);
        return hr;
    }
    ZCD_RESERVED(12)
    HRESULT STDMETHODCALLTYPE GetAnalysisSubject(IStream **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::string subject;
        if (!g_source.subject(&subject)) return E_FAIL;
        IStream *s = nullptr;
        HRESULT hr = ::CreateStreamOnHGlobal(nullptr, TRUE, &s);
        if (FAILED(hr)) return hr;
        hr = vz::archive_write_string(s, subject);
        LARGE_INTEGER zero{};
        if (SUCCEEDED(hr)) hr = s->Seek(zero, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr)) {
            s->Release();
            return hr;
        }
        *out = s;
        return S_OK;
    }

    // IPersistStorage: the stream "Title" holds the analysis title, the
    // stream "Problems" one archive string per check (category, check,
    // problem, state, separated by tabs), the stream "Report" the same as
    // plain text lines with the explanations, for people and tools.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID *out) override {
        if (!out) return E_POINTER;
        *out = CLSID_ZCDoctor;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InitNew(IStorage *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Load(IStorage *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Save(IStorage *stg, BOOL) override {
        g_source.note("Save");
        if (!stg) return E_POINTER;
        const DWORD mode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE;
        IStream *s = nullptr;
        HRESULT hr = stg->CreateStream(L"Title", mode, 0, 0, &s);
        if (FAILED(hr)) return hr;
        hr = vz::archive_write_string(s, title_);
        s->Release();
        if (FAILED(hr)) return hr;
        hr = stg->CreateStream(L"Problems", mode, 0, 0, &s);
        if (FAILED(hr)) return hr;
        for (CategoryObject *c : categories_)
            for (const auto &check : c->data().checks) {
                std::string line = c->data().name + "\t" + check->name() + "\t" +
                                   std::to_string(check->has_problem()) + "\t" +
                                   std::to_string(check->state());
                if (FAILED(hr = vz::archive_write_string(s, line))) break;
            }
        s->Release();
        if (FAILED(hr)) return hr;
        hr = stg->CreateStream(L"Report", mode, 0, 0, &s);
        if (FAILED(hr)) return hr;
        std::string report;
        for (CategoryObject *c : categories_)
            for (const auto &check : c->data().checks) {
                report += c->data().name + "\t" + check->name() + "\t" +
                          (check->has_problem() ? "problem" : "ok") + "\t" +
                          std::to_string(check->state()) + "\t";
                std::string text = check->text();
                for (char &ch : text)
                    if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';
                report += text + "\r\n";
            }
        hr = s->Write(report.data(), static_cast<ULONG>(report.size()), nullptr);
        s->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SaveCompleted(IStorage *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE HandsOffStorage() override { return S_OK; }

private:
    void drop() {
        for (CategoryObject *c : categories_) c->Release();
        categories_.clear();
        if (context_) context_->Release();
        context_ = nullptr;
    }
    std::vector<CategoryObject *> categories_;
    ItemContext *context_ = nullptr;
    std::string title_;
};

// ---- class factory (static: not counted) -----------------------------------
LONG g_locks = 0;

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (g_source.refuse_create()) return E_FAIL;
        Doctor *d = new (std::nothrow) Doctor();
        if (!d) return E_OUTOFMEMORY;
        HRESULT hr = d->QueryInterface(iid, out);
        d->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) ::InterlockedIncrement(&g_locks);
        else ::InterlockedDecrement(&g_locks);
        return S_OK;
    }
};
Factory g_factory;

LONG g_live = 0;
LONG g_over_releases = 0;

} // namespace

void object_created() { ::InterlockedIncrement(&g_live); }
void object_destroyed() { ::InterlockedDecrement(&g_live); }
long live_objects() { return g_live; }
void over_release() { ::InterlockedIncrement(&g_over_releases); }
long over_releases() { return g_over_releases; }
void free_tombstones() {
#ifdef ZCDOC_SCRIPTED
    for (RefCount *r : tombstones()) delete r;
    tombstones().clear();
#endif
    g_over_releases = 0;
}

} // namespace zcdoc

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_ZCDoctor) return CLASS_E_CLASSNOTAVAILABLE;
    return zcdoc::g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow(void) {
    return zcdoc::g_live == 0 && zcdoc::g_locks == 0 ? S_OK : S_FALSE;
}
