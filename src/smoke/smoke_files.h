#pragma once

#include <QByteArray>
#include <filesystem>
#include <string>

namespace lightwren::smoke {

// Creates the directory with its missing parents; throws SmokeFailure with the system's text.
void createDirectory(const std::filesystem::path& directory);

// Replaces the file in one step, so a reader never sees half of it; throws SmokeFailure.
void writeAtomically(const std::filesystem::path& file, const QByteArray& bytes);

} // namespace lightwren::smoke
