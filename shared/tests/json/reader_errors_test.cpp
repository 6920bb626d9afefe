// Every failure form of the reader, with its line and column.
#include "fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace plix;
using namespace fixtures;

// The name serves both as the test name suffix and as the printed parameter, so it has to be
// unique within the suite and limited to letters, digits and underscores.
struct ErrorCase {
    const char* name;
    std::string text;
    std::string message;
};

// Success becomes a marker string, so one string comparison covers both outcomes, and a text that
// unexpectedly reads shows up plainly in the failure output.
template <class T>
std::string read_error(const std::string& text) {
    auto r = json::read<T>(text);
    return r.ok() ? std::string("<read fine>") : r.error();
}

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as a raw byte dump of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class LoopRegionErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LoopRegionErrors, MessageAndPosition) {
    EXPECT_EQ(read_error<LoopRegion>(GetParam().text), GetParam().message);
}

// The column is the number of bytes consumed on the current line, so empty input gives 0 and a
// multi-byte character counts more than once. A wrong scalar is reported at its last byte: in
// {"enabled":null} the value fills columns 12 to 15, so 15 is expected. A wrong container is
// reported at its opening bracket, a duplicate key at its closing quote, and a missing field at
// the closing brace, because the key could still have come until then. Values under unknown keys
// are skipped but still checked for syntax, and end of input names the innermost open container.
INSTANTIATE_TEST_SUITE_P(
    Document, LoopRegionErrors,
    ::testing::Values(
        ErrorCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"only_white_space", "  \n\t ", "EOF while parsing a value at line 2 column 2"},
        ErrorCase{"byte_order_mark", "\xEF\xBB\xBF{\"enabled\":true,\"start\":0,\"end\":1}",
                  "expected value at line 1 column 1"},
        ErrorCase{"trailing_text", "{\"enabled\":true,\"start\":0,\"end\":1} x", "trailing characters at line 1 column 36"},
        ErrorCase{"second_root", "[true,0,1]\n[true,0,1]", "trailing characters at line 2 column 1"},
        ErrorCase{"missing_field", "{\n  \"enabled\": true,\n  \"end\": 1\n}", "missing field `start` at line 4 column 1"},
        ErrorCase{"duplicate_field_equal_values", "{\"enabled\":true,\"enabled\":true,\"start\":0,\"end\":1}",
                  "duplicate field `enabled` at line 1 column 25"},
        ErrorCase{"positional_too_short", "[true, 0]", "invalid length 2, expected struct LoopRegion with 3 elements at line 1 column 9"},
        ErrorCase{"positional_too_long", "[true, 0, 1, 2]", "trailing characters at line 1 column 14"},
        ErrorCase{"null_record", "null", "invalid type: null, expected struct LoopRegion at line 1 column 4"},
        ErrorCase{"string_record", "\"x\"", "invalid type: string \"x\", expected struct LoopRegion at line 1 column 3"},
        ErrorCase{"null_bool", "{\"enabled\":null}", "invalid type: null, expected a boolean at line 1 column 15"},
        ErrorCase{"int_for_bool", "{\"enabled\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
        ErrorCase{"string_for_f64", "{\"enabled\":true,\"start\":\"0\"}",
                  "invalid type: string \"0\", expected f64 at line 1 column 27"},
        ErrorCase{"seq_for_f64", "{\"enabled\":true,\"start\":[]}", "invalid type: sequence, expected f64 at line 1 column 25"},
        ErrorCase{"map_for_f64", "{\"enabled\":true,\"start\":{}}", "invalid type: map, expected f64 at line 1 column 25"},
        ErrorCase{"trailing_comma_object", "{\"enabled\":true,}", "trailing comma at line 1 column 17"},
        ErrorCase{"trailing_comma_array", "[true,0,]", "trailing comma at line 1 column 9"},
        ErrorCase{"key_not_string", "{enabled:true}", "key must be a string at line 1 column 2"},
        ErrorCase{"no_colon", "{\"enabled\" true}", "expected `:` at line 1 column 12"},
        ErrorCase{"eof_in_object", "{\"enabled\":true", "EOF while parsing an object at line 1 column 15"},
        ErrorCase{"eof_in_list", "[true", "EOF while parsing a list at line 1 column 5"},
        ErrorCase{"eof_in_value", "{\"enabled\":", "EOF while parsing a value at line 1 column 11"},
        ErrorCase{"eof_in_string", "{\"enab", "EOF while parsing a string at line 1 column 6"},
        ErrorCase{"missing_comma", "{\"enabled\":true \"start\":0}", "expected `,` or `}` at line 1 column 17"},
        ErrorCase{"bad_literal", "{\"enabled\":tru}", "expected ident at line 1 column 15"},
        ErrorCase{"number_out_of_range", "{\"enabled\":true,\"start\":1e400}", "number out of range at line 1 column 29"},
        ErrorCase{"bad_number", "{\"enabled\":true,\"start\":01}", "invalid number at line 1 column 26"},
        ErrorCase{"unknown_key_unclosed", "{\"x\":[1,{\"y\":2}", "EOF while parsing a list at line 1 column 15"},
        ErrorCase{"unknown_key_trailing_comma", "{\"x\":[1,]}", "trailing comma at line 1 column 9"},
        ErrorCase{"unknown_key_bad_value", "{\"x\":{\"y\" 2}}", "expected `:` at line 1 column 11"},
        ErrorCase{"control_character", "{\"x\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
        ErrorCase{"invalid_utf8", "{\"x\":\"a\xC3\x28\"}", "invalid unicode code point at line 1 column 9"},
        ErrorCase{"overlong_utf8", "{\"x\":\"\xC0\xAF\"}", "invalid unicode code point at line 1 column 7"},
        ErrorCase{"encoded_surrogate", "{\"x\":\"\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 8"},
        ErrorCase{"lone_leading_surrogate", "{\"x\":\"\\ud83dx\"}", "unexpected end of hex escape at line 1 column 13"},
        ErrorCase{"lone_trailing_surrogate", "{\"x\":\"\\ude00\"}", "lone trailing surrogate in hex escape at line 1 column 12"},
        ErrorCase{"bad_escape", "{\"x\":\"\\q\"}", "invalid escape at line 1 column 8"}),
    [](const auto& info) { return std::string(info.param.name); });

// The texts show that a has the default 5 and b is required. For [] the reader passes over a at
// index 0 and stops at b, index 1, so the message says length 1 although no element was given.
TEST(ReaderErrors, InvalidLengthUsesTheIndexOfTheFirstMissingRequiredField) {
    EXPECT_EQ(read_error<DefaultFirst>("[]"), "invalid length 1, expected struct DefaultFirst with 2 elements at line 1 column 2");
    auto one = json::read<DefaultFirst>("[7, 9]");
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->a, 7u);
    // The keyed form names the missing field instead of giving a length, and a is not mentioned
    // because its default fills it.
    EXPECT_EQ(read_error<DefaultFirst>("{}"), "missing field `b` at line 1 column 2");
    auto keyed = json::read<DefaultFirst>("{\"b\":1}");
    ASSERT_TRUE(keyed.ok());
    EXPECT_EQ(keyed->a, 5u);
}

