#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace lightwren::state_file {

// A system call that failed while reading, writing or moving a state file.
struct SystemFailure {
    int error;
};

// A file that cannot be what it should be (not a regular file, too large), whatever its content.
struct Unusable {
    std::string reason;
};

// $XDG_STATE_HOME/lightwren, with ~/.local/state when that is unset or relative.
std::filesystem::path folder();

// The whole file, or none when it does not exist. Opened without blocking, so a FIFO put in its
// place cannot hang the caller. Throws Unusable or SystemFailure.
std::optional<std::string> read(const std::filesystem::path& file, std::size_t sizeLimit);

// Replaces the file with `text` so that either the old or the new content survives a crash: a
// temporary file beside it, fsync, rename, fsync of the folder (made when missing). Throws
// SystemFailure.
void replace(const std::filesystem::path& file, const std::string& text);

// Removes the file durably; a missing file is fine. Throws SystemFailure.
void remove(const std::filesystem::path& file);

// Moves (or with `keepOriginal`, hard-links) the file to "<name>.corrupt-<UTC time>", never over an
// earlier one; returns the new name. Throws SystemFailure.
std::filesystem::path setAside(const std::filesystem::path& file, bool keepOriginal);

} // namespace lightwren::state_file
