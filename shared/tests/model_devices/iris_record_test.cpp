/*
 * Pins down the JSON form of an Iris patch: the default text, the defaults for absent data, the
 * error messages and the round trip. Text goes through IrisParams::serialize and
 * IrisParams::deserialize, or through the read_ok, expect_errors and expect_round_trip helpers
 * when a test needs a single nested type or a list of bad inputs. make_default is the reference
 * that most results are compared with, so a changed default shows up both here and in the golden
 * file.
 */
#include "model/iris.hpp"

#include "golden_support.hpp"
#include "test_support.hpp"

#include <cmath>
#include <limits>

namespace plix::model {
namespace {

using namespace testing;

TEST(IrisRecord, DefaultPatchMatchesGoldenByteForByte) {
    const std::string text = IrisParams::serialize(IrisParams::make_default());
    EXPECT_EQ(text, golden("iris_default.json"));
    // The default patch holds no space in a key or a value, so one found space means that the
    // layout is no longer compact.
    EXPECT_EQ(text.find(' '), std::string::npos);
}

TEST(IrisRecord, EmptyObjectIsTheDocumentedPatch) {
    auto p = IrisParams::deserialize("{}");
    ASSERT_TRUE(p.ok()) << p.error();
    // Equality with make_default would still hold if both sides changed together; the literal
    // values below catch that.
    EXPECT_EQ(*p, IrisParams::make_default());
    EXPECT_EQ(p->schema_version, 1u);
    EXPECT_EQ(p->image_path, "");
    EXPECT_EQ(p->image_width, 0u);
    EXPECT_FLOAT_EQ(p->freq_min_hz, 55.0f);
    EXPECT_FLOAT_EQ(p->freq_max_hz, 8000.0f);
    EXPECT_EQ(p->y_mapping_mode, IrisYMapping::Log);
    EXPECT_EQ(p->partial_count, 96);
    EXPECT_FLOAT_EQ(p->noise_floor, 0.02f);
    EXPECT_FLOAT_EQ(p->green_tilt_polarity, 1.0f);
    EXPECT_FLOAT_EQ(p->blue_width_base, 0.5f);
    EXPECT_EQ(p->head_a, (IrisScanHeadParams{true, 1.0f, 0.0f, ScanHeadMode::Linear, true, 1.0f}));
    EXPECT_EQ(p->head_b, (IrisScanHeadParams{false, 1.0f, 0.5f, ScanHeadMode::Linear, true, 0.7f}));
    EXPECT_FLOAT_EQ(p->amp_attack_ms, 5.0f);
    EXPECT_FLOAT_EQ(p->amp_decay_ms, 200.0f);
    EXPECT_FLOAT_EQ(p->amp_sustain, 0.7f);
    EXPECT_FLOAT_EQ(p->amp_release_ms, 300.0f);
    EXPECT_EQ(p->polyphony, 8);
    EXPECT_FLOAT_EQ(p->master_gain, 0.8f);
}

TEST(IrisRecord, PresentButEmptyHeadsUseTheHeadDefaults) {
    // An absent head and an empty head object are two different default sets.
    auto p = read_ok<IrisParams>(R"({"head_a": {}, "head_b": {}})");
    // Compared with the patch defaults, this differs from head_a in the first flag (false, not
    // true) and from head_b in offset (0.0, not 0.5) and in the last value (1.0, not 0.7).
    const IrisScanHeadParams plain{false, 1.0f, 0.0f, ScanHeadMode::Linear, true, 1.0f};
    EXPECT_EQ(p.head_a, plain);
    EXPECT_EQ(p.head_b, plain);
    // Naming a single field of head_b is enough to leave the patch default behind: offset becomes
    // 0.0 although an absent head_b would have 0.5.
    EXPECT_EQ(read_ok<IrisParams>(R"({"head_b": {"level": 0.25}})").head_b.offset, 0.0f);
    // Positional forms: values missing at the end take the defaults of the tables.
    EXPECT_EQ(read_ok<IrisScanHeadParams>("[true, 2]"), (IrisScanHeadParams{true, 2.0f, 0.0f, ScanHeadMode::Linear, true, 1.0f}));
    // The two values fill schema_version and image_path by position. Both heads are absent here,
    // so they keep the patch defaults, not the head defaults.
    auto positional = read_ok<IrisParams>(R"([3, "pic.png"])");
    auto expected = IrisParams::make_default();
    expected.schema_version = 3;
    expected.image_path = "pic.png";
    EXPECT_EQ(positional, expected);
    EXPECT_EQ(read_ok<IrisParams>("[]"), IrisParams::make_default());
}

TEST(IrisRecord, Errors) {
    // A repeated known key is refused even when both values are equal, while the repeated unknown
    // key further down is skipped.
    expect_errors<IrisParams>({
        {R"({"y_mapping_mode": "H.Snap"})", "unknown variant `H.Snap`, expected one of `Log`, `Linear`, `HarmonicSnap`"},
        {R"({"partial_count": 65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"polyphony": 256})", "invalid value: integer `256`, expected u8"},
        {R"({"image_width": -1})", "invalid value: integer `-1`, expected u32"},
        {R"({"master_gain": null})", "invalid type: null, expected f32"},
        {R"({"image_path": 5})", "invalid type: integer `5`"},
        {R"({"polyphony": 1, "polyphony": 1})", "duplicate field `polyphony`"},
        {R"({"head_a": {"mode": "Pingpong"}})", "unknown variant `Pingpong`, expected one of `Linear`, `PingPong`, `Spiral`"},
        {R"({"head_a": null})", "invalid type: null, expected struct IrisScanHeadParams"},
        {R"({} {})", "trailing characters"},
        {R"("patch")", "invalid type: string \"patch\", expected struct IrisParams"},
        {"", "EOF while parsing a value"},
    });
    // 65535 is the largest u16, one below the value refused above.
    EXPECT_EQ(read_ok<IrisParams>(R"({"partial_count": 65535})").partial_count, 65535);
    EXPECT_EQ(read_ok<IrisParams>(R"({"y_mapping_mode": "HarmonicSnap"})").y_mapping_mode, IrisYMapping::HarmonicSnap);
    EXPECT_TRUE(IrisParams::deserialize(" \n\t{}\r\n  ").ok());
    EXPECT_EQ(read_ok<IrisParams>(R"({"unknown": [{"x": 1}], "unknown": 2})"), IrisParams::make_default());
}

// JSON has no NaN, so the writer puts null in its place and the reader refuses null for an f32.
// Such a patch can be written but not loaded again.
TEST(IrisRecord, NonFiniteGainIsWrittenAsNullAndThenRefused) {
    auto p = IrisParams::make_default();
    p.master_gain = std::numeric_limits<float>::quiet_NaN();
    std::string text = IrisParams::serialize(p);
    EXPECT_NE(text.find(R"("master_gain":null)"), std::string::npos);
    EXPECT_FALSE(IrisParams::deserialize(text).ok());
}

TEST(IrisRecord, EnumerationsByName) {
    EXPECT_EQ(read_ok<IrisYMapping>(R"("Linear")"), IrisYMapping::Linear);
    EXPECT_EQ(read_ok<ScanHeadMode>(R"("Linear")"), ScanHeadMode::Linear);
    EXPECT_EQ(read_ok<ScanHeadMode>(R"("PingPong")"), ScanHeadMode::PingPong);
    // A variant without data may also be written as an object whose one key is the name and whose
    // value is null.
    EXPECT_EQ(read_ok<ScanHeadMode>(R"({"Spiral": null})"), ScanHeadMode::Spiral);
    EXPECT_EQ(json::write(IrisYMapping::HarmonicSnap), R"("HarmonicSnap")");
}

TEST(IrisRecord, RandomRoundTrip) {
    Filler f(0x1415);
    for (int i = 0; i < 50; ++i) {
        auto head = [&] {
            // The bound 3 matches the three names of ScanHeadMode; a fourth variant would need a
            // higher bound to be covered.
            return IrisScanHeadParams{f.boolean(), f.f32(), f.f32(), static_cast<ScanHeadMode>(f.below(3)),
                                      f.boolean(), f.f32()};
        };
        // The values fill the members in declaration order. Moving one of two neighbouring floats
        // in IrisParams would still compile, so this list has to follow the struct by hand.
        IrisParams p{f.integer<std::uint32_t>(), f.text(), f.text(), f.integer<std::uint32_t>(),
                     f.integer<std::uint32_t>(), f.f32(), f.f32(), static_cast<IrisYMapping>(f.below(3)),
                     f.integer<std::uint8_t>(), f.integer<std::uint8_t>(), f.integer<std::uint16_t>(),
                     f.f32(), f.f32(), f.f32(), f.f32(), f.f32(), f.f32(), head(), head(), f.f32(),
                     f.f32(), f.f32(), f.f32(), f.f32(), f.integer<std::uint8_t>(), f.f32()};
        expect_round_trip(p);
        auto back = IrisParams::deserialize(IrisParams::serialize(p));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, p);
    }
}

}  // namespace
}  // namespace plix::model
