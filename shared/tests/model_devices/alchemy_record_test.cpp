/*
 * These tests pin the JSON form of AlchemyData: what is written, what is accepted, and how a
 * refusal is worded. Text goes in through parse, and error_of turns a failed parse into a plain
 * string that can be matched against a prefix. Two baselines recur and must be kept apart:
 * make_default is a new patch, while absent_values supplies whatever a stored record leaves out.
 * The last test fills patches from a Filler, using random_ampoule for the ampoules, and sends them
 * through text and back.
 */
#include "model/alchemy.hpp"

#include "golden_support.hpp"
#include "test_support.hpp"

#include <limits>

namespace plix::model {
namespace {

using namespace testing;

Result<AlchemyData> parse(std::string_view text) { return AlchemyData::deserialize(text); }

// Accepted text gives an empty string. The prefixes in the Errors table are all non-empty, so a
// case that parses when it must not fails the comparison there.
std::string error_of(std::string_view text) {
    auto r = parse(text);
    return r.ok() ? std::string() : r.error();
}

TEST(AlchemyRecord, DefaultPatchMatchesGoldenByteForByte) {
    const std::string text = AlchemyData::serialize(AlchemyData::make_default());
    // Whole texts are compared, so a change of key order or number form fails here even when the
    // result would still parse to an equal patch.
    EXPECT_EQ(text, golden("alchemy_default.json"));
    // The name's subscript and dash are written as their UTF-8 bytes, not escaped.
    EXPECT_NE(text.find("\"patch_name\":\"H\xE2\x82\x82O \xE2\x80\x94 primal water\""), std::string::npos);
    // The size is in bytes. The name has 18 characters, and the subscript and the dash take three
    // bytes each, so 16 + 3 + 3 = 22.
    EXPECT_EQ(kDefaultAlchemyPatchName.size(), 22u);
    auto back = parse(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, AlchemyData::make_default());
}

TEST(AlchemyRecord, EmptyObjectGivesAbsentValuesNotTheDefaultPatch) {
    auto d = parse("{}");
    ASSERT_TRUE(d.ok());
    // Missing keys are filled from absent_values, so a record that lacks its ingredients or name
    // reads as having none and does not borrow them from the default patch.
    EXPECT_EQ(*d, AlchemyData::absent_values());
    EXPECT_NE(*d, AlchemyData::make_default());
    EXPECT_EQ(d->schema_version, 2u);
    EXPECT_TRUE(d->ingredients.empty());
    EXPECT_TRUE(d->patch_name.empty());
    EXPECT_TRUE(d->ampoules.empty());
    EXPECT_EQ(d->marbles_matrix_targets, (std::array<std::uint32_t, 8>{12, 14, 8, 9, 30, 31, 18, 19}));
    EXPECT_EQ(d->marbles_matrix_amounts, (std::array<float, 8>{}));
    EXPECT_FLOAT_EQ(d->reverb_mix_user, -1.0f);
    EXPECT_FLOAT_EQ(d->reverb_damp, 0.5f);
    EXPECT_FLOAT_EQ(d->lfo2_rate_hz, 1.7f);
    EXPECT_FLOAT_EQ(d->magic, 0.3f);

    const auto default_patch = AlchemyData::make_default();
    EXPECT_EQ(default_patch.ingredients, (std::vector<AlchemyIngredient>{{1, 2}, {8, 1}}));
    EXPECT_EQ(default_patch.ampoules.size(), 9u);
}

TEST(AlchemyRecord, AmpoulesAndIngredients) {
    // Both ingredient forms appear: [0, 1] is positional with the atomic number first, while the
    // keyed one has its keys reversed and still reads as {200, 3}. The unknown key is skipped
    // together with its nested list. Null ampoules hold their places, so the named one stays at
    // index 1.
    auto d = parse(R"({"ampoules": [null, {"name": "x", "reverb_mix": 1}, null], "ingredients": [[0, 1], {"stoichiometry": 3, "atomic_number": 200, "extra": [1]}]})");
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_EQ(d->ampoules.size(), 3u);
    EXPECT_FALSE(d->ampoules[0]);
    ASSERT_TRUE(d->ampoules[1]);
    EXPECT_FALSE(d->ampoules[2]);
    // Keys missing from an ampoule come from the ampoule's own make_default, unlike those of the
    // patch, which come from absent_values.
    auto expected = AlchemyAmpoule::make_default();
    expected.name = "x";
    expected.reverb_mix = 1.0f;
    EXPECT_EQ(*d->ampoules[1], expected);
    EXPECT_EQ(d->ampoules[1]->marbles_matrix_targets, kDefaultMarblesTargets);
    EXPECT_EQ(d->ingredients, (std::vector<AlchemyIngredient>{{0, 1}, {200, 3}}));
    // Written back in the same slots.
    const std::string text = AlchemyData::serialize(*d);
    EXPECT_NE(text.find(R"("ampoules":[null,{"name":"x",)"), std::string::npos);
    EXPECT_NE(text.find(R"(0.0]},null],"master_gain")"), std::string::npos) << text;
    auto again = parse(text);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *d);

