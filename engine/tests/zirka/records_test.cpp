// JSON forms of the drum patch records: round trips, the default patch byte for byte, and the
// reading errors that a preset file with a damaged patch must report.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "json/writer.hpp"
#include "synths/zirka/patch_json.hpp"

namespace plix::synths::zirka {
namespace {

using Json = nlohmann::ordered_json;

// A file that can't be opened gives an empty string and no error, so a caller that compares
// against the text should first check that it isn't empty.
std::string golden_default() {
    std::ifstream in(std::string(PLIX_TEST_DATA_DIR) + "/golden/default_patch.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The ordered JSON type keeps keys as they were written. The tests that turn objects into arrays
// depend on this, because a sorted map would put the values in the wrong places.
Json default_json() { return Json::parse(write_patch_text(DrumPatch::make_default())); }

// A patch with every field away from its default, so that a reader or writer that drops or
// swaps a field shows.
DrumPatch busy_patch() {
    DrumPatch p;
    p.level = 0.61f;
    p.pan = -0.3f;
    p.mix = 0.45f;
    p.choke_group = ChokeGroup::C;
    p.osc_layer_mix = 0.2f;
    p.noise_layer_mix = 0.9f;
    // Filled by position, so the values follow the declaration order of the fields; a field added
    // or moved in the struct means editing this list too.
    p.osc = {false, 0.7f, OscWave::Sawtooth, 123.25f, 3.5f, 444.0f, 0.3f, 2.0f, 0.25f, SynthesisType::Cluster, 0.4f,
             2.5f, PitchModMode::Random, 24.0f, 77.0f, 0.1f, 12.0f, 333.0f, true, 3, 0.8f, ClusterRatios::Gamelan,
             17, 0.123f, 0.987f};
    p.osc2 = p.osc;
    // The first oscillator is off and the second on, the reverse of being mere copies, so a mix-up
    // between the two records shows.
    p.osc2.enabled = true;
    p.osc2.wave = OscWave::Noise;
    // A very small value, to check that the number text keeps floats exact far below 1.
    p.osc2.freq = 1e-7f;
    p.noise = {false, 0.33f, NoiseType::Metallic, 1.5f, 250.0f, DrumFilterMode::HighShelf, 4321.0f, 3.3f,
               NoiseEnvMode::Loop, true, 750.0f, 91.0f, 12.0f, -7.0f, 12.5f, 40.0f, 80.0f, 900.0f, 55.0f, 25.0f, 0.6f};
    p.noise2 = p.noise;
    p.noise2.type_ = NoiseType::Sample;
    p.noise2.filter_mode = DrumFilterMode::LowShelf;
    p.filter = {DrumFilterMode::BandPass, DrumFilterModel::Comb, 880.0f, 0.9f, 0.4f, DriveType::Asym, 0.2f};
    FxParams& f = p.fx;
    // Steps of 1.25 give each of the 28 floats its own value: the first gets 1.75, the second 3.0
    // and the last 35.5. All are exact in binary, and two swapped fields can't compare equal.
    float v = 0.5f;
    for (float* x : {&f.distort, &f.bit_crush, &f.freq_shift, &f.freq_shift_mix, &f.ring_mod_freq, &f.ring_mod_mix,
                     &f.widener_amt, &f.wavefold_amt, &f.eq_low_gain, &f.eq_mid_gain, &f.eq_mid_freq, &f.eq_high_gain,
                     &f.delay_send, &f.delay_time, &f.delay_feedback, &f.reverb_send, &f.reverb_size,
                     &f.reverb_decay, &f.reverb_damp, &f.reverb_pinch, &f.reverb_squeeze, &f.phaser_rate,
                     &f.phaser_depth, &f.phaser_feedback, &f.phaser_mix, &f.chorus_rate, &f.chorus_depth,
                     &f.chorus_mix})
        *x = (v += 1.25f);
    f.distort_algo = DistortAlgo::FoldBack;
    f.reverb_freeze = true;
    p.lfo1 = {DrumLfoShape::Random, 0.01f, LfoPolarity::UniMinus, false,
              {{{DrumModTarget::Filter, 50.0f}, {DrumModTarget::ReverbSendOld, 100.0f},
                {DrumModTarget::Osc2Color, -100.0f}, {DrumModTarget::Level, 0.5f}}}};
    p.lfo2 = p.lfo1;
    p.lfo2.wave = DrumLfoShape::Square;
    // Empty slots sit between the used ones, so a reader that packed the slots together would fail
    // the comparison.
    p.mod_env1 = {0.5f, 2.5f, 0.75f, 3.0f, {{{DrumModTarget::Pitch, 12.0f}, {}, {DrumModTarget::Mix, -3.0f}, {}}}};
    p.mod_env2 = p.mod_env1;
    p.mod_env2.sustain = 1.0f;
    p.vel_osc = 0.1f;
    p.vel_noise = 0.2f;
    p.vel_mod = 0.3f;
    p.trans_attack = -40.0f;
    p.trans_sustain = 60.0f;
    p.comp_thresh = 12.0f;
    p.comp_ratio = 4.0f;
    p.click_level = 0.9f;
    p.click_type = ClickType::Digital;
    p.click_tune = 8000.0f;
    p.click_duration = 0.1f;
    p.saturation_topology = SaturationTopology::Parallel;
    p.feedback_amount = 0.15f;
    p.osc_ring_mod = true;
    p.hat_mode = HatMode::Pedal;
    return p;
}

// Checks the writer against a stored text, then the reader against the same text. A round trip
// alone would miss a change made alike on both sides, such as a renamed key, which would make
// existing files unreadable.
TEST(ZirkaRecords, DefaultPatchIsWrittenByteForByte) {
    const std::string golden = golden_default();
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(write_patch_text(DrumPatch::make_default()), golden);
    auto back = read_patch_text(golden);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), DrumPatch::make_default());
    EXPECT_FALSE(back.value().osc2.enabled);
    EXPECT_FALSE(back.value().noise2.enabled);
}

TEST(ZirkaRecords, EveryFieldRoundTripsInEitherKeyOrder) {
    const DrumPatch p = busy_patch();
    const std::string text = write_patch_text(p);
    auto back = read_patch_text(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), p);
    // Writing what was read gives the same text again, so repeated loading and saving doesn't
    // drift.
    EXPECT_EQ(write_patch_text(back.value()), text);

