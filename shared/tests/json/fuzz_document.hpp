/*
 * Defines a document type whose JSON descriptions cover scalars, strings, optionals, lists, maps,
 * pairs, enumerations, both variant styles and a recursive record, and a routine that pushes
 * arbitrary text through it. Description functions are overloads selected by a Tag argument, and
 * they hand out references to function-local statics, built on the first call and alive until the
 * program ends. Input flows from read to write, then through read and write again, and the two
 * written texts must match. A second, independent pass only skips over the same input. A broken
 * expectation ends the process instead of returning a result.
 */
#pragma once
// The document that the JSON reader fuzz target reads, shared with the test that replays its
// corpus: one record holding every value kind of the record framework.
#include "json/record.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

using namespace plix;

enum class Mode { Peak, K12, K14, K20 };
inline const json::Enum<Mode>& json_enum(json::Tag<Mode>) {
    static const json::Enum<Mode> e{"Mode", {{Mode::Peak, "Peak"}, {Mode::K12, "K12"}, {Mode::K14, "K14"}, {Mode::K20, "K20"}}};
    return e;
}

struct Stop {};
struct Play {
    std::uint32_t clip = 0;
};
struct Trigger {
    std::uint32_t track = 0;
    // The optional allows a Trigger without gain, whereas track is a plain number.
    std::optional<float> gain;
};
using Action = std::variant<Stop, Play, Trigger>;
// Here the variant name is the outer key. Play wraps its one member without naming it, as in
// {"Play": 3}, while Trigger holds an object, as in {"Trigger": {"track": 1}}. Stop is the first
// alternative, so a default-constructed Action holds Stop.
inline const json::Variant<Action>& json_variant(json::Tag<Action>) {
    using V = json::Variant<Action>;
    static const V v{"Action", {
        V::unit<Stop>("Stop"),
        V::newtype<&Play::clip>("Play"),
        V::structure<Trigger>("Trigger", {json::field<&Trigger::track>("track"), json::field<&Trigger::gain>("gain")}),
    }};
    return v;
}

struct NoSource {};
struct Aux {
    std::uint8_t pair = 0;
    std::string device;
};
using Source = std::variant<NoSource, Aux>;
// Unlike Action, the variant name sits under the key "type" beside the fields, as in {"type":
// "Aux", "pair": 1}. Only device is given a default, so pair has to be present for Aux. NoSource
// goes by the name "None" in the text.
inline const json::TaggedVariant<Source>& json_variant(json::Tag<Source>) {
    using V = json::TaggedVariant<Source>;
    static const V v{"Source", "type", {
        V::unit<NoSource>("None"),
        V::structure<Aux>("Aux", {json::field<&Aux::pair>("pair"), json::field<&Aux::device>("device").or_default("")}),
    }};
    return v;
}

struct Node {
    // A vector of the still incomplete Node is legal since C++17 and lets input nest to arbitrary
    // depth, which exercises the reader's nesting limit.
    std::vector<Node> children;
    std::optional<Action> action;
};
inline const json::Record<Node>& json_record(json::Tag<Node>) {
    static const json::Record<Node> r{"Node", {
        json::field<&Node::children>("children").or_type_default(),
        json::field<&Node::action>("action"),
    }};
    return r;
}

struct Doc {
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    float f32 = 0;
    double f64 = 0;
    bool flag = false;
    std::string text;
    Uuid id;
    Color color;
    std::optional<Color> tint;
    std::vector<std::uint8_t> bytes;
    std::array<float, 3> three{};
    std::map<std::uint32_t, std::string> by_number;
    std::map<std::string, double> by_name;
    Mode mode = Mode::Peak;
    Action action;
    Source source;
    Node tree;
    std::vector<bool> steps;
    // The hash map has no stable iteration order, yet run_one compares written texts byte for
    // byte, so the round trip depends on the writer choosing a fixed key order.
    std::unordered_map<Mode, std::int8_t> by_mode;
    std::pair<std::uint16_t, std::string> pair;
    std::optional<std::uint64_t> hidden;
    static Doc make_default() { return {}; }
};
inline const json::Record<Doc>& json_record(json::Tag<Doc>) {
    using T = Doc;
    static const json::Record<T> r{"Doc", {
        json::field<&T::u8>("u8"),
        json::field<&T::i16>("i16"),
        json::field<&T::u64>("u64"),
        json::field<&T::i64>("i64"),
        json::field<&T::f32>("f32"),
        json::field<&T::f64>("f64"),
        json::field<&T::flag>("flag"),
        json::field<&T::text>("text"),
        json::field<&T::id>("id"),
        json::field<&T::color>("color"),
        json::field<&T::tint>("tint"),
        json::field<&T::bytes>("bytes"),
        json::field<&T::three>("three"),
        json::field<&T::by_number>("by_number"),
        json::field<&T::by_name>("by_name"),
        json::field<&T::mode>("mode"),
        json::field<&T::action>("action"),
        json::field<&T::source>("source"),
        json::field<&T::tree>("tree"),
        json::field<&T::steps>("steps"),
        json::field<&T::by_mode>("by_mode"),
        json::field<&T::pair>("pair"),
        json::field<&T::hidden>("hidden").omit_if_none(),
    }, json::record_default};
    return r;
}

// Unlike assert, this also works in builds that define NDEBUG, so the promises are enforced in
// optimised fuzz builds too.
void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace fuzz

namespace fuzz {

// Reads `text` as a Doc: either it reads and writes back to a text that reads to the same
// text again, or it fails with one positioned message. Also runs the depth-free skipper.
// Aborts on any broken promise.
inline void run_one(std::string_view text) {
    using namespace plix;
    auto doc = json::read<Doc>(text);
    if (doc.ok()) {
        // The comparison starts from the first written text and not from the input, since the
        // reader accepts spellings the writer does not reproduce, such as spaces or positional
        // arrays.
        for (auto layout : {json::Layout::pretty, json::Layout::compact}) {
            std::string once = json::write(*doc, layout);
            auto again = json::read<Doc>(once);
            check(again.ok());
            check(json::write(*again, layout) == once);
        }
    } else {
        check(doc.error().find(" at line ") != std::string::npos);
    }
    // The first read used its own reader, so the skip starts again from the first byte, even for
    // text Doc accepted. Leftover text after a skipped value is a legitimate outcome, hence the
    // discarded result; a failed skip must still leave a message.
    json::Reader skipper(text);
    if (skipper.skip_value()) (void)json::finish_document(skipper);
    else check(!skipper.error().empty());
}

}  // namespace fuzz
