// A document in the class library's sense: a title (which names print jobs)
// and the views that show it.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

namespace vz {

class ScrollView;

class ViewDocument {
public:
    const std::string &title() const { return title_; }
    void set_title(const std::string &t) { title_ = t; }
    void add_view(ScrollView *v) {
        if (std::find(views_.begin(), views_.end(), v) == views_.end()) views_.push_back(v);
    }
    void remove_view(ScrollView *v) { views_.erase(std::remove(views_.begin(), views_.end(), v), views_.end()); }
    const std::vector<ScrollView *> &views() const { return views_; }

private:
    std::string title_;
    std::vector<ScrollView *> views_;
};

} // namespace vz
