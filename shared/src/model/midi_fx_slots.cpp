/*
 * Maps MIDI effect kinds to their stored names and back, and describes how a slot and its effect
 * type look in JSON. One name table, indexed by the enum value, serves both directions and also
 * feeds the list of names for the unknown-variant error. A kind without extra data is written as a
 * bare string, while Script becomes an object that holds its path, so reading and writing both
 * branch on that kind.
 */
#include "model/midi_fx_slots.hpp"

#include <array>

namespace plix::model {

namespace {

// The position is the enum value, so the order must match MidiFxKind: "Chord" at index 1 is
// MidiFxKind::Chord. A name inserted in one list only would shift the meaning of the later ones.
constexpr std::array<std::string_view, kMidiFxKindCount> kNames{
    "Arpeggiator", "Chord",    "Velocity",  "ScaleQuantize", "NoteLength", "Random", "NoteDelay",
    "Marbles",     "Markov",   "LSystem",   "Cellular",      "ThueMorse",  "Recaman", "Sequence",
    "Shepard",     "Walks",    "Ornaments", "Tuplets",       "Script",
};

}  // namespace

std::optional<MidiFxKind> MidiFxType::from_variant_name(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<MidiFxKind>(i);
    }
    return std::nullopt;
}

std::string_view MidiFxType::variant_name(MidiFxKind kind) {
    auto i = static_cast<std::size_t>(kind);
    // A value past the table yields an empty view rather than an out-of-range read.
    return i < kNames.size() ? kNames[i] : std::string_view{};
}

}  // namespace plix::model

// --- File forms --------------------------------------------------------------------------------

#include "json/record.hpp"

namespace plix::model {

namespace {

struct ScriptBody {
    std::string path;
};

const json::Record<ScriptBody>& script_body() {
    static const json::Record<ScriptBody> r{"struct variant ", "MidiFxType::Script",
                                            {json::field<&ScriptBody::path>("path")}, false};
    return r;
}

const std::string& expected_names() {
    static const std::string list = [] {
        std::vector<std::string_view> names(kNames.begin(), kNames.end());
        return json::detail::variant_list(names);
    }();
    return list;
}

}  // namespace

const json::Record<MidiFxSlotData>& json_record(json::Tag<MidiFxSlotData>) {
    using T = MidiFxSlotData;
    static const json::Record<T> r{"MidiFxSlotData", {
        json::field<&T::fx_type>("fx_type"),
        json::field<&T::bypassed>("bypassed"),
        json::field<&T::parameters>("parameters"),
    }};
    return r;
}

}  // namespace plix::model

namespace plix::json {

bool Codec<model::MidiFxType, void>::read(Reader& r, model::MidiFxType& out) {
    using model::MidiFxKind;
    std::string_view name;
    std::string scratch;
    bool in_object = false;
    std::size_t name_end = 0;
    if (!detail::read_enum_name(r, name, scratch, in_object, name_end)) return false;
    auto kind = model::MidiFxType::from_variant_name(name);
    if (!kind) return detail::fail_unknown_variant(r, name_end, name, model::expected_names());
    if (*kind != MidiFxKind::Script) {
        // A plain kind may also come as an object whose value is null: {"Chord": null} reads like
        // "Chord".
        if (in_object && (!r.read_null() || !detail::end_enum_object(r))) return false;
        out = model::MidiFxType::of(*kind);
        return true;
    }
    // A script effect needs its path: the bare name is not enough.
    if (!in_object) return detail::fail_variant_shape(r, name_end, VariantShape::structure);
    model::ScriptBody body;
    // The path lands in a local record first, so `out` stays unchanged when the body or the end of
    // the object fails to read.
    if (!detail::read_record(r, body, model::script_body()) || !detail::end_enum_object(r)) return false;
    out = model::MidiFxType::script(std::move(body.path));
    return true;
}

void Codec<model::MidiFxType, void>::write(Writer& w, const model::MidiFxType& v) {
    if (v.kind != model::MidiFxKind::Script) {
        w.string(model::MidiFxType::variant_name(v.kind));
        return;
    }
    w.begin_object();
    w.key("Script");
    w.begin_object();
    w.key("path");
    w.string(v.script_path);
    w.end_object();
    w.end_object();
}

}  // namespace plix::json
