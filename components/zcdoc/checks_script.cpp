// The test build's model: categories and checks from a script that the
// tests write through the exported zcdoc_script_* functions.
#include "zcdoc_model.h"
#include "zcdoc_script.h"
#include <mutex>

namespace zcdoc {

namespace {

struct ScriptState {
    std::mutex lock;
    std::vector<std::pair<std::string, std::vector<zcdoc_script_check>>> categories;
    std::vector<std::string> empty_categories;   // names, in order among the rest
    std::vector<std::string> order;              // category names in order
    struct Texts { std::string category, name, text; };
    std::vector<Texts> texts;
    bool has_subject = true;
    std::string subject = "TESTHOST";
    bool refuse = false;
    std::string log;
};
ScriptState &script() {
    static ScriptState s;
    return s;
}

class ScriptedCheck : public Check {
public:
    explicit ScriptedCheck(const zcdoc_script_check &c, std::string name, std::string text)
        : c_(c), name_(std::move(name)), text_(std::move(text)) {
        state_ = c.state;
    }
    std::string name() const override { return name_; }
    std::string text() const override { return text_; }
    void analyse() override {}
    int has_problem() const override { return c_.problem; }
    UINT capabilities() const override { return c_.capabilities; }
    bool supports_repair() const override { return !c_.no_repair; }
    bool supports_repair_ui() const override { return !c_.no_repair_ui; }
    HRESULT prepare(bool, HWND, int *declined, int *data) override {
        *declined = c_.prepare_declined;
        *data = c_.prepare_data;
        return c_.prepare_hr;
    }
    HRESULT fix(int, int *result) override { return repaired(true, result); }
    HRESULT undo(int, int *result) override { return repaired(false, result); }
    HRESULT fix_with_ui(HWND, int, int *result) override { return repaired(true, result); }
    HRESULT undo_with_ui(HWND, int, int *result) override { return repaired(false, result); }
    HRESULT resolve_in_view(HWND, int, int *declined) override {
        *declined = c_.resolve_declined;
        if (c_.resolve_hr == S_OK && !c_.resolve_declined) state_ = ZCD_STATE_ALTERNATE;
        return c_.resolve_hr;
    }
    int window_height() const override { return c_.window_height; }
    bool print_stuck() const override { return c_.print_stuck != 0; }
    void print_size(HDC, int *w, int *h) const override {
        *w = c_.print_width;
        *h = c_.print_height;
    }

private:
    HRESULT repaired(bool fix, int *result) {
        *result = SUCCEEDED(c_.repair_hr) ? 1 : 0;
        if (c_.repair_hr == S_OK) state_ = fix ? (c_.fixed_state ? c_.fixed_state : 1) : 0;
        return c_.repair_hr;
    }
    zcdoc_script_check c_;
    std::string name_, text_;
};

std::vector<Category> build() {
    ScriptState &s = script();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<Category> out;
    for (const std::string &name : s.order) {
        Category c;
        c.name = name;
        c.has_checks = false;
        for (auto &entry : s.categories)
            if (entry.first == name) {
                c.has_checks = true;
                for (const auto &chk : entry.second) {
                    std::string n, t;
                    for (const auto &tx : s.texts)
                        if (tx.category == name && tx.name == (chk.name ? chk.name : "")) {
                            n = tx.name;
                            t = tx.text;
                        }
                    c.checks.push_back(std::make_shared<ScriptedCheck>(chk, n, t));
                }
            }
        out.push_back(std::move(c));
    }
    return out;
}

bool subject(std::string *out) {
    ScriptState &s = script();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.has_subject) return false;
    *out = s.subject;
    return true;
}

void note(const std::string &line) {
    ScriptState &s = script();
    std::lock_guard<std::mutex> g(s.lock);
    s.log += line;
    s.log += '\n';
}

bool refuse_create() { return script().refuse; }

} // namespace

const Source g_source = {build, subject, note, refuse_create};

} // namespace zcdoc

using zcdoc::script;

extern "C" {

__declspec(dllexport) void WINAPI zcdoc_script_reset(void) {
    {
        auto &s = script();
        std::lock_guard<std::mutex> g(s.lock);
        s.categories.clear();
        s.order.clear();
        s.texts.clear();
        s.has_subject = true;
        s.subject = "TESTHOST";
        s.refuse = false;
        s.log.clear();
    }
    zcdoc::free_tombstones();
}

__declspec(dllexport) void WINAPI zcdoc_script_add(const zcdoc_script_check *check) {
    if (!check) return;
    auto &s = script();
    std::lock_guard<std::mutex> g(s.lock);
    std::string cat = check->category ? check->category : "";
    bool known = false;
    for (auto &e : s.categories)
        if (e.first == cat) {
            e.second.push_back(*check);
            known = true;
        }
    if (!known) {
        s.categories.push_back({cat, {*check}});
        s.order.push_back(cat);
    }
    s.texts.push_back({cat, check->name ? check->name : "", check->text ? check->text : ""});
}

__declspec(dllexport) void WINAPI zcdoc_script_add_empty_category(const char *name) {
    auto &s = script();
    std::lock_guard<std::mutex> g(s.lock);
    s.order.push_back(name ? name : "");
}

__declspec(dllexport) void WINAPI zcdoc_script_set_subject(const char *subject) {
    auto &s = script();
    std::lock_guard<std::mutex> g(s.lock);
    s.has_subject = subject != nullptr;
    s.subject = subject ? subject : "";
}

__declspec(dllexport) void WINAPI zcdoc_script_refuse_create(int refuse) { script().refuse = refuse != 0; }

__declspec(dllexport) long WINAPI zcdoc_script_live_objects(void) { return zcdoc::live_objects(); }

__declspec(dllexport) long WINAPI zcdoc_script_over_releases(void) { return zcdoc::over_releases(); }

__declspec(dllexport) int WINAPI zcdoc_script_log(char *buf, int size) {
    auto &s = script();
    std::lock_guard<std::mutex> g(s.lock);
    int need = static_cast<int>(s.log.size()) + 1;
    if (buf && size > 0) {
        int n = need <= size ? need - 1 : size - 1;
        memcpy(buf, s.log.data(), n);
        buf[n] = '\0';
    }
    return need;
}

__declspec(dllexport) void WINAPI zcdoc_script_clear_log(void) {
    auto &s = script();
    std::lock_guard<std::mutex> g(s.lock);
    s.log.clear();
}

HRESULT STDAPICALLTYPE DllRegisterServer(void) { return E_NOTIMPL; }
HRESULT STDAPICALLTYPE DllUnregisterServer(void) { return E_NOTIMPL; }

} // extern "C"