using Nine = std::array<float, 9>;
using StringMap = std::map<std::string, int>;

// The words after "expected" come from the target type: a record, a variant with its full path, a
// fixed array, or a general sequence or map. Changing a type's description changes these messages.
TEST(ReaderErrors, DescriptionsOfRecordsVariantsAndFixedArrays) {
    // A list of records holding a string.
    EXPECT_EQ(read_error<std::vector<LoopRegion>>("[\n  \"x\"\n]"),
              "invalid type: string \"x\", expected struct LoopRegion at line 2 column 5");
    // A struct variant given one of its two fields in array form.
    EXPECT_EQ(read_error<ClipAction>("{\"TriggerClip\": [1]}"),
              "invalid length 1, expected struct variant ClipAction::TriggerClip with 2 elements at line 1 column 19");
    // A payload of the wrong kind is a type error at the value itself, while the array above has
    // the right kind and fails on its length at the closing bracket.
    EXPECT_EQ(read_error<ClipAction>("{\"TriggerClip\": 3}"),
              "invalid type: integer `3`, expected struct variant ClipAction::TriggerClip at line 1 column 17");
    // Singular "element".
    EXPECT_EQ(read_error<TimeSigMap>("[]"), "invalid length 0, expected struct TimeSigMap with 1 element at line 1 column 2");
    // Nine values given eight; ten values.
    EXPECT_EQ(read_error<Nine>("[1,2,3,4,5,6,7,8]"),
              "invalid length 8, expected an array of length 9 at line 1 column 17");
    // The opening bracket and nine digit-comma pairs take 19 bytes, so column 20 is the first
    // digit of 10. The surplus element is refused before it is read, and the message speaks of
    // trailing characters, not of a length.
    EXPECT_EQ(read_error<Nine>("[1,2,3,4,5,6,7,8,9,10]"), "trailing characters at line 1 column 20");
    EXPECT_EQ(read_error<Nine>("7"), "invalid type: integer `7`, expected an array of length 9 at line 1 column 1");
    // Color is described as an array of three and not as a struct with named fields.
    EXPECT_EQ(read_error<Color>("[1,2]"), "invalid length 2, expected an array of length 3 at line 1 column 5");
    // The two container mismatches are decided by the opening bracket alone, so the column stays 1
    // whatever follows. A literal is consumed first, which is why true below ends at column 4.
    EXPECT_EQ(read_error<std::vector<int>>("{}"), "invalid type: map, expected a sequence at line 1 column 1");
    EXPECT_EQ(read_error<StringMap>("[]"), "invalid type: sequence, expected a map at line 1 column 1");
    EXPECT_EQ(read_error<std::string>("true"), "invalid type: boolean `true`, expected a string at line 1 column 4");
}

