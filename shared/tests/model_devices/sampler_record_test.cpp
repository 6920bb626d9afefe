/*
 * Checks the stored form of a sampler: which defaults a file gets for absent values, which values
 * are required, how nested records and enumerations are spelled, and which message each kind of
 * bad input gives. Two sets of defaults matter. A default-constructed SamplerData holds what a
 * file gets for missing keys, while SamplerData::make_default describes a new sampler, and their
 * filter and pitch envelopes differ. Records can be read as objects or as positional arrays, and
 * the tests compare both forms. random_sampler fills a complete record for the round trip through
 * writer and reader.
 */
#include "model/sampler.hpp"

#include "test_support.hpp"

namespace plix::model {
namespace {

using namespace testing;

// Holds just the four required keys. Loop and Manual differ from the OneShot and Transient of a
// new sampler, so a reader that ignored them would be noticed.
constexpr const char* kMinimal =
    R"({"source_id": 7, "playback_mode": "Loop", "slice_mode": "Manual", "slices": []})";

TEST(SamplerRecord, MinimalObjectTakesFileDefaults) {
    auto s = read_ok<SamplerData>(kMinimal);
    // The whole-record comparison also covers the fields that are not spelled out below.
    SamplerData expected;  // member initialisers are the file defaults
    expected.source_id = 7;
    expected.playback_mode = PlaybackMode::Loop;
    expected.slice_mode = SliceManual{};
    EXPECT_EQ(s, expected);
    // The documented values, spelled out.
    EXPECT_EQ(s.trigger_mode, TriggerMode::Auto);
    EXPECT_EQ(s.interpolation, InterpolationMode::Hermite);
    EXPECT_EQ(s.warp_mode, WarpMode::Repitch);
    EXPECT_EQ(s.loop_mode, LoopMode::Forward);
    EXPECT_EQ(s.polyphony, 8);
    EXPECT_EQ(s.loop_crossfade, 64u);
    EXPECT_EQ(s.root_note, 60);
    EXPECT_FLOAT_EQ(s.transient_sensitivity, 0.5f);
    EXPECT_FLOAT_EQ(s.vel_to_volume, 1.0f);
    EXPECT_FLOAT_EQ(s.velocity_curve, 2.0f);
    EXPECT_FALSE(s.sample_end || s.loop_end || s.original_bpm);
    EXPECT_FALSE(s.filter.enabled);
    EXPECT_FLOAT_EQ(s.filter.cutoff, 20000.0f);
    EXPECT_EQ(s.lfo1, (LfoConfig{false, LfoShape::Sine, 4.0f, 1.0f, false, 0.5f, 0.0f, true, 0.0f}));
    // Both LFOs share one set of defaults, so checking the first and comparing the second with it
    // is enough.
    EXPECT_EQ(s.lfo2, s.lfo1);
    EXPECT_EQ(s.glide, (GlideConfig{false, 100.0f, 0.0f, true}));
    EXPECT_EQ(s.unison, (UnisonConfig{1, 10.0f, 0.8f, 1.0f}));
    EXPECT_EQ(s.granular, (GranularConfig{60.0f, 4.0f, 0.0f, 0.1f, 0.0f, 1, 0.5f, 0.0f, 0.0f}));
    // In member order: delay 0, hold 0, attack 1, decay 50, sustain 1, release 20, then three more
    // values of which the last two are -2.
    const AdsrEnvelope envelope_default{0.0f, 0.0f, 1.0f, 50.0f, 1.0f, 20.0f, 0.0f, -2.0f, -2.0f};
    EXPECT_EQ(s.envelope, envelope_default);
    // A stored sampler without filter or pitch envelope gets the envelope default, not the
    // envelopes of a new sampler.
    EXPECT_EQ(s.filter_envelope, envelope_default);
    EXPECT_EQ(s.pitch_envelope, envelope_default);
}

// The envelopes of a new sampler differ from the file defaults, so the writer has to store them in
// full. If it left them out, loading would replace the filter decay of 200 with 50 and the sustain
// of 0 with 1.
TEST(SamplerRecord, NewSamplerEnvelopesSurviveARoundTrip) {
    auto fresh = SamplerData::make_default();
    EXPECT_EQ(fresh.filter_envelope,
              (AdsrEnvelope{0.0f, 0.0f, 1.0f, 200.0f, 0.0f, 50.0f, 0.0f, -2.0f, -2.0f}));
    // Unlike the filter envelope, this one has an attack of 0, a decay of 100 and a release of 20.
    EXPECT_EQ(fresh.pitch_envelope,
              (AdsrEnvelope{0.0f, 0.0f, 0.0f, 100.0f, 0.0f, 20.0f, 0.0f, -2.0f, -2.0f}));
    EXPECT_EQ(fresh.slice_mode, SliceMode{SliceTransient{}});
    EXPECT_EQ(fresh.playback_mode, PlaybackMode::OneShot);
    expect_round_trip(fresh);
}

TEST(SamplerRecord, WriterEmitsAll44KeysInOrder) {
    std::string text = json::write(SamplerData::make_default(), json::Layout::compact);
    const char* keys[] = {
        "source_id", "source_path", "playback_mode", "trigger_mode", "slice_mode", "transient_sensitivity",
        "slices", "envelope", "vel_to_volume", "velocity_curve", "root_note", "pitch_shift", "fine_tune",
        "sample_start", "sample_end", "loop_start", "loop_end", "loop_crossfade", "loop_mode", "reverse",
        "polyphony", "original_bpm", "tempo_sync", "gain_db", "pan", "filter", "filter_envelope",
        "filter_env_depth", "pitch_envelope", "pitch_env_depth", "lfo1", "lfo2", "mod_matrix",
        "interpolation", "warp_mode", "glide", "unison", "granular", "vel_to_sample_start",
        "random_sample_start", "zones", "vel_xfade", "choke_group", "warp_markers"};
    std::size_t at = 0;
    // Each search starts behind the previous match, so a key written too early is not found. The
    // closing quote and the colon keep filter from matching filter_envelope.
    for (const char* k : keys) {
        std::string quoted = std::string("\"") + k + "\":";
        auto found = text.find(quoted, at);
        ASSERT_NE(found, std::string::npos) << k;
        at = found + quoted.size();
    }
    // An absent frame position is written as null here, not left out of the object.
    EXPECT_NE(text.find(R"("sample_end":null)"), std::string::npos);
    // The envelope starts with delay and hold, before attack. Positional arrays use the same
    // order, so it is part of the format.
    EXPECT_NE(text.find(R"("envelope":{"delay_ms":0.0,"hold_ms":0.0,"attack_ms":1.0,)"), std::string::npos);
    EXPECT_NE(text.find(R"("slice_mode":"Transient")"), std::string::npos);
    EXPECT_NE(text.find(R"("mod_matrix":[])"), std::string::npos);
    EXPECT_NE(text.find(R"("warp_markers":[])"), std::string::npos);
}

TEST(SamplerRecord, NestedRecordsAndOptionalValues) {
    // Builds an object from the four required keys plus one more member. The fixed part already
    // ends in a comma, so the member must not be empty.
    auto with = [](std::string member) {
        return std::string(R"({"source_id": 0, "playback_mode": "OneShot", "slice_mode": "Transient", "slices": [], )") +
               member + "}";
    };
    EXPECT_FALSE(read_ok<SamplerData>(with(R"("sample_end": null)")).sample_end);
    EXPECT_EQ(read_ok<SamplerData>(with(R"("sample_end": 48000)")).sample_end, 48000u);
    // In an array only the four required values must be there; the optional frame positions
    // and tempo take none like every other absent value.
    const auto minimal = read_ok<SamplerData>(R"({"source_id": 0, "playback_mode": "OneShot", "slice_mode": "Transient", "slices": []})");
    // Seven values are given although four are required: source_path, trigger_mode and
    // transient_sensitivity lie between the required ones and cannot be skipped by position.
    EXPECT_EQ(read_ok<SamplerData>(R"([0, "", "OneShot", "Auto", "Transient", 0.5, []])"), minimal);
    // These 14 values end at sample_start, so sample_end is the first one missing. The next check
    // adds 48000 as the 15th value, which must land in sample_end.
    auto up_to_sample_start = read_ok<SamplerData>(
        R"([0, "", "OneShot", "Auto", "Transient", 0.5, [], {"attack_ms": 1, "decay_ms": 50, "sustain": 1, "release_ms": 20}, 1, 2, 60, 0, 0, 0])");
    EXPECT_FALSE(up_to_sample_start.sample_end || up_to_sample_start.loop_end || up_to_sample_start.original_bpm);
    EXPECT_EQ(read_ok<SamplerData>(R"([0, "", "OneShot", "Auto", "Transient", 0.5, [], {"attack_ms": 1, "decay_ms": 50, "sustain": 1, "release_ms": 20}, 1, 2, 60, 0, 0, 0, 48000])").sample_end,
              48000u);
    // An envelope that is present but incomplete gets 0 for its last two values, while a missing
    // envelope gets -2 for them. The default of the whole record and the defaults of its fields
    // are separate.
    auto env = read_ok<SamplerData>(with(R"("envelope": {"attack_ms": 2, "decay_ms": 3, "sustain": 0.5, "release_ms": 4})"));
    EXPECT_EQ(env.envelope, (AdsrEnvelope{0.0f, 0.0f, 2.0f, 3.0f, 0.5f, 4.0f, 0.0f, 0.0f, 0.0f}));
    // Six values reach from delay to release, which covers the four required ones; the last three
    // default to 0.
    auto pos_env = read_ok<SamplerData>(with(R"("envelope": [1, 2, 3, 4, 5, 6])"));
    EXPECT_EQ(pos_env.envelope, (AdsrEnvelope{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.0f, 0.0f, 0.0f}));
    // The same slot once by position and once by name, with the keys in reverse order; both must
    // give equal records.
    auto slot = read_ok<SamplerData>(with(R"("mod_matrix": [["Velocity", "FilterCutoff", 0.5], {"amount": 0.5, "target": "FilterCutoff", "source": "Velocity"}])"));
    ASSERT_EQ(slot.mod_matrix.size(), 2u);
    EXPECT_EQ(slot.mod_matrix[0], (ModSlot{SamplerModSource::Velocity, SamplerModTarget::FilterCutoff, 0.5f}));
    EXPECT_EQ(slot.mod_matrix[1], slot.mod_matrix[0]);
}

TEST(SamplerRecord, SubRecords) {
    auto slice = read_ok<SliceMarker>(R"({"start_frame": 10, "midi_note": 36, "name": "a"})");
    // Without an end the slice stores none, and the last three values default to 0, 127 and 0.
    EXPECT_EQ(slice, (SliceMarker{10, std::nullopt, 36, "a", 0, 127, 0}));
    EXPECT_NE(json::write(slice, json::Layout::compact).find(R"("end_frame":null)"), std::string::npos);
    EXPECT_EQ(read_ok<SliceMarker>(R"([5, 9, 40, "b"])"), (SliceMarker{5, 9, 40, "b", 0, 127, 0}));

    // Leaves out the path, the three floats and the last number, the fields of a zone that have
    // defaults.
    auto zone = read_ok<SampleZone>(
        R"({"asset_id": 1, "key_low": 2, "key_high": 3, "root_note": 4, "vel_low": 5, "vel_high": 6})");
    EXPECT_EQ(zone, (SampleZone{1, "", 2, 3, 4, 5, 6, 0.0f, 0.0f, 0.0f, 0}));
    // A key_low of 9 above a key_high of 2 is read as it stands; the reader checks the integer
    // type, not the order of the two.
    EXPECT_EQ(read_ok<SampleZone>(R"([1, "p", 9, 2, 4, 5, 6])"), (SampleZone{1, "p", 9, 2, 4, 5, 6, 0.0f, 0.0f, 0.0f, 0}));

    // The beat is compared exactly as a double, which works because 3.75 has an exact binary form.
    EXPECT_EQ(read_ok<WarpMarker>(R"({"source_sample": 3, "timeline_beat": 3.75})").timeline_beat, 3.75);
    // The variants with a number accept it by name or as a one-element array, and skip unknown
    // keys beside it. The variants without one accept null, and the writer uses the named form.
    EXPECT_EQ(read_ok<SliceMode>(R"({"Equal": {"count": 8}})"), SliceMode{SliceEqual{8}});
    EXPECT_EQ(read_ok<SliceMode>(R"({"Equal": [8]})"), SliceMode{SliceEqual{8}});
    EXPECT_EQ(read_ok<SliceMode>(R"({"BeatDivision": {"divisor": 4, "other": 1}})"), SliceMode{SliceBeatDivision{4}});
    EXPECT_EQ(read_ok<SliceMode>(R"({"Manual": null})"), SliceMode{SliceManual{}});
    EXPECT_EQ(json::write(SliceMode{SliceEqual{16}}, json::Layout::compact), R"({"Equal":{"count":16}})");
    EXPECT_EQ(json::write(SliceMode{SliceBeatDivision{4}}, json::Layout::compact), R"({"BeatDivision":{"divisor":4}})");
    // The 7 stands sixth and the 6 seventh, so reading one place too far would give 6 and fail.
    EXPECT_EQ(read_ok<GranularConfig>(R"([1, 2, 3, 4, 5, 7, 6, 8, 9])").grain_shape, 7);
}

TEST(SamplerRecord, Errors) {
    // Errors come in the order of reading. A repeated key is reported as soon as it appears,
    // although playback_mode is missing too, because missing fields are looked for once the object
    // has ended. The empty filter fails although an absent one is fine: once the record is
    // present, its own required fields apply. The short array reports length 4, not 3, because
    // trigger_mode at index 3 takes its default and slice_mode at index 4 is the first value that
    // cannot.
    expect_errors<SamplerData>({
        {R"({"playback_mode": "OneShot", "slice_mode": "Transient", "slices": []})", "missing field `source_id`"},
        {R"({"source_id": 0, "slice_mode": "Transient", "slices": []})", "missing field `playback_mode`"},
        {R"({"source_id": 0, "playback_mode": "OneShot", "slices": []})", "missing field `slice_mode`"},
        {R"({"source_id": 0, "playback_mode": "OneShot", "slice_mode": "Transient"})", "missing field `slices`"},
        {R"({"source_id": 0, "source_id": 0})", "duplicate field `source_id`"},
        {R"({"source_id": 0, "playback_mode": "OneShot", "slice_mode": "Transient", "slices": [], "filter": {}})",
         "missing field `enabled`"},
        {R"({"source_id": 0, "playback_mode": "OneShot", "slice_mode": "Transient", "slices": [], "mod_matrix": [{"source": "Lfo1", "target": "Pan"}]})",
         "missing field `amount`"},
        {R"({"source_id": 0, "playback_mode": "granular", "slice_mode": "Transient", "slices": []})",
         "unknown variant `granular`, expected one of `OneShot`, `Loop`, `Slice`, `Gate`, `Granular`, `Warp`"},
        {R"({"source_id": 0, "playback_mode": "OneShot", "slice_mode": "Transient", "slices": [], "sample_end": -1})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"source_id": 0, "playback_mode": "OneShot", "slice_mode": "Transient", "slices": [], "polyphony": 256})",
         "invalid value: integer `256`, expected u8"},
        {R"({"source_id": 0, "playback_mode": "OneShot", "slice_mode": "Transient", "slices": [], "gain_db": null})",
         "invalid type: null, expected f32"},
        {R"(null)", "invalid type: null, expected struct SamplerData"},
        {R"([0, "", "OneShot"])", "invalid length 4, expected struct SamplerData with 44 elements"},
    });
    // With two values given, delay and hold are filled and attack at index 2 is required, hence
    // length 2. Ten values fail the other way: nine are read and the tenth is left over.
    expect_errors<AdsrEnvelope>({
        {R"({"attack_ms": 1, "decay_ms": 1})", "missing field `sustain`"},
        {R"([0, 0])", "invalid length 2, expected struct AdsrEnvelope with 9 elements"},
        {R"([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])", "trailing characters"},
    });
    // Names must match in case as well as in spelling.
    expect_errors<LfoConfig>({
        {R"({"enabled": true, "shape": "Noise"})",
         "unknown variant `Noise`, expected one of `Sine`, `Triangle`, `Saw`, `Square`, `SampleAndHold`, `SmoothRandom`"},
        {R"({"enabled": true, "shape": "sine"})", "unknown variant `sine`"},
    });
    expect_errors<ModSlot>({{R"(["Velocity", "FilterCutoff"])", "invalid length 2, expected struct ModSlot with 3 elements"}});
    expect_errors<UnisonConfig>({{R"({"voices": 256})", "invalid value: integer `256`, expected u8"}});
    // The granular settings have a full default when absent, yet a present object has to name the
    // field left out here. A fraction is refused for the integer grain_shape instead of being
    // rounded.
    expect_errors<GranularConfig>({
        {R"({"grain_size_ms": 1, "density": 1, "position": 1, "spray": 1, "pitch_jitter": 1, "grain_shape": 1, "stereo_spread": 1, "reverse_probability": 1})",
         "missing field `spawn_time_jitter`"},
        {R"({"grain_shape": 1.5})", "invalid type: floating point `1.5`, expected u8"},
    });
    // When several fields are missing, the first in declaration order is named: the first case
    // lacks root_note and vel_low and reports root_note. The array with one value reports length
    // 2, since the path at index 1 has a default and key_low does not. The last two cases fail on
    // the number itself, before missing fields are considered.
    expect_errors<SampleZone>({
        {R"({"asset_id": 1, "key_low": 2, "key_high": 3, "vel_high": 6})", "missing field `root_note`"},
        {R"({"asset_id": 1, "key_low": 2, "key_high": 3, "root_note": 4, "vel_low": 5})", "missing field `vel_high`"},
        {R"([1])", "invalid length 2, expected struct SampleZone with 11 elements"},
        {R"({"key_low": 300})", "invalid value: integer `300`, expected u8"},
        {R"({"asset_id": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
    });
    // In an array the end frame must be present, if just as null: a single value stops at index 1.
    // In an object the same field may be left out, and the optional values of SamplerData may be
    // missing in both forms.
    expect_errors<SliceMarker>({
        {R"({"start_frame": 0, "midi_note": 1})", "missing field `name`"},
        {R"([0, null, 60])", "invalid length 3, expected struct SliceMarker with 7 elements"},
        {R"([0])", "invalid length 1, expected struct SliceMarker with 7 elements"},
    });
    expect_errors<WarpMarker>({{R"({"source_sample": -1, "timeline_beat": 0})", "invalid value: integer `-1`, expected u64"}});
    // Equal and BeatDivision need their number, so the bare name fails, and so do an empty object
    // and an empty array. 70000 is above 65535, the largest u16.
    expect_errors<SliceMode>({
        {R"("Equal")", "invalid type: unit variant, expected struct variant"},
        {R"({"Equal": {}})", "missing field `count`"},
        {R"({"Equal": []})", "invalid length 0, expected struct variant SliceMode::Equal with 1 element"},
        {R"({"BeatDivision": []})", "invalid length 0, expected struct variant SliceMode::BeatDivision with 1 element"},
        {R"({"BeatDivision": {"divisor": 70000}})", "invalid value: integer `70000`, expected u16"},
        {R"({"Equal": {"count": 1, "count": 2}})", "duplicate field `count`"},
        {R"("Sliced")", "unknown variant `Sliced`, expected one of `Transient`, `Equal`, `BeatDivision`, `Manual`"},
    });
}

TEST(SamplerRecord, EnumerationsByName) {
    // Checks a list of names against an enumeration whose values count up from 0 in the same
    // order. Each name is read as a string, written back, and read again as an object with null.
    // The first argument serves just to pass the type.
    auto names = [](auto value, std::initializer_list<const char*> all) {
        using E = decltype(value);
        int i = 0;
        for (const char* n : all) {
            std::string quoted = std::string("\"") + n + "\"";
            auto r = json::read<E>(quoted);
            // A failed ASSERT returns from the lambda alone, so the remaining enumerations are
            // still checked.
            ASSERT_TRUE(r.ok()) << n;
            EXPECT_EQ(static_cast<int>(*r), i) << n;
            EXPECT_EQ(json::write(*r), quoted);
            EXPECT_EQ(static_cast<int>(read_ok<E>(std::string("{") + quoted + ": null}")), i);
            ++i;
        }
    };
    names(PlaybackMode{}, {"OneShot", "Loop", "Slice", "Gate", "Granular", "Warp"});
    names(TriggerMode{}, {"Auto", "Midi"});
    names(LoopMode{}, {"Forward", "Backward", "PingPong"});
    names(InterpolationMode{}, {"None", "Linear", "Hermite", "Sinc"});
    names(WarpMode{}, {"Repitch", "Beats", "Tones", "Texture", "Complex"});
    names(VoiceFilterMode{}, {"LowPass", "HighPass", "BandPass", "Notch", "LP24", "Comb"});
    names(LfoShape{}, {"Sine", "Triangle", "Saw", "Square", "SampleAndHold", "SmoothRandom"});
    // These two lists also give the bounds 12 and 11 that random_sampler uses for a modulation
    // slot.
    names(SamplerModSource{}, {"Lfo1", "Lfo2", "AmpEnvelope", "FilterEnvelope", "PitchEnvelope", "Velocity",
                               "KeyTracking", "ModWheel", "Aftertouch", "Random", "Timbre", "Expression"});
    names(SamplerModTarget{}, {"Pitch", "FilterCutoff", "FilterResonance", "Amplitude", "Pan", "SampleStart",
                               "LoopStart", "LoopLength", "GrainPosition", "GrainSize", "GrainDensity"});
    expect_errors<LoopMode>({{R"("Pingpong")", "unknown variant `Pingpong`, expected one of `Forward`, `Backward`, `PingPong`"}});
    // With two variants the message joins both names with "or"; longer lists use "expected one
    // of".
    expect_errors<TriggerMode>({{R"("midi")", "unknown variant `midi`, expected `Auto` or `Midi`"}});
    // An enumeration object may hold one variant, so a second key is an error even though both
    // names are valid.
    expect_errors<PlaybackMode>({{R"({"Granular": null, "Loop": null})", "expected value"}});
}

// Sets each field of the record. A field left at its default would pass the round trip even if the
// writer and the reader both forgot it, so a new field in SamplerData needs a line here.
SamplerData random_sampler(Filler& f) {
    SamplerData s;
    s.source_id = f.integer<std::uint32_t>();
    s.source_path = f.text();
    // The bounds passed to below equal the number of variants of each enumeration. They are plain
    // numbers, so a variant added later is not tested until its bound is raised.
    s.playback_mode = static_cast<PlaybackMode>(f.below(6));
    s.trigger_mode = static_cast<TriggerMode>(f.below(2));
    // Reaches the four alternatives, with a full-range 16-bit number for the two that carry one.
    switch (f.below(4)) {
        case 0: s.slice_mode = SliceTransient{}; break;
        case 1: s.slice_mode = SliceEqual{f.integer<std::uint16_t>()}; break;
        case 2: s.slice_mode = SliceBeatDivision{f.integer<std::uint16_t>()}; break;
        default: s.slice_mode = SliceManual{}; break;
    }
    s.transient_sensitivity = f.f32();
    // The optional end frame sits between required values, so the list covers both a number and
    // none in that place.
    s.slices = f.list<SliceMarker>(3, [&] {
        return SliceMarker{f.integer<std::uint64_t>(), f.maybe<std::uint64_t>([&] { return f.integer<std::uint64_t>(); }),
                           f.integer<std::uint8_t>(), f.text(), f.integer<std::uint8_t>(), f.integer<std::uint8_t>(),
                           f.integer<std::uint8_t>()};
    });
    // One helper serves the amplitude, filter and pitch envelopes; each call draws nine new
    // values, so mixing up two envelopes breaks the equality.
    auto env = [&] {
        return AdsrEnvelope{f.f32(), f.f32(), f.f32(), f.f32(), f.f32(), f.f32(), f.f32(), f.f32(), f.f32()};
    };
    auto lfo = [&] {
        return LfoConfig{f.boolean(), static_cast<LfoShape>(f.below(6)), f.f32(), f.f32(), f.boolean(),
                         f.f32(), f.f32(), f.boolean(), f.f32()};
    };
    s.envelope = env();
    s.vel_to_volume = f.f32();
    s.velocity_curve = f.f32();
    s.root_note = f.integer<std::uint8_t>();
    // These two are signed 8-bit numbers, unlike the root note before them, so negative values
    // have to survive as well.
    s.pitch_shift = f.integer<std::int8_t>();
    s.fine_tune = f.integer<std::int8_t>();
    s.sample_start = f.integer<std::uint64_t>();
    // Start and end are drawn independently, so an end before its start occurs too; the format has
    // to carry it unchanged.
    s.sample_end = f.maybe<std::uint64_t>([&] { return f.integer<std::uint64_t>(); });
    s.loop_start = f.integer<std::uint64_t>();
    s.loop_end = f.maybe<std::uint64_t>([&] { return f.integer<std::uint64_t>(); });
    s.loop_crossfade = f.integer<std::uint32_t>();
    s.loop_mode = static_cast<LoopMode>(f.below(3));
    s.reverse = f.boolean();
    s.polyphony = f.integer<std::uint8_t>();
    s.original_bpm = f.maybe<float>([&] { return f.f32(); });
    s.tempo_sync = f.boolean();
    s.gain_db = f.f32();
    s.pan = f.f32();
    s.filter = VoiceFilterConfig{f.boolean(), static_cast<VoiceFilterMode>(f.below(6)), f.f32(), f.f32(),
                                 f.f32(), f.f32(), f.f32()};
    s.filter_envelope = env();
    s.filter_env_depth = f.f32();
    s.pitch_envelope = env();
    s.pitch_env_depth = f.f32();
    s.lfo1 = lfo();
    s.lfo2 = lfo();
    s.mod_matrix = f.list<ModSlot>(3, [&] {
        return ModSlot{static_cast<SamplerModSource>(f.below(12)), static_cast<SamplerModTarget>(f.below(11)), f.f32()};
    });
    s.interpolation = static_cast<InterpolationMode>(f.below(4));
    s.warp_mode = static_cast<WarpMode>(f.below(5));
    s.glide = GlideConfig{f.boolean(), f.f32(), f.f32(), f.boolean()};
    s.unison = UnisonConfig{f.integer<std::uint8_t>(), f.f32(), f.f32(), f.f32()};
    s.granular = GranularConfig{f.f32(), f.f32(), f.f32(), f.f32(), f.f32(), f.integer<std::uint8_t>(),
                                f.f32(), f.f32(), f.f32()};
    s.vel_to_sample_start = f.f32();
    s.random_sample_start = f.f32();
    s.zones = f.list<SampleZone>(3, [&] {
        // The order follows the struct: asset, path, five 8-bit numbers, three floats and one more
        // 8-bit number. Swapping two of the same type would still compile.
        return SampleZone{f.integer<std::uint32_t>(), f.text(), f.integer<std::uint8_t>(), f.integer<std::uint8_t>(),
                          f.integer<std::uint8_t>(), f.integer<std::uint8_t>(), f.integer<std::uint8_t>(),
                          f.f32(), f.f32(), f.f32(), f.integer<std::uint8_t>()};
    });
    s.vel_xfade = f.integer<std::uint8_t>();
    s.choke_group = f.integer<std::uint8_t>();
    // The beat is a double, so it is drawn with f64 and needs more digits in the text than the
    // floats elsewhere.
    s.warp_markers = f.list<WarpMarker>(3, [&] { return WarpMarker{f.integer<std::uint64_t>(), f.f64()}; });
    return s;
}

TEST(SamplerRecord, RandomRoundTrip) {
    Filler f(0x5a3b1e);
    // Fifty records come from one generator, so each pass continues its sequence instead of
    // repeating the first record.
    for (int i = 0; i < 50; ++i) expect_round_trip(random_sampler(f));
}

// Both texts describe the same sampler with the keys in a different order and the slice mode in
// its two spellings. The unknown key holds nested arrays in one text and a number in the other,
// and has to be skipped whole in both.
TEST(SamplerRecord, KeysInAnyOrderReadTheSame) {
    auto a = read_ok<SamplerData>(R"({"source_id": 1, "playback_mode": "Gate", "slice_mode": {"Equal": {"count": 4}}, "slices": [], "root_note": 48, "unknown": {"deep": [1, [2]]}})");
    auto b = read_ok<SamplerData>(R"({"root_note": 48, "slices": [], "unknown": 3, "slice_mode": {"Equal": [4]}, "playback_mode": "Gate", "source_id": 1})");
    EXPECT_EQ(a, b);
    // Shows that the value was really read; two records that had both fallen back to the default
    // of 60 would also be equal.
    EXPECT_EQ(a.root_note, 48);
}

}  // namespace
}  // namespace plix::model
