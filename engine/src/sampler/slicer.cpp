#include "sampler/slicer.hpp"

#include <algorithm>
#include <cmath>

namespace plix::sampler {

namespace {

constexpr size_t window = 1024;

struct Features {
    float level = 0, d4 = 0, d1 = 0, zcr = 0;
};

Features features(const float* x) {
    Features f;
    double e = 0, d4 = 0, d1 = 0;
    for (size_t j = 0; j < 64; ++j) e += static_cast<double>(x[16 * j]) * x[16 * j];
    for (size_t i = 0; i + 4 < window; ++i) d4 += static_cast<double>(x[i + 4] - x[i]) * (x[i + 4] - x[i]);
    unsigned crossings = 0;
    for (size_t i = 1; i < window; ++i) {
        d1 += static_cast<double>(x[i] - x[i - 1]) * (x[i] - x[i - 1]);
        if ((x[i] >= 0.0f) != (x[i - 1] >= 0.0f)) ++crossings;
    }
    f.level = static_cast<float>(std::sqrt(e / 64.0));
    f.d4 = static_cast<float>(std::sqrt(d4 / 1020.0));
    f.d1 = static_cast<float>(std::sqrt(d1 / 1023.0));
    f.zcr = static_cast<float>(crossings) / 1024.0f;
    return f;
}

float middle(std::vector<float>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The analysis grid knows a transient only to the hop, and a window reacts as soon as its far end
// reaches the sound, so the frame it names lies up to a whole window before the onset: a slice
// started there plays the silence before the hit. Within the window of the picked frame the onset
// is where the mean energy of the next `ahead` frames stands highest over that of the `behind`
// frames before; the marker goes on the last frame there that does not yet stand out from what came
// before, so that the slice keeps the first sample of the attack whole.
uint64_t onset_in_window(const std::vector<float>& mono, size_t first) {
    constexpr size_t behind = 64, ahead = 32;
    constexpr double floor = 1e-10;  // about -100 dB: silence against silence is no onset
    const size_t n = mono.size();
    if (n < behind + ahead + 1) return first;  // too short to weigh one stretch against another
    const size_t lo = std::max(first, behind);
    const size_t hi = std::min(first + window, n - ahead);
    if (lo > hi) return first;
    auto mean_energy = [&](size_t from, size_t count) {
        double e = 0;
        for (size_t i = from; i < from + count; ++i) e += static_cast<double>(mono[i]) * mono[i];
        return e / static_cast<double>(count);
    };
    size_t best = lo;
    double best_score = -1, best_before = 0;
    for (size_t i = lo; i <= hi; ++i) {
        const double before = mean_energy(i - behind, behind);
        const double score = (mean_energy(i, ahead) + floor) / (before + floor);
        if (score > best_score) {
            best_score = score;
            best = i;
            best_before = before;
        }
    }
    // A sample belongs to the hit above three times the level before it, where the bed the hit
    // sits on stays.
    const float loud = static_cast<float>(3.0 * std::sqrt(best_before) + 1e-5);
    size_t first_loud = best;
    while (first_loud < best + ahead && std::fabs(mono[first_loud]) <= loud) ++first_loud;
    if (first_loud == best + ahead) first_loud = best;
    return first_loud > 0 ? first_loud - 1 : 0;
}

}  // namespace

std::vector<model::SliceMarker> detect_slices(std::span<const float> samples, uint32_t sample_rate, float sensitivity) {
    std::vector<model::SliceMarker> out;
    const size_t n = samples.size() / 2;
    if (n < 2048) return out;
    const size_t gap = std::max<size_t>(1, static_cast<size_t>(0.05 * sample_rate) / slicer_hop);
    std::vector<float> mono(n);
    for (size_t i = 0; i < n; ++i) mono[i] = (samples[2 * i] + samples[2 * i + 1]) * 0.5f;
    const size_t F = (n - window) / slicer_hop + 1;
    std::vector<Features> feat(F);
    for (size_t k = 0; k < F; ++k) feat[k] = features(mono.data() + k * slicer_hop);
    std::vector<float> d(F, 0.0f);
    for (size_t k = 1; k < F; ++k) {
        auto rise = [](float a, float b) { return std::max(b - a, 0.0f); };
        d[k] = 0.5f * rise(feat[k - 1].level, feat[k].level) + 1.0f * rise(feat[k - 1].d4, feat[k].d4) +
               2.0f * rise(feat[k - 1].d1, feat[k].d1) + 1.5f * rise(feat[k - 1].zcr, feat[k].zcr);
    }
    std::vector<float> t(F);
    std::vector<float> win, dev;
    win.reserve(41);
    dev.reserve(41);
    const float factor = 2.0f * (1.0f - sensitivity) + 0.3f;
    for (size_t k = 0; k < F; ++k) {
        const size_t lo = k >= 20 ? k - 20 : 0, hi = std::min(k + 20, F - 1);
        win.assign(d.begin() + static_cast<long>(lo), d.begin() + static_cast<long>(hi) + 1);
        const float median = middle(win);
        dev.clear();
        for (size_t i = lo; i <= hi; ++i) dev.push_back(std::fabs(d[i] - median));
        t[k] = median + middle(dev) * factor;
    }
    bool have_last = false;
    size_t last = 0;
    for (size_t k = 1; k + 1 < F;) {
        if (d[k] > t[k] && d[k] > d[k - 1] && d[k] >= d[k + 1]) {
            if (have_last && k - last < gap) {
                k += 2;
                continue;
            }
            have_last = true;
            last = k;
            model::SliceMarker m;
            m.start_frame = onset_in_window(mono, slicer_hop * k);
            // Windows of neighbouring frames overlap when the minimum spacing is one hop.
            if (!out.empty() && m.start_frame <= out.back().start_frame) m.start_frame = out.back().start_frame + 1;
            m.midi_note = 36;
            out.push_back(m);
        }
        ++k;
    }
    return out;
}

assets::TransientDetector transient_detector() {
    return [](std::span<const float> samples, uint32_t rate, float sensitivity) {
        std::vector<uint64_t> frames;
        for (const auto& m : detect_slices(samples, rate, sensitivity)) frames.push_back(m.start_frame);
        return frames;
    };
}

}  // namespace plix::sampler