// The list of names changes its wording with the number of variants: one name stands alone, two
// are joined by "or", and longer lists start with "one of". Matching is case-sensitive, so peak is
// not Peak.
TEST(ReaderErrors, EnumerationValues) {
    EXPECT_EQ(read_error<MeterMode>("\"peak\""),
              "unknown variant `peak`, expected one of `Peak`, `K12`, `K14`, `K20` at line 1 column 6");
    EXPECT_EQ(read_error<Side>("\"Up\""), "unknown variant `Up`, expected `Left` or `Right` at line 1 column 4");
    EXPECT_EQ(read_error<Only>("\"Two\""), "unknown variant `Two`, expected `One` at line 1 column 5");
    // The object form may hold a single key. After the null the reader wants the closing brace, so
    // the comma at column 13 is already the error and K12 is never looked at.
    EXPECT_EQ(read_error<MeterMode>("{\"K20\": null, \"K12\": null}"), "expected value at line 1 column 13");
    // A variant without payload accepts only null as its value in the object form.
    EXPECT_EQ(read_error<MeterMode>("{\"K20\": 1}"), "invalid type: integer `1`, expected unit at line 1 column 9");
    // An enumeration starts with a quote or an opening brace. Other first bytes fail at once with
    // "expected value" at column 1, not with a type error; the null at the end of this test fails
    // the same way and is not consumed to column 4.
    EXPECT_EQ(read_error<MeterMode>("3"), "expected value at line 1 column 1");
    EXPECT_EQ(read_error<MeterMode>("[\"Peak\"]"), "expected value at line 1 column 1");
    EXPECT_EQ(read_error<MeterMode>("{\"Nope\": null}"),
              "unknown variant `Nope`, expected one of `Peak`, `K12`, `K14`, `K20` at line 1 column 7");
    // A struct variant named bare: the expectation is the plain shape, for every enumeration.
    EXPECT_EQ(read_error<ClipAction>("\"TriggerClip\""),
              "invalid type: unit variant, expected struct variant at line 1 column 13");
    // With the key present, the message carries the full variant path, unlike the bare name above.
    // The null fills columns 17 to 20.
    EXPECT_EQ(read_error<ClipAction>("{\"TriggerClip\": null}"),
              "invalid type: null, expected struct variant ClipAction::TriggerClip at line 1 column 20");
    EXPECT_EQ(read_error<std::vector<ClipAction>>("[\n  \"Stop\",\n  \"TriggerClip\"\n]"),
              "invalid type: unit variant, expected struct variant at line 3 column 15");
    // A bare name whose variant wraps one value gets "newtype variant" instead, so the wording
    // follows the shape of the variant.
    EXPECT_EQ(read_error<ClipAction>("\"PlaySpecific\""),
              "invalid type: unit variant, expected newtype variant at line 1 column 14");
    EXPECT_EQ(read_error<ClipAction>("{\"Stop\": 2}"), "invalid type: integer `2`, expected unit at line 1 column 10");
    EXPECT_EQ(read_error<ClipAction>("null"), "expected value at line 1 column 1");
}

