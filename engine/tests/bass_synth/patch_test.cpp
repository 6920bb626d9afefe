// The bass synth's saved patch: the exact text of the default patch, what the reader accepts and
// what it refuses (refusals leave the instrument as it was), and how a load resets the values.
#include "synths/bass_synth/bass_synth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace plix::synths::bass_synth {
namespace {

// Checks the saved patch from both sides: the exact text the writer gives and the values the
// reader takes from it. Patches travel as byte vectors, so two small helpers turn them into
// strings and back for comparison. The accepting tests call read_patch directly, while the
// refusing test goes through load_state and prepare on an instrument with changed values. The last
// test takes a load in its two steps, prepare to parse the bytes and then adopt_state to swap the
// result in.
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// The whole string is compared, so a field's place, name and number form all matter: floats carry
// a decimal point (1000.0), integers do not (-1), and enums are saved by name. A new field or a
// changed default has to be entered here too.
const char* const default_text =
    R"({"osc1_shape":"Saw","osc1_octave":0,"osc1_semi":0,"osc1_fine":0.0,"osc2_shape":"Saw","osc2_octave":0,)"
    R"("osc2_semi":0,"osc2_fine":0.0,"osc2_sync":false,"osc_mix":0.0,"sub_enabled":true,"sub_square":false,)"
    R"("sub_octave":-1,"sub_level":0.5,"noise_level":0.0,"filter_mode":"LowPass","filter_cutoff":1000.0,)"
    R"("filter_resonance":0.2,"filter_drive":0.0,"filter_key_track":0.0,"filter_env_depth":0.3,)"
    R"("amp_attack":2.0,"amp_decay":200.0,"amp_sustain":0.8,"amp_release":100.0,"amp_attack_curve":0.0,)"
    R"("amp_decay_curve":-2.0,"amp_release_curve":-2.0,"filt_attack":2.0,"filt_decay":300.0,)"
    R"("filt_sustain":0.0,"filt_release":200.0,"filt_attack_curve":0.0,"filt_decay_curve":-2.0,)"
    R"("filt_release_curve":-2.0,"mod_attack":2.0,"mod_decay":300.0,"mod_sustain":0.0,"mod_release":200.0,)"
    R"("mod_attack_curve":0.0,"mod_decay_curve":-2.0,"mod_release_curve":-2.0,"lfo1_shape":"Sine",)"
    R"("lfo1_rate":2.0,"lfo1_depth":0.0,"lfo1_sync":false,"lfo1_sync_rate":1.0,"lfo1_target":1,)"
    R"("lfo2_shape":"Sine","lfo2_rate":1.0,"lfo2_depth":0.0,"lfo2_sync":false,"lfo2_sync_rate":1.0,)"
    R"("lfo2_target":1,"glide_time":0.0,"mono_mode":true,"unison_count":1,"unison_detune":15.0,)"
    R"("unison_spread":0.5,"dist_amount":0.0,"dist_type":"SoftClip","master_volume":0.8,"stereo_width":1.0,)"
    R"("master_pan":0.0,"osc1_pw":0.5,"osc2_pw":0.5,"osc_mix_mode":"Blend","filter_post_drive":0.0,)"
    R"("filter_vel_sens":0.0,"legato":false,"note_priority":"Last","lfo1_retrigger":true,)"
    R"("lfo2_retrigger":false,"chorus_rate":0.5,"chorus_depth":0.3,"chorus_mix":0.0,"pitch_bend_range":2.0,)"
    R"("pitch_bend":0.0,"mod_wheel":0.0,"mod_env_target":1,"mod_env_depth":0.0,"bass_mono":false,)"
    R"("bass_mono_freq":120.0,"drive_type":"Tanh","osc_rand_phase":false,"osc_warmth":0.0,)"
    R"("chorus_mode":"JunoI","vel_curve":"Linear","filter_fm_depth":0.0,"accent":0.0,"osc1_timbre":0.5,)"
    R"("osc1_color":0.5,"osc2_timbre":0.5,"osc2_color":0.5,"osc1_shape_idx":1,"osc2_shape_idx":1})";

TEST(BassPatch, DefaultPatchTextIsExactAndReadsBackIdentical) {
    BassSynth synth(48000.0f);
    auto saved = synth.save_state();
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(text(saved.value()), default_text);
    auto back = read_patch(saved.value());
    ASSERT_TRUE(back.ok()) << back.error();
    // Reading the text back must lose nothing, so a field that is written but not read, with a
    // default other than the reader's fallback, fails here.
    EXPECT_EQ(back.value(), SynthParams::make_default());
}

TEST(BassPatch, ReaderAcceptsBothFormsAnyOrderAndUnknownKeys) {
    struct Case {
        const char* text;
        SynthParams expected;
    };
    // Each expected patch starts from the defaults and changes just the fields its text names,
    // because a field missing from the text keeps its default.
    SynthParams cutoff;
    cutoff.filter_cutoff = 500.0f;
    SynthParams fine;
    fine.osc1_fine = 3.0f;
    fine.lfo1_shape = LfoShape::Saw;  // "Saw" is index 2 of the LFO shapes
    // The array form has no keys: values fill the fields in table order, so two elements set
    // osc1_shape and osc1_octave and the rest stay at their defaults.
    SynthParams positional;
    positional.osc1_shape = OscShape::Square;
    positional.osc1_octave = -2;
    // Besides the two forms, these cover white space before and after the value, an integer given
    // for a float field (500 for 500.0), and an unknown key whose nested value must be skipped
    // whole before the next key is read.
    const Case cases[] = {
        {"{}", {}},
        {"  []", {}},
        {R"({"filter_cutoff":500})", cutoff},
        {R"({"later_version_key":{"deep":[1,2,{"x":null}]},"filter_cutoff":500.0})", cutoff},
        {R"({"lfo1_shape":"Saw","osc1_fine":3})", fine},
        {R"(["Square",-2])", positional},
        {"{}\n\t ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = read_patch(bytes(c.text));
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(read.value(), c.expected);
        // Compared with a literal because expected patches come from the same defaults as the
        // result. No case sets sub_octave, so -1 shows that a missing field gets its default and
        // not zero.
        EXPECT_EQ(read.value().sub_octave, -1);
    }
    // Members in reverse order read as in table order.
    SynthParams p;
    // Three fields from different parts of the table are moved off their defaults, so a reader
    // that went by position instead of by key would put them in the wrong place.
    p.amp_release = 55.0f;
    p.note_priority = NotePriority::High;
    p.osc2_shape_idx = 17;
    std::string forward = text(write_patch(p));
    // Drops the outer braces, leaving only the members and the commas between them.
    std::string body = forward.substr(1, forward.size() - 2);
    std::vector<std::string> members;
    // Splitting at every comma works only while the patch is flat and no value contains a comma. A
    // nested value or a list in the format would need a real parser here.
    for (size_t at = 0; at < body.size();) {
        size_t comma = body.find(',', at);
        // No comma follows the last member, so the end of the body closes it; at then becomes size
        // + 1 and the loop stops.
        if (comma == std::string::npos) comma = body.size();
        members.push_back(body.substr(at, comma - at));
        at = comma + 1;
    }
    std::string reversed = "{";
    // The test i-- > 0 compares before it decrements, so the body sees size - 1 down to 0 and the
    // unsigned index never wraps inside it. Member 0 comes out last and gets no comma.
    for (size_t i = members.size(); i-- > 0;) reversed += members[i] + (i ? "," : "");
    reversed += "}";
    auto read = read_patch(bytes(reversed));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), p);
}

