#include "browser/chord_analyzer.hpp"

#include "assets/audio_decode.hpp"
#include "base/job_registry.hpp"
#include "browser/chord_progression.hpp"

#include <fftw3.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

namespace plix::browser {

namespace {

constexpr std::size_t kFrame = 4096;
constexpr std::size_t kHop = 2048;
constexpr std::size_t kBins = kFrame / 2 + 1;

constexpr std::uint8_t kIntervals[kChordQualityCount][4] = {
    {0, 4, 7}, {0, 3, 7}, {0, 3, 6}, {0, 4, 8}, {0, 2, 7}, {0, 5, 7}, {0, 4, 7, 11}, {0, 3, 7, 10}, {0, 4, 7, 10}, {0, 3, 6, 9},
};
constexpr const char* kSuffixes[kChordQualityCount] = {"", "m", "dim", "aug", "sus2", "sus4", "maj7", "m7", "7", "dim7"};
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

constexpr double kMajorProfile[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr double kMinorProfile[12] = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// Frames quieter than this under the loudest frame of the file carry no chord: a fade-out's tail
// and the noise under it are not harmony (-60 dB).
constexpr double kLevelFloor = 1e-3;

std::size_t interval_count(DetectedChordQuality q) { return static_cast<int>(q) < 6 ? 3 : 4; }

// The planner is not thread-safe and analyses run on threads of their own: one plan, made once,
// executed on each analysis's own buffers.
fftwf_plan forward_plan() {
    static const fftwf_plan plan = [] {
        static std::mutex m;
        std::lock_guard lock(m);
        float* in = fftwf_alloc_real(kFrame);
        fftwf_complex* out = fftwf_alloc_complex(kBins);
        const fftwf_plan p = fftwf_plan_dft_r2c_1d(static_cast<int>(kFrame), in, out, FFTW_ESTIMATE);
        fftwf_free(in);
        fftwf_free(out);
        return p;
    }();
    return plan;
}

struct FftBuffers {
    float* in = fftwf_alloc_real(kFrame);
    fftwf_complex* out = fftwf_alloc_complex(kBins);
    FftBuffers() = default;
    FftBuffers(const FftBuffers&) = delete;
    FftBuffers& operator=(const FftBuffers&) = delete;
    ~FftBuffers() {
        fftwf_free(in);
        fftwf_free(out);
    }
};

// Removes the upper partials of every clear peak, so that a note's harmonics do not read as
// notes of their own.
void suppress_harmonics(std::vector<float>& m, double bw) {
    const float top = *std::max_element(m.begin(), m.end());
    if (top < 1e-10f) return;
    const std::vector<float> copy = m;
    const float threshold = 0.05f * top;
    constexpr float gains[3] = {0.4f, 0.26666668f, 0.2f};
    const std::size_t last = kBins - 1;
    for (std::size_t k = 1; k <= last; ++k) {
        if (copy[k] < threshold || static_cast<double>(k) * bw < 40.0) continue;
        const bool peak = k == 1      ? copy[1] >= copy[2]
                          : k == last ? copy[last] >= copy[last - 1]
                                      : copy[k] >= copy[k - 1] && copy[k] >= copy[k + 1];
        if (!peak) continue;
        const float p = copy[k];
        for (std::size_t h = 2; h <= 4; ++h) {
            const std::size_t hb = h * k;
            if (hb > last) break;
            const float cut = p * gains[h - 2] * 0.33f;
            for (std::size_t b = hb - 1; b <= std::min(hb + 1, last); ++b) m[b] = std::max(0.0f, m[b] - cut);
        }
    }
}

// The frame's chroma from its spectral peaks. Each peak counts once, at the pitch its
// interpolated frequency names, so a high note's many bins weigh no more than a low note's one;
// its weight is the log-compressed level relative to the frame's loudest peak, which fades out
// leakage and keeps a quiet chord's shape.
//
// A peak that lies on the third or fifth partial of a louder, lower peak is that note's
// overtone, not a note of its own: a piano's E rings a B an octave and a fifth above it, which
// would otherwise turn C major into Cmaj7 as the chord decays. (Even partials name the note's
// own pitch class and do no harm.)
std::array<float, 12> peak_chroma(const std::vector<float>& m, double bw) {
    std::array<float, 12> chroma{};
    const float top = *std::max_element(m.begin(), m.end());
    if (top < 1e-10f) return chroma;
    struct Peak {
        double f;
        double rel;
    };
    std::vector<Peak> peaks;
    for (std::size_t b = 1; b + 1 < kBins; ++b) {
        if (!(m[b] > m[b - 1] && m[b] >= m[b + 1])) continue;
        const double rel = static_cast<double>(m[b]) / top;
        if (rel < 0.01) continue;
        // Parabolic interpolation on the log magnitudes.
        const double a = std::log(std::max(m[b - 1], 1e-20f)), c = std::log(m[b]), d = std::log(std::max(m[b + 1], 1e-20f));
        const double denom = a - 2 * c + d;
        const double delta = denom < 0 ? std::clamp(0.5 * (a - d) / denom, -0.5, 0.5) : 0.0;
        const double f = (static_cast<double>(b) + delta) * bw;
        if (f < 30.0 || f > 5000.0) continue;
        peaks.push_back({f, rel});
    }
    // The peaks are in rising frequency: the candidates for a fundamental are a short range.
    const double tolerance = std::exp2(0.3 / 12.0);
    const auto overtone = [&](const Peak& p) {
        for (double h : {3.0, 5.0}) {
            const double lo = p.f / h / tolerance, hi = p.f / h * tolerance;
            auto it = std::lower_bound(peaks.begin(), peaks.end(), lo, [](const Peak& x, double f) { return x.f < f; });
            for (; it != peaks.end() && it->f <= hi; ++it)
                if (it->rel > p.rel) return true;
        }
        return false;
    };
    std::array<float, 128> pitch{};
    for (const Peak& pk : peaks) {
        if (overtone(pk)) continue;
        const long p = std::lround(12.0 * std::log2(pk.f / 440.0) + 69.0);
        if (p < 0 || p > 127) continue;
        const float w = static_cast<float>(std::log1p(1000.0 * pk.rel * pk.rel));
        pitch[static_cast<std::size_t>(p)] = std::max(pitch[static_cast<std::size_t>(p)], w);
    }
    for (std::size_t p = 0; p < 128; ++p) chroma[p % 12] += pitch[p];
    return chroma;
}

void clean_chroma(std::array<float, 12>& chroma) {
    const float c = std::max(0.0f, *std::max_element(chroma.begin(), chroma.end()));
    for (float& v : chroma)
        if (v < 0.15f * c) v = 0.0f;
    std::array<int, 12> order;
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return chroma[x] > chroma[y]; });
    for (std::size_t i = 4; i < 12; ++i) chroma[order[i]] = 0.0f;
    const float c2 = std::max(0.0f, *std::max_element(chroma.begin(), chroma.end()));
    if (c2 > 1e-10f)
        for (float& v : chroma) v /= c2;
}

struct Frame {
    std::array<float, 12> chroma{};
    double time = 0.0;
};

}  // namespace

