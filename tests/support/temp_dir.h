#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace lightwren::test {

// A fresh directory removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& contents) const;
    std::string read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// A runtime folder inside dir, private as XDG_RUNTIME_DIR must be (Qt ignores any other).
std::filesystem::path runtimeDirectory(const TempDir& dir);

std::string readFile(const std::filesystem::path& path);
// Everything written so far to a stream such as a tmpfile() standing in for stderr.
std::string readAll(std::FILE* file);

} // namespace lightwren::test
