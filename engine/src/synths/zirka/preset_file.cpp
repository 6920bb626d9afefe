/*
 * Turns a preset into JSON text and back, and carries that text to and from disk. One record table
 * serves both directions, so reading and writing agree on keys and defaults, with kits and the
 * pattern handed to small codecs. Loading runs from file bytes through a UTF-8 check to the
 * parser; saving names the preset, makes the folder, builds the text and then replaces the file.
 * Failures come back as a Result whose message starts with the stage that failed.
 */
#include "synths/zirka/preset_file.hpp"

#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/core.h>

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "json/record.hpp"
#include "synths/zirka/morph.hpp"
#include "synths/zirka/patch_json.hpp"

namespace plix::synths::zirka {

namespace {

// The record has already written the key, so this calls write_kit_value; write_kit would add a
// second one.
struct KitCodec {
    static bool read(json::Reader& r, Kit& k) { return read_kit(r, k); }
    static void write(json::Writer& w, const Kit& k) { write_kit_value(w, k); }
};

struct PatternCodec {
    static bool read(json::Reader& r, std::optional<zirkan::Pattern>& p) { return zirkan::Pattern::deserialize(r, p); }
    static void write(json::Writer& w, const std::optional<zirkan::Pattern>& p) {
        if (p) p->serialize(w);
        else w.null();
    }
};

float finite_or(float v, float d) { return std::isfinite(v) ? v : d; }

// Works on its own copy, so the caller's preset is untouched. JSON has no form for NaN or
// infinity, hence the swap before writing.
ZirkanPreset finite_copy(ZirkanPreset p) {
    const DrumPatch def = DrumPatch::make_default();
    for (auto* kit : {&p.patches, &p.patches_b})
        for (auto& patch : *kit) patch = replace_non_finite(patch, def);
    p.morph = finite_or(p.morph, 0.0f);
    if (p.pattern) {
        const zirkan::Step d = zirkan::Step::make_default();
        for (auto& ch : p.pattern->channels) {
            ch.swing = finite_or(ch.swing, 0.0f);
            for (auto& s : ch.steps) {
                s.probability = finite_or(s.probability, d.probability);
                s.volume = finite_or(s.volume, d.volume);
                s.pan = finite_or(s.pan, d.pan);
                s.pitch_offset = finite_or(s.pitch_offset, d.pitch_offset);
                s.micro_offset = finite_or(s.micro_offset, d.micro_offset);
                s.mutation = finite_or(s.mutation, d.mutation);
                // An absent gate is a valid state, so a non-finite one is cleared instead of being
                // given a number.
                if (s.gate && !std::isfinite(*s.gate)) s.gate.reset();
            }
        }
    }
    return p;
}

}  // namespace

// Built on the first call and shared afterwards. Fields with or_default may be missing from a
// file; version, name and both kits have no default. An omit_if needs an or_default beside it, or
// a file written without that key would not load again.
const json::Record<ZirkanPreset>& json_record(json::Tag<ZirkanPreset>) {
    using T = ZirkanPreset;
    static const json::Record<T> r{
        "ZirkanPreset",
        {
            json::field<&T::version>("version"),
            json::field<&T::name>("name"),
            json::field<&T::description>("description").or_default(std::string{}).omit_if([](const std::string& s) {
                return s.empty();
            }),
            json::field<&T::patches, KitCodec>("patches"),
            json::field<&T::patches_b, KitCodec>("patches_b"),
            json::field<&T::morph>("morph").or_default(0.0f),
            json::field<&T::mutes>("mutes").or_default(std::array<bool, kChannels>{}),
            json::field<&T::solos>("solos").or_default(std::array<bool, kChannels>{}),
            json::field<&T::pattern, PatternCodec>("pattern")
                .or_default(std::optional<zirkan::Pattern>{})
                .omit_if([](const std::optional<zirkan::Pattern>& p) { return !p.has_value(); }),
        }};
    return r;
}

std::filesystem::path zirkan_preset_dir(const char* (*getenv)(const char*)) {
    auto get = [&](const char* name) -> const char* {
        return getenv ? getenv(name) : std::getenv(name);
    };
    // Stays in use when neither variable holds a non-empty, valid UTF-8 path, which makes the
    // result relative to the working folder.
    std::filesystem::path base = ".";
    // An empty value names no folder: the next one is asked.
    if (const char* home = get("HOME"); home && *home && utf8::valid(home)) base = home;
    else if (const char* profile = get("USERPROFILE"); profile && *profile && utf8::valid(profile)) base = profile;
    return base / ".config" / "plix" / "presets" / "zirkan";
}

Result<ZirkanPreset> read_zirkan_preset(std::string_view text) {
    auto r = json::read<ZirkanPreset>(text);
    if (!r) return fail(fmt::format("Parse error: {}", r.error()));
    return r;
}

std::string write_zirkan_preset(const ZirkanPreset& preset) { return json::write(finite_copy(preset)); }

Result<ZirkanPreset> load_zirkan_preset(const std::filesystem::path& path) {
    auto text = read_text_file(path, file_limits::any);
    if (!text) return fail(fmt::format("Read error: {}", text.error()));
    if (!utf8::valid(*text)) return fail("Read error: stream did not contain valid UTF-8");
    return read_zirkan_preset(*text);
}

Result<std::filesystem::path> save_zirkan_preset(std::filesystem::path path, ZirkanPreset preset) {
    const std::string file = path.filename().string();
    // The search starts at index 1 so that a leading dot is not taken for an extension: ".kick"
    // becomes ".kick.zirkan", while "kick.v2" is kept as it is.
    if (file.find('.', 1) == std::string::npos) path += ".zirkan";
    const std::string stem = path.stem().string();
    // Must come before the text is built, since the name is stored inside the file. "kick.v2"
    // gives the name "kick".
    preset.name = stem.empty() || !utf8::valid(stem) ? "Untitled" : stem;
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return fail(fmt::format("Cannot create dir: {}", ec.message()));
    }
    const std::string text = write_zirkan_preset(preset);
    if (auto st = write_file_atomically(path, text); !st) return fail(fmt::format("Write error: {}", st.error()));
    return path;
}

}  // namespace plix::synths::zirka
