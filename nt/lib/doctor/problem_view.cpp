// placeholder
#include "varuzav.h"
extern "C" void varuzav_create_zcd_problem_view(IZCDoctor *, HWND, int, int, int, int, int, const char *) {}