std::span<const std::uint8_t> chord_intervals(DetectedChordQuality q) {
    return {kIntervals[static_cast<int>(q)], interval_count(q)};
}

const char* chord_suffix(DetectedChordQuality q) { return kSuffixes[static_cast<int>(q)]; }

const char* note_name(int pitch_class) { return kNoteNames[((pitch_class % 12) + 12) % 12]; }

std::string chord_name(int root, DetectedChordQuality q) { return std::string(note_name(root)) + chord_suffix(q); }

std::vector<std::uint8_t> chord_notes(int root, DetectedChordQuality q) {
    std::vector<std::uint8_t> notes;
    for (std::uint8_t i : chord_intervals(q)) {
        const int n = 60 + root + i;
        if (n < 128) notes.push_back(static_cast<std::uint8_t>(n));
    }
    return notes;
}

TemplateMatch match_chord_templates(const std::array<float, 12>& chroma) {
    double energy = 0.0;
    for (float v : chroma) energy += static_cast<double>(v) * v;
    TemplateMatch best;
    double best_score = -1.0;
    for (int r = 0; r < 12; ++r) {
        for (int qi = 0; qi < kChordQualityCount; ++qi) {
            const auto q = static_cast<DetectedChordQuality>(qi);
            double sum = 0.0;
            for (std::uint8_t i : chord_intervals(q)) sum += chroma[(r + i) % 12];
            const double norm = std::sqrt(static_cast<double>(interval_count(q)) * energy);
            const double score = norm < 1e-10 ? 0.0 : sum / norm;
            if (score > best_score) {
                best_score = score;
                best = {static_cast<std::uint8_t>(r), q, static_cast<float>(score)};
            }
        }
    }
    best.score = std::max(best.score, 0.0f);
    return best;
}

