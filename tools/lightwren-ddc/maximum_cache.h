#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lightwren::ddc {

// Each monitor's brightness maximum, kept for the login session so a set needs no read first: the
// write, then the read that reports the outcome. A wrong or lost entry costs a run, never a level:
// every read corrects it.
class MaximumCache {
public:
    // $XDG_RUNTIME_DIR/lightwren/ddc-maxima; none (nothing kept) without a runtime directory.
    static MaximumCache standard();
    explicit MaximumCache(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

    std::optional<int> recall(const std::string& id) const;
    // Best effort: a cache that cannot be written only costs a read next time.
    void remember(const std::string& id, int maximum) const;

private:
    std::optional<std::filesystem::path> file_;
};

} // namespace lightwren::ddc
