#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sys/types.h>

namespace lightwren::ddc {

// `lightwren-ddc serve`: one long-lived process that holds every monitor open through libddcutil
// and answers brightness requests, one JSON line each way:
//
//   {"id":1,"op":"get","display":"<id>"}             -> {"id":1,"brightness":0.7}
//   {"id":2,"op":"set","display":"<id>","value":0.5} -> {"id":2,"brightness":0.5}
//   failures                                          -> {"id":N,"error":"<text>","cause":"asleep"}
//   {"op":"standDown"} (or "q"): the application restored its monitors itself
//
// Each bus has a queue and a thread, so monitors on different buses are served side by side; a newer
// target for a monitor replaces one still queued (both requests get the newer one's answer). A set
// is one write; its answer is the value written, which the next read confirms.
//
// Given the application's pid and its restore journal, it is also the restore guard: when its input
// closes while the application is dead and did not stand it down, it restores every monitor the
// journal owes. A monitor that sleeps stays owed; the server stays and restores it when it answers.
class DdcServer {
public:
    // How often a guard asks a monitor it still owes a restore whether it is awake.
    static constexpr std::chrono::seconds owedRetry{2};
    // How long it waits without a request before it hands back the memory it only needs while it
    // works (LIGHTWREN_DDC_QUIET_MS sets another): then it sleeps until the next request.
    static constexpr std::chrono::seconds quietSpell{30};

    DdcServer(int input, int output, std::ostream& err, std::optional<pid_t> application,
              std::filesystem::path journal);
    ~DdcServer();
    DdcServer(const DdcServer&) = delete;
    DdcServer& operator=(const DdcServer&) = delete;

    int run();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace lightwren::ddc
