// What the window's font atlas holds for the program's life once built at zoom 1: the bytes the
// toolkit has allocated for it and still holds (its one-byte pixels, the glyph tables, whatever
// it kept of what it was built from), the pixels alone, which the driver holds once more as the
// texture, and the time a build takes. The workstation's resident memory on a software renderer
// counts both copies of the pixels: tools/measure-workstation.sh holds the whole program to its
// target.

#include "ui/fonts.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// The toolkit's allocations with their sizes in front, so that what is alive can be counted.
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

void* counted_alloc(std::size_t size, void*) {
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (!block) return nullptr;
    *block = size;
    live_bytes += size;
    if (live_bytes > peak_bytes) peak_bytes = live_bytes;
    return reinterpret_cast<unsigned char*>(block) + sizeof(std::max_align_t);
}

void counted_free(void* p, void*) {
    if (!p) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(p) - sizeof(std::max_align_t));
    live_bytes -= *block;
    std::free(block);
}

void BM_FontAtlasHeld(benchmark::State& state) {
    ImGui::SetAllocatorFunctions(counted_alloc, counted_free);
    double held = 0, peak = 0, pixels = 0, glyphs = 0, width = 0, height = 0;
    for (auto _ : state) {
        const std::size_t before = live_bytes;
        peak_bytes = live_bytes;
        {
            plix::ui::FontAtlas fonts;
            fonts.rebuild_if_needed();
            ImFontAtlas* atlas = fonts.atlas();
            held = static_cast<double>(live_bytes - before);
            peak = static_cast<double>(peak_bytes - before);
            width = atlas->TexWidth;
            height = atlas->TexHeight;
            pixels = width * height;
            glyphs = 0;
            for (const ImFont* f : atlas->Fonts) glyphs += f->Glyphs.Size;
        }
        benchmark::DoNotOptimize(held);
    }
    constexpr double mib = 1024.0 * 1024.0;
    state.counters["held_MiB"] = held / mib;
    state.counters["build_peak_MiB"] = peak / mib;
    state.counters["pixels_MiB"] = pixels / mib;
    state.counters["width"] = width;
    state.counters["height"] = height;
    state.counters["glyphs"] = glyphs;
}
BENCHMARK(BM_FontAtlasHeld)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
