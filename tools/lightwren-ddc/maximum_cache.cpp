/*
 * Keeps id-to-maximum pairs in a small text file, one "id maximum" pair per line. Nothing stays in
 * memory between calls: a lookup parses the file afresh, and an update reads it, changes one entry
 * and swaps in a rewritten copy. Without a file path, lookups find nothing and updates do nothing.
 */
#include "maximum_cache.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace lightwren::ddc {
namespace {

namespace fs = std::filesystem;

// Far more monitors than any desk has; a file beyond it is not ours to trust.
constexpr std::size_t entryLimit = 64;

std::map<std::string, int> readEntries(const fs::path& file) {
    std::map<std::string, int> entries;
    std::ifstream stream(file);
    for (std::string line; std::getline(stream, line) && entries.size() < entryLimit;) {
        std::istringstream words(line);
        std::string id;
        int maximum = 0;
        // Malformed or out-of-range lines are skipped; ids must hold no whitespace, as "a b 100"
        // fails on reading b as the number.
        if (words >> id >> maximum && maximum > 0 && maximum <= 0xFFFF) {
            entries[id] = maximum;
        }
    }
    return entries;
}

} // namespace

MaximumCache MaximumCache::standard() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty or relative value counts as unset.
    if (runtime == nullptr || *runtime != '/') {
        return MaximumCache(std::nullopt);
    }
    return MaximumCache(fs::path(runtime) / "lightwren" / "ddc-maxima");
}

std::optional<int> MaximumCache::recall(const std::string& id) const {
    if (!file_) {
        return std::nullopt;
    }
    const auto entries = readEntries(*file_);
    const auto found = entries.find(id);
    return found != entries.end() ? std::optional<int>(found->second) : std::nullopt;
}

void MaximumCache::remember(const std::string& id, int maximum) const {
    // An unchanged maximum costs one read and no write.
    if (!file_ || recall(id) == maximum) {
        return;
    }
    auto entries = readEntries(*file_);
    entries[id] = maximum;
    std::error_code error;
    fs::create_directories(file_->parent_path(), error);
    fs::permissions(file_->parent_path(), fs::perms::owner_all, error);
    // Replaced whole, so a reader never sees half a file.
    const fs::path temporary = file_->string() + "." + std::to_string(::getpid());
    {
        std::ofstream stream(temporary, std::ios::trunc);
        for (const auto& [known, value] : entries) {
            stream << known << ' ' << value << '\n';
        }
        // Also catches a failed open, so the old file stays untouched.
        if (!stream.flush()) {
            fs::remove(temporary, error);
            return;
        }
    }
    // Same directory, hence normally the same filesystem, which rename needs.
    fs::rename(temporary, *file_, error);
    if (error) {
        fs::remove(temporary, error);
    }
}

} // namespace lightwren::ddc