KeyEstimate estimate_key(std::span<const DetectedChord> chords) {
    std::array<double, 12> w{};
    for (const auto& c : chords) {
        const double weight = static_cast<double>(c.confidence) * c.duration;
        // Every tone votes and the root once more: a minor chord's third leans to its minor key.
        w[c.root % 12] += weight;
        for (std::uint8_t i : chord_intervals(c.quality)) w[(c.root + i) % 12] += weight;
    }
    auto correlation = [&](int t, const double* profile) {
        double mw = 0.0, mp = 0.0;
        for (int j = 0; j < 12; ++j) {
            mw += w[(t + j) % 12];
            mp += profile[j];
        }
        mw /= 12.0;
        mp /= 12.0;
        double num = 0.0, dw = 0.0, dp = 0.0;
        for (int j = 0; j < 12; ++j) {
            const double a = w[(t + j) % 12] - mw, b = profile[j] - mp;
            num += a * b;
            dw += a * a;
            dp += b * b;
        }
        const double root = std::sqrt(dw * dp);
        return root < 1e-10 ? 0.0 : num / root;
    };
    double best = -std::numeric_limits<double>::infinity();
    KeyEstimate key;
    for (int t = 0; t < 12; ++t) {
        if (const double r = correlation(t, kMajorProfile); r > best) {
            best = r;
            key.root = static_cast<std::uint8_t>(t);
            key.mode = 0;
        }
        if (const double r = correlation(t, kMinorProfile); r > best) {
            best = r;
            key.root = static_cast<std::uint8_t>(t);
            key.mode = 1;
        }
    }
    key.confidence = static_cast<float>(std::min(1.0, std::max(0.0, (best + 1.0) * 0.5)));
    return key;
}

