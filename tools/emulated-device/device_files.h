// The files an emulated world is made of and the state files its processes share, written and read
// through libc itself so the library's own hooks never see them.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace lightwren::emulated {

// How the library names itself in its messages ("emulated v4l2"); each library defines it.
const char* emulationName();

void makeDirectories(const std::string& path);
// A temporary renamed over the file, so another process reads the old contents or the new, never half.
void replaceFile(const std::string& path, const std::string& contents);
// At most `most` bytes of a short state file; empty when there is none.
std::string readSmallFile(const std::string& path, std::size_t most = 1024);
bool exists(const std::string& path);
// An empty file where there is none; one that is there is kept, as programs may hold it open.
void createFile(const std::string& path);
void createLink(const std::string& target, const std::string& link);
// The folder a description lies in: where its state lives unless it says otherwise.
std::string folderOf(const std::string& description);
// The description as an object with an array `member`; null, said on stderr, when it is not one.
nlohmann::json readDescription(const char* description, const char* member, const char* kind);
// The first process to load a description lays its files out under `root`; later ones find them.
void layOutOnce(const std::string& root, const std::function<void()>& layOut);

} // namespace lightwren::emulated
