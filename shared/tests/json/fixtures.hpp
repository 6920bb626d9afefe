/*
 * Gives small test types a JSON description each, pairing C++ members, enumerators or variant
 * alternatives with the names used in the text. Passing a json::Tag of a type to json_record,
 * json_enum or json_variant picks the overload by type alone, and argument-dependent lookup can
 * reach this namespace through the tag's template argument. The descriptions share no state.
 * Larger types build on smaller ones: TimeSigMap holds TimeSigPoint, and Everything holds
 * MeterMode, ClipAction, AudioSource and Head.
 */
#pragma once
// Small records shaped like the file formats' ones, for the reader and writer tests.
#include "json/record.hpp"

namespace fixtures {

using namespace plix;

struct LoopRegion {
    bool enabled = false;
    double start = 0.0;
    double end = 0.0;
};
inline const json::Record<LoopRegion>& json_record(json::Tag<LoopRegion>) {
    using T = LoopRegion;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The language makes this first initialisation thread-safe, and since the function is
    // inline, all translation units share one table.
    static const json::Record<T> r{"LoopRegion", {
        json::field<&T::enabled>("enabled"),
        json::field<&T::start>("start"),
        json::field<&T::end>("end"),
    }};
    return r;
}

struct TimeSigPoint {
    // A default-constructed point is 4/4 at beat 0, but these initialisers are separate from the
    // table below, which declares no default for its three fields.
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    float beat = 0.0f;
};
inline const json::Record<TimeSigPoint>& json_record(json::Tag<TimeSigPoint>) {
    using T = TimeSigPoint;
    static const json::Record<T> r{"TimeSigPoint", {
        json::field<&T::numerator>("numerator"),
        json::field<&T::denominator>("denominator"),
        json::field<&T::beat>("beat"),
    }};
    return r;
}

struct TimeSigMap {
    std::vector<TimeSigPoint> points;
};
inline const json::Record<TimeSigMap>& json_record(json::Tag<TimeSigMap>) {
    static const json::Record<TimeSigMap> r{"TimeSigMap", {json::field<&TimeSigMap::points>("points")}};
    return r;
}

enum class MeterMode { Peak, K12, K14, K20 };
inline const json::Enum<MeterMode>& json_enum(json::Tag<MeterMode>) {
    // Each enumerator is paired with its text by hand. The compiler does not check the list
    // against the enum, so a new enumerator needs its own row here.
    static const json::Enum<MeterMode> e{"MeterMode", {
        {MeterMode::Peak, "Peak"}, {MeterMode::K12, "K12"}, {MeterMode::K14, "K14"}, {MeterMode::K20, "K20"}}};
    return e;
}
enum class Side { Left, Right };
inline const json::Enum<Side>& json_enum(json::Tag<Side>) {
    static const json::Enum<Side> e{"Side", {{Side::Left, "Left"}, {Side::Right, "Right"}}};
    return e;
}
enum class Only { One };
inline const json::Enum<Only>& json_enum(json::Tag<Only>) {
    static const json::Enum<Only> e{"Only", {{Only::One, "One"}}};
    return e;
}

// Stop comes first in ClipAction, so a default-constructed ClipAction holds Stop.
struct Stop {};
struct PlaySpecific {
    std::uint32_t clip = 0;
};
struct TriggerClip {
    std::uint32_t track = 0;
    std::uint32_t clip = 0;
};
using ClipAction = std::variant<Stop, PlaySpecific, TriggerClip>;
inline const json::Variant<ClipAction>& json_variant(json::Tag<ClipAction>) {
    using V = json::Variant<ClipAction>;
    // The three alternatives cover three shapes: no payload, one bare value taken from clip, and
    // an object with named fields.
    static const V v{"ClipAction", {
        V::unit<Stop>("Stop"),
        V::newtype<&PlaySpecific::clip>("PlaySpecific"),
        V::structure<TriggerClip>("TriggerClip", {
            json::field<&TriggerClip::track>("track"),
            json::field<&TriggerClip::clip>("clip")}),
    }};
    return v;
}

// Internally tagged: {"type": "AuxOutput", "pair": 1, "device": "x"}.
struct NoSource {};
struct AuxOutput {
    std::uint32_t pair = 0;
    std::string device;
};
using AudioSource = std::variant<NoSource, AuxOutput>;
inline const json::TaggedVariant<AudioSource>& json_variant(json::Tag<AudioSource>) {
    using V = json::TaggedVariant<AudioSource>;
    // The tag sits beside the payload's own keys, so no alternative may have a field called
    // "type". The text for NoSource is "None", not the C++ name.
    static const V v{"TrackAudioSource", "type", {
        V::unit<NoSource>("None"),
        V::structure<AuxOutput>("AuxOutput", {
            json::field<&AuxOutput::pair>("pair"),
            json::field<&AuxOutput::device>("device")}),
    }};
    return v;
}

// Head settings whose absent key and empty object give different values.
struct Head {
    bool enabled = true;
    float level = 1.0f;
    static Head make_default() { return {}; }
};
inline const json::Record<Head>& json_record(json::Tag<Head>) {
    static const json::Record<Head> r{"Head", {
        json::field<&Head::enabled>("enabled"),
        json::field<&Head::level>("level"),
    }, json::record_default};
    return r;
}

// One record with every value kind.
struct Everything {
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    // std::size_t and std::uint64_t can be the same type on 64-bit platforms, so the member type
    // cannot tell index from u64. The table therefore names UsizeCodec for this field.
    std::size_t index = 0;
    std::int8_t i8 = 0;
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    float f32 = 0.0f;
    double f64 = 0.0;
    bool flag = false;
    std::string text;
    Uuid id;
    Color color;
    std::optional<Color> tint;
    std::vector<std::uint8_t> bytes;
    // The braces zero the array; without them a plain local Everything would start with
    // indeterminate floats.
    std::array<float, 9> nine{};
    // Iterates in numeric order, so 2 comes before 10, although "10" sorts before "2" as text.
    // by_name has no specified iteration order.
    std::map<std::uint32_t, std::string> by_number;
    std::unordered_map<std::string, std::int32_t> by_name;
    MeterMode meter = MeterMode::Peak;
    ClipAction action;
    AudioSource source;
    Head head_a;
    // Differs from Head::make_default, which gives true and 1.0, so the outer record's default can
    // be told from Head's own. For head_a the two agree.
    Head head_b{false, 0.7f};
    std::optional<std::uint32_t> maybe;
    // Same type as maybe; only omit_if_none in the table sets the two apart.
    std::optional<std::uint32_t> left_out;

