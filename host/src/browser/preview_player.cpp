#include "browser/preview_player.hpp"

#include "assets/audio_decode.hpp"
#include "assets/sample_file.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

namespace plix::browser {

// One decoded file, converted to the output's rate and channels before it is handed over.
struct PreviewPlayer::Sound {
    std::vector<float> samples;  // interleaved, the output's channel count
    std::size_t frames = 0;
    std::atomic<std::size_t> position{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};
    std::atomic<float> volume{0.7f};
};

std::unique_ptr<PreviewPlayer> PreviewPlayer::open() {
    std::unique_ptr<PreviewPlayer> p(new PreviewPlayer());
    try {
        p->dac_ = std::make_unique<RtAudio>();
        p->dac_->showWarnings(false);
        if (p->dac_->getDeviceCount() == 0) return nullptr;
        const unsigned device = p->dac_->getDefaultOutputDevice();
        const RtAudio::DeviceInfo info = p->dac_->getDeviceInfo(device);
        if (!info.probed || info.outputChannels == 0) return nullptr;
        p->out_->channels = std::min(2u, info.outputChannels);
        unsigned rate = info.preferredSampleRate;
        if (rate == 0 && !info.sampleRates.empty()) rate = info.sampleRates.back();
        p->rate_ = rate ? rate : 48000;
        RtAudio::StreamParameters params;
        params.deviceId = device;
        params.nChannels = p->out_->channels;
        RtAudio::StreamOptions options;
        options.streamName = "Plix preview";
        unsigned frames = 512;
        p->dac_->openStream(&params, nullptr, RTAUDIO_FLOAT32, p->rate_, &frames, &PreviewPlayer::render, p->out_.get(), &options);
        p->rate_ = p->dac_->getStreamSampleRate() ? p->dac_->getStreamSampleRate() : p->rate_;
        p->dac_->startStream();
    } catch (const RtAudioError&) {
        return nullptr;
    }
    return p;
}

PreviewPlayer::~PreviewPlayer() {
    retire_current();
    if (!dac_) {
        free_retired(true);
        return;
    }
    // The stop runs on a thread of its own that owns everything the callback may still read, so
    // that a stop that never returns (the server dropped the stream) holds up nothing but itself.
    struct Teardown {
        std::unique_ptr<RtAudio> dac;
        std::shared_ptr<Output> out;
        std::vector<Retired> retired;
        std::promise<void> done;
    };
    auto teardown = std::make_shared<Teardown>();
    teardown->dac = std::move(dac_);
    teardown->out = out_;
    teardown->retired = std::move(retired_);
    std::future<void> done = teardown->done.get_future();
    try {
        std::thread([teardown] {
            try {
                if (teardown->dac->isStreamRunning()) teardown->dac->stopStream();
                if (teardown->dac->isStreamOpen()) teardown->dac->closeStream();
            } catch (const RtAudioError&) {
            }
            // No callback runs any more: everything can go.
            teardown->dac.reset();
            for (const Retired& r : teardown->retired) delete r.sound;
            teardown->retired.clear();
            teardown->done.set_value();
        }).detach();
    } catch (const std::system_error& e) {
        log::warn("[PreviewPlayer] cannot start the output's teardown: {}; leaving the output open", e.what());
        return;
    }
    if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
        log::warn("[PreviewPlayer] the preview output did not stop within 2 s; leaving it to close behind");
}

int PreviewPlayer::render(void* out, void*, unsigned int frames, double, unsigned int, void* output) {
    auto* self = static_cast<Output*>(output);
    auto* dst = static_cast<float*>(out);
    const unsigned ch = self->channels;
    std::size_t written = 0;
    float peak = 0.0f;
    Sound* s = self->current.load(std::memory_order_acquire);
    if (s && !s->stopped.load(std::memory_order_acquire) && !s->finished.load(std::memory_order_relaxed)) {
        const std::size_t at = s->position.load(std::memory_order_relaxed);
        const std::size_t n = std::min<std::size_t>(frames, s->frames - at);
        const float gain = s->volume.load(std::memory_order_relaxed);
        const float* src = s->samples.data() + at * ch;
        for (std::size_t i = 0; i < n * ch; ++i) {
            dst[i] = src[i] * gain;
            peak = std::max(peak, std::fabs(dst[i]));
        }
        written = n;
        s->position.store(at + n, std::memory_order_release);
        if (at + n >= s->frames) s->finished.store(true, std::memory_order_release);
    }
    std::memset(dst + written * ch, 0, (frames - written) * ch * sizeof(float));
    float seen = self->peak.load(std::memory_order_relaxed);
    while (peak > seen && !self->peak.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
    self->callbacks.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

void PreviewPlayer::retire_current() {
    Sound* old = out_->current.exchange(nullptr, std::memory_order_acq_rel);
    if (!old) return;
    old->stopped.store(true, std::memory_order_release);
    retired_.push_back({old, out_->callbacks.load(std::memory_order_acquire)});
}

void PreviewPlayer::free_retired(bool all) {
    // A callback that could still hold a retired sound had begun before it was retired; once the
    // count has moved on, that callback has ended.
    const std::uint64_t now = out_->callbacks.load(std::memory_order_acquire);
    auto keep = std::remove_if(retired_.begin(), retired_.end(), [&](const Retired& r) {
        if (!all && now <= r.seen) return false;
        delete r.sound;
        return true;
    });
    retired_.erase(keep, retired_.end());
}

Status PreviewPlayer::play(const std::string& path) {
    retire_current();
    started_at_.reset();
    free_retired(false);
    auto decoded = assets::audio_decode::decode_file(path);
    if (!decoded) {
        current_file_.reset();
        total_secs_ = 0.0f;
        return std::move(decoded).take_error();
    }
    const double file_rate = decoded->sample_rate;
    const std::uint64_t file_frames = decoded->frames;
    assets::DecodedAudio stereo{std::move(decoded->samples), 2, decoded->sample_rate};
    auto converted = assets::stereo_at_rate(std::move(stereo), rate_);
    if (!converted) {
        current_file_.reset();
        total_secs_ = 0.0f;
        return fail("decode: " + converted.error());
    }
    auto sound = std::make_unique<Sound>();
    if (out_->channels == 1) {
        const std::size_t n = converted->size() / 2;
        sound->samples.resize(n);
        for (std::size_t i = 0; i < n; ++i) sound->samples[i] = 0.5f * ((*converted)[2 * i] + (*converted)[2 * i + 1]);
    } else {
        sound->samples = std::move(*converted);
    }
    sound->frames = sound->samples.size() / out_->channels;
    sound->volume.store(volume_, std::memory_order_relaxed);
    total_secs_ = file_rate > 0 ? static_cast<float>(static_cast<double>(file_frames) / file_rate) : 0.0f;
    out_->current.store(sound.release(), std::memory_order_release);
    current_file_ = path;
    started_at_ = std::chrono::steady_clock::now();
    return {};
}

void PreviewPlayer::stop() {
    retire_current();
    free_retired(false);
    started_at_.reset();
    current_file_.reset();
    total_secs_ = 0.0f;
}

void PreviewPlayer::poll() {
    Sound* s = out_->current.load(std::memory_order_acquire);
    if (s && s->finished.load(std::memory_order_acquire)) {
        retire_current();
        started_at_.reset();
    }
    free_retired(false);
}

void PreviewPlayer::set_volume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (Sound* s = out_->current.load(std::memory_order_acquire)) s->volume.store(volume_, std::memory_order_relaxed);
}

bool PreviewPlayer::playing() const {
    const Sound* s = out_->current.load(std::memory_order_acquire);
    return s && !s->finished.load(std::memory_order_acquire);
}

float PreviewPlayer::elapsed() const {
    if (!started_at_) return 0.0f;
    const auto d = std::chrono::steady_clock::now() - *started_at_;
    if (d <= std::chrono::steady_clock::duration::zero()) return 0.0f;
    return std::chrono::duration<float>(d).count();
}

float PreviewPlayer::progress() const { return total_secs_ > 0.0f ? std::min(elapsed() / total_secs_, 1.0f) : 0.0f; }

double PreviewPlayer::position_secs() const {
    const Sound* s = out_->current.load(std::memory_order_acquire);
    if (!s || rate_ == 0) return 0.0;
    return static_cast<double>(s->position.load(std::memory_order_acquire)) / rate_;
}

std::string PreviewPlayer::displayed_name() const {
    if (!current_file_) return {};
    const auto slash = current_file_->rfind('/');
    return utf8::lossy(slash == std::string::npos ? *current_file_ : current_file_->substr(slash + 1));
}

float PreviewPlayer::take_output_peak() { return out_->peak.exchange(0.0f, std::memory_order_acq_rel); }

}  // namespace plix::browser
