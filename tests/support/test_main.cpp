// Every test program runs with a home of its own, so none can reach the user's settings, state,
// cache or runtime folders, nor the programs it starts.

#include "support/throwaway_home.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>

int main(int argc, char** argv) {
    // A death test's child is this program again; it ends without unwinding, so it keeps the
    // parent's home, which it has inherited, instead of making one it would leave behind.
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i) {
        deathTestChild = deathTestChild || std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0;
    }
    std::optional<lightwren::test::ThrowawayHome> home;
    if (!deathTestChild) {
        home.emplace();
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
