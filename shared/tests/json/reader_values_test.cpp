// What the reader accepts, and that reading then writing gives the canonical keyed text.
#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace plix;
using namespace fixtures;

// A failed read is recorded but does not stop the test; the caller gets a default value, so later
// checks may fail as well. T must be default-constructible.
template <class T>
T read_ok(const std::string& text) {
    auto r = json::read<T>(text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? std::move(r).value() : T{};
}

TEST(ReaderValues, KeysInAnyOrderAndPositionalFormReadTheSame) {
    // Comparing written texts needs no equality operator on the record and checks the canonical
    // keyed output at the same time.
    const std::string canonical = json::write(LoopRegion{true, 1.5, 4.0});
    for (const char* text : {R"({"enabled":true,"start":1.5,"end":4})", R"({"end":4.0,"start":1.5,"enabled":true})",
                             R"({"start":1.5,"end":4,"enabled":true})", "[true, 1.5, 4]", " \r\n\t[true,1.5,4.0] \n"}) {
        EXPECT_EQ(json::write(read_ok<LoopRegion>(text)), canonical) << text;
    }
    // Mixed forms inside one list.
    auto points = read_ok<TimeSigMap>(R"({"points": [[3, 4, 0], {"beat": 8, "denominator": 8, "numerator": 6}]})");
    ASSERT_EQ(points.points.size(), 2u);
    EXPECT_EQ(points.points[0].numerator, 3);
    EXPECT_EQ(points.points[1].denominator, 8);
    EXPECT_EQ(points.points[1].beat, 8.0f);
}

// Odd steps open an object and even steps an array, 200 levels in all, which is more than the 127
// the reader allows for typed values. The closing loop runs backwards so that the brackets match.
// The key zz also appears twice, showing that the duplicate check covers known fields only.
TEST(ReaderValues, UnknownKeysAreSkippedAtAnyDepth) {
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += i % 2 ? "{\"k\":" : "[1,";
    deep += "\"x\"";
    for (int i = 199; i >= 0; --i) deep += i % 2 ? "}" : "]";
    std::string text = "{\"zz\":" + deep + ",\"enabled\":true,\"zz\":" + deep +
                       ",\"start\":0,\"extra\":{\"a\":[true,false,null,-1.5e3,\"\\u00e9\"]},\"end\":1}";
    auto r = read_ok<LoopRegion>(text);
    EXPECT_TRUE(r.enabled);
    EXPECT_EQ(r.end, 1.0);
}

// Skipping must not use a stack frame per level, or this input would overflow the call stack. Keep
// that in mind when changing the skipper.
TEST(ReaderValues, AMillionNestedLevelsUnderAnUnknownKeyDoNotExhaustTheStack) {
    const std::size_t levels = 1'000'000;
    std::string text = "{\"deep\":";
    text.reserve(2 * levels + 64);
    text.append(levels, '[');
    text.append(levels, ']');
    text += ",\"enabled\":false,\"start\":0,\"end\":0}";
    auto r = read_ok<LoopRegion>(text);
    EXPECT_FALSE(r.enabled);
    // Unbalanced deep text fails cleanly.
    std::string broken = "{\"deep\":" + std::string(levels, '[');
    auto bad = json::read<LoopRegion>(broken);
    ASSERT_FALSE(bad.ok());
    // The prefix {"deep": has 8 bytes, and the million open brackets bring the column to 1000008.
    EXPECT_EQ(bad.error(), "EOF while parsing a list at line 1 column 1000008");
}

TEST(ReaderValues, NumbersTakeTheFieldsWidth) {
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so the f64 check fails if
    // the value passes through 32 bits. The two 64-bit fields sit at their limits, where a detour
    // through double would lose digits.
    auto f = read_ok<Everything>(R"({"f32": 4, "f64": 16777217, "u64": 18446744073709551615, "i64": -9223372036854775808})");
    EXPECT_EQ(f.f32, 4.0f);
    EXPECT_EQ(f.f64, 16777217.0);
    EXPECT_EQ(f.u64, UINT64_MAX);
    EXPECT_EQ(f.i64, INT64_MIN);
    // The nearest 32-bit value of the text.
    EXPECT_EQ(read_ok<Everything>(R"({"f32": 0.1})").f32, 0.1f);
    // This is the largest finite float, so range checking must not reject it by rounding.
    EXPECT_EQ(read_ok<Everything>(R"({"f32": 3.4028235e38})").f32, 3.4028235e38f);
    EXPECT_EQ(read_ok<Everything>(R"({"f32": 1e-50})").f32, 0.0f);
    EXPECT_EQ(read_ok<Everything>(R"({"f64": 1e-400})").f64, 0.0);
    // -0.0 compares equal to 0.0, so only the sign bit shows that the sign survived.
    EXPECT_TRUE(std::signbit(read_ok<Everything>(R"({"f64": -0.0})").f64));
    // The minus sign alone does not rule out an unsigned field; the value is zero and fits.
    EXPECT_EQ(read_ok<Everything>(R"({"u8": -0})").u8, 0);
}

TEST(ReaderValues, DuplicateKeysFailEvenWithEqualValues) {
    auto r = json::read<Everything>(R"({"u8": 1, "u8": 1})");
    ASSERT_FALSE(r.ok());
    // Column 14 is the closing quote of the second key, so the repeat is caught before its value
    // is read.
    EXPECT_EQ(r.error(), "duplicate field `u8` at line 1 column 14");
}

TEST(ReaderValues, StringsWithEscapesAndUtf8) {
    auto e = read_ok<Everything>(R"({"text": "a\"b\\c\/d\b\f\n\r\t\u0001\u00e9\u20ac\ud83d\ude00 é€😀"})");
    EXPECT_EQ(e.text, "a\"b\\c/d\b\f\n\r\t\x01\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The length constructor is needed because a zero byte would end an ordinary literal.
    EXPECT_EQ(read_ok<Everything>(R"({"text": "\u0000"})").text, std::string(1, '\0'));
}

// Upper case, missing hyphens, braces and the urn prefix are accepted on input, but the value is
// written back in lower case with hyphens.
TEST(ReaderValues, UuidForms) {
    const std::string canonical = "\"67e55044-10b1-426f-9247-bb680e5fe0c8\"";
    for (const char* form : {"67e55044-10b1-426f-9247-bb680e5fe0c8", "67E5504410B1426F9247BB680E5FE0C8",
                             "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}) {
        auto u = read_ok<Uuid>(std::string("\"") + form + "\"");
        EXPECT_EQ(json::write(u), canonical) << form;
    }
}

TEST(ReaderValues, EnumerationsAndVariants) {
    EXPECT_EQ(read_ok<MeterMode>("\"K12\""), MeterMode::K12);
    // A unit variant as a one-key object with null is written back as the plain name.
    EXPECT_EQ(json::write(read_ok<MeterMode>("{ \"K20\" : null }")), "\"K20\"");
    EXPECT_EQ(json::write(read_ok<ClipAction>("{\"Stop\": null}")), "\"Stop\"");
    EXPECT_EQ(std::get<PlaySpecific>(read_ok<ClipAction>("{\"PlaySpecific\": 2}")).clip, 2u);
    // The keys are given in reverse order, so a reader that filled the fields by position would
    // swap 1 and 3.
    auto trigger = std::get<TriggerClip>(read_ok<ClipAction>("{\"TriggerClip\": {\"clip\": 3, \"track\": 1}}"));
    EXPECT_EQ(trigger.track, 1u);
    EXPECT_EQ(trigger.clip, 3u);
}

TEST(ReaderValues, InternallyTaggedInAnyKeyOrderAndAsArray) {
    // In the second and third texts fields come before the tag, so the reader cannot know the
    // variant when it meets them and must still assign them correctly. Junk keys are skipped here
    // too.
    for (const char* text : {R"({"type": "AuxOutput", "pair": 2, "device": "d"})",
                             R"({"pair": 2, "device": "d", "type": "AuxOutput"})",
                             R"({"pair": 2, "type": "AuxOutput", "junk": [1], "device": "d"})", R"(["AuxOutput", 2, "d"])"}) {
        auto s = read_ok<AudioSource>(text);
        ASSERT_EQ(s.index(), 1u) << text;
        EXPECT_EQ(std::get<AuxOutput>(s).pair, 2u);
        EXPECT_EQ(std::get<AuxOutput>(s).device, "d");
        EXPECT_EQ(json::write(s, json::Layout::compact), R"({"type":"AuxOutput","pair":2,"device":"d"})");
    }
    EXPECT_EQ(read_ok<AudioSource>(R"({"other": {"x": 1}, "type": "None"})").index(), 0u);
    EXPECT_EQ(read_ok<AudioSource>(R"(["None"])").index(), 0u);
    // A default-constructed variant holds its first alternative, which is the one written as None.
    EXPECT_EQ(json::write(AudioSource{}, json::Layout::compact), R"({"type":"None"})");
}

// Unlike record fields, a repeated map key is no error: the later value replaces the earlier one,
// so "10" ends as TEN. Keys are sorted as numbers, which puts 2 before 10; sorted as text, 10
// would come first.
TEST(ReaderValues, MapsWithNumericKeysReplaceRepeatsAndWriteSorted) {
    auto e = read_ok<Everything>(R"({"by_number": {"10": "ten", "2": "two", "10": "TEN"},
                                   "by_name": {"b": 2, "a": 1, "c": 3}})");
    ASSERT_EQ(e.by_number.size(), 2u);
    EXPECT_EQ(e.by_number.at(10), "TEN");
    EXPECT_EQ(json::write(e.by_number, json::Layout::compact), R"({"2":"two","10":"TEN"})");
    EXPECT_EQ(json::write(e.by_name, json::Layout::compact), R"({"a":1,"b":2,"c":3})");
}

TEST(ReaderValues, AbsentKeyAndEmptyObjectGiveDifferentDefaults) {
    auto absent = read_ok<Everything>("{}");
    EXPECT_FALSE(absent.head_b.enabled);  // the containing record's default
    EXPECT_EQ(absent.head_b.level, 0.7f);
    auto empty = read_ok<Everything>(R"({"head_b": {}})");
    EXPECT_TRUE(empty.head_b.enabled);  // the nested record's own default
    EXPECT_EQ(empty.head_b.level, 1.0f);
    // A list that is too short is accepted when the missing fields have defaults. The level then
    // comes from the nested record, 1.0, and not from the 0.7 that the containing record sets.
    auto positional = read_ok<Everything>(R"({"head_b": [false]})");
    EXPECT_FALSE(positional.head_b.enabled);
    EXPECT_EQ(positional.head_b.level, 1.0f);
}

// The integers sit mostly at the limits of their widths, and both maps are filled out of order.
// Comparing the two texts shows that nothing changes on a second pass; the id is new on each run,
// so no fixed text could be expected.
TEST(ReaderValues, EverythingRoundTrips) {
    Everything e;
    e.u8 = 255;
    e.u16 = 65535;
    e.u32 = 4294967295u;
    e.u64 = UINT64_MAX;
    e.index = 7;
    e.i8 = -128;
    e.i16 = -32768;
    e.i32 = -5;
    e.i64 = INT64_MIN;
    e.f32 = 0.1f;
    e.f64 = 1e-300;
    e.flag = true;
    e.text = "tab\there";
    e.id = Uuid::new_v4();
    e.color = Color{1, 2, 3};
    e.tint = Color{255, 0, 128};
    e.bytes = {0, 1, 255};
    e.nine = {1, 2, 3, 4, 5, 6, 7, 8, 9.5f};
    e.by_number = {{3, "c"}, {1, "a"}};
    e.by_name = {{"z", 1}, {"y", -2}};
    e.meter = MeterMode::K20;
    e.action = TriggerClip{4, 5};
    e.source = AuxOutput{1, "dev"};
    e.head_a = Head{false, 0.25f};
    e.maybe = 9;
    for (auto layout : {json::Layout::pretty, json::Layout::compact}) {
        std::string once = json::write(e, layout);
        auto back = read_ok<Everything>(once);
        EXPECT_EQ(json::write(back, layout), once);
    }
}

}  // namespace

