#include "model/note.hpp"

#include <variant>

#include "json/record.hpp"

namespace plix::model {

const json::Record<Note>& json_record(json::Tag<Note>) {
    using T = Note;
    static const json::Record<T> r{"Note", {
        json::field<&T::start>("start"),
        json::field<&T::duration>("duration"),
        json::field<&T::key>("key"),
        json::field<&T::velocity>("velocity"),
        json::field<&T::probability>("probability").or_default(1.0),
        json::field<&T::velocity_deviation>("velocity_deviation").or_default(0),
        json::field<&T::condition>("condition").or_type_default(),
        json::field<&T::pan>("pan").or_default(0.0f),
        json::field<&T::pitch_offset>("pitch_offset").or_default(0),
        json::field<&T::release_velocity>("release_velocity").or_default(64),
        json::field<&T::timing_offset>("timing_offset").or_default(0.0),
        json::field<&T::pressure>("pressure").or_default(0.0f),
        json::field<&T::volume>("volume").or_default(1.0f),
    }};
    return r;
}

void write_notes(json::Writer& w, std::string_view key, const std::vector<Note>& notes) {
    w.key(key);
    json::write_value(w, notes);
}

namespace {
namespace condition_form {
struct Always {};
struct Iteration {
    std::uint8_t expected = 0;
    std::uint8_t cycle = 0;
};
struct PreviousNotePlayed {};
struct PreviousNoteSilenced {};
using Form = std::variant<Always, Iteration, PreviousNotePlayed, PreviousNoteSilenced>;

const json::Variant<Form>& json_variant(json::Tag<Form>) {
    using V = json::Variant<Form>;
    static const V v{"NoteCondition", {
        V::unit<Always>("Always"),
        V::structure<Iteration>("Iteration", {
            json::field<&Iteration::expected>("expected"),
            json::field<&Iteration::cycle>("cycle")}),
        V::unit<PreviousNotePlayed>("PreviousNotePlayed"),
        V::unit<PreviousNoteSilenced>("PreviousNoteSilenced"),
    }};
    return v;
}
}  // namespace condition_form
}  // namespace
}  // namespace plix::model

namespace plix::json {

bool Codec<model::NoteCondition, void>::read(Reader& r, model::NoteCondition& out) {
    using namespace model::condition_form;
    Form form;
    if (!read_value(r, form)) return false;
    out = model::NoteCondition{static_cast<model::NoteCondition::Kind>(form.index()), 0, 0};
    if (const auto* it = std::get_if<Iteration>(&form)) {
        out.expected = it->expected;
        out.cycle = it->cycle;
    }
    return true;
}

void Codec<model::NoteCondition, void>::write(Writer& w, const model::NoteCondition& v) {
    using namespace model::condition_form;
    using Kind = model::NoteCondition::Kind;
    Form form;
    switch (v.kind) {
        case Kind::Always: form = Always{}; break;
        case Kind::Iteration: form = Iteration{v.expected, v.cycle}; break;
        case Kind::PreviousNotePlayed: form = PreviousNotePlayed{}; break;
        case Kind::PreviousNoteSilenced: form = PreviousNoteSilenced{}; break;
    }
    write_value(w, form);
}

}  // namespace plix::json
