#pragma once
// The layout of a script file: header lines, parameter declarations, the shared prelude and the
// hook sections. The device panels read only the header (read_info); the compiler splits the
// whole file (split_script).

#include "base/result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::script {

struct ParamDecl {
    uint8_t index = 0;
    std::string name;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    std::string unit;

    bool operator==(const ParamDecl&) const = default;
};

struct ScriptInfo {
    std::string name;
    std::string description;
    std::vector<ParamDecl> params;
};

enum class ScriptMode : uint8_t { Audio = 0, Midi = 1, Modulator = 2 };
std::string_view mode_name(ScriptMode mode);

// The six hooks, in the order they are compiled.
enum class Hook : uint8_t { Init, Block, Sample, MidiNoteOn, MidiNoteOff, Modulate };
inline constexpr size_t hook_count = 6;
std::string_view hook_name(Hook hook);  // without the "@"

// A whole file cut into its parts, before any section is compiled.
struct ScriptFile {
    std::string name;
    std::string description;
    ScriptMode mode = ScriptMode::Audio;
    std::vector<ParamDecl> params;
    std::string prelude;
    std::array<std::string, hook_count> sections;
};

// Leading and trailing Unicode white space removed.
std::string_view trim(std::string_view text);

// The two key lookups of a declaration, on the text after its first "]".
std::optional<std::string> find_text_value(std::string_view rest, std::string_view key);
std::optional<float> find_number_value(std::string_view rest, std::string_view key);

// `line` is trimmed and begins with "@param[".
Result<ParamDecl> parse_param_decl(std::string_view line);

// The standard text-to-float conversions: optional sign, digits with optional fraction and
// exponent, or "inf", "infinity", "nan" in any case; nothing else, no surrounding space.
std::optional<double> parse_f64(std::string_view text);
std::optional<float> parse_f32(std::string_view text);

// The longest source taken, in bytes: far more than any hand-written script, and small enough
// that its tokens and sections stay within a few tens of MiB.
inline constexpr size_t max_source_size = size_t{1} << 20;

Result<ScriptInfo> read_info(std::string_view path);
// Reads the file as UTF-8 text: "Cannot read '{}': {}"; a file above max_source_size is refused
// before it is read ("Cannot read '{}': file too large ({} bytes, at most {})").
Result<std::string> read_script_text(std::string_view path);
// A text above max_source_size is refused before it is looked at: "Script too large ({} bytes,
// max {})".
Result<ScriptFile> split_script(std::string_view text);

}  // namespace plix::script