TEST(BassPatch, EveryReaderFailureLeavesTheInstrumentUnchanged) {
    // The range cases sit at or near the edge of the type: -129 is one below the lowest i8 and 256
    // one above the highest u8.
    const char* const bad[] = {
        R"({"filter_cutoff":500)",                 // ends early
        R"({"osc1_fine":"3"})",                    // wrong type
        R"({"sub_octave":200})",                   // i8 out of range
        R"({"sub_octave":-129})",
        R"({"unison_count":256})",                 // u8 out of range
        R"({"unison_count":1.5})",                 // not an integer
        R"({"osc1_shape":"saw"})",                 // case matters
        R"({"mono_mode":1})",                      // bools are true or false
        R"({"osc_mix":0.1,"osc_mix":0.2})",        // duplicate key
        R"({"filter_cutoff":null})",               // null is no field's value
        R"({} x)",                                 // trailing characters
        R"(5)",
    };
    for (const char* t : bad) {
        SCOPED_TRACE(t);
        BassSynth synth(48000.0f);
        // Values are moved before the load so that a reader which reset the patch first and failed
        // afterwards would be caught: the cutoff would fall from 3000 to its default 1000.
        synth.set_param(16, 3000.0f);
        synth.set_param(80, 7.0f);
        const SynthParams before = synth.patch();
        auto status = synth.load_state(bytes(t));
        ASSERT_FALSE(status.ok());
        // The message has to say where in the text reading stopped, not just that it failed.
        EXPECT_NE(status.error().find("line"), std::string::npos) << status.error();
        EXPECT_EQ(synth.patch(), before);
        EXPECT_EQ(synth.get_param(16), 3000.0f);
        EXPECT_EQ(synth.get_param(80), 7.0f);
        // The same text must also fail in prepare, which needs no instrument, so bad bytes yield
        // nothing to adopt.
        EXPECT_FALSE(BassSynth::prepare(bytes(t)).ok());
    }
}

