// The slicer: transients of a generated click track at their frames and against aubio's onset
// detector on the same file, the edge cases of its analysis grid, and where its markers sit
// against known drum onsets.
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

bool near_one_of(uint64_t x, const std::vector<uint64_t>& list, uint64_t within) {
    for (uint64_t y : list)
        if ((x > y ? x - y : y - x) <= within) return true;
    return false;
}

TEST(Slicer, FindsClicksAtTheirFramesAndTheOnsetsAubioFinds) {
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
    for (uint64_t c : clicks) EXPECT_TRUE(near_one_of(c, found, 16)) << "click at " << c;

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
    // aubio places an onset on its own grid of hops less its delay compensation, which here puts it
    // about a hop and a quarter ahead of the click: the two lists agree within two hops.
    for (uint64_t o : onsets) EXPECT_TRUE(near_one_of(o, found, 2 * slicer_hop)) << "aubio onset at " << o;
    for (uint64_t m : found) EXPECT_TRUE(near_one_of(m, onsets, 2 * slicer_hop)) << "slicer marker at " << m;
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

// One drum hit of `frames` frames: its value at frame j after the onset.
struct Hit {
    const char* name;
    size_t frames;
    float (*at)(size_t j);
};

float noise(size_t j) {  // a fixed white noise in [-1, 1)
    uint32_t x = static_cast<uint32_t>(j) * 2654435761u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return static_cast<float>(x) / 2147483648.0f - 1.0f;
}

const Hit hits[] = {
    {"click", 64, [](size_t j) { return (j % 2 ? -0.9f : 0.9f) * std::exp(-static_cast<float>(j) / 6.0f); }},
    // A kick: a sine falling from 150 to 50 Hz, starting at phase 0 and decaying.
    {"kick", 19200,
     [](size_t j) {
         const double t = static_cast<double>(j) / rate;
         const double phase = 2 * M_PI * (50 * t + 100 * 0.03 * (1 - std::exp(-t / 0.03)));
         return static_cast<float>(0.9 * std::sin(phase) * std::exp(-t / 0.15));
     }},
    // A snare: a noise burst over a 200 Hz body, both decaying.
    {"snare", 12000,
     [](size_t j) {
         const double t = static_cast<double>(j) / rate;
         return static_cast<float>((0.6 * noise(j) + 0.3 * std::sin(2 * M_PI * 200 * t)) * std::exp(-t / 0.06));
     }},
};

TEST(Slicer, MarkersSitAtTheOnsetsOfDrumHitsInSilenceAndOverAQuietBed) {
    // Onsets at every kind of place within the analysis hop.
    const std::vector<uint64_t> onsets = {10007, 34250, 58391, 82600, 106979};
    constexpr long long tolerance = 4;
    // A hum at -46 dB repeating with the hop: a bed the analysis sees as steady. (A noise bed
    // sets the picker off on the noise itself, which is another matter than where a marker sits.)
    auto hum = [](size_t i) { return 0.005f * std::sin(2.0f * 3.14159265f * static_cast<float>(i % 256) / 256.0f); };
    for (const Hit& hit : hits)
        for (const bool bed : {false, true}) {
            SCOPED_TRACE(std::string(hit.name) + (bed ? " over a hum" : " in silence"));
            const size_t frames = 130000;
            std::vector<float> audio(2 * frames);
            for (size_t i = 0; i < frames; ++i) audio[2 * i] = audio[2 * i + 1] = bed ? hum(i) : 0.0f;
            for (uint64_t o : onsets)
                for (size_t j = 0; j < hit.frames && o + j < frames; ++j) {
                    const float v = hit.at(j);
                    audio[2 * (o + j)] += v;
                    audio[2 * (o + j) + 1] += v;
                }
            std::vector<long long> found;
            for (const auto& m : detect_slices(audio, rate, 0.5f)) found.push_back(static_cast<long long>(m.start_frame));
            for (const uint64_t onset : onsets) {
                const auto o = static_cast<long long>(onset);
                const bool near = std::any_of(found.begin(), found.end(), [&](long long m) { return std::llabs(m - o) <= tolerance; });
                const bool early = std::any_of(found.begin(), found.end(), [&](long long m) { return m < o - tolerance && m > o - 2048; });
                EXPECT_TRUE(near) << "no marker at the onset at " << o;
                EXPECT_FALSE(early) << "a marker ahead of the onset at " << o;
            }
        }
}

}  // namespace
}  // namespace plix::sampler
