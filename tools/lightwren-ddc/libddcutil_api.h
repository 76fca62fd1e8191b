#pragma once

#include <ddcutil_c_api.h>

namespace lightwren::ddc {

// The libddcutil calls we make, loaded when the server first needs them: the command line's other
// uses never pay for the library (its start-up looks at sysfs and talks on stdout).
#define LIGHTWREN_LIBDDCUTIL_CALLS(X)                                                                        \
    X(ddcutil_version)                                                                                       \
    X(get_display_refs)                                                                                      \
    X(get_display_info_list2)                                                                                \
    X(free_display_info_list)                                                                                \
    X(create_busno_display_identifier)                                                                       \
    X(free_display_identifier)                                                                               \
    X(get_display_ref)                                                                                       \
    X(open_display2)                                                                                         \
    X(close_display)                                                                                         \
    X(redetect_displays)                                                                                     \
    X(enable_verify)                                                                                         \
    X(set_sleep_multiplier)                                                                                  \
    X(get_non_table_vcp_value)                                                                               \
    X(set_non_table_vcp_value)                                                                               \
    X(rc_name)                                                                                               \
    X(get_error_detail)                                                                                      \
    X(free_error_detail)

struct LibddcutilApi {
    // libddcutil 2.1 and later (libddcutil.so.5) take the bus lock themselves.
    bool locksTheBus = false;
#define LIGHTWREN_LIBDDCUTIL_POINTER(name) decltype(&ddca_##name) name = nullptr;
    LIGHTWREN_LIBDDCUTIL_CALLS(LIGHTWREN_LIBDDCUTIL_POINTER)
#undef LIGHTWREN_LIBDDCUTIL_POINTER
};

// Loads libddcutil once; throws Error when it is not installed or lacks a call.
const LibddcutilApi& libddcutil();

} // namespace lightwren::ddc
