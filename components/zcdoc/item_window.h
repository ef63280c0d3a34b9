// The problem items' windows and their printing.
#pragma once
#include "zcdoc_model.h"

namespace zcdoc {

// Metrics of the device the items last measured for (the item context's).
struct PrintMetrics {
    int line_height = 0;
    int avg_char_width = 0;
};

// One item's progress through a print job.
struct PrintProgress {
    std::vector<std::string> lines;   // wrapped text (measured items)
    int width = 0;
    int height = 0;
    int line_height = 1;
    int done = 0;                     // lines (or units) already printed
    bool scripted = false;
};

// Creates the item's rich-edit window in view with control ID id.
HWND create_item_window(HWND view, HDC dc, int id, const Check &check);
void measure_for_print(HDC printer, const Check &check, PrintMetrics &metrics,
                       PrintProgress &progress, int *size);
// Prints as much as fits below rect.top within the printer context's clip
// box; continues and remaining tell what is left for the next page.
void print_part(HDC printer, const Check &check, PrintProgress &progress, const RECT &rect,
                int *continues, int *remaining);

} // namespace zcdoc
