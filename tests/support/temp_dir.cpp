/*
 * Gives tests a throwaway folder and helpers for the files in it. A file that cannot be opened
 * reads as an empty string, the same as an empty file.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lightwren::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lightwren-test-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so the pattern must be a writable string and holds the
    // real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& contents) const {
    std::ofstream stream(file(name), std::ios::binary | std::ios::trunc);
    stream << contents;
}

std::string TempDir::read(const std::string& name) const {
    return readFile(file(name));
}

std::filesystem::path runtimeDirectory(const TempDir& dir) {
    const std::filesystem::path path = dir.file("run");
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return path;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

std::string readAll(std::FILE* file) {
    // Also flushes pending output, which C requires between writing a stream and reading it.
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, file)) {
        text.append(buffer, count);
    }
    return text;
}

} // namespace lightwren::test
