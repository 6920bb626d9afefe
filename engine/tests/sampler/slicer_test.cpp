// The slicer: transients of a generated click track, against aubio's onset detector on the same
// file, and the edge cases of its analysis grid.
#include "sampler/slicer.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace plix::sampler {
namespace {

constexpr uint32_t rate = 48000;

std::vector<float> click_track(const std::vector<uint64_t>& clicks, size_t frames, size_t length = 2400) {
    std::vector<float> v(2 * frames, 0.0f);
    for (uint64_t c : clicks)
        for (size_t j = 0; j < length && c + j < frames; ++j) {  // a burst of 3 kHz, faded out
            const float s = 0.8f * std::sin(2.0f * 3.14159265f * 3000.0f * j / rate) *
                            std::min(1.0f, static_cast<float>(length - j) / 16.0f);
            v[2 * (c + j)] += s;
            v[2 * (c + j) + 1] += s;
        }
    return v;
}

std::vector<uint64_t> aubio_onsets(const std::string& path) {
    const std::string command = "aubioonset -i '" + path + "' -H 512 -B 1024 -r 48000 2>/dev/null";
    std::vector<uint64_t> out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 128> line{};
    while (fgets(line.data(), line.size(), p)) out.push_back(static_cast<uint64_t>(std::atof(line.data()) * rate + 0.5));
    pclose(p);
    return out;
}

bool near_one_of(uint64_t x, const std::vector<uint64_t>& list) {
    for (uint64_t y : list)
        if ((x > y ? x - y : y - x) <= slicer_hop) return true;
    return false;
}

TEST(Slicer, FindsClicksAndAgreesWithAubioWithinOneHop) {
    std::vector<uint64_t> clicks;
    for (uint64_t k = 12; k < 180; k += 17) clicks.push_back(k * slicer_hop);
    const size_t frames = 200 * slicer_hop;
    const auto audio = click_track(clicks, frames);

    const auto markers = detect_slices(audio, rate, 0.5f);
    std::vector<uint64_t> found;
    for (const auto& m : markers) {
        EXPECT_EQ(m.start_frame % slicer_hop, 0u);
        EXPECT_EQ(m.midi_note, 36);
        found.push_back(m.start_frame);
    }
    ASSERT_EQ(found.size(), clicks.size());
    for (uint64_t c : clicks) EXPECT_TRUE(near_one_of(c, found)) << "click at " << c;

    const auto dir = std::filesystem::temp_directory_path() / "plix_slicer_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "clicks.wav").string();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, audio.data(), static_cast<sf_count_t>(frames));
    sf_close(f);

    auto onsets = aubio_onsets(path);
    std::erase_if(onsets, [](uint64_t o) { return o < slicer_hop; });  // aubio reports the file start
    ASSERT_FALSE(onsets.empty()) << "aubioonset gave nothing (is aubio-tools installed?)";
    for (uint64_t o : onsets) EXPECT_TRUE(near_one_of(o, found)) << "aubio onset at " << o;
    for (uint64_t m : found) EXPECT_TRUE(near_one_of(m, onsets)) << "slicer marker at " << m;
}

TEST(Slicer, ShortFlatAndSpacedInputs) {
    EXPECT_TRUE(detect_slices({}, rate, 0.5f).empty());
    EXPECT_TRUE(detect_slices(click_track({512}, 2047), rate, 0.5f).empty());
    EXPECT_TRUE(detect_slices(std::vector<float>(2 * 48000, 0.5f), rate, 1.0f).empty()) << "DC has no transients";
    // At 48 kHz the minimum spacing is 4 hops: a click 3 hops after an accepted one is dropped.
    const auto close = detect_slices(click_track({20 * slicer_hop, 23 * slicer_hop, 40 * slicer_hop}, 60 * slicer_hop, 64), rate, 0.5f);
    EXPECT_EQ(close.size(), 2u);
    const auto apart = detect_slices(click_track({20 * slicer_hop, 24 * slicer_hop, 40 * slicer_hop}, 60 * slicer_hop, 64), rate, 0.5f);
    EXPECT_EQ(apart.size(), 3u);
    // The engine's transient detector is the slicer.
    const auto frames = transient_detector()(click_track({20 * slicer_hop}, 40 * slicer_hop), rate, 0.5f);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_LE(20 * slicer_hop - frames[0], slicer_hop);
}

}  // namespace
}  // namespace plix::sampler
