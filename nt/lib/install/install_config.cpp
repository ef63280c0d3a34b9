// InstallConfiguration: the setter packs its 14 flags into the whole number,
// the getter unpacks the form that the number holds.
#include "varuzav.h"
#include "install/install.h"

extern "C" LONG varuzav_set_install_config(int a1, int a2, int a3, int a4, int a5, int a6,
                                           int a7, int a8, int a9, int a10, int a11, int a12,
                                           int a13, int a14) {
    vz::InstallFlags flags = {{a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14}};
    DWORD value = vz::pack_install_config(flags);
    return ntregy_set_param(VZ_PARAM_INSTALL_CONFIGURATION, &value, nullptr);
}

extern "C" LONG varuzav_get_install_config(int full_query, int short_query, int *o1, int *o2,
                                           int *o3, int *o4, int *o5, int *o6, int *o7,
                                           int *o8, int *o9, int *o10, int *o11, int *o12,
                                           int *o13, int *o14) {
    DWORD value = 0;
    LONG rc = ntregy_get_param(VZ_PARAM_INSTALL_CONFIGURATION, sizeof value, &value, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    vz::InstallOutputs out = vz::unpack_install_config(value, full_query != 0, short_query != 0);
    int *ptrs[14] = {o1, o2, o3, o4, o5, o6, o7, o8, o9, o10, o11, o12, o13, o14};
    for (int i = 0; i < 14; ++i)
        if (out.stored[i] && ptrs[i]) *ptrs[i] = out.value[i];
    return ERROR_SUCCESS;
}
