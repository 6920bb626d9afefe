/*
 * Turns saved effect slots into engine records and loads the plug-ins and sounds that those slots
 * name. The suffix and prefix tests at the top decide what a path is: plugin_fx_kind uses them to
 * label a slot, create_slot_fx to pick the maker that loads it. An effect must first be made by
 * create_slot_fx before restore_slot_state can give it its saved values and bypass flag.
 * decode_sound stands apart and reports its failures as results, as create_slot_fx does.
 */
#include "project_convert/effect_slots.hpp"

#include "assets/audio_pool.hpp"
#include "assets/size_limits.hpp"
#include "nodes/instrument_factory.hpp"
#include "plugin_hosting/clap_fx.hpp"
#include "plugin_hosting/insert_factory.hpp"
#include "script/script_fx.hpp"

#include <fmt/core.h>

#include <cctype>
#include <cmath>

namespace plix::project_convert {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // plain char can hold for bytes above 127, as in UTF-8 names.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Looks at the file's own name only and ignores case, so "Fuzz.PLFX" counts as a script.
bool is_script_path(std::string_view path) { return ends_with(lower(nodes::file_part(path)), ".plfx"); }
// rfind with position 0 can match only at the start, which makes this a prefix test; it is
// case-sensitive.
bool is_builtin_uri(std::string_view path) { return path.rfind("builtin://", 0) == 0; }

}  // namespace

bool has_plugin(const model::FxSlotData& s) { return s.plugin_path && !s.plugin_path->empty(); }

// The tests run in order and the first match wins. Clap is the fallback, so a path that no test
// claims is labelled Clap rather than rejected.
builtin_fx::FxKind plugin_fx_kind(std::string_view path) {
    using Tag = model::FxKind;
    if (is_script_path(path)) return {Tag::Script, std::string(path)};
    if (nodes::is_lv2_bundle(path)) return {Tag::Lv2, std::string(path)};
    if (nodes::is_vst3_path(path)) return {Tag::Vst3, std::string(path)};
    return {Tag::Clap, std::string(path)};
}

std::vector<float> plugin_slot_values(const std::string& path, const std::vector<std::uint8_t>& state) {
    return plugin_hosting::clap_fx_values(path, state);
}

void restore_slot_state(nodes::EffectNode& fx, std::string_view path, const std::vector<float>& values, bool bypass) {
    // An effect without saved values never sees load_state, which would hand it an empty state;
    // only the bypass flag is applied.
    if (values.empty()) {
        fx.set_bypassed(bypass);
        return;
    }
    fx.load_state(nodes::EffectState{plugin_fx_kind(path), values, bypass});
}

std::vector<commands::EffectSlotRecord> chain_records(const std::vector<model::FxSlotData>& slots) {
    std::vector<commands::EffectSlotRecord> out;
    out.reserve(slots.size());
    for (const auto& s : slots) {
        commands::EffectSlotRecord r;
        // A plug-in path outranks fx_type: the stored type name is read only when the path is
        // absent or empty.
        if (has_plugin(s)) {
            auto kind = plugin_fx_kind(*s.plugin_path);
            // The tag is copied before the next line moves `kind` away.
            r.kind = kind.tag;
            r.state.fx_type = std::move(kind);
        } else {
            r.kind = model::fx_kind_from_name(s.fx_type);
            r.state.fx_type = builtin_fx::FxKind{r.kind};
        }
        r.state.values = s.values;
        r.state.bypassed = s.bypass;
        out.push_back(std::move(r));
    }
    return out;
}

SlotFxMakers SlotFxMakers::make_default() {
    SlotFxMakers m;
    m.native_fx = [](std::string_view path, double rate) { return plugin_hosting::create_plugin_fx(path, rate); };
    // The return type is spelled out because the two returns differ in type, an error and a node
    // pointer, and both must convert to one Result. The rate is ignored here.
    m.script_fx = [](std::string_view path, double) -> Result<nodes::EffectNodePtr> {
        auto fx = script::ScriptFx::create(path);
        if (!fx) return std::move(fx).take_error();
        return nodes::EffectNodePtr(std::move(*fx));
    };
    return m;
}

Result<nodes::EffectNodePtr> create_slot_fx(const SlotFxMakers& m, std::string_view path, double rate) {
    if (is_builtin_uri(path)) return fail(fmt::format("Unknown builtin effect: {}", path));
    if (is_script_path(path)) {
        if (!m.script_fx) return fail(fmt::format("Script effects are not available in this build: {}", path));
        return m.script_fx(path, rate);
    }
    if (!m.native_fx) return fail("Plug-in hosting is not available in this build");
    auto made = m.native_fx(path, rate);
    // A plug-in's parameter names are its own: frozen here, where the insert is made.
    if (made.ok() && made.value()) made.value()->publish_own_parameters();
    return made;
}

Result<SampleCache> decode_sound(const std::string& path, float engine_rate) {
    if (path.empty() || path.front() != '/') return fail("not a file of the project: " + path);
    auto decoded = assets::AudioPool::decode_file(path);
    if (!decoded) return fail(decoded.error());
    auto stereo = assets::to_stereo_interleaved(decoded.value().samples, decoded.value().channels);
    const auto file_rate = static_cast<double>(decoded.value().sample_rate);
    // Rates less than 0.1 Hz apart count as equal and skip the conversion, as do an unset engine
    // rate and a sound with no samples.
    if (engine_rate > 0 && file_rate > 0 && std::abs(file_rate - engine_rate) >= 0.1 && !stereo.empty()) {
        // Source frames per engine frame: a 44100 Hz file in a 48000 Hz engine gives 0.91875, so
        // the result has more frames than the file.
        const double ratio = file_rate / static_cast<double>(engine_rate);
        // Both channels' converted length, before either is converted.
        if (auto size = assets::checked_rate_change(stereo.size() / 2, decoded.value().sample_rate,
                                                    static_cast<std::uint32_t>(std::lround(engine_rate)), 2, path);
            !size)
            return fail(size.error());
        // Each channel is resampled on its own, so the pairs are split first: frame 3 comes from
        // samples 6 and 7.
        std::vector<float> left(stereo.size() / 2), right(stereo.size() / 2);
        for (std::size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i], right[i] = stereo[2 * i + 1];
        auto l = assets::AudioPool::resample_to_engine_rate(left, ratio);
        if (!l) return fail(l.error());
        auto r = assets::AudioPool::resample_to_engine_rate(right, ratio);
        if (!r) return fail(r.error());
        // The shorter length bounds the loop below, so neither channel is read past its end.
        const std::size_t n = std::min(l->size(), r->size());
        stereo.assign(2 * n, 0.0f);
        for (std::size_t i = 0; i < n; ++i) stereo[2 * i] = (*l)[i], stereo[2 * i + 1] = (*r)[i];
    }
    return SampleCache(std::make_shared<const std::vector<float>>(std::move(stereo)));
}

}  // namespace plix::project_convert
