#include "model/clip.hpp"

#include <variant>

#include "json/record.hpp"

namespace plix::model {

Clip Clip::make_default() {
    Clip c;
    c.name = "New Clip";
    c.length = 4.0;
    return c;
}

}  // namespace plix::model

// ---------------------------------------------------------------------------------------------
// File records

namespace plix::model {

const json::Enum<SequencerMode>& json_enum(json::Tag<SequencerMode>) {
    static const json::Enum<SequencerMode> e{"SequencerMode", {
        {SequencerMode::PianoRoll, "PianoRoll"},
        {SequencerMode::StepSequencer, "StepSequencer"},
        {SequencerMode::Euclidean, "Euclidean"},
        {SequencerMode::DrumMachine, "DrumMachine"},
    }};
    return e;
}

const json::Enum<ClipType>& json_enum(json::Tag<ClipType>) {
    static const json::Enum<ClipType> e{"ClipType", {{ClipType::Midi, "Midi"}, {ClipType::Audio, "Audio"}}};
    return e;
}

namespace follow_json {
// The file form of FollowAction: six unit variants and PlaySpecific with its clip index.
template <FollowAction::Kind K>
struct Unit {};
struct PlaySpecific {
    std::uint64_t clip = 0;
};
using Form = std::variant<Unit<FollowAction::Kind::Loop>, Unit<FollowAction::Kind::Stop>,
                          Unit<FollowAction::Kind::PlayNext>, Unit<FollowAction::Kind::PlayPrevious>,
                          Unit<FollowAction::Kind::PlayFirst>, PlaySpecific, Unit<FollowAction::Kind::PlayRandom>>;

const json::Variant<Form>& json_variant(json::Tag<Form>) {
    using V = json::Variant<Form>;
    using K = FollowAction::Kind;
    static const V v{"FollowAction", {
        V::unit<Unit<K::Loop>>("Loop"),
        V::unit<Unit<K::Stop>>("Stop"),
        V::unit<Unit<K::PlayNext>>("PlayNext"),
        V::unit<Unit<K::PlayPrevious>>("PlayPrevious"),
        V::unit<Unit<K::PlayFirst>>("PlayFirst"),
        V::newtype<&PlaySpecific::clip>("PlaySpecific"),
        V::unit<Unit<K::PlayRandom>>("PlayRandom"),
    }};
    return v;
}

// Variant index and kind share their order.
Form to_form(const FollowAction& a) {
    switch (a.kind) {
        case FollowAction::Kind::Loop: return Unit<FollowAction::Kind::Loop>{};
        case FollowAction::Kind::Stop: return Unit<FollowAction::Kind::Stop>{};
        case FollowAction::Kind::PlayNext: return Unit<FollowAction::Kind::PlayNext>{};
        case FollowAction::Kind::PlayPrevious: return Unit<FollowAction::Kind::PlayPrevious>{};
        case FollowAction::Kind::PlayFirst: return Unit<FollowAction::Kind::PlayFirst>{};
        case FollowAction::Kind::PlaySpecific: return PlaySpecific{a.clip_index};
        case FollowAction::Kind::PlayRandom: return Unit<FollowAction::Kind::PlayRandom>{};
    }
    return Unit<FollowAction::Kind::Loop>{};
}

struct Codec {
    static bool read(json::Reader& r, FollowAction& out) {
        Form f;
        if (!json::read_value(r, f)) return false;
        out.kind = static_cast<FollowAction::Kind>(f.index());
        out.clip_index = std::holds_alternative<PlaySpecific>(f) ? std::get<PlaySpecific>(f).clip : 0;
        return true;
    }
    static void write(json::Writer& w, const FollowAction& a) { json::write_value(w, to_form(a)); }
};
}  // namespace follow_json

const json::Record<PatternBankData>& json_record(json::Tag<PatternBankData>) {
    using T = PatternBankData;
    static const json::Record<T> r{"PatternBankData", {
        json::field<&T::patterns>("patterns"),
        json::field<&T::active_bank>("active_bank"),
        json::field<&T::chain>("chain"),
        json::field<&T::chain_active>("chain_active"),
        json::field<&T::chain_position>("chain_position").or_default(0),
        json::field<&T::fill_bank>("fill_bank").or_default(PatternBank::A),
    }};
    return r;
}

const json::Record<Clip>& json_record(json::Tag<Clip>) {
    using T = Clip;
    static const json::Record<T> r{"Clip", {
        json::field<&T::name>("name"),
        json::field<&T::notes>("notes"),
        json::field<&T::length>("length"),
        json::field<&T::color>("color").or_default(std::nullopt),
        json::field<&T::use_sequencer>("use_sequencer").or_default(false),
        json::field<&T::sequencer_mode>("sequencer_mode").or_default(SequencerMode::PianoRoll),
        json::field<&T::step_sequencer>("step_sequencer").or_type_default(),
        json::field<&T::euclidean_sequencer>("euclidean_sequencer").or_type_default(),
        json::field<&T::drum_rack>("drum_rack").or_type_default(),
        json::field<&T::pattern_banks>("pattern_banks").or_default(std::nullopt),
        json::field<&T::clip_type>("clip_type").or_default(ClipType::Midi),
        json::field<&T::sampler>("sampler").or_type_default(),
        json::field<&T::zirka_pattern_bytes>("zirka_pattern_bytes").or_default(std::nullopt),
        json::field<&T::follow_action, follow_json::Codec>("follow_action").or_type_default(),
        json::field<&T::cc_lanes>("cc_lanes").or_type_default(),
    }};
    return r;
}

}  // namespace plix::model
