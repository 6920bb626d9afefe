// The device layer on RtAudio's ALSA API; buffer-size ranges come from libasound, which RtAudio
// does not report.

#include "backend/rtaudio_layer.hpp"

#include <alsa/asoundlib.h>
#include <fmt/format.h>
#include <rtaudio/RtAudio.h>

#include <atomic>
#include <mutex>

namespace plix::backend {
namespace {

constexpr const char* kHostName = "Alsa";

// Walks the sound cards and compares names to swap the card name for its index: if the card called
// "USB Audio" has index 2, "hw:USB Audio,0" becomes "hw:2,0". The first card with that name wins.
// A name that has no comma, matches no card or has another form is returned unchanged.
std::optional<std::string> alsa_pcm_name(const std::string& rt_name) {
    if (rt_name == "default") return rt_name;
    // RtAudio names hardware devices "hw:<card name>,<device>"; ALSA opens them by card index.
    if (rt_name.rfind("hw:", 0) == 0) {
        // The last comma is the separator, so a card name may itself contain commas.
        const auto comma = rt_name.rfind(',');
        if (comma == std::string::npos) return rt_name;
        const std::string card_name = rt_name.substr(3, comma - 3);
        const std::string dev = rt_name.substr(comma + 1);
        // Starting from -1 makes snd_card_next return the first card; it sets card back to -1
        // after the last one, which ends the loop.
        int card = -1;
        while (snd_card_next(&card) == 0 && card >= 0) {
            char* name = nullptr;
            if (snd_card_get_name(card, &name) == 0 && name) {
                const bool match = card_name == name;
                // ALSA allocates the name for the caller, so it is freed before either way out of
                // this pass.
                free(name);
                if (match) return fmt::format("hw:{},{}", card, dev);
            }
        }
        return rt_name;
    }
    return rt_name;
}

// Opens the playback device briefly just to ask for its limits. An empty result means that the
// range is unknown, not that the device cannot play; callers pass it on as it is.
std::optional<BufferRange> alsa_period_range(const std::string& rt_name) {
    const auto pcm_name = alsa_pcm_name(rt_name);
    if (!pcm_name) return std::nullopt;
    snd_pcm_t* pcm = nullptr;
    // Non-blocking mode makes the open fail at once when another program holds the device, instead
    // of waiting for it.
    if (snd_pcm_open(&pcm, pcm_name->c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return std::nullopt;
    std::optional<BufferRange> range;
    snd_pcm_hw_params_t* hw = nullptr;
    if (snd_pcm_hw_params_malloc(&hw) == 0) {
        snd_pcm_uframes_t lo = 0, hi = 0;
        int dir = 0;
        // snd_pcm_hw_params_any loads every configuration the device allows, and no rate or format
        // is fixed afterwards, so the limits span all of them.
        if (snd_pcm_hw_params_any(pcm, hw) >= 0 && snd_pcm_hw_params_get_period_size_min(hw, &lo, &dir) >= 0 &&
            snd_pcm_hw_params_get_period_size_max(hw, &hi, &dir) >= 0) {
            // ALSA counts frames in an unsigned long. Capping comes before the cast because a
            // plain cast would wrap: 2^32 would turn into 0.
            range = BufferRange{static_cast<uint32_t>(std::min<snd_pcm_uframes_t>(lo, UINT32_MAX)),
                                static_cast<uint32_t>(std::min<snd_pcm_uframes_t>(hi, UINT32_MAX))};
        }
        snd_pcm_hw_params_free(hw);
    }
    snd_pcm_close(pcm);
    return range;
}

// RtAudio converts to the format it is opened with; the engine converts itself, so the stream is
// opened in the device's own best format. Packed 24-bit is not offered by the conversion table.
std::pair<SampleFormat, RtAudioFormat> best_format(RtAudioFormat native) {
    // The order of the tests is the order of preference: a device with both 16-bit and 32-bit
    // integers gets i32. If none of the tested bits is set, the stream falls back to f32 and
    // RtAudio does the conversion.
    if (native & RTAUDIO_FLOAT32) return {SampleFormat::f32, RTAUDIO_FLOAT32};
    if (native & RTAUDIO_SINT32) return {SampleFormat::i32, RTAUDIO_SINT32};
    if (native & RTAUDIO_SINT16) return {SampleFormat::i16, RTAUDIO_SINT16};
    if (native & RTAUDIO_FLOAT64) return {SampleFormat::f64, RTAUDIO_FLOAT64};
    if (native & RTAUDIO_SINT8) return {SampleFormat::i8, RTAUDIO_SINT8};
    return {SampleFormat::f32, RTAUDIO_FLOAT32};
}

// Maps each format that best_format can return back to its RtAudio flag, so a stream built from a
// reported configuration opens in the format named there.
RtAudioFormat rt_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::i8: return RTAUDIO_SINT8;
        case SampleFormat::i16: return RTAUDIO_SINT16;
        case SampleFormat::i32: return RTAUDIO_SINT32;
        case SampleFormat::f64: return RTAUDIO_FLOAT64;
        default: return RTAUDIO_FLOAT32;
    }
}

// RtAudio gets the address of this object as its user pointer and g_error_target holds it too, so
// it lives on the heap, stays in place and must outlast the open stream.
struct StreamState {
    DeviceDataCallback data;
    DeviceErrorCallback error;
    SampleFormat format = SampleFormat::f32;
    uint16_t channels = 2;
    bool live = false;  // guarded by g_error_mutex
};

// RtAudio's error callback carries no user pointer; one output stream runs at a time.
std::mutex g_error_mutex;
// Does not own its target. RtStream sets it on construction and clears it on destruction, both
// under g_error_mutex.
StreamState* g_error_target = nullptr;

rtaudio::ReportKind report_kind(RtAudioError::Type type) {
    switch (type) {
        case RtAudioError::WARNING: return rtaudio::ReportKind::warning;
        case RtAudioError::DEBUG_WARNING: return rtaudio::ReportKind::debug_warning;
        default: return rtaudio::ReportKind::error;
    }
}

// The mutex stays locked while the stream's callback runs, so the stream's destructor cannot free
// the state in the middle of a report. For the same reason the callback must not destroy the
// stream on this thread: the destructor takes the same non-recursive mutex. Reports without a
// target are dropped.
void on_rt_error(RtAudioError::Type type, const std::string& text) {
    std::lock_guard lock(g_error_mutex);
    if (g_error_target) rtaudio::route_report(report_kind(type), text, g_error_target->live, g_error_target->error);
}

int on_rt_data(void* out, void*, unsigned int frames, double, RtAudioStreamStatus, void* user) {
    // Output underflows are reported in the status word; they neither stop nor rebuild the stream.
    auto* s = static_cast<StreamState*>(user);
    // The callback is given a count of samples, not frames: 512 frames of stereo ask for 1024.
    s->data(out, s->format, size_t{frames} * s->channels);
    // Zero tells RtAudio to keep the stream running; other values would end it.
    return 0;
}

// Owns an opened stream together with the state its callbacks use. Construction makes it the
// target for error reports but does not start it; play does that.
class RtStream : public OutputStream {
public:
    RtStream(std::unique_ptr<RtAudio> rt, std::unique_ptr<StreamState> state)
        : rt_(std::move(rt)), state_(std::move(state)) {
        std::lock_guard lock(g_error_mutex);
        g_error_target = state_.get();
        state_->live = true;  // opened by the caller
    }
    // Works in three steps: mark the stream as not live, stop and close it, then give up the error
    // target. The first lock is released before stopping because reports raised there arrive
    // through on_rt_error, which takes the same mutex and would deadlock.
    ~RtStream() override {
        {
            // Warnings from stopping and closing our own stream are not device failures.
            std::lock_guard lock(g_error_mutex);
            state_->live = false;
        }
        // RtAudio may throw while stopping or closing, and an exception leaving a destructor would
        // end the program.
        try {
            if (rt_->isStreamRunning()) rt_->stopStream();
            if (rt_->isStreamOpen()) rt_->closeStream();
        } catch (const std::exception&) {
        }
        std::lock_guard lock(g_error_mutex);
        // A newer stream may already have registered itself; its target must then stay.
        if (g_error_target == state_.get()) g_error_target = nullptr;
    }
    Status play() override {
        try {
            rt_->startStream();
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        return {};
    }

private:
    std::unique_ptr<RtAudio> rt_;
    // Members are destroyed in reverse order, so the state goes before rt_. The destructor body
    // therefore has to close the stream first.
    std::unique_ptr<StreamState> state_;
};

// Keeps a copy of what RtAudio reported when the devices were listed. Queries answer from that
// copy, apart from the buffer range, which is asked from ALSA on each call.
class RtDevice : public AudioDevice {
public:
    RtDevice(unsigned index, RtAudio::DeviceInfo info) : index_(index), info_(std::move(info)) {}
    std::string name() const override { return info_.name; }
    // When probed is false RtAudio could not query the device, and its other fields mean nothing.
    bool can_output() const override { return info_.probed && info_.outputChannels > 0; }

