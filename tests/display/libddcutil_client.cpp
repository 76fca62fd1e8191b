// Drives one monitor through libddcutil, the way the brightness back end does, for the emulated-bus
// tests: `libddcutil_client BUS [VALUE [SLEEP-MULTIPLIER]]` prints "<current> <maximum>" after the write.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ddcutil_c_api.h>

namespace {

// libddcutil 1.4 may leave a thread of its own reading sysfs; its exit handlers free what that thread
// reads, which crashes the program now and then, its output still unwritten. So it ends without them.
[[noreturn]] void end(int status) {
    std::fflush(stdout);
    std::_Exit(status);
}

int fail(const char* step, DDCA_Status status) {
    std::printf("%s: %s\n", step, ddca_rc_name(status));
    return 1;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    if (argc > 3) {
        ddca_set_sleep_multiplier(std::atof(argv[3]));
    }
    ddca_enable_verify(false);
    DDCA_Display_Identifier identifier = nullptr;
    DDCA_Display_Ref reference = nullptr;
    DDCA_Display_Handle handle = nullptr;
    if (const auto status = ddca_create_busno_display_identifier(std::atoi(argv[1]), &identifier);
        status != 0) {
        return fail("identify", status);
    }
    if (const auto status = ddca_get_display_ref(identifier, &reference); status != 0) {
        return fail("find", status);
    }
    if (const auto status = ddca_open_display2(reference, false, &handle); status != 0) {
        return fail("open", status);
    }
    if (argc > 2) {
        const int value = std::atoi(argv[2]);
        if (const auto status = ddca_set_non_table_vcp_value(
                handle, 0x10, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF));
            status != 0) {
            return fail("set", status);
        }
    }
    DDCA_Non_Table_Vcp_Value value{};
    if (const auto status = ddca_get_non_table_vcp_value(handle, 0x10, &value); status != 0) {
        return fail("get", status);
    }
    std::printf("%d %d\n", (value.sh << 8) | value.sl, (value.mh << 8) | value.ml);
    ddca_close_display(handle);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    end(run(argc, argv));
}
