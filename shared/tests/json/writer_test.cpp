// Byte-exact writer output: layout, escapes and float texts.
#include "json/number_format.hpp"
#include "json/record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace golden {

using namespace plix;

// Pins the writer's text down to the byte, from three small nested records, from direct calls on
// json::Writer, and from single values. Commas, line breaks and indentation come from the writer
// itself; callers only open, close and name things. Float cases are also read back, so that the
// text is both short and exact. The last tests run one long document through a writer that keeps
// its text and one that hands pieces to a sink, and require the same bytes from both.
struct TimeSignature {
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
};
struct Marker {
    std::string name;
};
struct Doc {
    std::string name;
    TimeSignature time_signature;
    std::vector<Marker> markers;
};
inline const json::Record<TimeSignature>& json_record(json::Tag<TimeSignature>) {
    static const json::Record<TimeSignature> r{"TimeSignature", {
        json::field<&TimeSignature::numerator>("numerator"),
        json::field<&TimeSignature::denominator>("denominator")}};
    return r;
}
inline const json::Record<Marker>& json_record(json::Tag<Marker>) {
    static const json::Record<Marker> r{"Marker", {json::field<&Marker::name>("name")}};
    return r;
}
// The nested members need no mention of their own tables here: TimeSignature and Marker each have
// a json_record overload, declared above.
inline const json::Record<Doc>& json_record(json::Tag<Doc>) {
    static const json::Record<Doc> r{"Doc", {
        json::field<&Doc::name>("name"),
        json::field<&Doc::time_signature>("time_signature"),
        json::field<&Doc::markers>("markers")}};
    return r;
}

}  // namespace golden