    // The same keys in reverse order, with an unknown key of every kind in between.
    Json j = Json::parse(text), rev = Json::object();
    // One unknown key holds nested containers and comes first, the other is a string and comes
    // last; the reader must step over a whole value to find the next key.
    rev["comment"] = Json::object({{"any", Json::array({1, "x"})}});
    std::vector<std::string> keys;
    for (auto& [k, _] : j.items()) keys.push_back(k);
    // Only the top-level keys are reversed; the nested records keep their own order.
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) rev[*k] = j[*k];
    rev["note"] = "skipped";
    auto reordered = read_patch_text(rev.dump());
    ASSERT_TRUE(reordered.ok()) << reordered.error();
    EXPECT_EQ(reordered.value(), p);
    // Unknown keys are dropped on reading and don't come back when the patch is saved.
    EXPECT_EQ(write_patch_text(reordered.value()).find("comment"), std::string::npos);

    // The nested records alone.
    EXPECT_EQ(read_lfo_text(write_lfo_text(p.lfo1)).value(), p.lfo1);
    EXPECT_EQ(read_mod_env_text(write_mod_env_text(p.mod_env1)).value(), p.mod_env1);
    EXPECT_EQ(read_osc_text(write_osc_text(p.osc)).value(), p.osc);
    EXPECT_EQ(read_noise_text(write_noise_text(p.noise)).value(), p.noise);
}

// Dropping the keys leaves the values in written order, and the reader must assign them by
// position. Only the patch itself becomes an array here; the records inside it stay objects.
TEST(ZirkaRecords, ArrayFormHoldsTheFieldsInOrder) {
    const DrumPatch p = busy_patch();
    Json j = Json::parse(write_patch_text(p));
    Json arr = Json::array();
    for (auto& [k, v] : j.items()) arr.push_back(v);
    auto back = read_patch_text(arr.dump());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), p);
}

// Of the 25 oscillator fields only the last three may be absent. They then read as 0 for
// braids_shape and 0.5 for both timbre and color, in the keyed form and in the array form.
TEST(ZirkaRecords, OscillatorKeysWithDefaults) {
    Json osc = default_json()["osc"];
    osc["braids_shape"] = 9;
    osc["timbre"] = 0.25;
    osc["color"] = 0.75;
    Json first22 = osc;
    first22.erase("braids_shape");
    first22.erase("timbre");
    first22.erase("color");
    auto r = read_osc_text(first22.dump());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().braids_shape, 0);
    EXPECT_EQ(r.value().timbre, 0.5f);
    EXPECT_EQ(r.value().color, 0.5f);
    // A field filled from its default is still written out, so saving such a record completes it.
    EXPECT_NE(write_osc_text(r.value()).find("\"braids_shape\": 0"), std::string::npos);

    // Each default stands alone: with only color absent, the 9 and 0.25 given for the other two
    // must survive.
    Json no_color = osc;
    no_color.erase("color");
    r = read_osc_text(no_color.dump());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().braids_shape, 9);
    EXPECT_EQ(r.value().timbre, 0.25f);
    EXPECT_EQ(r.value().color, 0.5f);

    // An array of 22 values is the shortest accepted oscillator; the error table below shows 21
    // being refused.
    Json arr = Json::array();
    for (auto& [k, v] : first22.items()) arr.push_back(v);
    r = read_osc_text(arr.dump());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().color, 0.5f);
}

