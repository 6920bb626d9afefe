// The sample editor's tabs as a new user meets them in the real program, on a virtual display with
// a window manager and a JACK server of the test's own: while a sampler clip plays, the voice
// filter is switched on and its cutoff lowered, LFO 1 is switched on and routed to the cutoff in
// the matrix, the granular engine is chosen, and every tab is looked at; the song is saved, the
// program quit and started again. The values come back after the restart. What the program sent
// to JACK after each step is what the saved song, with the steps after it taken back and its clip
// launched, renders offline, to the last bits of the output, and not what the step before
// sounded like; after the granular engine's, whose grains fall where a random generator puts
// them, it has the granular render's spectrum.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "song_render.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 2 * kRate;

model::Project read_song(const fs::path& p) {
    auto song = project_io::read_project_file(p);
    EXPECT_TRUE(song) << p << ": " << song.error();
    return song ? std::move(song).value() : model::Project{};
}

// A bright tone: a 220 Hz saw with a slow swell, so that a filter, its modulation and the grains
// each leave their mark.
std::vector<float> tone() {
    std::vector<float> stereo(2 * kFrames);
    for (std::size_t f = 0; f < kFrames; ++f) {
        const double t = static_cast<double>(f) / kRate;
        const double saw = 2.0 * std::fmod(220.0 * t, 1.0) - 1.0;
        stereo[2 * f] = stereo[2 * f + 1] = static_cast<float>(0.4 * saw * (0.6 + 0.4 * std::sin(3.0 * t)));
    }
    return stereo;
}

// An in-place radix-2 transform of a power-of-two length; the inverse leaves out the 1/n.
void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double turn = 2.0 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
        std::vector<std::complex<double>> w(len / 2);
        for (std::size_t k = 0; k < len / 2; ++k) w[k] = std::polar(1.0, turn * static_cast<double>(k));
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w[k];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// A recording is compared by stretches of one period of the test's JACK server: a buffer that a
// loaded machine loses between the program and the recorder spoils only the one or two
// stretches it falls in.
constexpr std::size_t kChunk = 256;

// An offline render of what the output should carry, in which any stretch of a recording is
// found where it differs least: the recording starts at no known moment of the clip, the clip's
// one-shot restarts on whatever block ends its previous play, and a loaded machine now and
// then loses a buffer between the program and the recorder.
class Expected {
public:
    explicit Expected(std::vector<float> stereo) : stereo_(std::move(stereo)), frames_(stereo_.size() / 2) {
        while (size_ < frames_ + kChunk) size_ <<= 1;
        spectrum_.assign(size_, {});
        energy_.assign(frames_ + 1, 0.0);
        for (std::size_t f = 0; f < frames_; ++f) {
            const double m = double(stereo_[2 * f]) + stereo_[2 * f + 1];
            spectrum_[f] = m;
            energy_[f + 1] = energy_[f] + m * m;
        }
        fft(spectrum_, false);
    }

    struct Match {
        std::size_t at = 0;       // the render's frame the stretch matches from
        double residual = 1e30;   // the squared difference over the stretch's energy, both sides
        double energy = 0;        // the stretch's mean square
    };

    // The stretch of kChunk stereo frames at `heard` against the render's from frame `at`.
    Match at(const float* heard, std::size_t at) const {
        Match m;
        m.at = at;
        if (at + kChunk > frames_) return m;
        double diff = 0, e = 0;
        for (std::size_t i = 0; i < 2 * kChunk; ++i) {
            const double h = heard[i], r = stereo_[2 * at + i];
            diff += (h - r) * (h - r);
            e += h * h;
        }
        m.residual = e > 0 ? diff / e : 1e30;
        m.energy = e / double(2 * kChunk);
        return m;
    }

    // ... against the render where they differ least (in the sum of the two sides).
    Match nearest(const float* heard) const {
        std::vector<std::complex<double>> c(size_);
        double ce = 0;
        for (std::size_t f = 0; f < kChunk; ++f) {
            const double m = double(heard[2 * f]) + heard[2 * f + 1];
            c[f] = m;
            ce += m * m;
        }
        fft(c, false);
        for (std::size_t i = 0; i < size_; ++i) c[i] = std::conj(c[i]) * spectrum_[i];
        fft(c, true);
        std::size_t best = 0;
        double least = 1e300;
        for (std::size_t o = 0; o + kChunk <= frames_; ++o) {
            const double d = ce - 2.0 * c[o].real() / double(size_) + energy_[o + kChunk] - energy_[o];
            if (d < least) least = d, best = o;
        }
        return at(heard, best);
    }

    const std::vector<float>& stereo() const { return stereo_; }

private:
    std::vector<float> stereo_;
    std::size_t frames_;
    std::size_t size_ = 1;
    std::vector<std::complex<double>> spectrum_;
    std::vector<double> energy_;
};

// A stretch heard as rendered differs from the render by the live output's dither and the
// recorder's 32-bit words, some 100 dB below it; one heard 1 % louder, a frame late or through
// another cutoff differs by 40 dB or more.
constexpr double kAsRendered = 1e-6;