namespace {

TEST(ReaderValues, BoolListsAndEnumerationKeyedMaps) {
    // std::vector<bool> packs its elements and returns proxies, not bool references, so it needs
    // its own check beside the other lists.
    auto steps = json::read<std::vector<bool>>("[true, false, true]");
    ASSERT_TRUE(steps.ok()) << steps.error();
    // The extra parentheses keep the commas in the braces from being taken as macro arguments.
    EXPECT_EQ(*steps, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(json::write(*steps, json::Layout::compact), "[true,false,true]");

    using ByMode = std::unordered_map<MeterMode, int>;
    auto m = json::read<ByMode>(R"({"K20": 1, "Peak": 2, "K20": 3})");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->at(MeterMode::K20), 3);
    // An unordered map has no order of its own, so the writer has to impose one: Peak comes before
    // K20, as in the enumeration's list of names, although sorting by text would reverse them.
    EXPECT_EQ(json::write(*m, json::Layout::compact), R"({"Peak":2,"K20":3})");
    auto bad = json::read<ByMode>(R"({"K21": 1})");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "unknown variant `K21`, expected one of `Peak`, `K12`, `K14`, `K20` at line 1 column 6");
}

}  // namespace

namespace {

TEST(ReaderValues, PairsAndTuplesAreFixedArrays) {
    using P = std::pair<std::uint32_t, std::string>;
    auto p = json::read<P>(R"([3, "x"])");
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->second, "x");
    EXPECT_EQ(json::write(*p, json::Layout::compact), R"([3,"x"])");
    using T3 = std::tuple<bool, float, std::uint8_t>;
    EXPECT_EQ(json::write(T3{true, 0.5f, 7}, json::Layout::compact), "[true,0.5,7]");
    auto short_one = json::read<T3>("[true, 1]");
    ASSERT_FALSE(short_one.ok());
    // A tuple that is too short fails at its closing bracket with a length, whereas the pair below
    // fails at the first surplus element, the 2 at column 10, as trailing characters.
    EXPECT_EQ(short_one.error(), "invalid length 2, expected a tuple of size 3 at line 1 column 9");
    auto long_one = json::read<P>(R"([1, "a", 2])");
    ASSERT_FALSE(long_one.ok());
    EXPECT_EQ(long_one.error(), "trailing characters at line 1 column 10");
    auto wrong = json::read<P>("{}");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), "invalid type: map, expected a tuple of size 2 at line 1 column 1");
}

}  // namespace