    Result<std::vector<OutputConfigRange>> supported_output_configs() const override {
        if (!can_output()) return fail(fmt::format("Device '{}' cannot play", info_.name));
        std::vector<OutputConfigRange> out;
        // Asked once before the loop, since each query opens the device.
        const auto buffer = alsa_period_range(info_.name);
        const SampleFormat fmt = best_format(info_.nativeFormats).first;
        // Each discrete rate becomes a range of its own with equal ends: 44100 and 48000 give two
        // entries, not one span that would also promise the rates between them.
        for (unsigned rate : info_.sampleRates)
            out.push_back({channels(), rate, rate, fmt, buffer});
        return out;
    }

    Result<OutputConfig> default_output_config() const override {
        if (!can_output()) return fail(fmt::format("Device '{}' has no output configuration", info_.name));
        uint32_t rate = info_.preferredSampleRate;
        // Without a preferred rate the last listed one is used; with no rates at all the call
        // fails rather than return a rate of 0.
        if (rate == 0 && !info_.sampleRates.empty()) rate = info_.sampleRates.back();
        if (rate == 0) return fail(fmt::format("Device '{}' reports no sample rate", info_.name));
        return OutputConfig{channels(), rate, best_format(info_.nativeFormats).first, alsa_period_range(info_.name)};
    }