// Each case edits the default patch's JSON and names a text the error must hold.
struct ErrorCase {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. The edit works in
    // place and may even replace the whole document, as the case with a string for the patch does.
    void (*edit)(Json&);
    const char* expected;
};

// Depends on the ordered JSON type for the field order, and changes only the outer level.
Json as_array(const Json& obj) {
    Json a = Json::array();
    for (auto& [k, v] : obj.items()) a.push_back(v);
    return a;
}

// With several keys missing, the error names the first in field order: pan, though hat_mode was
// erased before it. Too few array elements give an invalid length with the count, too many are
// reported as trailing. A count of 256 or -1 is a number out of range and so an invalid value,
// while 2.5 is an invalid type. Erasing index 30 removes the last of 31 patch fields, and the
// other short arrays are made the same way.
const ErrorCase kErrorCases[] = {
    {"missing hat_mode", [](Json& j) { j.erase("hat_mode"); }, "missing field `hat_mode`"},
    {"first missing key", [](Json& j) { j.erase("hat_mode"); j.erase("pan"); }, "missing field `pan`"},
    {"missing sub_bypass", [](Json& j) { j["osc"].erase("sub_bypass"); }, "missing field `sub_bypass`"},
    {"noise key without underscore",
     [](Json& j) { j["noise"]["type"] = j["noise"]["type_"]; j["noise"].erase("type_"); }, "missing field `type_`"},
    {"filter without env_amt", [](Json& j) { j["filter"].erase("env_amt"); j["filter"]["cutoff"] = 1; },
     "missing field `env_amt`"},
    {"fx without reverb_freeze", [](Json& j) { j["fx"].erase("reverb_freeze"); }, "missing field `reverb_freeze`"},
    {"unknown filter model", [](Json& j) { j["filter"]["model"] = "Moog"; },
     "unknown variant `Moog`, expected one of `Standard`, `ThreeOhThree`, `LittleFatty`, `Grandad`, `Japan`, "
     "`ChildGenius`, `Comb`"},
    {"choke group in lower case", [](Json& j) { j["choke_group"] = "a"; },
     "unknown variant `a`, expected one of `Off`, `A`, `B`, `C`, `D`"},
    {"wave in lower case", [](Json& j) { j["osc"]["wave"] = "sawtooth"; }, "unknown variant `sawtooth`"},
    {"wave not a variant", [](Json& j) { j["osc"]["wave"] = "Saw"; }, "unknown variant `Saw`"},
    {"target in lower case", [](Json& j) { j["lfo1"]["mods"][0][0] = "level"; }, "unknown variant `level`"},
    // A number is never a variant index.
    {"variant as number", [](Json& j) { j["filter"]["model"] = 1; }, "expected value"},
    {"choke group as number", [](Json& j) { j["choke_group"] = 1; }, "expected value"},
    {"bool as number", [](Json& j) { j["osc_ring_mod"] = 1; }, "invalid type"},
    {"freeze as number", [](Json& j) { j["fx"]["reverb_freeze"] = 0; }, "invalid type"},
    {"cluster count too large", [](Json& j) { j["osc"]["cluster_count"] = 256; }, "invalid value"},
    {"cluster count negative", [](Json& j) { j["osc"]["cluster_count"] = -1; }, "invalid value"},
    {"cluster count fraction", [](Json& j) { j["osc"]["cluster_count"] = 2.5; }, "invalid type"},
    {"three slots", [](Json& j) { j["lfo1"]["mods"].erase(3); }, "invalid length 3"},
    {"slot of one element", [](Json& j) { j["mod_env2"]["mods"][1] = Json::array({"Filter"}); }, "invalid length 1"},
    {"five slots", [](Json& j) { j["lfo2"]["mods"].push_back(Json::array({"None", 0})); }, "trailing"},
    {"patch array of 30", [](Json& j) { j = as_array(j); j.erase(30); },
     "invalid length 30, expected struct DrumPatch with 31 elements"},
    {"patch array of 32", [](Json& j) { j = as_array(j); j.push_back(1); }, "trailing"},
    {"oscillator array of 21",
     [](Json& j) { Json a = as_array(j["osc"]); while (a.size() > 21) a.erase(a.size() - 1); j["osc"] = a; },
     "invalid length 21, expected struct OscParams with 25 elements"},
    {"noise array of 20", [](Json& j) { Json a = as_array(j["noise"]); a.erase(20); j["noise"] = a; },
     "invalid length 20, expected struct NoiseParams with 21 elements"},
    {"filter array of 6", [](Json& j) { Json a = as_array(j["filter"]); a.erase(6); j["filter"] = a; },
     "struct FilterParams with 7 elements"},
    {"fx array of 29", [](Json& j) { Json a = as_array(j["fx"]); a.erase(29); j["fx"] = a; },
     "struct FxParams with 30 elements"},
    {"lfo array of 4", [](Json& j) { Json a = as_array(j["lfo1"]); a.erase(4); j["lfo1"] = a; },
     "struct LfoParams with 5 elements"},
    {"envelope array of 4", [](Json& j) { Json a = as_array(j["mod_env1"]); a.erase(4); j["mod_env1"] = a; },
     "struct ModEnvParams with 5 elements"},
    {"patch as string", [](Json& j) { j = "patch"; }, "expected struct DrumPatch"},
    {"level as null", [](Json& j) { j["level"] = nullptr; }, "invalid type"},
};