    static Everything make_default() { return {}; }
};
inline const json::Record<Everything>& json_record(json::Tag<Everything>) {
    using T = Everything;
    static const json::Record<T> r{"Everything", {
        json::field<&T::u8>("u8").or_default(0),
        json::field<&T::u16>("u16").or_default(0),
        json::field<&T::u32>("u32").or_default(0),
        json::field<&T::u64>("u64").or_default(0),
        json::field<&T::index, json::UsizeCodec>("index").or_default(0),
        json::field<&T::i8>("i8").or_default(0),
        json::field<&T::i16>("i16").or_default(0),
        json::field<&T::i32>("i32").or_default(0),
        json::field<&T::i64>("i64").or_default(0),
        json::field<&T::f32>("f32").or_default(0.0f),
        json::field<&T::f64>("f64").or_default(0.0),
        json::field<&T::flag>("flag").or_default(false),
        json::field<&T::text>("text").or_default(""),
        json::field<&T::id>("id").or_type_default(),
        json::field<&T::color>("color").or_type_default(),
        json::field<&T::tint>("tint"),
        json::field<&T::bytes>("bytes").or_type_default(),
        json::field<&T::nine>("nine").or_type_default(),
        json::field<&T::by_number>("by_number").or_type_default(),
        json::field<&T::by_name>("by_name").or_type_default(),
        json::field<&T::meter>("meter").or_default(MeterMode::Peak),
        json::field<&T::action>("action").or_type_default(),
        json::field<&T::source>("source").or_type_default(),
        json::field<&T::head_a>("head_a").or_record_default(),
        json::field<&T::head_b>("head_b").or_record_default(),
        json::field<&T::maybe>("maybe"),
        json::field<&T::left_out>("left_out").omit_if_none(),
    }};
    return r;
}

// Field 0 has a default and field 1 is required.
struct DefaultFirst {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};
inline const json::Record<DefaultFirst>& json_record(json::Tag<DefaultFirst>) {
    // The default 5 differs from the member initialiser 0, so a result shows which of the two
    // supplied a.
    static const json::Record<DefaultFirst> r{"DefaultFirst", {
        json::field<&DefaultFirst::a>("a").or_default(5),
        json::field<&DefaultFirst::b>("b"),
    }};
    return r;
}

// A record with one field that holds itself, for the nesting limit.
struct Nest {
    // A vector may name Nest before the type is complete; a direct Nest member could not compile.
    std::vector<Nest> children;
};
inline const json::Record<Nest>& json_record(json::Tag<Nest>) {
    // An absent "c" gives an empty vector, which ends the recursion: {"c":[{"c":[{}]}]} is three
    // records deep. Building this table must not ask for Nest's record again, because re-entering
    // a static's initialisation is undefined.
    static const json::Record<Nest> r{"Nest", {json::field<&Nest::children>("c").or_type_default()}};
    return r;
}

}  // namespace fixtures
