#pragma once
// How late the outside onset detector (aubioonset) puts an attack that begins at a known frame:
// the drum flows hold the onsets it hears in their renders to the steps less this lateness.

#include "flow_run.hpp"
#include "wav_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace plix::flows {

// The onsets `aubioonset` finds in a 48 kHz stereo render, in seconds from its start, with its
// options as given. The file it reads has a tenth of a second of silence before the render: at a
// file's very start the detector reports an attack at 0 however late it would hear it elsewhere.
inline std::vector<double> aubio_onsets(const std::vector<float>& audio, const fs::path& wav, const std::string& options = "") {
    constexpr std::size_t lead = 4800;
    std::vector<float> padded(2 * lead, 0.0f);
    padded.insert(padded.end(), audio.begin(), audio.end());
    EXPECT_TRUE(write_float_wav(wav, padded, 48000)) << wav;
    std::string text;
    if (FILE* p = ::popen(("aubioonset -i '" + wav.string() + "' " + options + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) text += buf;
        ::pclose(p);
    }
    std::istringstream found(text);
    std::vector<double> out;
    for (double t; found >> t;) out.push_back(t - static_cast<double>(lead) / 48000.0);
    return out;
}

// The detector's settings for the drum flows: the high-frequency method on 256-frame windows a
// 32-frame hop apart places one attack within a third of a millisecond of another of the same
// shape (the energy method on a 128-frame hop spread one kit's hits over three and a half
// milliseconds), and at the threshold 0.3 hears the known kits' kicks, snares and hats. No two
// onsets less than 0.1 s apart: the flows' hits are sixteenths at 120 BPM, 125 ms apart, so a
// second onset that close is a hit's own burst or rattle.
inline constexpr const char* drum_onset_options = "-O hfc -B 256 -H 32 -t 0.3 -M 0.1";

struct DetectorLateness {
    double median = 0.0;  // seconds from a click's first sample to the onset the detector reports
    double spread = 0.0;  // the largest distance of one click's onset from that median, seconds
    std::size_t heard = 0;
};

// Drum-like clicks beginning at the given frames of a 48 kHz stereo render `length` frames long.
// Each rises over a millisecond, as the drum synthesizer's shortest attack does, so that the
// lateness measured on it is that of a hit on time, then decays as a noisy crack over a low body.
inline std::vector<float> click_train(const std::vector<std::uint64_t>& at, std::uint64_t length) {
    std::vector<float> out(2 * length, 0.0f);
    std::uint32_t noise = 0x2545f491u;
    for (const std::uint64_t start : at)
        for (std::uint64_t i = 0; i < 6000 && start + i < length; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) / 48000.0;
            const double crack = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * std::exp(-t / 0.01);
            const double body = std::sin(2.0 * 3.14159265358979 * 80.0 * t) * std::exp(-t / 0.1);
            const double v = 0.35 * std::min(static_cast<double>(i) / 48.0, 1.0) * (crack + body);
            out[2 * (start + i)] += static_cast<float>(v);
            out[2 * (start + i) + 1] += static_cast<float>(v);
        }
    return out;
}

// The detector, with `options`, on clicks at the frames `at` (a flow's own hit frames, so that
// they fall on the detector's analysis grid as the flow's hits do): its median lateness and how
// far single clicks stray from it. Each onset is matched to the nearest click within 10 ms.
inline DetectorLateness detector_lateness(const std::vector<std::uint64_t>& at, std::uint64_t length, const fs::path& wav,
                                          const std::string& options) {
    const auto onsets = aubio_onsets(click_train(at, length), wav, options);
    std::vector<double> late;
    for (const double t : onsets) {
        double nearest = 1e9;
        for (const std::uint64_t f : at) {
            const double d = t - static_cast<double>(f) / 48000.0;
            if (std::fabs(d) < std::fabs(nearest)) nearest = d;
        }
        if (std::fabs(nearest) <= 0.01) late.push_back(nearest);
    }
    DetectorLateness out;
    out.heard = late.size();
    if (late.empty()) return out;
    std::sort(late.begin(), late.end());
    out.median = late[late.size() / 2];
    out.spread = std::max(out.median - late.front(), late.back() - out.median);
    return out;
}

// How far an onset may lie from its hit's frame plus the detector's median lateness: a hit on
// time begins within a millisecond of its frame, and the detector puts an attack within its own
// spread of the median, which no timing of the program's can narrow.
inline double onset_bound(const DetectorLateness& lateness) { return 0.001 + lateness.spread; }

}  // namespace plix::flows
