/*
 * Checks that trimWorkingSet drops file-backed pages that can be read again and keeps pages
 * holding the process's own writes. Each test maps a file with a known byte pattern, trims, and
 * then compares the contents with that pattern or with what was written. The first test also asks
 * /proc/self/smaps how much of the mapping is resident before and after, and it must ask before it
 * reads the bytes, since reading brings the pages back.
 */
#include "platform/working_set.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace lightwren::test {
namespace {

constexpr std::size_t pages = 32;

// The resident KiB of the mapping that starts at `start`, from /proc/self/smaps; -1 when none does.
long residentKiB(const void* start) {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (smaps == nullptr) {
        return -1;
    }
    const auto wanted = reinterpret_cast<unsigned long>(start);
    bool inside = false;
    long found = -1;
    char line[4096];
    while (found < 0 && std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long from = 0;
        unsigned long to = 0;
        // Only the header line of a mapping holds two hex numbers joined by a dash. A detail line
        // such as "Anonymous:" starts with a hex digit but has no dash, so it yields fewer than
        // two.
        if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2) {
            inside = from == wanted;
            continue;
        }
        long kib = 0;
        // Rss lines of other mappings are skipped because inside is true only after the header
        // whose start address matches.
        if (inside && std::sscanf(line, "Rss: %ld kB", &kib) == 1) {
            found = kib;
        }
    }
    std::fclose(smaps);
    return found;
}

// A file of known bytes, mapped privately and read through, as the loader maps a library.
class MappedFile {
public:
    MappedFile(const TempDir& dir, int protection)
        : size_(pages * static_cast<std::size_t>(::getpagesize())) {
        std::string bytes(size_, '\0');
        for (std::size_t i = 0; i < size_; ++i) {
            bytes[i] = static_cast<char>('a' + i % 26);
        }
        dir.write("library", bytes);
        const int fd = ::open(dir.file("library").c_str(), O_RDONLY | O_CLOEXEC);
        // A private mapping may be writable although the file is open read-only: writes go to
        // copies of the pages, not to the file. The mapping also outlives the descriptor.
        data_ = static_cast<char*>(::mmap(nullptr, size_, protection, MAP_PRIVATE, fd, 0));
        ::close(fd);
        if (data_ == MAP_FAILED) {
            // The destructor does not run for an object whose constructor throws, so munmap is not
            // called with MAP_FAILED.
            throw std::runtime_error("mmap");
        }
        for (std::size_t i = 0; i < size_; i += static_cast<std::size_t>(::getpagesize())) {
            // The volatile read cannot be optimised away; one per page is enough to make that page
            // resident.
            const volatile char touched = data_[i];
            (void)touched;
        }
    }
    ~MappedFile() { ::munmap(data_, size_); }
    // A copy would unmap the same range a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    char* data_ = nullptr;
};

TEST(WorkingSetTest, LetsGoOfReadOnlyFilePagesWhichComeBackFromTheFile) {
    const TempDir dir;
    const MappedFile file(dir, PROT_READ);
    ASSERT_GT(residentKiB(file.data()), 0);

    trimWorkingSet();

    EXPECT_EQ(residentKiB(file.data()), 0);
    // The step is smaller than a page, so every page is visited, at varying offsets.
    for (std::size_t i = 0; i < file.size(); i += 997) {
        ASSERT_EQ(file.data()[i], static_cast<char>('a' + i % 26)) << "at " << i;
    }
}

// Relocated data: written once after loading, then read-only. Those pages exist nowhere else.
TEST(WorkingSetTest, KeepsPagesTheProcessWroteInAMappingThatIsReadOnlyNow) {
    const TempDir dir;
    const MappedFile file(dir, PROT_READ | PROT_WRITE);
    // This write gives the first page a private copy, while the rest still match the file.
    // Dropping that copy would bring back the file's letters.
    std::memcpy(file.data() + 100, "relocated", 9);
    ASSERT_EQ(::mprotect(file.data(), file.size(), PROT_READ), 0);

    trimWorkingSet();

    EXPECT_EQ(std::string(file.data() + 100, 9), "relocated");
    // An unwritten byte must still follow the pattern: 5000 % 26 is 8, so 'i'.
    EXPECT_EQ(file.data()[5000], static_cast<char>('a' + 5000 % 26));
}

} // namespace
} // namespace lightwren::test
