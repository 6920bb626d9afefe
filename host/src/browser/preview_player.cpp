#include "browser/preview_player.hpp"

#include "assets/audio_decode.hpp"
#include "assets/sample_file.hpp"
#include "assets/size_limits.hpp"
#include "base/job_registry.hpp"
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

namespace {

// The library calls its error handler without saying which stream failed; a stream that sees the
// count move since it opened treats itself as failed. The library reports a new server period
// this way, from the server's thread, and then no longer processes the stream.
std::atomic<std::uint64_t> output_errors{0};
// The errors of a stream being closed are expected and are not a new failure.
thread_local bool closing_stream = false;

void note_output_error(RtAudioError::Type, const std::string&) {
    if (!closing_stream) output_errors.fetch_add(1, std::memory_order_acq_rel);
}

// A running stream whose callback has not run for this long has been dropped by the server.
constexpr auto kSilentFor = std::chrono::milliseconds(1500);
// How long a closing stream is watched for a callback, or for the library's own thread closing a
// stream the server shut out.
constexpr auto kLibraryCloses = std::chrono::milliseconds(500);
// Between two attempts to open the output again while the server does not answer.
constexpr auto kReopenEvery = std::chrono::milliseconds(1000);
constexpr auto kReopenFirst = std::chrono::milliseconds(50);
// How long a sounding preview waits for the output to open again before it ends.
constexpr auto kPendingFor = std::chrono::seconds(5);

}  // namespace

std::optional<OutputDevice> open_first_output(const std::vector<OutputDevice>& devices,
                                              const std::function<bool(const OutputDevice&)>& open) {
    for (const OutputDevice& d : devices)
        if (d.is_default && d.output_channels > 0 && open(d)) return d;
    for (const OutputDevice& d : devices)
        if (!d.is_default && d.output_channels > 0 && open(d)) return d;
    return std::nullopt;
}

std::unique_ptr<PreviewPlayer> PreviewPlayer::open() {
    std::unique_ptr<PreviewPlayer> p(new PreviewPlayer());
    if (!p->open_output(std::nullopt)) return nullptr;
    return p;
}

bool PreviewPlayer::open_output(std::optional<int> api) {
    std::unique_ptr<RtAudio> dac;
    std::vector<OutputDevice> devices;
    try {
        dac = api ? std::make_unique<RtAudio>(static_cast<RtAudio::Api>(*api)) : std::make_unique<RtAudio>();
        dac->showWarnings(false);
        const unsigned count = dac->getDeviceCount();
        if (count == 0) return false;
        const unsigned default_out = dac->getDefaultOutputDevice();
        for (unsigned id = 0; id < count; ++id) {
            // A device that cannot be asked is left out; the others may still open.
            try {
                const RtAudio::DeviceInfo info = dac->getDeviceInfo(id);
                if (info.probed) devices.push_back({id, info.outputChannels, id == default_out});
            } catch (const RtAudioError&) {
            }
        }
    } catch (const RtAudioError&) {
        return false;
    }
    auto out = std::make_shared<Output>();
    std::uint32_t rate = 48000;
    const std::uint64_t errors = output_errors.load(std::memory_order_acquire);
    const auto opened = open_first_output(devices, [&](const OutputDevice& device) {
        try {
            const RtAudio::DeviceInfo info = dac->getDeviceInfo(device.id);
            if (!info.probed || info.outputChannels == 0) return false;
            out->channels = std::min(2u, info.outputChannels);
            unsigned want = info.preferredSampleRate;
            if (want == 0 && !info.sampleRates.empty()) want = info.sampleRates.back();
            rate = want ? want : 48000;
            RtAudio::StreamParameters params;
            params.deviceId = device.id;
            params.nChannels = out->channels;
            RtAudio::StreamOptions options;
            options.streamName = "Plix preview";
            unsigned frames = 512;
            dac->openStream(&params, nullptr, RTAUDIO_FLOAT32, rate, &frames, &PreviewPlayer::render, out.get(), &options,
                            &note_output_error);
            if (dac->getStreamSampleRate()) rate = dac->getStreamSampleRate();
            dac->startStream();
            return true;
        } catch (const RtAudioError&) {
            try {
                if (dac->isStreamOpen()) dac->closeStream();
            } catch (const RtAudioError&) {
            }
            return false;
        }
    });
    if (!opened) return false;
    api_ = static_cast<int>(dac->getCurrentApi());
    dac_ = std::move(dac);
    out_ = std::move(out);
    rate_ = rate;
    errors_at_open_ = errors;
    watched_callbacks_ = out_->callbacks.load(std::memory_order_acquire);
    watched_at_ = std::chrono::steady_clock::now();
    return true;
}

PreviewPlayer::Loss PreviewPlayer::output_loss() {
    if (!dac_) return Loss::None;
    if (output_errors.load(std::memory_order_acquire) != errors_at_open_) return Loss::Failed;
    // The library closes a stream itself, on a thread of its own, when the server shuts it out.
    if (!dac_->isStreamOpen() || !dac_->isStreamRunning()) return Loss::Closed;
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t callbacks = out_->callbacks.load(std::memory_order_acquire);
    if (callbacks != watched_callbacks_) {
        watched_callbacks_ = callbacks;
        watched_at_ = now;
        return Loss::None;
    }
    return now - watched_at_ >= kSilentFor ? Loss::Silent : Loss::None;
}

