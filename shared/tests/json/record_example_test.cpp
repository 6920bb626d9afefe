// The worked example of json/record.hpp, compiled and run: other record tables copy this shape.
#include "json/record.hpp"

#include <gtest/gtest.h>

namespace example {

using namespace plix;

// Shows how a struct, an enumeration and a variant are bound to JSON through three lookup
// functions that take a Tag of the type, then checks the texts json::read and json::write give for
// them. Each lookup function returns a reference to one static table. The tables fix key names,
// field order and what an absent field becomes, so the tests below state the table rules in terms
// of exact output and exact error text.
struct LoopRegion {
    bool enabled = false;
    double start_beats = 0.0;
    double end_beats = 4.0;
    std::optional<std::uint32_t> color_index;
    // Differs from the member initialisers on purpose of the example: end_beats is 8.0 here and
    // 4.0 in a plain LoopRegion. A field marked or_record_default takes the value from here.
    static LoopRegion make_default() { return {false, 0.0, 8.0, std::nullopt}; }
};
enum class MeterMode { Peak, K12, K14, K20 };
struct Stop {};
struct PlaySpecific {
    std::uint32_t clip = 0;
};
struct TriggerClip {
    std::uint32_t track = 0;
    std::uint32_t clip = 0;
};
using ClipAction = std::variant<Stop, PlaySpecific, TriggerClip>;

// The Tag argument only carries the type, so argument-dependent lookup can find this overload in
// the type's own namespace.
inline const json::Record<LoopRegion>& json_record(json::Tag<LoopRegion>) {
    using T = LoopRegion;
    // The order of the fields is a rule of the format: it is the order of the written keys and of
    // the elements in the array form. Swapping two lines changes both.
    static const json::Record<T> r{"LoopRegion", {
        json::field<&T::enabled>("enabled"),
        json::field<&T::start_beats>("start_beats").or_default(0.0),
        json::field<&T::end_beats>("end_beats").or_record_default(),
        json::field<&T::color_index>("color_index").omit_if_none(),
    }};
    return r;
}
inline const json::Enum<MeterMode>& json_enum(json::Tag<MeterMode>) {
    static const json::Enum<MeterMode> e{"MeterMode", {
        {MeterMode::Peak, "Peak"}, {MeterMode::K12, "K12"}, {MeterMode::K14, "K14"}, {MeterMode::K20, "K20"}}};
    return e;
}
inline const json::Variant<ClipAction>& json_variant(json::Tag<ClipAction>) {
    using V = json::Variant<ClipAction>;
    // Three payload shapes: unit is written as a bare string, newtype as the single member's
    // value, and structure as an object of its own fields.
    static const V v{"ClipAction", {
        V::unit<Stop>("Stop"),
        V::newtype<&PlaySpecific::clip>("PlaySpecific"),
        V::structure<TriggerClip>("TriggerClip", {
            json::field<&TriggerClip::track>("track"),
            json::field<&TriggerClip::clip>("clip")}),
    }};
    return v;
}

}  // namespace example

namespace {

using namespace plix;
using example::ClipAction;
using example::LoopRegion;
using example::MeterMode;

TEST(RecordExample, KeyedAndPositionalFormsReadTheSame) {
    // The keys are out of table order and start_beats is an integer text, yet the output is in
    // table order with 1.0.
    auto keyed = json::read<LoopRegion>(R"({"end_beats": 2.5, "enabled": true, "start_beats": 1})");
    auto positional = json::read<LoopRegion>("[true, 1, 2.5, null]");
    ASSERT_TRUE(keyed.ok()) << keyed.error();
    ASSERT_TRUE(positional.ok()) << positional.error();
    EXPECT_EQ(json::write(*keyed), json::write(*positional));
    EXPECT_EQ(json::write(*keyed), "{\n  \"enabled\": true,\n  \"start_beats\": 1.0,\n  \"end_beats\": 2.5\n}");
}

TEST(RecordExample, AbsentFieldsTakeTheirDefaults) {
    auto r = json::read<LoopRegion>(R"({"enabled": false})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->start_beats, 0.0);
    EXPECT_EQ(r->end_beats, 8.0);  // from make_default(), not the member initialiser
    EXPECT_FALSE(r->color_index.has_value());

    // enabled has no default, so its absence is an error. Column 2 is the closing brace, where the
    // object is known to be complete.
    auto missing = json::read<LoopRegion>("{}");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "missing field `enabled` at line 1 column 2");
}

TEST(RecordExample, OptionalMemberIsRequiredPositionally) {
    // A keyed object may leave color_index out, but an array must hold an element for it, null if
    // there is no value. Column 12 is the closing bracket.
    auto r = json::read<LoopRegion>("[true, 1, 2]");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid length 3, expected struct LoopRegion with 4 elements at line 1 column 12");
    auto written = json::write(LoopRegion{true, 0.0, 1.0, 7u}, json::Layout::compact);
    EXPECT_EQ(written, R"({"enabled":true,"start_beats":0.0,"end_beats":1.0,"color_index":7})");
}

TEST(RecordExample, EnumerationsAndVariants) {
    EXPECT_EQ(json::write(MeterMode::K14), "\"K14\"");
    auto unknown = json::read<MeterMode>("\"K13\"");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown variant `K13`, expected one of `Peak`, `K12`, `K14`, `K20` at line 1 column 5");

    // The payload is read in array form and written back in keyed form.
    auto action = json::read<ClipAction>(R"({"TriggerClip": [1, 2]})");
    ASSERT_TRUE(action.ok()) << action.error();
    EXPECT_EQ(json::write(*action, json::Layout::compact), R"({"TriggerClip":{"track":1,"clip":2}})");
    EXPECT_EQ(json::write(ClipAction{example::PlaySpecific{2}}, json::Layout::compact), R"({"PlaySpecific":2})");
    EXPECT_EQ(json::write(ClipAction{example::Stop{}}), "\"Stop\"");
}

}  // namespace