TEST(ReaderErrors, InternallyTaggedEnumeration) {
    // The tag may follow other keys, so its absence is certain only at the closing brace, column
    // 11.
    EXPECT_EQ(read_error<AudioSource>("{\"pair\": 1}"), "missing field `type` at line 1 column 11");
    // The repeated tag is refused at the closing quote of the second key, before its value is
    // read, so equal values make no difference.
    EXPECT_EQ(read_error<AudioSource>("{\"type\": \"None\", \"type\": \"None\"}"), "duplicate field `type` at line 1 column 23");
    EXPECT_EQ(read_error<AudioSource>("{\"type\": \"Aux\"}"), "unknown variant `Aux`, expected `None` or `AuxOutput` at line 1 column 14");
    // The tag has to be a string. A number is a type error against "variant identifier", while an
    // unknown string, as above, lists the valid names.
    EXPECT_EQ(read_error<AudioSource>("{\"type\": 3}"), "invalid type: integer `3`, expected variant identifier at line 1 column 10");
    EXPECT_EQ(read_error<AudioSource>("{\"type\": \"AuxOutput\", \"pair\": 1}"), "missing field `device` at line 1 column 32");
    // Messages use the name given in the description, TrackAudioSource, not the name of the C++
    // type.
    EXPECT_EQ(read_error<AudioSource>("\"None\""), "invalid type: string \"None\", expected internally tagged enum TrackAudioSource at line 1 column 6");
    // The first array element is the tag and is not counted, so ["AuxOutput", 1] has length 1
    // where pair and device make 2.
    EXPECT_EQ(read_error<AudioSource>("[\"AuxOutput\", 1]"),
              "invalid length 1, expected struct variant TrackAudioSource::AuxOutput with 2 elements at line 1 column 16");
    // Surplus elements are an invalid length too, counted whole, not trailing characters.
    EXPECT_EQ(read_error<AudioSource>("[\"AuxOutput\", 1, \"d\", 3]"),
              "invalid length 3, expected struct variant TrackAudioSource::AuxOutput with 2 elements at line 1 column 24");
    EXPECT_EQ(read_error<AudioSource>("[\n  \"None\",\n  1\n]"),
              "invalid length 1, expected unit variant TrackAudioSource::None at line 4 column 1");
}

// Two error kinds are kept apart here: "invalid value" means the right kind of number outside the
// range of the field, and "invalid type" means a different kind. The column is the last byte of
// the number: 300 fills columns 8 to 10.
TEST(ReaderErrors, NumbersAgainstWidths) {
    EXPECT_EQ(read_error<Everything>("{\"u8\": 300}"), "invalid value: integer `300`, expected u8 at line 1 column 10");
    EXPECT_EQ(read_error<Everything>("{\"u8\": 255}"), "<read fine>");
    EXPECT_EQ(read_error<Everything>("{\"u32\": -1}"), "invalid value: integer `-1`, expected u32 at line 1 column 10");
    EXPECT_EQ(read_error<Everything>("{\"u64\": -1}"), "invalid value: integer `-1`, expected u64 at line 1 column 10");
    // The field index has the platform's size type, so it is reported as usize and not under a
    // fixed width.
    EXPECT_EQ(read_error<Everything>("{\"index\": -1}"), "invalid value: integer `-1`, expected usize at line 1 column 12");
    EXPECT_EQ(read_error<Everything>("{\"u16\": 65536}"), "invalid value: integer `65536`, expected u16 at line 1 column 13");
    EXPECT_EQ(read_error<Everything>("{\"u8\": 1.5}"), "invalid type: floating point `1.5`, expected u8 at line 1 column 10");
    // Beyond 64 bits an integer is still an integer out of range.
    EXPECT_EQ(read_error<Everything>("{\"u64\": 18446744073709551615}"), "<read fine>");
    // The digits are echoed in full, so the message must be built from the text and not from a
    // converted number. The 30 digits start at column 8 and end at 37.
    EXPECT_EQ(read_error<Everything>("{\"u8\": 123456789012345678901234567890}"),
              "invalid value: integer `123456789012345678901234567890`, expected u8 at line 1 column 37");
    // A fraction or exponent makes a number floating point even when its value is whole, so 1e3 is
    // refused for an integer field as well. The message prints the parsed double in its shortest
    // form, not the original spelling.
    EXPECT_EQ(read_error<Everything>("{\"u64\": 18446744073709551616.0}"),
              "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 30");
    EXPECT_EQ(read_error<Everything>("{\"u32\": 1e3}"), "invalid type: floating point `1000.0`, expected u32 at line 1 column 11");
    EXPECT_EQ(read_error<Everything>("{\"u64\": 18446744073709551616}"),
              "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 28");
    // The range of i8 is -128 to 127, and this case and the next lie one step outside at either
    // end.
    EXPECT_EQ(read_error<Everything>("{\"i8\": -129}"), "invalid value: integer `-129`, expected i8 at line 1 column 11");
    EXPECT_EQ(read_error<Everything>("{\"i8\": 128}"), "invalid value: integer `128`, expected i8 at line 1 column 10");
    EXPECT_EQ(read_error<Everything>("{\"i64\": -9223372036854775808}"), "<read fine>");
    EXPECT_EQ(read_error<Everything>("{\"u8\": null}"), "invalid type: null, expected u8 at line 1 column 11");
    // 1e39 fits a double but exceeds the largest finite float, about 3.4e38, so it is an invalid
    // value for this field. The 1e400 case in the LoopRegion list does not even fit a double and
    // is reported as out of range instead.
    EXPECT_EQ(read_error<Everything>("{\"f32\": 1e39}"), "invalid value: floating point `1e39`, expected f32 at line 1 column 12");
    EXPECT_EQ(read_error<Everything>("{\"f32\": -3.5e38}"), "invalid value: floating point `-3.5e38`, expected f32 at line 1 column 15");
    EXPECT_EQ(read_error<Everything>("{\"f32\": null}"), "invalid type: null, expected f32 at line 1 column 12");
    EXPECT_EQ(read_error<Everything>("{\"f64\": 1e308}"), "<read fine>");
    // A result too small for the type is no error; it rounds to zero, as the value tests confirm.
    EXPECT_EQ(read_error<Everything>("{\"f32\": 1e-50}"), "<read fine>");
}

