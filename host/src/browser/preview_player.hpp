#pragma once
// Listening to a file before bringing it into the project: one player for the whole browser, on
// an output stream of its own on the audio library's default output device, apart from the
// engine. At most one preview sounds at a time.
//
// Everything here belongs to the main thread except the output callback, which reads the sound
// being played through atomics and never allocates, locks or frees; a sound that is replaced
// is freed on the main thread once the callback has been seen to run past it.

#include "assets/audio_decode.hpp"
#include "base/result.hpp"
#include "rt/channel.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class RtAudio;

namespace plix::browser {

// An output device as the audio library lists it.
struct OutputDevice {
    unsigned id = 0;
    unsigned output_channels = 0;
    bool is_default = false;
};

// Tries the default output device, then every other output device in the library's order, until
// `open` takes one; the device that opened, or nothing. A busy default device must not leave the
// previews silent while another device would play them.
std::optional<OutputDevice> open_first_output(const std::vector<OutputDevice>& devices,
                                              const std::function<bool(const OutputDevice&)>& open);

// What the preview may send to the output: a value that is no number or infinite becomes
// silence, and every other one is held within full scale. A float file can hold anything, and
// the preview's output goes straight to the device, past the engine's guards.
void make_playable(std::vector<float>& samples);

class PreviewPlayer {
public:
    // The player on the default output device; nothing when no output stream could be opened.
    static std::unique_ptr<PreviewPlayer> open();
    // Stops and closes the stream, waiting for it a bounded time: a stream the sound server no
    // longer serves is left to close behind, so the program can always end.
    ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    // Stops the preview that plays (even when this file then fails), decodes the file and starts
    // it at the current volume. The decoder's error when it cannot play ("open: …", "decode: …");
    // the file that played before is then no longer current.
    Status play(const std::string& path);
    // The same without waiting for the decode: the preview that plays stops now, the file is
    // decoded on a job of the program and starts at the `poll` that finds it ready, so the window
    // draws on while a long file loads. A start or a stop meanwhile supersedes it.
    void start(const std::string& path);
    // What reads a file for `start`; the program's decoder unless replaced (tests hold a decode
    // with it). Taken by each start, so a load under way keeps the one it began with.
    using Decoder = std::function<Result<assets::audio_decode::StereoAudio>(const std::string& path)>;
    void set_decoder(Decoder decoder) { decoder_ = std::move(decoder); }
    // A started file is still being decoded.
    bool loading() const { return loading_.has_value(); }
    const std::optional<std::string>& loading_file() const { return loading_; }
    // Why the last started file could not play, once; nothing while it loads or when it played.
    std::optional<std::string> take_failure() { return std::exchange(failure_, std::nullopt); }
    // Ends the preview at once and forgets its file and duration.
    void stop();
    // Tidies up after a preview that played to its end; once per frame before reading. An output
    // the sound server has dropped (a new period or rate, a restart, a client shut out under
    // load) is closed and opened again here, and a sounding preview goes on on the new one.
    void poll();
    // Follows the sound server without tidying up: a lost stream is closed behind (its client
    // leaves the server) and a new one opened. Once per frame, whichever tab is shown.
    void follow_output();

    // Linear factor 0..1 (default 0.7), applied to a sounding preview at once.
    void set_volume(float volume);
    float volume() const { return volume_; }

    // A preview is sounding: started and not yet played to its end or stopped.
    bool playing() const;
    // Seconds since the start on the monotonic clock; 0 when idle.
    float elapsed() const;
    // elapsed / total_secs, at most 1; 0 without a duration.
    float progress() const;
    float total_secs() const { return total_secs_; }
    // What the output has played of the current sound, in seconds of the file.
    double position_secs() const;
    // The file last started (kept when it ends by itself, cleared by stop).
    const std::optional<std::string>& current_file() const { return current_file_; }
    // The last component of current_file as text (bytes that are not UTF-8 become U+FFFD).
    std::string displayed_name() const;

    // The loudest output sample since the last call (for level displays and tests).
    float take_output_peak();
    std::uint32_t output_rate() const { return rate_; }

    struct Sound;

private:
    // What the output callback reads. It is shared with the stream's teardown, which may outlive
    // the player: a stream whose sound server has dropped it can take any time to stop.
    struct Output {
        unsigned channels = 2;
        std::atomic<Sound*> current{nullptr};
        std::atomic<std::uint64_t> callbacks{0};
        std::atomic<float> peak{0.0f};
    };
    struct Retired {
        Sound* sound;
        std::uint64_t seen;  // callbacks when it was retired
    };

    // Why the stream can no longer be trusted to play.
    enum class Loss : std::uint8_t { None, Failed, Closed, Silent };

    PreviewPlayer();
    static int render(void* out, void* in, unsigned int frames, double time, unsigned int status, void* output);
    // Opens a stream on a fresh library object (on `api` when given, else the library's choice).
    bool open_output(std::optional<int> api);
    Loss output_loss();
    // Stops and closes the stream on a thread of its own (a lost one without waiting for a
    // callback that never comes); the future is ready once it is closed.
    static std::future<void> close_behind(std::unique_ptr<RtAudio> dac, std::shared_ptr<Output> out,
                                          std::vector<Retired> retired, Loss loss);
    void retire_current();
    void free_retired(bool all);
    // A decoded file ready for the output: what the callback plays, and the file's own length.
    // Frees where `Sound` is known, so that the decode's result may travel through this header.
    struct SoundDeleter {
        void operator()(Sound* s) const noexcept;
    };
    struct Prepared {
        std::unique_ptr<Sound, SoundDeleter> sound;
        float total_secs = 0.0f;
        std::uint32_t rate = 0;
        unsigned channels = 0;
    };
    struct Loaded {
        std::uint64_t generation = 0;
        std::string path;
        Result<Prepared> prepared = fail("not decoded");
    };
    // Decodes and converts on any thread: nothing of the player is touched.
    static Result<Prepared> prepare(Result<assets::audio_decode::StereoAudio> decoded, std::uint32_t rate, unsigned channels);
    void install(Prepared prepared, const std::string& path);
    void take_loaded();

    std::unique_ptr<RtAudio> dac_;
    std::optional<int> api_;  // the library's host the first stream opened on
    std::uint64_t errors_at_open_ = 0;
    std::uint64_t watched_callbacks_ = 0;
    std::chrono::steady_clock::time_point watched_at_{};
    std::chrono::steady_clock::time_point next_open_{};
    std::chrono::milliseconds open_delay_{0};
    // A sounding preview whose stream was lost, until a new stream takes it.
    std::unique_ptr<Sound> pending_;
    unsigned pending_channels_ = 0;
    std::uint32_t pending_rate_ = 0;
    std::chrono::steady_clock::time_point pending_since_{};
    std::vector<std::future<void>> closing_;
    std::uint32_t rate_ = 48000;
    std::shared_ptr<Output> out_ = std::make_shared<Output>();
    std::vector<Retired> retired_;
    std::optional<std::string> current_file_;
    std::optional<std::chrono::steady_clock::time_point> started_at_;
    float total_secs_ = 0.0f;
    float volume_ = 0.7f;
    Decoder decoder_;
    std::optional<std::string> loading_;
    std::optional<std::string> failure_;
    std::uint64_t generation_ = 0;
    std::pair<rt::Sender<Loaded>, rt::Receiver<Loaded>> loaded_ = rt::unbounded<Loaded>();
};

}  // namespace plix::browser
