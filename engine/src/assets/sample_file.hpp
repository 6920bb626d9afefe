#pragma once
// Files named as samples by a project, a preset or the user: opened as regular files only and
// without blocking (a FIFO or a device named as a sample must not hang a load), held to a size
// limit, and decoded audio brought to stereo at the engine's rate without holding more than one
// extra copy of it.

#include "assets/audio_pool.hpp"
#include "base/result.hpp"

#include <cstdint>
#include <string>

struct AVFormatContext;

namespace plix::assets {

// The largest sample file read, and the largest decoded sample kept (32-bit float stereo at the
// engine's rate): 4 GiB, a little over three hours of 48 kHz stereo.
inline constexpr std::uint64_t max_sample_bytes = std::uint64_t{4} << 30;

// An open sample file. The decoders open `reopen_path()`, which names this very file however
// its path is changed meanwhile.
class SampleFile {
public:
    // Fails for anything but a regular file, and for a file above `max_sample_bytes`:
    // "cannot open {path}: {reason}", "Audio file too large ({} MB, max {} MB)".
    static Result<SampleFile> open(const std::string& path);

    SampleFile(SampleFile&& other) noexcept;
    SampleFile& operator=(SampleFile&& other) noexcept;
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;
    ~SampleFile();

    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }
    const std::string& reopen_path() const { return reopen_path_; }

private:
    SampleFile(int fd, std::uint64_t size, std::string reopen_path);
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::string reopen_path_;
};

// avformat_open_input for a local file only: the name is never taken as a URL or another
// protocol (a file named "http://x" or "concat:a|b" is looked for on disk, nowhere else).
int open_local_input(AVFormatContext** fmt, const std::string& name);

// Whether the file decodes as audio: a decoder reads samples from it. The reason when not.
Status probe_audio_file(const std::string& path);

// Refuses a sample of `frames` stereo frames that would exceed `max_sample_bytes`:
// "Audio too long ({} MB of samples, max {} MB)".
Status check_sample_length(std::uint64_t frames);

// Decoded audio as interleaved stereo at `engine_rate`. Two channels are taken over as they
// are; other layouts and rates are converted with at most the result's size held beside the input.
Result<std::vector<float>> stereo_at_rate(DecodedAudio decoded, std::uint32_t engine_rate);

}  // namespace plix::assets
