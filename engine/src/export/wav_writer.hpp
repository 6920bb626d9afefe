#pragma once
// Writing a WAV file as its audio comes, a block at a time, with what write_wav does to the audio
// (wav_export.hpp): the same file to the bit however the audio is cut into blocks.

#include "base/result.hpp"
#include "export/wav_export.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace plix::wav_export {

// A WAV file written as its audio comes, so that an export holds a block of it at a time however
// long the song. Where the level needs the whole song first (a loudness target, peak
// normalisation), the audio waits in a nameless file of floats beside the output, read back a
// block at a time when the file is finished; nothing is left of it however the export ends. The
// file appears under its name only once `finish` succeeds: a writer dropped before then, or one
// that failed, leaves neither the file nor its parts behind.
class WavWriter {
public:
    // Creates the parts beside `path` (the name it will have with ".part" added).
    static Result<WavWriter> open(const std::string& path, const WavExportOptions& options);
    WavWriter(WavWriter&&) noexcept;
    WavWriter& operator=(WavWriter&&) noexcept;
    ~WavWriter();

    // The next samples, interleaved by channel; a frame may be split between two calls, and a
    // last frame never completed is left out.
    Status add(std::span<const float> samples);
    // Forgets everything added, as if the writer had just been opened.
    Status restart();
    // Whole frames added so far.
    std::uint64_t frames() const;
    // Writes what waits, completes the header and gives the file its name.
    Status finish();

private:
    struct Parts;
    explicit WavWriter(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace plix::wav_export
