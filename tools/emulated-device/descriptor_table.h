// The descriptors of emulated nodes a process holds and what each is doing. Every hooked call asks
// `holds` (or `tag`, a small number the library keeps beside the entry) first, without a lock: mmap
// asks it for the allocator's own mappings, before anything can be allocated, so the table is
// constant-initialised and its map made at the first node.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace lightwren::emulated {

template <typename Entry> class DescriptorTable {
public:
    static constexpr int limit = 4096;

    constexpr DescriptorTable() = default;

    static bool fits(int fd) { return fd >= 0 && fd < limit; }

    bool holds(int fd) const { return tag(fd) != 0; }
    int tag(int fd) const { return fits(fd) ? tags_[index(fd)].load(std::memory_order_acquire) : 0; }

    // `tag`, which must not be 0, is what `tag` says of the descriptor until it is removed.
    void add(int fd, Entry entry, int tag = 1) {
        std::lock_guard lock(mutex_);
        entries()[fd] = std::move(entry);
        tags_[index(fd)].store(tag, std::memory_order_release);
    }

    std::optional<Entry> find(int fd) {
        if (!holds(fd)) {
            return std::nullopt;
        }
        std::lock_guard lock(mutex_);
        const auto found = entries().find(fd);
        return found == entries().end() ? std::nullopt : std::optional<Entry>(found->second);
    }

    // Runs `use` on the entry (nullptr for none) under the table's lock.
    template <typename Use> auto with(int fd, Use use) {
        std::lock_guard lock(mutex_);
        const auto found = holds(fd) ? entries().find(fd) : entries().end();
        return use(found == entries().end() ? nullptr : &found->second);
    }

    // Handed back rather than destroyed here, so what its end does runs outside the lock.
    std::optional<Entry> remove(int fd) {
        if (!holds(fd)) {
            return std::nullopt;
        }
        std::lock_guard lock(mutex_);
        tags_[index(fd)].store(0, std::memory_order_release);
        auto node = entries().extract(fd);
        return node.empty() ? std::nullopt : std::optional<Entry>(std::move(node.mapped()));
    }

    template <typename Test> bool any(Test test) {
        std::lock_guard lock(mutex_);
        return std::any_of(entries().begin(), entries().end(),
                           [&](const auto& entry) { return test(entry.second); });
    }

private:
    static std::size_t index(int fd) { return static_cast<std::size_t>(fd); }
    // Never destroyed: programs close their nodes from exit handlers that run after ours.
    std::map<int, Entry>& entries() {
        if (entries_ == nullptr) {
            entries_ = new std::map<int, Entry>;
        }
        return *entries_;
    }

    std::array<std::atomic<int>, limit> tags_{};
    std::mutex mutex_;
    std::map<int, Entry>* entries_ = nullptr;
};

} // namespace lightwren::emulated