void PreviewPlayer::follow_output() {
    const auto now = std::chrono::steady_clock::now();
    if (const Loss loss = output_loss(); loss != Loss::None) {
        log::info("[PreviewPlayer] the sound server dropped the preview output; opening it again");
        // The sounding preview goes on where it was on the new stream; the old stream may still
        // read its sound until it is closed, so it keeps it and the new one gets a copy.
        if (Sound* s = out_->current.load(std::memory_order_acquire); s && !s->finished.load(std::memory_order_acquire)) {
            pending_ = std::make_unique<Sound>();
            pending_->samples = s->samples;
            pending_->frames = s->frames;
            pending_->position.store(s->position.load(std::memory_order_acquire), std::memory_order_relaxed);
            pending_->volume.store(s->volume.load(std::memory_order_relaxed), std::memory_order_relaxed);
            pending_channels_ = out_->channels;
            pending_rate_ = rate_;
            pending_since_ = now;
        }
        retire_current();
        closing_.push_back(close_behind(std::move(dac_), out_, std::move(retired_), loss));
        retired_.clear();
        out_ = std::make_shared<Output>();
        next_open_ = now;
        open_delay_ = kReopenFirst;
    }
    // Closings that have ended are forgotten.
    std::erase_if(closing_, [](const std::future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    if (!dac_ && now >= next_open_) {
        // The server is often still settling when the loss is seen: the first attempts follow
        // closely, then once a second while it does not answer.
        next_open_ = now + open_delay_;
        open_delay_ = std::min<std::chrono::milliseconds>(open_delay_ * 2, kReopenEvery);
        if (open_output(api_)) {
            log::info("[PreviewPlayer] the preview output is open again");
            if (pending_ && rate_ == pending_rate_ && out_->channels == pending_channels_)
                out_->current.store(pending_.release(), std::memory_order_release);
        }
    }
    // A preview that cannot go on (no stream within the wait, or one of another rate or width)
    // has ended, as one that played to its end.
    if (pending_ && (dac_ || now - pending_since_ > kPendingFor)) {
        pending_.reset();
        started_at_.reset();
    }
}

std::future<void> PreviewPlayer::close_behind(std::unique_ptr<RtAudio> dac, std::shared_ptr<Output> out,
                                              std::vector<Retired> retired, Loss loss) {
    // The close runs on a thread of its own that owns everything the callback may still read, so
    // that a close that never returns holds up nothing but itself.
    struct Teardown {
        std::unique_ptr<RtAudio> dac;
        std::shared_ptr<Output> out;
        std::vector<Retired> retired;
        Loss loss;
        std::promise<void> done;
    };
    auto teardown = std::make_shared<Teardown>();
    teardown->dac = std::move(dac);
    teardown->out = std::move(out);
    teardown->retired = std::move(retired);
    teardown->loss = loss;
    std::future<void> done = teardown->done.get_future();
    try {
        std::thread([teardown] {
            closing_stream = true;
            RtAudio& dac = *teardown->dac;
            const Output& out = *teardown->out;
            try {
                // A stream that still gets its callbacks is stopped, which lets it play out its
                // last buffer. One the server shut out may be being closed by the library's own
                // thread right now, and closing it here as well would close it twice: it is given
                // that time first. A stream the library no longer processes never gets the
                // callback a stop waits for: it is aborted, and its client closed, so that its
                // ports go with it.
                bool alive = false;
                if (teardown->loss == Loss::None || teardown->loss == Loss::Silent) {
                    const std::uint64_t before = out.callbacks.load(std::memory_order_acquire);
                    const auto end = std::chrono::steady_clock::now() + kLibraryCloses;
                    while (dac.isStreamOpen() && std::chrono::steady_clock::now() < end) {
                        if (teardown->loss == Loss::None && out.callbacks.load(std::memory_order_acquire) != before) {
                            alive = true;
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                }
                if (teardown->loss != Loss::Closed && dac.isStreamRunning()) {
                    if (alive) dac.stopStream();
                    else dac.abortStream();
                }
                if (dac.isStreamOpen()) dac.closeStream();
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
        (void)teardown->dac.release();
        teardown->retired.clear();
        teardown->done.set_value();
    }
    return done;
}

PreviewPlayer::~PreviewPlayer() {
    retire_current();
    if (dac_) {
        const Loss loss = output_loss();
        closing_.push_back(close_behind(std::move(dac_), out_, std::move(retired_), loss));
        retired_.clear();
    }
    free_retired(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (std::future<void>& f : closing_)
        if (f.wait_until(end) != std::future_status::ready) {
            log::warn("[PreviewPlayer] the preview output did not stop within 2 s; leaving it to close behind");
            return;
        }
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

PreviewPlayer::PreviewPlayer() = default;

void PreviewPlayer::SoundDeleter::operator()(Sound* s) const noexcept { delete s; }

void make_playable(std::vector<float>& samples) {
    for (float& v : samples) v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
}

Result<PreviewPlayer::Prepared> PreviewPlayer::prepare(Result<assets::audio_decode::StereoAudio> decoded, std::uint32_t rate,
                                                       unsigned channels) {
    if (!decoded) return std::move(decoded).take_error();
    const double file_rate = decoded->sample_rate;
    const std::uint64_t file_frames = decoded->frames;
    if (decoded->sample_rate != rate)
        if (auto size = assets::checked_rate_change(file_frames, decoded->sample_rate, rate, 2, "decode"); !size)
            return std::move(size).take_error();
    assets::DecodedAudio stereo{std::move(decoded->samples), 2, decoded->sample_rate};
    auto converted = assets::stereo_at_rate(std::move(stereo), rate);
    if (!converted) return fail("decode: " + converted.error());
    Prepared out;
    out.sound.reset(new Sound());
    out.rate = rate;
    out.channels = channels;
    if (channels == 1) {
        const std::size_t n = converted->size() / 2;
        out.sound->samples.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            out.sound->samples[i] = 0.5f * ((*converted)[2 * i] + (*converted)[2 * i + 1]);
    } else {
        out.sound->samples = std::move(*converted);
    }
    make_playable(out.sound->samples);
    out.sound->frames = channels ? out.sound->samples.size() / channels : 0;
    out.total_secs = file_rate > 0 ? static_cast<float>(static_cast<double>(file_frames) / file_rate) : 0.0f;
    return out;
}

void PreviewPlayer::install(Prepared prepared, const std::string& path) {
    prepared.sound->volume.store(volume_, std::memory_order_relaxed);
    total_secs_ = prepared.total_secs;
    out_->current.store(prepared.sound.release(), std::memory_order_release);
    current_file_ = path;
    started_at_ = std::chrono::steady_clock::now();
}

Status PreviewPlayer::play(const std::string& path) {
    follow_output();
    pending_.reset();
    retire_current();
    started_at_.reset();
    free_retired(false);
    ++generation_;
    loading_.reset();
    failure_.reset();
    auto prepared = prepare(assets::audio_decode::decode_file(path), rate_, out_->channels);
    if (prepared && !dac_) prepared = fail("output: the sound server does not take the preview's stream");
    if (!prepared) {
        current_file_.reset();
        total_secs_ = 0.0f;
        return std::move(prepared).take_error();
    }
    install(std::move(*prepared), path);
    return {};
}

void PreviewPlayer::start(const std::string& path) {
    follow_output();
    pending_.reset();
    retire_current();
    started_at_.reset();
    free_retired(false);
    current_file_.reset();
    total_secs_ = 0.0f;
    failure_.reset();
    const std::uint64_t generation = ++generation_;
    if (!dac_) {
        loading_.reset();
        failure_ = "output: the sound server does not take the preview's stream";
        return;
    }
    loading_ = path;
    const bool started = jobs::program_jobs().start(
        "plix-preview", [tx = loaded_.first, path, generation, rate = rate_, channels = out_->channels,
                         decoder = decoder_]() mutable {
            auto decoded = decoder ? decoder(path) : assets::audio_decode::decode_file(path);
            Loaded loaded{generation, path, prepare(std::move(decoded), rate, channels)};
            // A player that went meanwhile takes nothing: the sound is freed here.
            (void)tx.send(std::move(loaded));
        });
    if (!started) {
        loading_.reset();
        failure_ = "decode: no thread could be started for the file";
    }
}

void PreviewPlayer::take_loaded() {
    while (auto loaded = loaded_.second.try_recv()) {
        // Only the last start counts; what an earlier one decoded is dropped.
        if (loaded->generation != generation_ || !loading_) continue;
        loading_.reset();
        if (!loaded->prepared) {
            failure_ = loaded->prepared.error();
            continue;
        }
        // An output reopened meanwhile at another rate or width wants the file again.
        if (loaded->prepared->rate != rate_ || loaded->prepared->channels != out_->channels) {
            start(loaded->path);
            continue;
        }
        if (!dac_) {
            failure_ = "output: the sound server does not take the preview's stream";
            continue;
        }
        install(std::move(*loaded->prepared), loaded->path);
    }
}

void PreviewPlayer::stop() {
    ++generation_;
    loading_.reset();
    pending_.reset();
    retire_current();
    free_retired(false);
    started_at_.reset();
    current_file_.reset();
    total_secs_ = 0.0f;
}

void PreviewPlayer::poll() {
    follow_output();
    take_loaded();
    Sound* s = out_->current.load(std::memory_order_acquire);
    if (s && s->finished.load(std::memory_order_acquire)) {
        retire_current();
        started_at_.reset();
    }
    free_retired(false);
}

void PreviewPlayer::set_volume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (pending_) pending_->volume.store(volume_, std::memory_order_relaxed);
    if (Sound* s = out_->current.load(std::memory_order_acquire)) s->volume.store(volume_, std::memory_order_relaxed);
}

bool PreviewPlayer::playing() const {
    if (pending_) return true;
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
    const Sound* s = pending_ ? pending_.get() : out_->current.load(std::memory_order_acquire);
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
