#pragma once
// ".scratch" gesture files: a bare gesture curve (the curve editor's export) or a recording (the
// gesture recorder's), both pretty-printed JSON. Writing never produces a file that fails to
// read back; reading takes either shape, the recording first, since a recording read as a bare
// curve would succeed with empty curves (neither of its keys is a curve key).

#include "base/result.hpp"
#include "model/scratch.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plix::model::scratch_file {

inline constexpr std::string_view extension = ".scratch";
// A gesture is a few hundred points at most; anything far larger is not one of ours.
inline constexpr std::size_t max_file_bytes = std::size_t{1} << 20;

// A value that is not finite would be written as null, which no reader takes: such a length is
// written as 1 beat, such a point coordinate or duration as 0.
ScratchCurveSpec writable(ScratchCurveSpec spec);
std::string write_curve(const ScratchCurveSpec& spec);
std::string write_recording(const ScratchRecording& recording);

Result<ScratchCurveSpec> read_curve(std::string_view text);
Result<ScratchRecording> read_recording(std::string_view text);

// What a file of either shape holds; `duration_sec` only for a recording.
struct GestureFile {
    ScratchCurveSpec spec;
    std::optional<float> duration_sec;
};
// Refuses a text over `max_file_bytes`. An object with a `spec` key is read as a recording only
// (its errors are a recording's); anything else as a recording or else as a bare curve.
Result<GestureFile> read_gesture(std::string_view text);

}  // namespace plix::model::scratch_file
