#include "model/scratch_file.hpp"

#include "json/record.hpp"

#include <cmath>
#include <fmt/format.h>
#include <utility>

namespace plix::model::scratch_file {

namespace {

void finite_points(std::vector<CurvePoint>& points) {
    for (auto& p : points) {
        if (!std::isfinite(p.u)) p.u = 0.0f;
        if (!std::isfinite(p.q)) p.q = 0.0f;
    }
}

// The recording reader fails on a missing `spec` when the object has none at all.
bool names_no_spec(const std::string& error) { return error.starts_with("missing field `spec`"); }

}  // namespace

// A number that is not finite has no JSON form: written as null, the file would no longer read.
ScratchCurveSpec writable(ScratchCurveSpec spec) {
    finite_points(spec.position);
    finite_points(spec.gain);
    if (!std::isfinite(spec.length_beats_ref)) spec.length_beats_ref = 1.0f;
    return spec;
}

std::string write_curve(const ScratchCurveSpec& spec) { return json::write(writable(spec)); }

std::string write_recording(const ScratchRecording& recording) {
    ScratchRecording out{std::isfinite(recording.duration_sec) ? recording.duration_sec : 0.0f,
                         writable(recording.spec)};
    return json::write(out);
}

Result<ScratchCurveSpec> read_curve(std::string_view text) { return json::read<ScratchCurveSpec>(text); }

Result<ScratchRecording> read_recording(std::string_view text) { return json::read<ScratchRecording>(text); }

Result<GestureFile> read_gesture(std::string_view text) {
    if (text.size() > max_file_bytes)
        return fail(fmt::format("the file is {} bytes, more than a gesture file's {} bytes", text.size(), max_file_bytes));
    auto recording = read_recording(text);
    if (recording) return GestureFile{std::move(recording->spec), recording->duration_sec};
    // An object with a `spec` is a recording even when that spec does not read: as a bare curve
    // it would read, with empty curves.
    json::Reader probe(text);
    if (probe.peek() == json::Kind::object && !names_no_spec(recording.error())) return std::move(recording).take_error();
    auto curve = read_curve(text);
    if (curve) return GestureFile{std::move(curve).value(), std::nullopt};
    return std::move(curve).take_error();
}

}  // namespace plix::model::scratch_file
