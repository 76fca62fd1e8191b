#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace lightwren {

// Each camera's last fitting exposure (100 µs units), kept in a state file so that a new session's
// first reading, even after a restart, starts where the camera last read. It is only a hint: a file
// that cannot be read, or an entry that is not one we would write, is ignored and overwritten later.
class ExposureMemory {
public:
    // Without a file the exposures last as long as this object.
    explicit ExposureMemory(std::optional<std::filesystem::path> file = std::nullopt);

    // $XDG_STATE_HOME/lightwren/camera-exposures.json.
    static std::filesystem::path standardFile();

    std::optional<double> exposure(const std::string& camera) const;
    // None forgets the camera's exposure (it could not tell one). Writes at once when it changed.
    void keep(const std::string& camera, std::optional<double> exposure);

private:
    void load();
    void save();

    std::optional<std::filesystem::path> file_;
    std::map<std::string, double> exposures_;
    bool saveFailureSaid_ = false;
};

} // namespace lightwren
