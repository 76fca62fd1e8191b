// Luma of one frame: the cost must stay flat across sizes since only the grid is read.

#include "luma/frame_luma.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

// Times the two luma functions on frames held in memory. The bytes come from a linear congruential
// generator with a fixed seed, so every run sees the same data; the top byte of the state is used
// because the low bits of such a generator repeat quickly. Each benchmark fills its buffer before
// the timing loop, which leaves only the luma call to be measured.
std::vector<std::uint8_t> noise(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

void bgraFrame(benchmark::State& state) {
    const auto width = state.range(0);
    const auto height = state.range(1);
    // Four bytes per pixel and no row padding, so the stride is 4 * width; 1920 by 1080 needs
    // 8294400 bytes.
    const auto bytes = noise(static_cast<std::size_t>(4 * width * height));
    for (auto _ : state) {
        benchmark::DoNotOptimize(lightwren::meanLuma(bytes, width, height, 4 * width));
    }
}

void lumaPlane(benchmark::State& state) {
    const auto width = state.range(0);
    const auto height = state.range(1);
    const auto bytes = noise(static_cast<std::size_t>(width * height));
    for (auto _ : state) {
        benchmark::DoNotOptimize(lightwren::meanLumaPlane(bytes, width, height, width, true));
    }
}

BENCHMARK(bgraFrame)->Args({640, 480})->Args({1280, 720})->Args({1920, 1080});
BENCHMARK(lumaPlane)->Args({640, 480})->Args({1280, 720})->Args({1920, 1080});

} // namespace

BENCHMARK_MAIN();