TEST(BassPatch, ValueThatIsNotANumberIsSavedAsItsDefault) {
    BassSynth synth(48000.0f);
    synth.set_param(3, std::nanf(""));  // refused by the setter, so it reaches the writer below
    synth.set_param(75, INFINITY);      // clamped to 300
    synth.set_param(20, -0.5f);
    EXPECT_EQ(synth.patch().osc1_fine, SynthParams::make_default().osc1_fine);
    // This is a copy, so the NaN can be put in directly, past the setter that refused it above.
    auto patch = synth.patch();
    patch.osc1_fine = std::nanf("");
    const auto saved = write_patch(patch);
    // The reader refuses null for a field, so a writer that put null for NaN would save a patch
    // that could not be loaded again.
    EXPECT_EQ(text(saved).find("null"), std::string::npos);
    // The comma is part of the search, so the value must be exactly 0.0 and not merely begin that
    // way.
    EXPECT_NE(text(saved).find(R"("osc1_fine":0.0,)"), std::string::npos);
    BassSynth other(48000.0f);
    ASSERT_TRUE(other.load_state(saved).ok());
    EXPECT_EQ(other.patch().osc1_fine, 0.0f);
    // The clamped and the negative value come through the same save, so replacing the NaN did not
    // disturb its neighbours.
    EXPECT_EQ(other.patch().bass_mono_freq, 300.0f);
    EXPECT_EQ(other.patch().filter_env_depth, -0.5f);
}

TEST(BassPatch, LoadRebuildsRawValuesAndJumpsTheSmoothers) {
    BassSynth synth(48000.0f);
    synth.set_param(90, 4.0f);  // reserved: kept through a load
    SynthParams p;
    p.filter_cutoff = 500.0f;
    p.sub_octave = -2;
    p.osc2_shape_idx = 12;
    p.dist_type = DistType::Fuzz;
    p.lfo1_target = 200;
    p.legato = true;
    auto prepared = BassSynth::prepare(write_patch(p));
    ASSERT_TRUE(prepared.ok());
    // Adopting swaps: the instrument takes the new patch and the old one goes into the prepared
    // object. The old one equals the defaults because parameter 90, set above, is no part of the
    // patch.
    ASSERT_TRUE(synth.adopt_state(prepared.value()));
    EXPECT_EQ(synth.patch(), p);
    // The replaced patch leaves with the prepared object.
    EXPECT_EQ(static_cast<PreparedPatch&>(*prepared.value()).patch, SynthParams::make_default());
    // These are raw parameter values, not patch fields: octave -2 reads as 1, Fuzz as 6 and true
    // as 1. Id 4 follows osc2_shape_idx (12) although osc2_shape was left alone, and id 0 shows an
    // untouched field at its default index.
    const std::pair<uint32_t, float> expected[] = {{16, 500.0f}, {12, 1.0f}, {4, 12.0f}, {53, 6.0f},
                                                   {40, 200.0f}, {62, 1.0f}, {0, 1.0f},  {90, 4.0f}};
    for (auto [id, v] : expected) EXPECT_EQ(synth.get_param(id), v) << id;
    // No block has been rendered since the load, so the smoothed cutoff can be 500 only if the
    // load set it there directly instead of letting it glide.
    EXPECT_EQ(synth.smoothed_cutoff(), 500.0f);
    // A plain base object is not this instrument's prepared patch, and adopt_state must answer
    // false instead of casting it blindly.
    nodes::PreparedStatePtr foreign = std::make_unique<nodes::PreparedState>();
    EXPECT_FALSE(synth.adopt_state(foreign));
}

}  // namespace
}  // namespace plix::synths::bass_synth
