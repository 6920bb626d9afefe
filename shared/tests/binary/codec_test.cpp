/*
 * Pins down the binary format byte by byte and checks that the decoder undoes what the encoder
 * wrote. Values go through an Encoder into a byte vector, and a Decoder walks such a vector from
 * the front, so reads have to follow the order of the writes. The remaining tests feed it damaged
 * bytes and look at the error text, at the failure that sticks, and at the output being left
 * alone.
 */
#include "binary/codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace plix;
using binary::Decoder;
using binary::Encoder;
using Bytes = std::vector<std::uint8_t>;

TEST(BinaryCodec, LittleEndianLayoutOfEveryPrimitive) {
    Encoder e;
    // With the low byte first, the four unsigned values give the unbroken run 01 to 0f, so a
    // swapped byte shows at once.
    e.u8(0x01);
    e.u16(0x0302);
    e.u32(0x07060504);
    e.u64(0x0f0e0d0c0b0a0908ULL);
    e.i8(-1);
    e.i16(-2);
    e.i32(-3);
    e.i64(-4);
    e.f32(1.0f);
    e.f64(-2.0);
    e.boolean(true);
    e.boolean(false);
    e.optional(std::optional<std::uint8_t>{}, [&](std::uint8_t v) { e.u8(v); });
    e.optional(std::optional<std::uint8_t>{9}, [&](std::uint8_t v) { e.u8(v); });
    e.variant_index(3);
    // The length in front counts bytes, not characters: "hé" is 3 bytes in UTF-8, after a count of
    // 8 bytes.
    e.string("hé");
    const Bytes expected = {
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,  // u8..u64
        0xff, 0xfe, 0xff, 0xfd, 0xff, 0xff, 0xff, 0xfc, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // i8..i64
        0x00, 0x00, 0x80, 0x3f,                                                                    // 1.0f
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0,                                            // -2.0
        0x01, 0x00,                                                                                // bools
        0x00, 0x01, 0x09,                                                                          // optionals
        0x03, 0x00, 0x00, 0x00,                                                                    // variant index
        0x03, 0, 0, 0, 0, 0, 0, 0, 'h', 0xc3, 0xa9,                                                // string
    };
    EXPECT_EQ(e.bytes(), expected);

    Decoder d(expected);
    std::uint8_t a;
    std::uint16_t b;
    std::uint32_t c;
    std::uint64_t u;
    std::int8_t i1;
    std::int16_t i2;
    std::int32_t i4;
    std::int64_t i8;
    float f;
    double g;
    bool t, t2;
    // The first optional starts with a value, so reading the empty one must clear it and not
    // merely leave it alone.
    std::optional<std::uint8_t> o1{5}, o2;
    std::uint32_t idx;
    std::string s;
    auto read_u8 = [&](std::uint8_t& v) { return d.u8(v); };
    // The && chain reads in exactly the order of the writes above and stops at the first read that
    // fails, whose message is then printed.
    ASSERT_TRUE(d.u8(a) && d.u16(b) && d.u32(c) && d.u64(u) && d.i8(i1) && d.i16(i2) && d.i32(i4) && d.i64(i8) &&
                d.f32(f) && d.f64(g) && d.boolean(t) && d.boolean(t2) && d.optional(o1, read_u8) &&
                d.optional(o2, read_u8) && d.variant_index(4, idx) && d.string(s))
        << d.error();
    EXPECT_TRUE(d.at_end());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0x0302);
    EXPECT_EQ(c, 0x07060504u);
    EXPECT_EQ(u, 0x0f0e0d0c0b0a0908ULL);
    EXPECT_EQ(i1, -1);
    EXPECT_EQ(i2, -2);
    EXPECT_EQ(i4, -3);
    EXPECT_EQ(i8, -4);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(g, -2.0);
    EXPECT_TRUE(t);
    EXPECT_FALSE(t2);
    EXPECT_FALSE(o1.has_value());
    EXPECT_EQ(o2, std::optional<std::uint8_t>{9});
    EXPECT_EQ(idx, 3u);
    EXPECT_EQ(s, "hé");
}

// Damaged bytes, the one read that has to refuse them, and the exact message it leaves in the
// decoder.
struct FailCase {
    const char* name;
    Bytes bytes;
    std::function<bool(Decoder&)> read;
    std::string message;
};