ChordAnalysis analyze_mono(std::span<const float> mono, double sr) {
    ChordAnalysis out;
    const std::size_t n = mono.size();
    out.duration_secs = sr > 0 ? static_cast<double>(n) / sr : 0.0;
    if (n < kFrame || sr <= 0) return out;
    const double bw = sr / static_cast<double>(kFrame);

    std::vector<double> window(kFrame);
    for (std::size_t i = 0; i < kFrame; ++i) window[i] = 0.5 * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(i) / kFrame));

    const std::size_t count = (n - kFrame) / kHop + 1;
    // The level of each frame, to hold it against the loudest one.
    std::vector<double> level(count);
    for (std::size_t k = 0; k < count; ++k) {
        double sum = 0.0;
        for (std::size_t i = 0; i < kFrame; ++i) sum += static_cast<double>(mono[k * kHop + i]) * mono[k * kHop + i];
        level[k] = std::sqrt(sum / kFrame);
    }
    const double loudest = *std::max_element(level.begin(), level.end());

    const fftwf_plan plan = forward_plan();
    FftBuffers buf;
    std::vector<float> mag(kBins);
    std::vector<Frame> frames(count);
    for (std::size_t k = 0; k < count; ++k) {
        frames[k].time = static_cast<double>(k * kHop + kHop) / sr;
        if (loudest <= 0.0 || level[k] < loudest * kLevelFloor) continue;
        for (std::size_t i = 0; i < kFrame; ++i) buf.in[i] = static_cast<float>(static_cast<double>(mono[k * kHop + i]) * window[i]);
        fftwf_execute_dft_r2c(plan, buf.in, buf.out);
        for (std::size_t b = 0; b < kBins; ++b)
            mag[b] = static_cast<float>(std::sqrt(static_cast<double>(buf.out[b][0]) * buf.out[b][0] +
                                                  static_cast<double>(buf.out[b][1]) * buf.out[b][1]));
        suppress_harmonics(mag, bw);
        frames[k].chroma = peak_chroma(mag, bw);
        clean_chroma(frames[k].chroma);
    }

    if (frames.size() >= 3) {
        std::vector<Frame> smooth = frames;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const std::size_t lo = k == 0 ? 0 : k - 1, hi = std::min(k + 1, frames.size() - 1);
            for (int q = 0; q < 12; ++q) {
                float s = 0.0f;
                for (std::size_t j = lo; j <= hi; ++j) s += frames[j].chroma[q];
                smooth[k].chroma[q] = s / static_cast<float>(hi - lo + 1);
            }
        }
        frames = std::move(smooth);
    }

    const double hop_secs = static_cast<double>(kHop) / sr;
    for (const Frame& f : frames) {
        const TemplateMatch m = match_chord_templates(f.chroma);
        if (m.score < 0.35f) continue;
        if (!out.chords.empty() && out.chords.back().root == m.root && out.chords.back().quality == m.quality) {
            DetectedChord& seg = out.chords.back();
            seg.duration = f.time + hop_secs - seg.start;
            seg.confidence = (m.score + seg.confidence) * 0.5f;
            continue;
        }
        out.chords.push_back({chord_notes(m.root, m.quality), f.time, hop_secs, m.score, m.quality, m.root});
    }
    if (out.chords.empty()) return out;

    const KeyEstimate key = estimate_key(out.chords);
    out.key_root = key.root;
    out.key_mode = key.mode;
    out.key_confidence = key.confidence;
    out.progression = refine_progression(out.chords, key.root, key.mode);
    out.progression_text = progression_text(out.progression);
    return out;
}

Result<ChordAnalysis> analyze_chords(const std::string& path) {
    auto decoded = assets::audio_decode::decode_interleaved(path);
    if (!decoded) return std::move(decoded).take_error();
    const std::vector<float> mono = assets::audio_decode::mix_to_mono(decoded->samples, decoded->channels);
    if (mono.empty()) return fail("Audio file is empty");
    return analyze_mono(mono, static_cast<double>(decoded->sample_rate));
}

void run_chord_analysis(rt::Sender<ChordAnalysisOutcome> sender, std::string path) {
    auto result = analyze_chords(path);
    ChordAnalysisOutcome outcome;
    if (result) outcome.analysis = std::move(*result);
    else outcome.error = result.error();
    // The channel holds one message and this is the only one: the send never waits. A receiver
    // that is gone drops the result.
    (void)sender.try_send(std::move(outcome));
}

rt::Receiver<ChordAnalysisOutcome> start_chord_analysis(std::string path) {
    // The transform's plan is made here, on the starting thread, rather than on the worker: the
    // planner is shared with the rest of the program and must not run on two threads at once.
    (void)forward_plan();
    auto [tx, rx] = rt::bounded<ChordAnalysisOutcome>(1);
    // Without a thread the sender goes with the job that never ran: the receiver sees a disconnect.
    (void)jobs::program_jobs().start("chord-analysis", [tx = std::move(tx), path = std::move(path)]() mutable {
        run_chord_analysis(std::move(tx), std::move(path));
    });
    return std::move(rx);
}

}  // namespace plix::browser
