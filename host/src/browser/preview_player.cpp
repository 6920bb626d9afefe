#include "browser/preview_player.hpp"

#include "assets/audio_decode.hpp"
#include "assets/sample_file.hpp"
#include "base/utf8.hpp"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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
        p->channels_ = std::min(2u, info.outputChannels);
        unsigned rate = info.preferredSampleRate;
        if (rate == 0 && !info.sampleRates.empty()) rate = info.sampleRates.back();
        p->rate_ = rate ? rate : 48000;
        RtAudio::StreamParameters params;
        params.deviceId = device;
        params.nChannels = p->channels_;
        RtAudio::StreamOptions options;
        options.streamName = "Plix preview";
        unsigned frames = 512;
        p->dac_->openStream(&params, nullptr, RTAUDIO_FLOAT32, p->rate_, &frames, &PreviewPlayer::render, p.get(), &options);
        p->rate_ = p->dac_->getStreamSampleRate() ? p->dac_->getStreamSampleRate() : p->rate_;
        p->dac_->startStream();
    } catch (const RtAudioError&) {
        return nullptr;
    }
    return p;
}

PreviewPlayer::~PreviewPlayer() {
    if (dac_) {
        try {
            if (dac_->isStreamRunning()) dac_->stopStream();
            if (dac_->isStreamOpen()) dac_->closeStream();
        } catch (const RtAudioError&) {
        }
        dac_.reset();
    }
    // No callback runs any more: everything can go.
    retire_current();
    free_retired(true);
}

int PreviewPlayer::render(void* out, void*, unsigned int frames, double, unsigned int, void* self_ptr) {
    auto* self = static_cast<PreviewPlayer*>(self_ptr);
    auto* dst = static_cast<float*>(out);
    const unsigned ch = self->channels_;
    std::size_t written = 0;
    float peak = 0.0f;
    Sound* s = self->current_.load(std::memory_order_acquire);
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
    float seen = self->peak_.load(std::memory_order_relaxed);
    while (peak > seen && !self->peak_.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
    self->callbacks_.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

void PreviewPlayer::retire_current() {
    Sound* old = current_.exchange(nullptr, std::memory_order_acq_rel);
    if (!old) return;
    old->stopped.store(true, std::memory_order_release);
    retired_.push_back({old, callbacks_.load(std::memory_order_acquire)});
}

void PreviewPlayer::free_retired(bool all) {
    // A callback that could still hold a retired sound had begun before it was retired; once the
    // count has moved on, that callback has ended.
    const std::uint64_t now = callbacks_.load(std::memory_order_acquire);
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
    if (channels_ == 1) {
        const std::size_t n = converted->size() / 2;
        sound->samples.resize(n);
        for (std::size_t i = 0; i < n; ++i) sound->samples[i] = 0.5f * ((*converted)[2 * i] + (*converted)[2 * i + 1]);
    } else {
        sound->samples = std::move(*converted);
    }
    sound->frames = sound->samples.size() / channels_;
    sound->volume.store(volume_, std::memory_order_relaxed);
    total_secs_ = file_rate > 0 ? static_cast<float>(static_cast<double>(file_frames) / file_rate) : 0.0f;
    current_.store(sound.release(), std::memory_order_release);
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
    Sound* s = current_.load(std::memory_order_acquire);
    if (s && s->finished.load(std::memory_order_acquire)) {
        retire_current();
        started_at_.reset();
    }
    free_retired(false);
}

void PreviewPlayer::set_volume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (Sound* s = current_.load(std::memory_order_acquire)) s->volume.store(volume_, std::memory_order_relaxed);
}

bool PreviewPlayer::playing() const {
    const Sound* s = current_.load(std::memory_order_acquire);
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
    const Sound* s = current_.load(std::memory_order_acquire);
    if (!s || rate_ == 0) return 0.0;
    return static_cast<double>(s->position.load(std::memory_order_acquire)) / rate_;
}

std::string PreviewPlayer::displayed_name() const {
    if (!current_file_) return {};
    const auto slash = current_file_->rfind('/');
    return utf8::lossy(slash == std::string::npos ? *current_file_ : current_file_->substr(slash + 1));
}

float PreviewPlayer::take_output_peak() { return peak_.exchange(0.0f, std::memory_order_acq_rel); }

}  // namespace plix::browser