TEST(BinaryCodec, Failures) {
    bool b;
    std::uint32_t v;
    std::string s;
    // Offsets in the messages are where the refused data begins. A string's count takes 8 bytes,
    // so the text of the long string is missed at offset 8, where 1 byte of the claimed 5 is left.
    // A variant index equal to the number of variants is already out of range.
    const FailCase cases[] = {
        {"bool byte 2", {2}, [&](Decoder& d) { return d.boolean(b); }, "invalid value: integer `2`, expected a boolean"},
        {"option tag 2", {2}, [&](Decoder& d) { return d.option_tag(b); },
         "invalid value: integer `2`, expected an option tag 0 or 1"},
        {"variant 9 of 9", {9, 0, 0, 0}, [&](Decoder& d) { return d.variant_index(9, v); },
         "invalid value: integer `9`, expected variant index 0 <= i < 9"},
        {"variant 6 of 6", {6, 0, 0, 0}, [&](Decoder& d) { return d.variant_index(6, v); },
         "invalid value: integer `6`, expected variant index 0 <= i < 6"},
        {"short u32", {1, 2, 3}, [&](Decoder& d) { return d.u32(v); },
         "unexpected end of data: 4 bytes needed at offset 0, 3 left"},
        {"string longer than data", {5, 0, 0, 0, 0, 0, 0, 0, 'a'}, [&](Decoder& d) { return d.string(s); },
         "unexpected end of data: string of 5 bytes at offset 8, 1 left"},
        {"string not UTF-8", {1, 0, 0, 0, 0, 0, 0, 0, 0xff}, [&](Decoder& d) { return d.string(s); },
         "invalid UTF-8 in string"},
    };
    for (const auto& c : cases) {
        // Each case needs a decoder of its own, since a failure is not forgotten.
        Decoder d(c.bytes);
        EXPECT_FALSE(c.read(d)) << c.name;
        EXPECT_EQ(d.error(), c.message) << c.name;
        EXPECT_FALSE(d.status().ok());
        // Once failed, every later read fails and the first message stays.
        std::uint8_t x;
        EXPECT_FALSE(d.u8(x));
        EXPECT_EQ(d.error(), c.message);
    }
}

TEST(BinaryCodec, CorruptCountDoesNotReserveMoreThanTheCap) {
    // 23831 elements of 44 bytes make 1,048,564 bytes, the most whole elements that fit in 1 MiB;
    // a count of 10 stays below that and passes unchanged.
    EXPECT_EQ(binary::capped_reserve(1'000'000'000'000ULL, 44), 23831u);
    EXPECT_EQ(binary::capped_reserve(10, 44), 10u);

    Encoder e;
    // The count promises far more than the two values that follow. They end at 8 + 4 + 4 = 16,
    // which is where the third read fails.
    e.count(1'000'000'000'000ULL);
    e.u32(1);
    e.u32(2);
    Bytes bytes = e.take();
    Decoder d(bytes);
    // A vector that is not empty beforehand would show a decoder that clears or fills it before
    // the whole sequence has been read.
    std::vector<std::uint32_t> out{7};
    EXPECT_FALSE(d.sequence(out, [&](std::uint32_t& v) { return d.u32(v); }));
    EXPECT_EQ(d.error(), "unexpected end of data: 4 bytes needed at offset 16, 0 left");
    EXPECT_EQ(out, std::vector<std::uint32_t>{7});  // nothing partial is handed out
}

TEST(BinaryCodec, SequencesRoundTrip) {
    std::vector<std::vector<float>> lists = {{}, {1.5f, -0.0f}, {NAN}};
    Encoder e;
    e.sequence(lists, [&](const std::vector<float>& l) { e.sequence(l, [&](float f) { e.f32(f); }); });
    Bytes bytes = e.take();
    // The outer count, the empty list's count, the second list's count with two floats (8 + 8),
    // then the third list's count with one float (8 + 4): 44 bytes.
    EXPECT_EQ(bytes.size(), 8u + 8 + 8 + 8 + 8 + 4);
    Decoder d(bytes);
    std::vector<std::vector<float>> back;
    ASSERT_TRUE(d.sequence(back, [&](std::vector<float>& l) { return d.sequence(l, [&](float& f) { return d.f32(f); }); }));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1], (std::vector<float>{1.5f, -0.0f}));
    // -0.0f equals 0.0f, so the comparison above cannot see a lost sign; likewise NaN is unequal
    // to itself and has to be tested with isnan.
    EXPECT_TRUE(std::signbit(back[1][1]));
    EXPECT_TRUE(std::isnan(back[2][0]));
    EXPECT_TRUE(d.at_end());
}

}  // namespace
