/*
 * Turns a learn target into text and back: a compact JSON form, a debug form that lists of
 * bindings sort by, and a short label for display. The JSON functions leave names and fields to
 * the description in midi_learn_json, while debug_text gets its fields from fields_of and
 * short_label has one overload per alternative. debug_text and note_triggerable work from the
 * variant's index, so they depend on the order of alternatives in LearnTarget. The functions keep
 * no state between calls.
 */
#include "settings/learn_target.hpp"

#include "base/utf8.hpp"
#include "settings/midi_learn_json.hpp"

#include <utility>
#include <vector>

namespace plix::midi_learn {

namespace {

// Takes the widest index type, so 32-bit parameter ids and 64-bit indices both pass without loss.
// The digits are not padded, so in debug_text's byte order track 10 comes before track 2.
std::string n(std::uint64_t v) { return std::to_string(v); }

// The fields of a target by name, in declaration order, as their text form writes them.
std::vector<std::pair<const char*, std::string>> fields_of(const LearnTarget& target) {
    using namespace target;
    // The explicit return type of the lambda lets each branch return a braced list, and std::visit
    // needs one common type from all of them.
    return std::visit(
        [](const auto& t) -> std::vector<std::pair<const char*, std::string>> {
            using T = std::decay_t<decltype(t)>;
            // The branch that only asks for a track_index must stay below the named types:
            // ClipLaunch also has that member and would lose its clip_index there. A new
            // alternative with more fields needs its own branch, since it would still compile
            // without one and print incompletely.
            if constexpr (std::is_same_v<T, PluginParam>) return {{"track_index", n(t.track_index)}, {"param_id", n(t.param_id)}};
            else if constexpr (std::is_same_v<T, ModulatorParam>)
                return {{"track_index", n(t.track_index)}, {"modulator_id", t.modulator_id.to_string()}, {"param_id", n(t.param_id)}};
            else if constexpr (std::is_same_v<T, FxParam> || std::is_same_v<T, MidiFxParam>)
                return {{"track_index", n(t.track_index)}, {"slot_index", n(t.slot_index)}, {"param_index", n(t.param_index)}};
            else if constexpr (std::is_same_v<T, ReturnFxParam>)
                return {{"return_index", n(t.return_index)}, {"slot_index", n(t.slot_index)}, {"param_index", n(t.param_index)}};
            else if constexpr (std::is_same_v<T, MasterFxParam>) return {{"slot_index", n(t.slot_index)}, {"param_index", n(t.param_index)}};
            else if constexpr (std::is_same_v<T, SceneLaunch>) return {{"scene_index", n(t.scene_index)}};
            else if constexpr (std::is_same_v<T, ClipLaunch>) return {{"track_index", n(t.track_index)}, {"clip_index", n(t.clip_index)}};
            else if constexpr (requires { t.track_index; }) return {{"track_index", n(t.track_index)}};
            else return {};
        },
        target);
}

}  // namespace

std::string serialize(const LearnTarget& target) { return json::write(target, json::Layout::compact); }

Result<LearnTarget> deserialize_target(std::string_view text) { return json::read<LearnTarget>(text); }

Result<LearnTarget> deserialize_target_file(std::string_view bytes) {
    // The encoding is checked over the whole buffer before parsing, so bytes that are not UTF-8
    // fail with this message instead of a JSON error.
    if (!utf8::valid(bytes)) return fail(std::string("stream did not contain valid UTF-8"));
    return deserialize_target(bytes);
}

std::string debug_text(const LearnTarget& target) {
    // The index picks the name, so kLearnTargetNames must list the alternatives in the variant's
    // order.
    std::string out(kLearnTargetNames[target.index()]);
    const auto fields = fields_of(target);
    // A target without fields is its bare name, such as "Bpm", with no braces.
    if (fields.empty()) return out;
    out += " { ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ", ";
        out += fields[i].first;
        out += ": ";
        out += fields[i].second;
    }
    return out + " }";
}

std::string short_label(const LearnTarget& target) {
    namespace t = target;
    // std::visit needs an overload for every alternative, so a new target without a label here
    // stops the build.
    struct Label {
        std::string operator()(const t::PluginParam& v) const { return "T" + n(v.track_index + 1) + " plug #" + n(v.param_id); }
        std::string operator()(const t::ModulatorParam& v) const {
            // Four characters of the modulator id keep the label short, so two modulators on one
            // track can look alike; debug_text prints the whole id.
            return "T" + n(v.track_index + 1) + " mod " + v.modulator_id.to_string().substr(0, 4) + " p" + n(v.param_id);
        }
        // Track 0, slot 1, parameter 2 gives "T1 fx1.2"; the same numbers in a MidiFxParam give
        // "T1 mfx1.2".
        std::string operator()(const t::FxParam& v) const {
            return "T" + n(v.track_index + 1) + " fx" + n(v.slot_index) + "." + n(v.param_index);
        }
        std::string operator()(const t::ReturnFxParam& v) const {
            return "R" + n(v.return_index + 1) + " fx" + n(v.slot_index) + "." + n(v.param_index);
        }
        std::string operator()(const t::MasterFxParam& v) const { return "M fx" + n(v.slot_index) + "." + n(v.param_index); }
        std::string operator()(const t::MidiFxParam& v) const {
            return "T" + n(v.track_index + 1) + " mfx" + n(v.slot_index) + "." + n(v.param_index);
        }
        std::string operator()(const t::TrackVolume& v) const { return "T" + n(v.track_index + 1) + " vol"; }
        std::string operator()(const t::TrackPan& v) const { return "T" + n(v.track_index + 1) + " pan"; }
        std::string operator()(const t::TrackMute& v) const { return "T" + n(v.track_index + 1) + " mute"; }
        std::string operator()(const t::TrackSolo& v) const { return "T" + n(v.track_index + 1) + " solo"; }
        std::string operator()(const t::TrackArm& v) const { return "T" + n(v.track_index + 1) + " arm"; }
        std::string operator()(const t::TrackStop& v) const { return "T" + n(v.track_index + 1) + " stop"; }
        std::string operator()(const t::MasterVolume&) const { return "Master vol"; }
        std::string operator()(const t::Bpm&) const { return "BPM"; }
        std::string operator()(const t::Swing&) const { return "Swing"; }
        std::string operator()(const t::SceneLaunch& v) const { return "Scene " + n(v.scene_index + 1); }
        std::string operator()(const t::ClipLaunch& v) const {
            return "T" + n(v.track_index + 1) + " Clip " + n(v.clip_index + 1);
        }
        std::string operator()(const t::StopAllClips&) const { return "Stop all"; }
        std::string operator()(const t::TransportPlay&) const { return "Play"; }
        std::string operator()(const t::TransportStop&) const { return "Stop"; }
        std::string operator()(const t::TransportRecord&) const { return "Record"; }
        std::string operator()(const t::TransportRecordStop&) const { return "Stop Rec"; }
    };
    return std::visit(Label{}, target);
}

bool note_triggerable(const LearnTarget& target) {
    const auto i = target.index();
    // Indices 8 to 11 are TrackMute to TrackStop, and 15 to 21 run from SceneLaunch to
    // TransportRecordStop. The gap, 12 to 14, is MasterVolume, Bpm and Swing. Inserting or moving
    // an alternative in LearnTarget shifts these ranges without any compile error.
    return (i >= 8 && i <= 11) || (i >= 15 && i <= 21);
}

}  // namespace plix::midi_learn