    // The ampoule writes env_depth before width and tension; the patch after them.
    const std::string amp = json::write(AlchemyAmpoule::make_default(), json::Layout::compact);
    EXPECT_LT(amp.find("\"env_depth\""), amp.find("\"width\""));
    // absent_values has no ampoules, so the first env_depth found is the patch's own. With the
    // default patch the search could stop inside one of its nine ampoules.
    const std::string patch = AlchemyData::serialize(AlchemyData::absent_values());
    EXPECT_GT(patch.find("\"env_depth\""), patch.find("\"tension\""));
}

TEST(AlchemyRecord, NumbersKeepTheirForm) {
    // An integer given for a float comes back as 1.0, and 0.3, which no float holds exactly, must
    // still print as 0.3. A schema_version of 1 is kept, not raised to 2. The seed is the largest
    // u32, 2^32 - 1.
    auto d = parse(R"({"temperature": 1, "pressure": 0.3, "schema_version": 1, "weather_seed": 4294967295})");
    ASSERT_TRUE(d.ok());
    const std::string text = AlchemyData::serialize(*d);
    EXPECT_NE(text.find(R"("schema_version":1,)"), std::string::npos);
    EXPECT_NE(text.find(R"("temperature":1.0,"pressure":0.3,)"), std::string::npos);
    EXPECT_NE(text.find(R"("weather_seed":4294967295,)"), std::string::npos);
    // Positional form: missing trailing values take absent values.
    auto pos = parse("[3, [[1, 1]], 0.25]");
    ASSERT_TRUE(pos.ok()) << pos.error();
    EXPECT_EQ(pos->schema_version, 3u);
    EXPECT_FLOAT_EQ(pos->temperature, 0.25f);
    EXPECT_FLOAT_EQ(pos->pressure, 0.5f);
}

TEST(AlchemyRecord, Errors) {
    struct Case {
        const char* text;
        const char* prefix;
    };
    // A fixed-size list is read for its exact number of elements, then the closing bracket is
    // expected. Too few give an invalid length with the count found, as with 7 of 8 targets; one
    // too many gives trailing characters, as with 9 amounts. The long positional record follows
    // the same rule: the patch has 23 fields, and the final 9 is a 24th value.
    const Case cases[] = {
        {R"({"ingredients": [{"atomic_number": 1}]})", "missing field `stoichiometry`"},
        {R"({"ingredients": [[1]]})", "invalid length 1, expected struct AlchemyIngredient with 2 elements"},
        {R"({"ingredients": [[1, 2, 3]]})", "trailing characters"},
        {R"({"ingredients": [{"atomic_number": 256, "stoichiometry": 1}]})", "invalid value: integer `256`, expected u8"},
        {R"({"ingredients": [{"atomic_number": -1, "stoichiometry": 1}]})", "invalid value: integer `-1`, expected u8"},
        {R"({"ingredients": {}})", "invalid type: map"},
        {R"({"marbles_matrix_targets": [1, 2, 3, 4, 5, 6, 7]})", "invalid length 7, expected an array of length 8"},
        {R"({"marbles_matrix_amounts": [0, 0, 0, 0, 0, 0, 0, 0, 0]})", "trailing characters"},
        {R"({"ampoules": [{"marbles_matrix_amounts": [1]}]})", "invalid length 1, expected an array of length 8"},
        {R"({"temperature": null})", "invalid type: null, expected f32"},
        {R"({"temperature": "hot"})", "invalid type: string \"hot\", expected f32"},
        {R"({"osc_shape_override": 1.5})", "invalid type: floating point `1.5`, expected u8"},
        {R"({"weather_seed": -1})", "invalid value: integer `-1`, expected u32"},
        {R"({"weather_seed": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"magic": 1, "magic": 1})", "duplicate field `magic`"},
        {R"({"ampoules": [{"name": "a", "name": "b"}]})", "duplicate field `name`"},
        {R"({"ampoules": [5]})", "invalid type: integer `5`, expected struct AlchemyAmpoule"},
        {R"(true)", "invalid type: boolean `true`, expected struct AlchemyData"},
        {R"({} x)", "trailing characters"},
        {"[2" R"(, [], 0.5, 0.5, 0.3, 0.5, 0.5, 1.7, 0.5, 1.0, 0.0, 0.5, "", [], 1.0, 0, 0, 0, [12, 14, 8, 9, 30, 31, 18, 19], [0, 0, 0, 0, 0, 0, 0, 0], 0, -1, 0.5, 9])",
         "trailing characters"},
        {"{", "EOF while parsing"},
    };
    for (const auto& c : cases) {
        std::string e = error_of(c.text);
        // Only the start is compared, because the message goes on with a position, which the next
        // check looks for. A message shorter than the prefix is a plain mismatch, since substr
        // accepts a count past the end.
        EXPECT_EQ(e.substr(0, std::string_view(c.prefix).size()), c.prefix) << c.text << "\n" << e;
        EXPECT_NE(e.find(" at line "), std::string::npos) << e;
    }
    // Unknown keys, even repeated and nested, are skipped; surrounding white space is fine.
    EXPECT_TRUE(parse(" \t\r\n{\"zzz\": {\"a\": [1, {}]}, \"zzz\": null}\n ").ok());
}

TEST(AlchemyRecord, NonFiniteFloatIsWrittenAsNullAndNotReadBack) {
    auto d = AlchemyData::make_default();
    d.temperature = std::numeric_limits<float>::quiet_NaN();
    const std::string text = AlchemyData::serialize(d);
    // JSON has no NaN, so null is written, and null is refused where an f32 is expected. Such a
    // patch can be written but not read again.
    EXPECT_NE(text.find(R"("temperature":null)"), std::string::npos);
    EXPECT_FALSE(parse(text).ok());
}

AlchemyAmpoule random_ampoule(Filler& f) {
    AlchemyAmpoule a;
    a.name = f.text();
    a.ingredients = f.list<AlchemyIngredient>(4, [&] {
        return AlchemyIngredient{f.integer<std::uint8_t>(), f.integer<std::uint8_t>()};
    });
    // A float added to the struct must be added to this list too. Left out, it keeps its initial
    // value, and the round trip could pass even if the writer dropped it.
    for (float* p : {&a.temperature, &a.pressure, &a.magic, &a.lfo1_rate_hz, &a.lfo1_depth, &a.lfo2_rate_hz,
                     &a.lfo2_depth, &a.env_depth, &a.width, &a.tension, &a.master_gain, &a.reverb_mix,
                     &a.filter_cutoff_st, &a.filter_resonance, &a.distortion_drive, &a.osc_color, &a.osc_timbre,
                     &a.marbles_rate_hz, &a.marbles_depth, &a.marbles_spread, &a.marbles_bias,
                     &a.marbles_smoothing, &a.marbles_deja_vu, &a.marbles_jitter, &a.grain_mix, &a.grain_size_s,
                     &a.grain_pitch_st, &a.cloud_position, &a.cloud_density, &a.cloud_texture, &a.cloud_spread,
                     &a.cloud_feedback, &a.cloud_reverb, &a.cloud_freeze})
        *p = f.f32();
    a.osc_shape_override = f.integer<std::uint8_t>();
    a.filter_model_override = f.integer<std::uint8_t>();
    a.filter_curve_override = f.integer<std::uint8_t>();
    for (auto& t : a.marbles_matrix_targets) t = f.integer<std::uint32_t>();
    for (auto& m : a.marbles_matrix_amounts) m = f.f32();
    return a;
}

TEST(AlchemyRecord, RandomRoundTrip) {
    Filler f(0xa1c4e);
    for (int i = 0; i < 50; ++i) {
        AlchemyData d;
        d.schema_version = f.integer<std::uint32_t>();
        d.ingredients = f.list<AlchemyIngredient>(6, [&] {
            return AlchemyIngredient{f.integer<std::uint8_t>(), f.integer<std::uint8_t>()};
        });
        for (float* p : {&d.temperature, &d.pressure, &d.magic, &d.lfo1_rate_hz, &d.lfo1_depth, &d.lfo2_rate_hz,
                         &d.lfo2_depth, &d.width, &d.tension, &d.env_depth, &d.master_gain, &d.reverb_mix_user,
                         &d.reverb_damp})
            *p = f.f32();
        d.patch_name = f.text();
        d.ampoules = f.list<std::optional<AlchemyAmpoule>>(
            9, [&] { return f.maybe<AlchemyAmpoule>([&] { return random_ampoule(f); }); });
        d.osc_shape_override = f.integer<std::uint8_t>();
        d.filter_model_override = f.integer<std::uint8_t>();
        d.filter_curve_override = f.integer<std::uint8_t>();
        for (auto& t : d.marbles_matrix_targets) t = f.integer<std::uint32_t>();
        for (auto& m : d.marbles_matrix_amounts) m = f.f32();
        d.weather_seed = f.integer<std::uint32_t>();
        auto back = parse(AlchemyData::serialize(d));
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, d);
        // Comparing the texts as well can catch what equality misses: 0.0 and -0.0, for one, are
        // equal as floats but need not be written alike.
        EXPECT_EQ(AlchemyData::serialize(*back), AlchemyData::serialize(d));
    }
}

}  // namespace
}  // namespace plix::model