// Each sounding stretch of a recording, past its first quarter second (a recording starts before
// its ports are connected), against the render where it matches best: the residuals, in order.
// A stretch is looked for first where the one before it left off, or whole periods on (a
// buffer was lost) or back, and only then in the whole render, which it is at once when
// nothing was found yet and after every 16th stretch found nowhere near. With `every` only every
// so many stretches are taken, each looked for in the whole render.
std::vector<double> residuals(const Wav& heard, const Expected& expected, std::string& seen, std::size_t every = 1) {
    std::vector<double> out;
    std::optional<std::size_t> next;
    std::size_t missed = 0, matched = 0;
    for (std::size_t f = heard.rate / 4; f + kChunk <= heard.frames(); f += every * kChunk) {
        const float* chunk = &heard.samples[2 * f];
        Expected::Match m;
        if (next)
            for (std::size_t k = 0; k <= 16 && m.residual > kAsRendered; ++k) {
                const std::int64_t d = (k % 2 ? 1 : -1) * static_cast<std::int64_t>((k + 1) / 2 * kChunk);
                const std::int64_t at = static_cast<std::int64_t>(*next) + d;
                if (at >= 0) {
                    const auto c = expected.at(chunk, static_cast<std::size_t>(at));
                    if (c.residual < m.residual) m = c;
                }
            }
        if (m.residual > kAsRendered && (!next || missed % 16 == 15 || every > 1)) m = expected.nearest(chunk);
        if (m.residual <= kAsRendered) {
            next = m.at + every * kChunk, missed = 0, ++matched;
        } else {
            if (next) *next += every * kChunk;
            ++missed;
        }
        if (m.energy > 1e-6) out.push_back(m.residual);
    }
    seen += fmt::format("{} of {} sounding stretches of {} frames heard as rendered\n", matched, out.size(), kChunk);
    return out;
}

double median(std::vector<double> x) {
    if (x.empty()) return 1e30;
    std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(x.size() / 2), x.end());
    return x[x.size() / 2];
}

// The power in dB of octave bands from 110 Hz up, by windows of 8192 frames, the mean of all but
// the loudest tenth of the windows: a lone click (a lost buffer, or a grain's edge)
// lifts the top octave of its window by 30 dB, and the mean of the seconds around it by ten.
std::vector<double> octave_levels(const std::vector<float>& stereo, std::size_t from) {
    constexpr std::size_t n = 8192;
    std::vector<std::vector<double>> bands;
    for (std::size_t f = from; f + n <= stereo.size() / 2; f += n / 2) {
        std::vector<std::complex<double>> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = (double(stereo[2 * (f + i)]) + stereo[2 * (f + i) + 1]) *
                   (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / n));
        fft(x, false);
        std::size_t b = 0;
        for (double lo = 110.0; lo * 2 <= 14080.0; lo *= 2, ++b) {
            double e = 0;
            for (std::size_t k = 0; k < n / 2; ++k) {
                const double hz = double(k) * kRate / n;
                if (hz >= lo && hz < 2 * lo) e += std::norm(x[k]);
            }
            if (bands.size() <= b) bands.emplace_back();
            bands[b].push_back(e);
        }
    }
    std::vector<double> out;
    for (auto& band : bands) {
        std::sort(band.begin(), band.end());
        const std::size_t kept = band.size() - band.size() / 10;
        double e = 0;
        for (std::size_t i = 0; i < kept; ++i) e += band[i];
        out.push_back(10.0 * std::log10(std::max(e / double(std::max<std::size_t>(kept, 1)), 1e-30)));
    }
    return out;
}

std::optional<Wav> recording(const fs::path& run, const std::string& name) {
    auto w = read_wav(run / (name + ".wav"));
    EXPECT_TRUE(w) << name << ".wav";
    const bool usable = w && w->channels == 2 && w->rate == kRate && w->frames() >= 2 * std::size_t(kRate);
    EXPECT_TRUE(usable) << name << ": two seconds or more of stereo at 48 kHz";
    return usable ? w : std::nullopt;
}