TEST(ZirkaRecords, ReadingErrorsNameWhatIsWrong) {
    for (const auto& c : kErrorCases) {
        // Each case starts from a fresh default, so edits don't add up.
        Json j = default_json();
        c.edit(j);
        // The indent spreads the text over many lines, as in a real file. Each error must also
        // give a line, whatever its cause.
        auto r = read_patch_text(j.dump(1));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().find(c.expected), std::string::npos) << c.name << ": " << r.error();
        EXPECT_NE(r.error().find("line"), std::string::npos) << c.name << ": " << r.error();
    }
}

// A JSON tree holds a key once, so a duplicate can't come from the error table and has to be put
// into the text itself.
TEST(ZirkaRecords, DuplicateKeyFailsEvenWithEqualValues) {
    std::string text = golden_default();
    text.insert(text.find("\"pan\""), "\"level\": 0.8,\n  ");
    auto r = read_patch_text(text);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("duplicate field `level`"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("line 3"), std::string::npos) << r.error();
}

TEST(ZirkaRecords, AcceptedValueForms) {
    Json j = default_json();
    // A variant may also be an object with the variant's name as its only key and null as the
    // value; this must read the same as the plain string "B".
    j["choke_group"] = Json::object({{"B", nullptr}});
    // Whole numbers are accepted for float fields, here and in the slot amounts below, although a
    // number is refused for a boolean or a variant.
    j["level"] = 1;
    j["lfo1"]["mods"][0] = Json::array({"Filter", 50});
    j["lfo1"]["mods"][1] = Json::array({"ReverbSendOld", 100});
    // A slot without a target may still carry an amount.
    j["lfo1"]["mods"][2] = Json::array({"None", 75});
    // Both filter_mode of the noise and mode of the filter take all six names. The remaining edits
    // stay in place through the loop, so they are checked again with each mode.
    for (const char* mode : {"LowPass", "HighPass", "BandPass", "Peaking", "LowShelf", "HighShelf"}) {
        j["noise"]["filter_mode"] = mode;
        j["filter"]["mode"] = mode;
        auto r = read_patch_text(j.dump());
        ASSERT_TRUE(r.ok()) << mode << ": " << r.error();
        EXPECT_EQ(Json::parse(write_patch_text(r.value()))["noise"]["filter_mode"], mode);
        EXPECT_EQ(r.value().choke_group, ChokeGroup::B);
        EXPECT_EQ(r.value().level, 1.0f);
        EXPECT_EQ(r.value().lfo1.mods[0].target, DrumModTarget::Filter);
        // Pins the number behind the name, so reordering the targets fails here even if the names
        // still match.
        EXPECT_EQ(static_cast<int>(r.value().lfo1.mods[0].target), 28);
        EXPECT_EQ(r.value().lfo1.mods[0].amount, 50.0f);
        EXPECT_EQ(r.value().lfo1.mods[1].target, DrumModTarget::ReverbSendOld);
    }
}