namespace {

using namespace plix;

TEST(Writer, LayoutFragment) {
    // No markers: an empty array stays on one line as [] even in the pretty layout.
    golden::Doc d{"Song", {4, 4}, {}};
    EXPECT_EQ(json::write(d),
              "{\n"
              "  \"name\": \"Song\",\n"
              "  \"time_signature\": {\n"
              "    \"numerator\": 4,\n"
              "    \"denominator\": 4\n"
              "  },\n"
              "  \"markers\": []\n"
              "}");
    d.markers = {{"A"}, {"B"}};
    EXPECT_EQ(json::write(d, json::Layout::compact),
              R"({"name":"Song","time_signature":{"numerator":4,"denominator":4},"markers":[{"name":"A"},{"name":"B"}]})");
    // Only the tail is compared, from the markers key on. Each level adds two spaces, so an
    // element's brace sits at four and its key at six.
    EXPECT_EQ(json::write(d).substr(json::write(d).find("\"markers\"")),
              "\"markers\": [\n"
              "    {\n"
              "      \"name\": \"A\"\n"
              "    },\n"
              "    {\n"
              "      \"name\": \"B\"\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(Writer, EmptyContainersAndNesting) {
    // A default-made writer uses the pretty layout. Empty containers close on the line they open
    // on, while an array holding just null is spread over three lines.
    json::Writer w;
    w.begin_array();
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.begin_array();
    w.null();
    w.end_array();
    w.end_array();
    EXPECT_EQ(w.take(), "[\n  {},\n  [],\n  [\n    null\n  ]\n]");
    EXPECT_EQ(json::write(std::vector<int>{}), "[]");
    EXPECT_EQ(json::write(std::map<std::string, int>{}), "{}");
}

TEST(Writer, Escapes) {
    // Tab, quotation mark, backslash, U+0001 and é.
    EXPECT_EQ(json::write(std::string("\t\"\\\x01\xC3\xA9")), "\"\\t\\\"\\\\\\u0001\xC3\xA9\"");
    EXPECT_EQ(json::write(std::string("\b\f\n\r/\x1f\x7f")), "\"\\b\\f\\n\\r/\\u001f\x7f\"");
}

// Builds the expected text by hand beside the calls on the writer. The pretty form of "plain" at
// depth 1 is a brace, a line break, two spaces, "plain": 0, a comma, and the same again with 1.
// The compact form at depth 2 is {"o":{"plain":0,"plain":1}}. Long keys, deep nesting and escapes
// are mixed, because the key's length, the indentation and the escaping all affect how much one
// member adds.
TEST(Writer, KeysAtEveryDepthLengthAndEscape) {
    struct Case {
        std::string key;
        int depth;  // objects around the member
        json::Layout layout;
    };
    const Case cases[] = {
        {"plain", 1, json::Layout::pretty},         {"a\"b", 1, json::Layout::pretty},
        {"tab\there", 3, json::Layout::pretty},     {std::string(100, 'k'), 2, json::Layout::pretty},
        {std::string(64, 'k'), 15, json::Layout::pretty}, {"deep", 17, json::Layout::pretty},
        {"deep \x01", 16, json::Layout::pretty},   {"", 1, json::Layout::pretty},
        {"plain", 2, json::Layout::compact},        {"a\\b", 1, json::Layout::compact},
    };
    for (const auto& c : cases) {
        const bool pretty = c.layout == json::Layout::pretty;
        json::Writer w(c.layout);
        std::string expected;
        // Starts a new line at a nesting level, two spaces per level; in the compact layout it
        // adds nothing.
        const auto line = [&](int level) {
            if (pretty) expected += "\n" + std::string(2 * static_cast<std::size_t>(level), ' ');
        };
        for (int d = 0; d < c.depth; ++d) {
            w.begin_object();
            expected += "{";
            // Each object but the innermost has the single key "o", whose value is the next
            // object. The innermost gets the two members below.
            if (d + 1 < c.depth) {
                w.key("o");
                line(d + 1);
                expected += pretty ? "\"o\": " : "\"o\":";
            }
        }
        // Two members, so the second has its separator.
        for (int m = 0; m < 2; ++m) {
            // The same key is used twice in one object: the writer does not check for duplicates.
            w.key(c.key);
            w.u64(static_cast<std::uint64_t>(m));
            if (m > 0) expected += ",";
            line(c.depth);
            // The escaped key comes from json::write of a plain string, so this test ties key
            // escaping to string escaping; the Escapes test checks the escapes themselves.
            expected += json::write(c.key, json::Layout::compact) + (pretty ? ": " : ":") + std::to_string(m);
        }
        // The brace closing level d is indented like the line that opened it, at d - 1, so the
        // last one stands at the left edge.
        for (int d = c.depth; d > 0; --d) {
            w.end_object();
            line(d - 1);
            expected += "}";
        }
        EXPECT_EQ(w.take(), expected) << c.key << " at depth " << c.depth;
    }
}

struct FloatCase {
    double value;
    bool narrow;  // written at 32 bits
    const char* text;
};

// The cases sit on both sides of the switch to exponent form, which depends on the width. At 64
// bits 1e15 is written out and 1e16 is not; at 32 bits the step lies between 1e12 and 1e13. For
// small values, 1e-5 is the last plain one at 64 bits and 1e-6 at 32 bits.
TEST(Writer, FloatsAreShortestAtTheirWidth) {
    const FloatCase cases[] = {
        {0.1, true, "0.1"},        {0.1, false, "0.1"},          {120.0, true, "120.0"},     {120.0, false, "120.0"},
        {1e16, false, "1e16"},     {1e15, false, "1000000000000000.0"}, {1.5e-7, true, "1.5e-7"},
        {1.5e-7, false, "1.5e-7"}, {0.0, false, "0.0"},          {-0.0, false, "-0.0"},      {-2.5, true, "-2.5"},
        {4.0, true, "4.0"},        {1e-5, false, "0.00001"},     {1e-6, false, "1e-6"},      {1e-6, true, "0.000001"},
        {1e-7, true, "1e-7"},      {123456.789, false, "123456.789"}, {1e13, true, "1e13"},  {1e12, true, "1000000000000.0"},
        {3.4028234663852886e38, true, "3.4028235e38"}, {5e-324, false, "5e-324"},
        {1.7976931348623157e308, false, "1.7976931348623157e308"}, {0.3, true, "0.3"}, {0.3, false, "0.3"},
        {1.0 / 3.0, true, "0.33333334"}, {1.0 / 3.0, false, "0.3333333333333333"},
    };
    for (const auto& c : cases) {
        // The cast picks the 32-bit form. Widened to double, the float nearest 0.1 would need many
        // more digits than "0.1".
        std::string got = c.narrow ? json::write(static_cast<float>(c.value)) : json::write(c.value);
        EXPECT_EQ(got, c.text) << c.value << (c.narrow ? " (f32)" : " (f64)");
        // Reads back to the same value at the same width.
        if (c.narrow) {
            auto back = json::read<float>(got);
            ASSERT_TRUE(back.ok());
            EXPECT_EQ(*back, static_cast<float>(c.value));
        } else {
            auto back = json::read<double>(got);
            ASSERT_TRUE(back.ok());
            // -0.0 compares equal to 0.0, so the sign of zero is checked by the text comparison
            // above and not here.
            EXPECT_EQ(*back, c.value);
        }
    }
}

TEST(Writer, NonFiniteFloatsAreNull) {
    EXPECT_EQ(json::write(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(json::write(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(json::write(-std::numeric_limits<double>::infinity()), "null");
    // Writing a non-finite float is one-way: the null it leaves is not accepted when a float is
    // read.
    auto back = json::read<float>("null");
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error(), "invalid type: null, expected f32 at line 1 column 4");
}

TEST(Writer, IntegersColourAndOptionalColourField) {
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal.
    EXPECT_EQ(json::write(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
    EXPECT_EQ(json::write(std::uint64_t{18446744073709551615u}), "18446744073709551615");
    EXPECT_EQ(json::write(Color{255, 0, 7}, json::Layout::compact), "[255,0,7]");
    json::Writer w(json::Layout::compact);
    w.begin_object();
    // An empty colour still writes its key, with null, unlike a record field marked omit_if_none.
    json::write_color_field(w, std::nullopt);
    json::write_color_field(w, Color{1, 2, 3});
    w.end_object();
    EXPECT_EQ(w.take(), R"({"color":null,"color":[1,2,3]})");
}

// Keeps every piece it is handed, to compare the streamed text with the kept one.
struct PieceSink final : json::TextSink {
    std::vector<std::string> pieces;
    // The view is copied into a string, so the pieces stay valid whatever the writer does with its
    // buffer afterwards.
    void write(std::string_view bytes) override { pieces.emplace_back(bytes); }
};

// Many blocks' worth of members, with one string longer than a whole block and one with escapes.
void write_long_document(json::Writer& w) {
    w.begin_object();
    for (int i = 0; i < 20'000; ++i) {
        w.key("note " + std::to_string(i));
        w.begin_array();
        w.f64(i * 0.25);
        // Thirds give floats with many digits, so the members vary in length and block ends fall
        // at different places within them.
        w.f32(static_cast<float>(i) / 3.0f);
        w.i64(-i);
        w.boolean(i % 2 == 0);
        w.end_array();
        // The long string and the escaped one come in the middle of the run, with text already
        // written before them and more to follow.
        if (i == 7'000) {
            w.key("state");
            w.string(std::string(700'000, 'x'));
        }
        if (i == 9'000) {
            w.key("name");
            w.string("tab\there \"quoted\"");
        }
    }
    w.key("empty");
    w.begin_object();
    w.end_object();
    w.end_object();
}

TEST(Writer, StreamedTextIsByteForByteTheKeptText) {
    for (const auto layout : {json::Layout::pretty, json::Layout::compact}) {
        json::Writer kept(layout);
        write_long_document(kept);
        // take() leaves the text in the writer, so take_text() can return the same text once more.
        const std::string expected = kept.take();
        // The kept text handed over whole is the same text, and leaves the writer empty.
        const json::Text whole = kept.take_text();
        EXPECT_EQ(whole, expected);
        EXPECT_EQ(kept.size(), 0u);

        PieceSink sink;
        json::Writer streamed(layout, sink);
        write_long_document(streamed);
        // size() counts all the bytes written, including those already handed to the sink. It
        // therefore matches the full length here, before the flush, and again after it.
        EXPECT_EQ(streamed.size(), expected.size());
        streamed.flush();
        streamed.flush();  // a second flush hands over nothing
        std::string joined;
        for (const auto& piece : sink.pieces) {
            EXPECT_FALSE(piece.empty());
            joined += piece;
        }
        EXPECT_EQ(joined, expected);
        // Handed over while written, not at the end in one piece.
        EXPECT_GT(sink.pieces.size(), 3u);
        EXPECT_EQ(streamed.size(), expected.size());
    }
}

TEST(Writer, StreamedEmptyDocumentHandsOverNothingUntilWritten) {
    PieceSink sink;
    json::Writer w(json::Layout::pretty, sink);
    w.flush();
    EXPECT_TRUE(sink.pieces.empty());
    w.begin_array();
    w.end_array();
    // Two bytes do not fill a block, so they wait in the writer until flush() hands them over as
    // one piece.
    EXPECT_TRUE(sink.pieces.empty());
    w.flush();
    ASSERT_EQ(sink.pieces.size(), 1u);
    EXPECT_EQ(sink.pieces[0], "[]");
}

}  // namespace
