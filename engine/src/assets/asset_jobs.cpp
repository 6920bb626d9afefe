/*
 * Makes stretched or pitch-shifted copies of pool samples with Rubber Band and files them in the
 * shared pool under a cache key. A job first looks for its result in a snapshot of the pool, then
 * processes the source without holding the writer lock, and looks again inside the update before
 * it inserts. The stretcher side picks an instance by purpose and rate, sets its ratio and pitch,
 * and then feeds it the whole sample twice, once to study and once to process. The kept instances
 * are changed by every job and have no lock here, so one AssetStretcher must not run two jobs at
 * once.
 */
#include "assets/asset_jobs.hpp"

#include <fmt/format.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace plix::assets {
namespace {

using RB = RubberBand::RubberBandStretcher;

// These three also index `prepared_`, so they must stay within 0 to 2.
constexpr int kStretch = 0;
constexpr int kPitch = 1;
constexpr int kPitchVariant = 2;

// Offline mode is what makes the study pass in `run` necessary, and with threading off all the
// work stays on the calling thread. The default case is the pitch variant, which also preserves
// formants.
RB::Options options_for(int which) {
    const RB::Options common = RB::OptionProcessOffline | RB::OptionEngineFiner | RB::OptionThreadingNever;
    switch (which) {
        case kStretch: return common | RB::OptionWindowStandard | RB::OptionTransientsCrisp;
        case kPitch: return common | RB::OptionWindowShort | RB::OptionPitchHighQuality;
        default:
            return common | RB::OptionWindowShort | RB::OptionPitchHighConsistency | RB::OptionFormantPreserved |
                   RB::OptionChannelsTogether;
    }
}

bool all_finite(std::span<const float> s) {
    return std::all_of(s.begin(), s.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

// Each stretcher is made by the first job that needs it and kept for the next: made with the
// engine, the three held about 7 MB for as long as it ran, though most projects never stretch or
// pitch a sample. Jobs run on the asset worker, never on the audio thread.
AssetStretcher::AssetStretcher(uint32_t engine_rate) : engine_rate_(std::max<uint32_t>(engine_rate, 1)) {}

// Defined here because the header only forward-declares the stretcher, and the unique_ptrs need
// the complete type to delete it.
AssetStretcher::~AssetStretcher() = default;

// Returns a kept stretcher at the engine's rate, otherwise a new one owned by `temporary`, which
// the caller must keep alive as long as it uses the reference. Ratio and pitch may be left from an
// earlier job, so callers set both.
AssetStretcher::Stretcher& AssetStretcher::get(int which, uint32_t rate, std::unique_ptr<Stretcher>& temporary) {
    rate = std::max<uint32_t>(rate, 1);
    if (rate == engine_rate_) {
        // Reset when new too, as every stretcher made ahead was before its first job.
        if (!prepared_[which]) prepared_[which] = std::make_unique<RB>(engine_rate_, 2, options_for(which));
        prepared_[which]->reset();
        return *prepared_[which];
    }
    temporary = std::make_unique<RB>(rate, 2, options_for(which));
    return *temporary;
}

// Expects the time ratio and pitch scale to be set already, since the study pass depends on them.
// An odd last value in `stereo` is ignored.
Result<std::vector<float>> AssetStretcher::run(Stretcher& s, std::span<const float> stereo) {
    const size_t frames = stereo.size() / 2;
    constexpr size_t block = 4096;
    std::vector<float> l(block), r(block), ol(block), orr(block);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    s.setExpectedInputDuration(frames);
    s.setMaxProcessSize(block);
    auto fill = [&](size_t at, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            l[i] = stereo[2 * (at + i)];
            r[i] = stereo[2 * (at + i) + 1];
        }
    };
    if (frames == 0) return std::vector<float>{};
    for (size_t at = 0; at < frames; at += block) {
        const size_t n = std::min(block, frames - at);
        fill(at, n);
        // The last argument marks the final block: 10000 frames go in as 4096, 4096 and 1808, and
        // only the third reaches the end.
        s.study(in, n, at + n >= frames);
    }
    std::vector<float> result;
    // Only a capacity estimate: 10000 frames at ratio 1.5 reserve 30000 values plus 8192 spare.
    // The real length is whatever the stretcher delivers.
    result.reserve(static_cast<size_t>(std::ceil(stereo.size() * s.getTimeRatio())) + 2 * block);
    auto drain = [&] {
        // `available` gives 0 when more input is needed and -1 once all output has been taken;
        // both end the loop. Each retrieval is capped at the size of the output buffers.
        for (int avail = s.available(); avail > 0; avail = s.available()) {
            const size_t got = s.retrieve(out, std::min<size_t>(block, static_cast<size_t>(avail)));
            for (size_t i = 0; i < got; ++i) {
                result.push_back(ol[i]);
                result.push_back(orr[i]);
            }
        }
    };
    for (size_t at = 0; at < frames; at += block) {
        const size_t n = std::min(block, frames - at);
        fill(at, n);
        s.process(in, n, at + n >= frames);
        drain();
    }
    drain();
    return result;
}

Result<std::vector<float>> AssetStretcher::stretch(std::span<const float> stereo, uint32_t rate, double ratio) {
    // Written as a negated comparison so that NaN is refused along with zero and negative ratios;
    // infinity needs the second test.
    if (!(ratio > 0.0) || !std::isfinite(ratio)) return fail(fmt::format("Stretch ratio {} out of range", ratio));
    if (!all_finite(stereo)) return fail("Source audio holds samples that are not finite");
    std::unique_ptr<Stretcher> temporary;
    Stretcher& s = get(kStretch, rate, temporary);
    s.setTimeRatio(ratio);
    s.setPitchScale(1.0);
    return run(s, stereo);
}

Result<std::vector<float>> AssetStretcher::pitch(std::span<const float> stereo, uint32_t rate, double semitones,
                                                 bool variant) {
    const double factor = std::pow(2.0, semitones / 12.0);
    // 12 semitones give a factor of 2 and -12 give 0.5; the limits lie near 80 semitones either
    // way. NaN fails the comparison and is refused too.
    if (!(factor >= 0.01 && factor <= 100.0)) return fail(fmt::format("Pitch scale {} out of range", factor));
    if (!all_finite(stereo)) return fail("Source audio holds samples that are not finite");
    std::unique_ptr<Stretcher> temporary;
    Stretcher& s = get(variant ? kPitchVariant : kPitch, rate, temporary);
    s.setTimeRatio(1.0);
    s.setPitchScale(factor);
    return run(s, stereo);
}

Result<AssetJobResult> run_asset_job(const AssetJob& job, SharedAudioPool& shared, AssetStretcher& stretcher) {
    const bool is_pitch = job.kind == AssetJobKind::pitch;
    const StretchKey skey{job.source_id, stretch_ratio_key(job.value)};
    const PitchKey pkey{job.source_id, pitch_shift_key(job.value)};
    AssetJobResult result{static_cast<uint8_t>(job.kind), job.variant, job.value, job.track, job.clip, 0, {}, {}};

    // Takes the pool as a parameter because it is asked twice, of the snapshot and of the pool
    // being updated.
    auto cached = [&](const AudioPool& p) -> std::optional<uint32_t> {
        if (is_pitch) {
            if (auto it = p.pitch_cache.find(pkey); it != p.pitch_cache.end()) return it->second;
        } else if (auto it = p.stretch_cache.find(skey); it != p.stretch_cache.end()) {
            return it->second;
        }
        return std::nullopt;
    };

    // The snapshot keeps the source's samples alive during the long processing, whatever other
    // writers publish meanwhile.
    std::shared_ptr<const AudioPool> snapshot = shared.load();
    if (auto hit = cached(*snapshot)) {
        result.asset_id = *hit;
        return result;
    }
    const AudioAsset* source = snapshot->find(job.source_id);
    if (!source) return fail("Asset not found");
    const std::vector<float> empty;
    // An asset without samples is treated as empty audio and yields an empty result, not an error.
    std::span<const float> samples = source->samples ? std::span<const float>(*source->samples) : empty;
    auto processed = is_pitch ? stretcher.pitch(samples, source->sample_rate, job.value, job.variant)
                              : stretcher.stretch(samples, source->sample_rate, job.value);
    if (!processed) return std::move(processed).take_error();
    const std::string name = is_pitch ? fmt::format("{} [Pitched {:.2f}st]", source->name, job.value)
                                      : fmt::format("{} [Stretched {:.2f}x]", source->name, job.value);
    const uint32_t rate = source->sample_rate;
    // `source` and `samples` point into the snapshot and are invalid from here on, which is why
    // the name and rate were copied first.
    snapshot.reset();

    result.asset_id = shared.update([&](AudioPool& pool) -> uint32_t {
        // Another job may have made the same variant meanwhile; keep the first.
        if (auto hit = cached(pool)) return *hit;
        // The new asset keeps the source's rate. Its cache entry is written in the same update, so
        // the two are published together.
        const uint32_t id = pool.insert_stereo_asset(std::move(*processed), name, rate);
        if (is_pitch) pool.pitch_cache[pkey] = id;
        else pool.stretch_cache[skey] = id;
        return id;
    });
    return result;
}

}  // namespace plix::assets