TEST(ReaderErrors, UuidMapAndKeyForms) {
    // The column belongs to the JSON string, whose closing quote is byte 13, while the count in
    // the message is that of the characters inside the quotes.
    EXPECT_EQ(read_error<Everything>("{\"id\": \"1234\"}"),
              "UUID parsing failed: invalid length: expected 32 or 36 characters, found 4 at line 1 column 13");
    // The position inside the message counts from 1: the g is the last of 36 characters. The
    // string starts at column 8, so its closing quote is at 45.
    EXPECT_EQ(read_error<Everything>("{\"id\": \"67e55044-10b1-426f-9247-bb680e5fe0cg\"}"),
              "UUID parsing failed: invalid character: expected [0-9a-fA-F-], found `g` at 36 at line 1 column 45");
    // JSON keys are strings, so numeric keys are parsed out of the quoted text. Text that is no
    // number, x here or a lone minus sign below, is reported as a string of the wrong type.
    EXPECT_EQ(read_error<Everything>("{\"by_number\": {\"x\": \"a\"}}"),
              "invalid type: string \"x\", expected u32 at line 1 column 18");
    // This is 2 to the power of 32, one above the largest u32. A key that parses as an integer but
    // does not fit gets the range message, like an ordinary number.
    EXPECT_EQ(read_error<Everything>("{\"by_number\": {\"4294967296\": \"a\"}}"),
              "invalid value: integer `4294967296`, expected u32 at line 1 column 27");
    EXPECT_EQ(read_error<Everything>("{\"by_number\": {\"-1\": \"a\"}}"),
              "invalid value: integer `-1`, expected u32 at line 1 column 19");
    EXPECT_EQ(read_error<Everything>("{\"by_number\": {\"-\": \"a\"}}"),
              "invalid type: string \"-\", expected u32 at line 1 column 18");
}

TEST(ReaderErrors, NestingLimitCountsRecordLevels) {
    auto nested = [](int levels) {
        std::string s;
        // The loop adds levels - 1 wrappers around the innermost {}, so nested(1) is {} and
        // nested(2) is {"c":[{}]}.
        for (int i = 1; i < levels; ++i) s += "{\"c\":[";
        s += "{}";
        for (int i = 1; i < levels; ++i) s += "]}";
        return s;
    };
    // Each Nest level is an object plus an array: 63 records make 125 levels.
    EXPECT_EQ(read_error<Nest>(nested(64)), "<read fine>");  // 127 levels
    std::string too_deep = nested(65);                          // the 128th level is the array of the last record
    // Each wrapper opens with six bytes, and the 64th ends with the bracket of level 128, so the
    // failure is at 64 * 6 = 384. The error is raised on opening that level, before the innermost
    // {} is reached.
    EXPECT_EQ(read_error<Nest>(too_deep), "recursion limit exceeded at line 1 column 384");
}

}  // namespace