    Result<std::unique_ptr<OutputStream>> build_output_stream(const StreamConfig& config, SampleFormat format,
                                                              DeviceDataCallback data,
                                                              DeviceErrorCallback error) override {
        // Declared outside the try block so that, if opening throws, the RtAudio object is
        // destroyed first, while the state it points to still exists.
        auto state = std::make_unique<StreamState>();
        state->data = std::move(data);
        state->error = std::move(error);
        state->format = format;
        state->channels = config.channels;
        try {
            auto rt = std::make_unique<RtAudio>(RtAudio::LINUX_ALSA);
            rt->showWarnings(false);
            RtAudio::StreamParameters p;
            p.deviceId = index_;
            p.nChannels = config.channels;
            p.firstChannel = 0;
            // Zero lets RtAudio pick the smallest buffer it can. openStream writes the size it
            // chose back into this variable.
            unsigned frames = config.buffer_size.value_or(0);
            RtAudio::StreamOptions opts;
            opts.streamName = "Plix";
            rt->openStream(&p, nullptr, rt_format(format), config.sample_rate, &frames, on_rt_data, state.get(),
                           &opts, on_rt_error);
            return std::unique_ptr<OutputStream>(std::make_unique<RtStream>(std::move(rt), std::move(state)));
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }

private:
    // Caps the output at stereo: eight outputs give 2, a mono device gives 1.
    uint16_t channels() const { return static_cast<uint16_t>(std::min(info_.outputChannels, 2u)); }
    unsigned index_;
    RtAudio::DeviceInfo info_;
};

class RtHost : public AudioHost {
public:
    std::string name() const override { return kHostName; }

    // The RtAudio object serves only for the listing; the devices keep copies and outlive it.
    // Inputs and unprobed devices are listed too, so callers check can_output. An exception
    // discards the whole list.
    Result<std::vector<std::unique_ptr<AudioDevice>>> devices() const override {
        try {
            RtAudio rt(RtAudio::LINUX_ALSA);
            rt.showWarnings(false);
            std::vector<std::unique_ptr<AudioDevice>> out;
            const unsigned n = rt.getDeviceCount();
            for (unsigned i = 0; i < n; ++i) out.push_back(std::make_unique<RtDevice>(i, rt.getDeviceInfo(i)));
            return out;
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }

    // Returns null when there is no device, when the default one cannot play and when RtAudio
    // throws, so the caller cannot tell these cases apart.
    std::unique_ptr<AudioDevice> default_output_device() const override {
        try {
            RtAudio rt(RtAudio::LINUX_ALSA);
            rt.showWarnings(false);
            if (rt.getDeviceCount() == 0) return nullptr;
            const unsigned i = rt.getDefaultOutputDevice();
            auto info = rt.getDeviceInfo(i);
            if (!info.probed || info.outputChannels == 0) return nullptr;
            return std::make_unique<RtDevice>(i, std::move(info));
        } catch (const std::exception&) {
            return nullptr;
        }
    }
};

class RtLayer : public DeviceLayer {
public:
    std::string name() const override { return "RtAudio"; }
    std::vector<std::string> host_names() const override { return {kHostName}; }
    std::unique_ptr<AudioHost> host(const std::string& name) const override {
        return name == kHostName ? std::make_unique<RtHost>() : nullptr;
    }
    std::unique_ptr<AudioHost> default_host() const override { return std::make_unique<RtHost>(); }
};

}  // namespace

namespace rtaudio {

void route_report(ReportKind kind, const std::string& text, bool stream_live, const DeviceErrorCallback& sink) {
    if (!sink || kind == ReportKind::debug_warning) return;
    // Only warnings depend on the live flag; errors are passed on even when the stream is not
    // live.
    if (kind == ReportKind::warning && !stream_live) return;
    sink(text);
}

}  // namespace rtaudio

std::unique_ptr<DeviceLayer> make_rtaudio_layer() { return std::make_unique<RtLayer>(); }

}  // namespace plix::backend
