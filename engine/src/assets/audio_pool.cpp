/*
 * Turns audio files or in-memory samples into stereo assets of the pool. load_file looks the path
 * up, decodes, converts through stereo_at_rate and inserts; the single-channel
 * resample_to_engine_rate is not on that path. The inserting methods draw ids from one counter,
 * next_id, and wrap the finished samples in a shared read-only buffer. They change the pool they
 * are called on and take no lock.
 */
#include "assets/audio_pool.hpp"
#include "assets/size_limits.hpp"

#include "assets/sample_file.hpp"
#include "base/log.hpp"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace plix::assets {

// Ratios that agree to three decimals share a key: 1.2341 and 1.2345 both give 1234.
uint32_t stretch_ratio_key(float ratio) noexcept {
    const double v = static_cast<double>(ratio) * 1000.0;
    // Negated so that NaN, which fails every comparison, also ends here; casting it would be
    // undefined.
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

// The cast drops the fraction toward zero for shifts down as well as up: -1.505 gives -150.
int32_t pitch_shift_key(float semitones) noexcept {
    const double v = static_cast<double>(semitones) * 100.0;
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::vector<float> to_stereo_interleaved(std::span<const float> samples, uint16_t channels) {
    std::vector<float> out;
    if (channels == 0) return out;
    if (channels == 2) return {samples.begin(), samples.end()};
    if (channels == 1) {
        out.reserve(samples.size() * 2);
        for (float s : samples) {
            out.push_back(s);
            out.push_back(s);
        }
        return out;
    }
    // With three or more channels the first two are kept and the others dropped, not mixed in. The
    // division drops an incomplete last frame: 20 samples of 6 channels make 3 frames, so 6 values
    // come out.
    const size_t frames = samples.size() / channels;
    out.reserve(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
        out.push_back(samples[f * channels]);
        out.push_back(samples[f * channels + 1]);
    }
    return out;
}

Result<std::vector<float>> AudioPool::resample_to_engine_rate(std::span<const float> samples, double ratio) {
    if (samples.empty()) return std::vector<float>{};
    if (!(ratio > 0.0)) return fail("Ratio must be positive");
    if (!std::isfinite(ratio) || !std::isfinite(1.0 / ratio) || 1.0 / ratio == 0.0)
        return fail("Ratio must be finite");

    const double out_per_in = 1.0 / ratio;
    // From 44100 Hz to 48000 Hz the ratio is 0.91875, so 44100 samples want 48000.
    const double wanted_d = std::round(static_cast<double>(samples.size()) * out_per_in);
    // Tested before the cast below, which is undefined from 2^64 up.
    if (!(wanted_d < 18446744073709551616.0)) return fail("Resampled length too large");
    if (auto ok = check_asset_size(static_cast<uint64_t>(wanted_d), 1, "The resampled audio"); !ok)
        return std::move(ok).take_error();
    const size_t wanted = static_cast<size_t>(wanted_d);

    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_t conv = soxr_create(ratio, 1.0, 1, &err, &io, &q, nullptr);
    if (err) return fail(std::string("Resampler: ") + err);

    // soxr removes its own filter delay, so the output starts aligned with the input; feeding the
    // input and then flushing yields the whole signal. The length is then fixed to the exact
    // target so that assets loop without a gap or a click.
    std::vector<float> out(wanted + 4096, 0.0f);
    size_t produced = 0;
    constexpr size_t chunk = 1024;
    size_t consumed = 0;
    while (consumed < samples.size()) {
        const size_t n = std::min(chunk, samples.size() - consumed);
        size_t idone = 0;
        size_t odone = 0;
        // Grows before out.data() is taken, since a resize can move the buffer. A full buffer
        // would leave soxr no room to hand out samples.
        if (out.size() - produced < 8192) out.resize(out.size() + 16384, 0.0f);
        err = soxr_process(conv, samples.data() + consumed, n, &idone, out.data() + produced,
                           out.size() - produced, &odone);
        if (err) {
            soxr_delete(conv);
            return fail(std::string("Resampler: ") + err);
        }
        // soxr may take fewer samples than offered; advancing by idone offers the rest again.
        consumed += idone;
        produced += odone;
    }
    // The null input tells soxr that the signal has ended. It hands out what it still holds over
    // several calls, and with room kept free a count of zero means it is drained.
    for (;;) {
        if (out.size() - produced < 8192) out.resize(out.size() + 16384, 0.0f);
        size_t odone = 0;
        err = soxr_process(conv, nullptr, 0, nullptr, out.data() + produced, out.size() - produced, &odone);
        if (err) {
            soxr_delete(conv);
            return fail(std::string("Resampler: ") + err);
        }
        produced += odone;
        if (odone == 0) break;
    }
    soxr_delete(conv);
    out.resize(wanted, 0.0f);  // pads with silence when the flush gave fewer samples
    return out;
}

Result<uint32_t> AudioPool::load_file(std::string_view path, uint32_t engine_rate) {
    const std::string key(path);
    if (auto it = path_cache.find(key); it != path_cache.end()) {
        // A hit needs the asset to be present at the wanted rate. Otherwise the file is decoded
        // again under a new id and the path points to that one, while an asset at the old rate
        // stays in the pool.
        if (const AudioAsset* a = find(it->second); a && a->sample_rate == engine_rate) return it->second;
    }
    auto decoded = decode_file(path);
    if (!decoded) return std::move(decoded).take_error();
    const uint32_t file_rate = decoded->sample_rate;
    auto converted = stereo_at_rate(std::move(decoded).value(), engine_rate);
    if (!converted) return std::move(converted).take_error();
    std::vector<float> stereo = std::move(converted).value();
    const uint64_t frames = stereo.size() / 2;
    const double duration = engine_rate ? static_cast<double>(frames) / engine_rate : 0.0;
    // Taken after the steps that return errors, so a failed load leaves the pool and its counter
    // unchanged.
    const uint32_t id = next_id++;
    AudioAsset asset;
    asset.id = id;
    asset.name = key;
    asset.samples = std::make_shared<const std::vector<float>>(std::move(stereo));
    asset.duration = duration;
    asset.frames = frames;
    asset.sample_rate = engine_rate;
    assets.insert_or_assign(id, std::move(asset));
    path_cache[key] = id;
    log::info("[AudioPool] Loaded+resampled {}: {} ({:.2f}s, {}\u2192{}Hz)", id, key, duration, file_rate, engine_rate);
    return id;
}

uint32_t AudioPool::insert_stereo_asset(std::vector<float> samples, std::string name, uint32_t sample_rate) {
    const uint32_t id = next_id++;
    AudioAsset asset;
    asset.id = id;
    asset.name = std::move(name);
    // Counted before samples is moved from below: 96000 values at 48000 Hz are 48000 frames, or 1
    // second.
    asset.frames = samples.size() / 2;
    asset.duration = sample_rate ? static_cast<double>(asset.frames) / sample_rate : 0.0;
    asset.sample_rate = sample_rate;
    asset.samples = std::make_shared<const std::vector<float>>(std::move(samples));
    assets.insert_or_assign(id, std::move(asset));
    return id;
}

uint32_t AudioPool::create_stereo_asset(std::vector<float> samples, std::string name, float sample_rate) {
    uint32_t rate = 0;
    // The literal rounds to 2^32 as a float, so values too large for the cast stop here. NaN, zero
    // and negative rates leave 0.
    if (sample_rate >= 4294967295.0f) rate = std::numeric_limits<uint32_t>::max();
    else if (sample_rate > 0.0f) rate = static_cast<uint32_t>(sample_rate);
    const uint64_t frames = samples.size() / 2;
    const uint32_t id = next_id++;
    AudioAsset asset;
    asset.id = id;
    asset.name = std::move(name);
    asset.frames = frames;
    // The duration uses the rate as given, like the caller meant it.
    asset.duration = static_cast<double>(frames) / static_cast<double>(sample_rate);
    asset.sample_rate = rate;
    asset.samples = std::make_shared<const std::vector<float>>(std::move(samples));
    const double duration = asset.duration;
    assets.insert_or_assign(id, std::move(asset));
    log::info("[AudioPool] Created stereo asset {}: {:.2f}s", id, duration);
    return id;
}

}  // namespace plix::assets