// The loop alone would pass if a name were misplaced in a table shared by reader and writer, since
// both would agree; the pinned pairs catch that.
TEST(ZirkaRecords, ModulationTargetsAreNamedInOrder) {
    // Every target's name reads back to its own index; a few indices are pinned to their names.
    for (int t = 0; t < static_cast<int>(kModTargetCount); ++t) {
        DrumPatch p;
        p.mod_env1.mods[0] = {static_cast<DrumModTarget>(t), 1.0f};
        auto back = read_patch_text(write_patch_text(p));
        ASSERT_TRUE(back.ok()) << t;
        EXPECT_EQ(static_cast<int>(back.value().mod_env1.mods[0].target), t);
    }
    const std::pair<int, const char*> pinned[] = {
        {0, "None"}, {10, "Pitch"}, {28, "Filter"}, {53, "ReverbSendOld"}, {63, "Decay"}, {81, "ClickLevel"},
        {92, "SubBypass"}, {96, "Osc2Color"}};
    // Uses the last slot of the second LFO, where the loop above used the first slot of an
    // envelope, so another record and position are covered.
    for (auto [index, name] : pinned) {
        DrumPatch p;
        p.lfo2.mods[3] = {static_cast<DrumModTarget>(index), 1.0f};
        EXPECT_EQ(Json::parse(write_patch_text(p))["lfo2"]["mods"][3][0], name) << index;
    }
}

TEST(ZirkaRecords, NonFiniteFloatsAreWrittenAsTheirDefaults) {
    // A NaN written as null would make the whole preset unreadable; the field's default keeps
    // the rest of the sound.
    DrumPatch p = busy_patch();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One or more bad values go into each kind of record, and NaN and both infinities all occur,
    // because each record has its own fields and defaults to fall back on.
    p.level = nan;
    p.osc.freq = inf;
    p.osc2.timbre = -inf;
    p.noise.filter_q = nan;
    p.filter.freq = nan;
    p.fx.delay_feedback = nan;
    p.lfo1.rate = nan;
    p.lfo1.mods[0].amount = nan;
    p.mod_env2.decay = inf;
    p.click_tune = nan;
    const std::string text = write_patch_text(p);
    EXPECT_EQ(text.find("null"), std::string::npos);
    auto back = read_patch_text(text);
    ASSERT_TRUE(back.ok()) << back.error();
    // The expected values come from the default patch, not from busy_patch, whose own values for
    // these fields are lost once they are overwritten.
    const DrumPatch d = DrumPatch::make_default();
    EXPECT_EQ(back.value().level, d.level);
    EXPECT_EQ(back.value().osc.freq, d.osc.freq);
    EXPECT_EQ(back.value().osc2.timbre, d.osc2.timbre);
    EXPECT_EQ(back.value().noise.filter_q, d.noise.filter_q);
    EXPECT_EQ(back.value().filter.freq, d.filter.freq);
    EXPECT_EQ(back.value().fx.delay_feedback, d.fx.delay_feedback);
    EXPECT_EQ(back.value().lfo1.rate, d.lfo1.rate);
    // A slot's amount falls back to 0 while its target stays, so the routing is kept but has no
    // effect until an amount is set.
    EXPECT_EQ(back.value().lfo1.mods[0].amount, 0.0f);
    EXPECT_EQ(back.value().lfo1.mods[0].target, DrumModTarget::Filter);
    EXPECT_EQ(back.value().mod_env2.decay, d.mod_env2.decay);
    EXPECT_EQ(back.value().click_tune, d.click_tune);
    EXPECT_EQ(back.value().osc.decay, p.osc.decay);  // the finite neighbours are kept
}

TEST(ZirkaRecords, KitIsAnArrayOfEightPatches) {
    Kit kit;
    kit.fill(DrumPatch::make_default());
    // The one patch that differs goes last, so a kit written in the wrong order, or with one patch
    // repeated, fails the comparison at the end.
    kit[7] = busy_patch();
    json::Writer w;
    w.begin_object();
    write_kit(w, "patches", kit);
    w.end_object();
    Json j = Json::parse(w.take());
    ASSERT_TRUE(j["patches"].is_array());
    ASSERT_EQ(j["patches"].size(), 8u);
    // The size of an object is its number of keys, so this checks that all 31 fields are written
    // for a patch inside a kit too.
    EXPECT_EQ(j["patches"][0].size(), 31u);
    // The patch is taken out of the kit and read alone, which shows that a kit element has the
    // same form as a patch written by itself.
    auto back = read_patch_text(j["patches"][7].dump());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), kit[7]);
}

}  // namespace
}  // namespace plix::synths::zirka
