#pragma once
// Listening to a file before bringing it into the project: one player for the whole browser, on
// an output stream of its own on the audio library's default output device, apart from the
// engine. At most one preview sounds at a time.
//
// Everything here belongs to the main thread except the output callback, which reads the sound
// being played through atomics and never allocates, locks or frees; a sound that is replaced
// is freed on the main thread once the callback has been seen to run past it.

#include "base/result.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RtAudio;

namespace plix::browser {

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
    // Ends the preview at once and forgets its file and duration.
    void stop();
    // Tidies up after a preview that played to its end; once per frame before reading.
    void poll();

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

    PreviewPlayer() = default;
    static int render(void* out, void* in, unsigned int frames, double time, unsigned int status, void* output);
    void retire_current();
    void free_retired(bool all);

    std::unique_ptr<RtAudio> dac_;
    std::uint32_t rate_ = 48000;
    std::shared_ptr<Output> out_ = std::make_shared<Output>();
    std::vector<Retired> retired_;
    std::optional<std::string> current_file_;
    std::optional<std::chrono::steady_clock::time_point> started_at_;
    float total_secs_ = 0.0f;
    float volume_ = 0.7f;
};

}  // namespace plix::browser