TEST(SampleEditorTabsFlow, FilterMatrixAndGranularEditsChangeTheSoundAndComeBackAfterARestart) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    if (!have("jack_rec")) GTEST_SKIP() << "jack_rec missing (tools/install-deps.sh)";
    backend::test::JackServer jack("tabsflow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("sample-editor-tabs");
    ASSERT_TRUE(write_float_wav(out / "tone.wav", tone(), kRate));

    const FlowRun run = run_flow(out, "sample_editor_tabs_steps.txt", 480);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;

    const auto song = read_song(out / "before.plix");
    ASSERT_EQ(song.tracks.size(), 1u);
    ASSERT_FALSE(song.tracks[0].clips.empty());
    const auto& s = song.tracks[0].clips[0].sampler;
    EXPECT_TRUE(s.filter.enabled);
    EXPECT_LT(s.filter.cutoff, 5000.0f) << "the cutoff lowered from 20 kHz";
    EXPECT_GE(s.filter.cutoff, 20.0f);
    EXPECT_EQ(s.filter.cutoff, std::round(s.filter.cutoff)) << "whole hertz";
    EXPECT_TRUE(s.lfo1.enabled);
    ASSERT_EQ(s.mod_matrix.size(), 12u) << "the first edited slot fills the matrix";
    EXPECT_EQ(s.mod_matrix[0].source, model::SamplerModSource::Lfo1);
    EXPECT_EQ(s.mod_matrix[0].target, model::SamplerModTarget::FilterCutoff);
    EXPECT_NEAR(s.mod_matrix[0].amount, 0.5f, 0.06f);
    EXPECT_EQ(s.playback_mode, model::PlaybackMode::Granular);

    const auto again = read_song(out / "reopened.plix");
    ASSERT_EQ(again.tracks.size(), 1u);
    ASSERT_FALSE(again.tracks[0].clips.empty());
    EXPECT_EQ(again.tracks[0].clips[0].sampler, s) << "the same values after the restart";

    // What each step should sound like: the saved song with the steps after it taken back, its
    // clip launched as in the window and rendered offline.
    model::SamplerData untouched = s, filtered = s, routed = s;
    untouched.filter.enabled = false;
    untouched.lfo1.enabled = false;
    untouched.mod_matrix.clear();
    untouched.playback_mode = model::PlaybackMode::OneShot;
    filtered.lfo1.enabled = false;
    filtered.mod_matrix.clear();
    filtered.playback_mode = model::PlaybackMode::OneShot;
    routed.playback_mode = model::PlaybackMode::OneShot;
    auto rendered = [&](const model::SamplerData& sampler) {
        model::Project p = song;
        p.tracks[0].clips[0].sampler = sampler;
        return Expected(render_song(p, out / "tabs.plix", 3 * kRate));
    };
    const Expected e0 = rendered(untouched), e1 = rendered(filtered), e2 = rendered(routed), e3 = rendered(s);
    auto level = [](const std::vector<float>& x) {
        double sum = 0;
        for (float v : x) sum += double(v) * v;
        return sum;
    };
    auto difference = [](const std::vector<float>& a, const std::vector<float>& b) {
        double sum = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += double(a[i] - b[i]) * (a[i] - b[i]);
        return sum;
    };
    ASSERT_GT(level(e0.stereo()), 100.0) << "the clip sounds";
    EXPECT_LT(level(e1.stereo()), level(e0.stereo())) << "the lower cutoff takes the saw's upper partials away";

    // What was heard after each step against what the step should sound like, stretch by stretch:
    // most of it is the render to the last bits (the rest are stretches where a note restarted
    // or a buffer was lost), and far from what the step before it sounded like.
    const fs::path run_dir = out / "run";
    struct Step {
        const char* what;
        const char* recorded;
        const Expected& expected;
        const Expected* before;
    };
    for (const Step& step : {Step{"the clip as dropped", "untouched", e0, nullptr}, Step{"the filter", "filtered", e1, &e0},
                             Step{"LFO 1 on the cutoff", "routed", e2, &e1}}) {
        SCOPED_TRACE(step.what);
        const auto heard = recording(run_dir, step.recorded);
        ASSERT_TRUE(heard);
        std::string seen = "against what the step should sound like:\n";
        const auto near = residuals(*heard, step.expected, seen);
        ASSERT_GE(near.size(), 2 * heard->frames() / kChunk / 3) << "the clip sounds\n" << seen;
        EXPECT_LT(median(near), kAsRendered) << seen;
        if (step.before) {
            EXPECT_GT(difference(step.before->stereo(), step.expected.stereo()), 0.02 * level(step.before->stereo()));
            std::string before_seen = "against the step before:\n";
            EXPECT_GT(median(residuals(*heard, *step.before, before_seen, 32)), 1e-3) << before_seen;
        }
    }

    // The grains fall where the generator puts them, another place live than offline: what is
    // heard is compared by its spectrum, octave by octave, with the granular render's and the
    // routed one's.
    const auto grains = recording(run_dir, "granular");
    ASSERT_TRUE(grains);
    EXPECT_GT(difference(e2.stereo(), e3.stereo()), 0.02 * level(e2.stereo())) << "the granular engine";
    const auto heard_bands = octave_levels(grains->samples, kRate);
    const auto granular_bands = octave_levels(e3.stereo(), 0);
    const auto routed_bands = octave_levels(e2.stereo(), 0);
    std::string seen = "octave bands from 110 Hz, in dB: heard, granular, routed\n";
    double off_granular = 0, off_routed = 0;
    // Up to 1760 Hz, where the saw's partials stand far above what the clicks of lost buffers add.
    for (std::size_t b = 0; b < 4; ++b) {
        seen += fmt::format("  {:.1f} {:.1f} {:.1f}\n", heard_bands[b], granular_bands[b], routed_bands[b]);
        off_granular = std::max(off_granular, std::fabs(heard_bands[b] - granular_bands[b]));
        off_routed = std::max(off_routed, std::fabs(heard_bands[b] - routed_bands[b]));
    }
    EXPECT_LT(off_granular, 2.5) << seen;
    EXPECT_GT(off_routed, 3.0) << seen;
}

}  // namespace
}  // namespace plix::flows
