// File records of tracks, their audio source and MIDI output, arrangement clips, return buses
// and scenes.
#include <gtest/gtest.h>

#include <string>

#include "json/record.hpp"
#include "model/arrangement.hpp"
#include "model/return_bus.hpp"
#include "model/scene.hpp"
#include "model/track.hpp"

using namespace plix;
using namespace plix::model;

namespace {

// Both ids are in the lower-case form that to_string() returns, so they can be compared as text.
// kOther is a second, different id, so a mixed-up reference is noticed.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kOther = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Reads text as T and requires an error that contains part; what just labels the output. A fatal
// failure leaves this helper, not the calling test, so the cases after it still run.
template <class T>
void expect_fails(const std::string& text, const std::string& part, const std::string& what) {
    auto got = json::read<T>(text);
    ASSERT_FALSE(got) << what;
    EXPECT_NE(got.error().find(part), std::string::npos) << what << ": " << got.error();
}

// The extra text goes in before the closing brace, so it has to start with a comma. A key that is
// already present becomes a duplicate.
std::string required_track(const std::string& extra = "") {
    return std::string(R"({"id": ")") + kId +
           R"(", "name": "Bass", "plugin_path": "builtin:bass", "volume": 0.8, "pan": -0.25,
              "mute": false, "solo": true, "clips": [], "parameters": {"7": 0.5},
              "arrangement": {"clips": []})" + extra + "}";
}

// The first n elements of a positional track.
std::string positional_track(std::size_t n) {
    // Elements in field order, with the values of required_track(); indexes 5 and 9 to 12 are
    // fields the keyed form leaves to their defaults.
    const std::vector<std::string> el = {
        std::string("\"") + kId + "\"", "\"Bass\"", "\"builtin:bass\"", "0.8", "-0.25", "1.0", "false",
        "true", "[]", "null", "null", "false", "false", R"({"7": 0.5})", R"({"clips": []})"};
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ", ";
        s += i < el.size() ? el[i] : "null";
    }
    return s + "]";
}

}  // namespace

TEST(TrackJson, TenRequiredKeysReadEveryDefault) {
    auto t = json::read<Track>(required_track());
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->id.to_string(), kId);
    EXPECT_EQ(t->name, "Bass");
    EXPECT_EQ(t->volume, 0.8f);
    EXPECT_EQ(t->pan, -0.25f);
    EXPECT_TRUE(t->solo);
    // JSON object keys are strings, so "7" has to be converted to the number 7.
    EXPECT_EQ(t->parameters, (std::map<std::uint32_t, float>{{7, 0.5f}}));
    EXPECT_EQ(t->trim, 1.0f);
    EXPECT_EQ(t->height, 80.0f);
    EXPECT_EQ(t->color, (std::array<std::uint8_t, 3>{100, 150, 200}));
    EXPECT_EQ(t->depth, 0u);
    EXPECT_TRUE(t->is_expanded);
    for (bool b : {t->queued_stop, t->drum_mode, t->collapsed, t->is_group, t->record_armed, t->frozen,
                   t->freeze_pre_fader, t->mute, t->arrangement.solo})
        EXPECT_FALSE(b);
    EXPECT_FALSE(t->active_clip_index);
    EXPECT_FALSE(t->queued_clip_index);
    EXPECT_FALSE(t->plugin_state);
    EXPECT_FALSE(t->group_target);
    EXPECT_FALSE(t->freeze_asset_id);
    EXPECT_FALSE(t->freeze_loop_frames);
    EXPECT_FALSE(t->sampler);
    EXPECT_FALSE(t->midi_output);
    EXPECT_TRUE(t->fx_slots.empty() && t->midi_fx.empty() && t->macro_assignments.empty() &&
                t->modulation_rack.empty() && t->send_levels.empty() && t->send_pre_fader.empty() &&
                t->scratch_deck_sample.empty());
    EXPECT_EQ(t->playback_source, PlaybackSource::Auto);
    EXPECT_EQ(t->record_mode, RecordMode::Auto);
    EXPECT_TRUE(std::holds_alternative<TrackAudioSource::OwnPlugin>(t->audio_source.source));
    EXPECT_EQ(t->clip_chain, ClipChain::make_default());
    EXPECT_EQ(t->automation, TrackAutomation::make_default());
    EXPECT_EQ(t->arrangement.auto_crossfade_samples, 480u);

    // A positional track of exactly 15 elements reads the same.
    auto p = json::read<Track>(positional_track(15));
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(*p, *t);

    // Written: the unset optional members and the empty sample are left out; read back equal.
    std::string text = json::write(*t);
    for (const char* key : {"group_target", "freeze_asset_id", "freeze_loop_frames", "scratch_deck_sample",
                            "midi_output"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    auto back = json::read<Track>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, *t);
}

TEST(TrackJson, PositionalLengthsAndFailures) {
    struct Case {
        std::size_t elements;
        const char* error;  // nullptr: reads
    };
    // The number in the message is the index of the first missing element that has no default, not
    // the count given. With 5 elements, index 5 falls back to its default and index 6 fails, so 6
    // is reported. With 10, indexes 10 to 12 fall back and the parameters at index 13 fail. With
    // 9, index 9 fails although its key may be left out of an object.
    const Case cases[] = {
        {5, "invalid length 6, expected struct Track with 42 elements"},
        {8, "invalid length 8, expected struct Track with 42 elements"},
        {9, "invalid length 9, expected struct Track with 42 elements"},
        {14, "invalid length 14, expected struct Track with 42 elements"},
        {10, "invalid length 13, expected struct Track with 42 elements"},
        {0, "invalid length 0, expected struct Track with 42 elements"},
    };
    for (const Case& c : cases) expect_fails<Track>(positional_track(c.elements), c.error, std::to_string(c.elements));

    // 42 elements (the optional ones null where allowed) read; a 43rd fails.
    std::string full = positional_track(15);
    // Removes the closing bracket so that more elements can follow; the bracket is added again at
    // each read.
    full.pop_back();
    // Adds 27 elements to the 15. Several differ from the defaults, such as height 60 and depth 2,
    // so a value read into the wrong place shows. The clip chain and automation come from
    // json::write, so their layout is not repeated here.
    full += R"(, null, [], [], [1, 2, 3], 60.0, true, 2, true, ")" + std::string(kOther) +
            R"(", false, true, true, 9, 480, true, null, [], )" + json::write(ClipChain::make_default()) + ", " +
            json::write(TrackAutomation::make_default()) +
            R"(, [], "Session", "Midi", "deck.wav", ["AuxOutput", ")" + kOther +
            R"(", 2], ["true", "out", 3, false], [0.5, 0.25], [true])";
    // Element 39 (`midi_output`) needs a bool first; fix the deliberately wrong one.
    std::string bad = full + "]";
    expect_fails<Track>(bad, "invalid type", "midi_output with a string flag");
    auto pos = full.rfind(R"(["true", "out")");
    // 14 is the length of the searched text, from the bracket to the closing quote of "out"; it
    // has to change together with that text.
    full.replace(pos, 14, R"([true, "out")");
    auto t = json::read<Track>(full + "]");
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->height, 60.0f);
    EXPECT_EQ(t->depth, 2u);
    EXPECT_EQ(t->group_target->to_string(), kOther);
    EXPECT_EQ(*t->freeze_asset_id, 9u);
    EXPECT_EQ(t->playback_source, PlaybackSource::Session);
    EXPECT_EQ(t->record_mode, RecordMode::Midi);
    EXPECT_EQ(t->scratch_deck_sample, "deck.wav");
    // Fatal, because std::get on the next line throws if another alternative is held.
    ASSERT_TRUE(std::holds_alternative<TrackAudioSource::AuxOutput>(t->audio_source.source));
    EXPECT_EQ(std::get<TrackAudioSource::AuxOutput>(t->audio_source.source).bus_index, 2u);
    ASSERT_TRUE(t->midi_output);
    EXPECT_EQ(t->midi_output->channel, 3);
    EXPECT_EQ(t->send_pre_fader, std::vector<bool>{true});
    // An array with too many elements is reported as trailing characters, not as an invalid
    // length.
    expect_fails<Track>(full + ", 1]", "trailing characters", "43 elements");
    auto back = json::read<Track>(json::write(*t));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, *t);

    // Pairs an input with part of its error. The repeated volume is null, yet the duplicate is
    // reported, so that check comes before the value is read. Of several missing fields the first
    // in field order is named: with just id and name it is plugin_path. Variant names are
    // case-sensitive.
    const std::pair<std::string, const char*> keyed[] = {
        {required_track(R"(, "volume": null)"), "duplicate field `volume`"},
        {R"({"id": ")" + std::string(kId) + R"(", "name": "x"})", "missing field `plugin_path`"},
        {R"({"name": "x"})", "missing field `id`"},
        {required_track(R"(, "depth": -1)"), "invalid value"},
        {required_track(R"(, "group_target": "not-a-uuid")"), "UUID parsing failed"},
        {required_track(R"(, "record_mode": "bounce")"), "unknown variant `bounce`"},
        {required_track(R"(, "playback_source": "Live")"), "unknown variant `Live`"},
        {required_track(R"(, "color": [1, 2])"), "invalid length 2"},
        {required_track(R"(, "midi_output": 3)"), "invalid type"},
        {required_track(R"(, "midi_output": {"enabled": true, "port_name": "p", "silence_internal": false})"),
         "missing field `channel`"},
        {std::string(R"({"id": ")") + kId +
             R"(", "name": "B", "plugin_path": "p", "volume": null, "pan": 0, "mute": false, "solo": false,
             "clips": [], "parameters": {}, "arrangement": {"clips": []}})",
         "invalid type"},
    };
    for (const auto& [text, error] : keyed) expect_fails<Track>(text, error, text);

    // Values that are the same as leaving the key out.
    for (const char* extra : {R"(, "active_clip_index": null)", R"(, "sampler": null)", R"(, "plugin_state": null)",
                              R"(, "midi_output": null)", R"(, "unknown": [1, {"a": 2}])"}) {
        // Unknown keys are skipped together with their nested values, so the record stays equal to
        // one read without them.
        auto t2 = json::read<Track>(required_track(extra));
        ASSERT_TRUE(t2) << extra << ": " << t2.error();
        EXPECT_EQ(*t2, json::read<Track>(required_track()).value()) << extra;
    }
    // A variant without data may also be given as an object with one key and null. parameters2 is
    // an unknown key and must not be taken for parameters.
    auto bounce = json::read<Track>(required_track(R"(, "record_mode": {"Bounce": null}, "parameters2": 1)"));
    ASSERT_TRUE(bounce) << bounce.error();
    EXPECT_EQ(bounce->record_mode, RecordMode::Bounce);
    // Both calls build the same text, so the position found in one copy is valid in the other.
    expect_fails<Track>(required_track().replace(required_track().find("\"7\""), 3, "\"x\""), "invalid",
                        "non-numeric parameter key");
}

TEST(TrackJson, AudioSourceInAnyOrderAndArrayForm) {
    // Wraps the value in an otherwise valid track, so an error can be put down to the audio
    // source.
    auto source_of = [](const std::string& value) {
        return json::read<Track>(required_track(", \"audio_source\": " + value));
    };
    // The type comes first, last, or as the leading element of an array; with type last, the
    // fields are met before it is known which variant they belong to.
    const std::string aux1 = R"({"type": "AuxOutput", "bus_index": 1, "source_track_id": ")" + std::string(kOther) + "\"}";
    const std::string aux2 = R"({"bus_index": 1, "source_track_id": ")" + std::string(kOther) + R"(", "type": "AuxOutput"})";
    const std::string aux3 = R"(["AuxOutput", ")" + std::string(kOther) + R"(", 1])";
    TrackAudioSource want{TrackAudioSource::AuxOutput{Uuid::parse(kOther).value(), 1}};
    for (const std::string& form : {aux1, aux2, aux3}) {
        auto t = source_of(form);
        ASSERT_TRUE(t) << form << ": " << t.error();
        EXPECT_EQ(t->audio_source, want) << form;
    }
    // The object form ignores the unneeded bus_index, while the array form refuses an extra
    // element, as the failures below show.
    for (const std::string& form : {std::string(R"({"type": "OwnPlugin", "bus_index": 3})"), std::string(R"(["OwnPlugin"])")}) {
        auto t = source_of(form);
        ASSERT_TRUE(t) << form << ": " << t.error();
        EXPECT_TRUE(std::holds_alternative<TrackAudioSource::OwnPlugin>(t->audio_source.source));
    }
    // Written with `type` first.
    Track t = json::read<Track>(required_track(", \"audio_source\": " + aux2)).value();
    EXPECT_NE(json::write(t, json::Layout::compact)
                  .find(R"("audio_source":{"type":"AuxOutput","source_track_id":")" + std::string(kOther) + R"(","bus_index":1})"),
              std::string::npos);

    // In the array form the reported length leaves out the type: OwnPlugin with one extra element
    // gives 1, and AuxOutput with an id and two numbers gives 3 instead of 2. An empty array fails
    // in the same way as an object without type.
    const std::pair<std::string, const char*> failures[] = {
        {R"("OwnPlugin")", "expected internally tagged enum TrackAudioSource"},
        {R"(["OwnPlugin", 1])", "invalid length 1, expected unit variant TrackAudioSource::OwnPlugin"},
        {"[]", "missing field `type`"},
        {R"({"bus_index": 1})", "missing field `type`"},
        {R"({"type": "Aux"})", "unknown variant `Aux`"},
        {R"({"type": "OwnPlugin", "type": "OwnPlugin"})", "duplicate field `type`"},
        {R"({"type": "AuxOutput", "source_track_id": ")" + std::string(kOther) + "\"}", "missing field `bus_index`"},
        {R"({"type": "AuxOutput", "bus_index": 1})", "missing field `source_track_id`"},
        {R"({"type": "AuxOutput", "bus_index": -1, "source_track_id": ")" + std::string(kOther) + "\"}", "invalid"},
        {R"({"type": "AuxOutput", "bus_index": 1.5, "source_track_id": ")" + std::string(kOther) + "\"}", "invalid"},
        {R"(["AuxOutput", ")" + std::string(kOther) + "\"]",
         "invalid length 1, expected struct variant TrackAudioSource::AuxOutput with 2 elements"},
        {R"(["AuxOutput", ")" + std::string(kOther) + "\", 1, 2]",
         "invalid length 3, expected struct variant TrackAudioSource::AuxOutput with 2 elements"},
    };
    for (const auto& [form, error] : failures) {
        auto got = source_of(form);
        ASSERT_FALSE(got) << form;
        EXPECT_NE(got.error().find(error), std::string::npos) << form << ": " << got.error();
    }
}

TEST(ArrangementJson, ClipsTakesSnapshotsAndTimestamps) {
    // The members come without braces so that tests can append more keys. The three timestamps
    // cover an object, an array and an object with its keys swapped.
    const std::string req = R"("start_time": {"samples": 48000, "fractional": 0.25}, "length": [96000, 0.0],
        "start_offset": {"fractional": 0, "samples": 0}, "source_id": 0, "name": "Lead", "selected": false,
        "warp_markers": [])";
    auto c = json::read<ArrangementClip>("{" + req + "}");
    ASSERT_TRUE(c) << c.error();
    // The fields not set here, such as the zero start offset, are expected to match the defaults.
    ArrangementClip want;
    want.start_time = {48000, 0.25};
    want.length = {96000, 0.0};
    want.name = "Lead";
    EXPECT_EQ(*c, want);
    EXPECT_EQ(c->clip_type, ArrangementClipType::Audio);
    EXPECT_EQ(c->original_bpm, 120.0f);
    EXPECT_EQ(c->loop_crossfade_samples, 512u);
    EXPECT_EQ(c->gain, 1.0f);
    EXPECT_FALSE(c->param_snapshot);
    // An unset snapshot is left out of the text instead of being written as null.
    EXPECT_EQ(json::write(*c).find("param_snapshot"), std::string::npos);
    // The engine's rendered-asset id stays out of the file.
    ArrangementClip rendered = want;
    rendered.rendered_asset = 7;
    EXPECT_EQ(json::write(rendered), json::write(want));
    EXPECT_FALSE(json::read<ArrangementClip>(json::write(rendered)).value().rendered_asset);

    auto snap = [&](const std::string& v) { return json::read<ArrangementClip>("{" + req + ", \"param_snapshot\": " + v + "}"); };
    // null means no snapshot, while an empty object or array gives a snapshot filled with
    // defaults, because none of its fields is required.
    EXPECT_FALSE(snap("null").value().param_snapshot);
    for (const char* empty : {"{}", "[]"}) {
        auto s = snap(empty);
        ASSERT_TRUE(s) << s.error();
        ASSERT_TRUE(s->param_snapshot);
        EXPECT_EQ(*s->param_snapshot, ClipParamSnapshot{});
        // volume follows the opening brace directly, so the three unset fields before it are left
        // out.
        EXPECT_NE(json::write(*s, json::Layout::compact).find(R"("param_snapshot":{"volume":1.0,"pan":0.0,"trim":1.0})"),
                  std::string::npos);
    }
    // Volume is the fourth element; the elements after it may be missing.
    EXPECT_EQ(snap("[null, [], [], 0.5]").value().param_snapshot->volume, 0.5f);

    // Takes nest and read back unchanged.
    ArrangementClip outer = want;
    outer.clip_type = ArrangementClipType::Midi;
    outer.fade_curve = FadeCurve::SCurve;
    // Builds two levels of nested takes, with the innermost renamed so that a lost or swapped
    // level shows in the comparison.
    outer.takes.push_back(want);
    outer.takes[0].takes.push_back(want);
    outer.takes[0].takes[0].name = "Deep";
    outer.param_snapshot = ClipParamSnapshot{std::vector<std::uint8_t>{1, 2}, {}, {}, 0.5f, 0.1f, 1.0f};
    // 240 and true differ from the defaults 480 and false, so fields that were not written would
    // be noticed.
    TrackArrangement arr{{outer, want}, 240, true};
    auto back = json::read<TrackArrangement>(json::write(arr));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, arr);

    auto only_clips = json::read<TrackArrangement>(R"({"clips": []})");
    ASSERT_TRUE(only_clips);
    EXPECT_EQ(only_clips->auto_crossfade_samples, 480u);
    EXPECT_FALSE(only_clips->solo);
    auto fade = json::read<ArrangementClip>("{" + req + R"(, "fade_curve": {"SCurve": null}, "clip_type": "Midi"})");
    ASSERT_TRUE(fade) << fade.error();
    EXPECT_EQ(fade->fade_curve, FadeCurve::SCurve);
    EXPECT_EQ(fade->clip_type, ArrangementClipType::Midi);
    // The variant read from an object is written back as a plain string. The default layout puts a
    // space after the colon, unlike Layout::compact.
    EXPECT_NE(json::write(*fade).find("\"fade_curve\": \"SCurve\""), std::string::npos);

    // The source_id 4294967296 is 2 to the power of 32, one past the largest 32-bit unsigned
    // value. An error in a nested take or timestamp comes through with its own field name,
    // start_time or fractional. Required fields are checked in an array too: the 6 elements given
    // end before warp_markers at index 6.
    const std::pair<std::string, const char*> failures[] = {
        {R"({"start_time": [0, 0], "length": [0, 0], "start_offset": [0, 0], "source_id": 0, "name": "x", "warp_markers": []})",
         "missing field `selected`"},
        {R"({"start_time": [0, 0], "length": [0, 0], "start_offset": [0, 0], "source_id": 0, "name": "x", "selected": true})",
         "missing field `warp_markers`"},
        {R"([[0, 0], [0, 0], [0, 0], 0, "x", true])", "invalid length 6, expected struct ArrangementClip with 34 elements"},
        {"{" + req + R"(, "pitch_cents": 200})", "invalid value"},
        {R"({"start_time": [0, 0], "length": [0, 0], "start_offset": [0, 0], "source_id": 4294967296, "name": "x", "selected": true, "warp_markers": []})",
         "invalid value"},
        {"{" + req + R"(, "takes": [{}]})", "missing field `start_time`"},
        {R"({"start_time": {"samples": 48000}, "length": [0, 0], "start_offset": [0, 0], "source_id": 0, "name": "x", "selected": true, "warp_markers": []})",
         "missing field `fractional`"},
        {R"({"start_time": {"samples": 1.5, "fractional": 0}, "length": [0, 0], "start_offset": [0, 0], "source_id": 0, "name": "x", "selected": true, "warp_markers": []})",
         "invalid"},
        {R"({"start_time": [-1, 0], "length": [0, 0], "start_offset": [0, 0], "source_id": 0, "name": "x", "selected": true, "warp_markers": []})",
         "invalid"},
        {R"({"start_time": [0], "length": [0, 0], "start_offset": [0, 0], "source_id": 0, "name": "x", "selected": true, "warp_markers": []})",
         "invalid length 1, expected struct Timestamp with 2 elements"},
    };
    for (const auto& [text, error] : failures) expect_fails<ArrangementClip>(text, error, text);
    expect_fails<TrackArrangement>(R"({"solo": true})", "missing field `clips`", "no clips");
    expect_fails<TrackArrangement>(R"({"clips": null})", "invalid type", "null clips");
    // Unlike a clip snapshot, an arrangement cannot be read from an empty array, since clips has
    // no default.
    expect_fails<TrackArrangement>("[]", "invalid length 0, expected struct TrackArrangement with 3 elements", "[]");
}

TEST(ReturnBusAndSceneJson, ListsAndDefaults) {
    // The first two buses are the same record as an object and as an array. Elements after the
    // name may be missing, which leaves the volume at 1.0.
    auto buses = json::read<std::vector<ReturnBusData>>(R"([{"name": "Reverb"}, ["Reverb"], ["Delay", 0.7]])");
    ASSERT_TRUE(buses) << buses.error();
    ASSERT_EQ(buses->size(), 3u);
    EXPECT_EQ((*buses)[0], (*buses)[1]);
    EXPECT_EQ((*buses)[0].volume, 1.0f);
    EXPECT_TRUE((*buses)[0].fx.empty());
    EXPECT_EQ((*buses)[0].automation, TrackAutomation::make_default());
    EXPECT_EQ((*buses)[2].name, "Delay");
    EXPECT_EQ((*buses)[2].volume, 0.7f);
    EXPECT_TRUE(json::read<std::vector<ReturnBusData>>("[]").value().empty());
    EXPECT_EQ(json::read<std::vector<ReturnBusData>>(json::write(*buses)).value(), *buses);
    // The outer list is valid; its one bus lacks the name, which is the required field.
    expect_fails<std::vector<ReturnBusData>>("[[]]", "invalid length 0, expected struct ReturnBusData with 5 elements", "[]");
    expect_fails<std::vector<ReturnBusData>>(R"([{"volume": 0.5}])", "missing field `name`", "no name");
    expect_fails<std::vector<ReturnBusData>>(R"([1])", "struct ReturnBusData", "number");
    expect_fails<std::vector<ReturnBusData>>(R"({})", "invalid type", "object list");

    // A missing, a null and a positionally omitted color all read as unset.
    auto scenes = json::read<std::vector<SceneData>>(
        R"([{"name": "Intro"}, {"name": "Intro", "color": null}, ["Intro"], {"name": "Drop", "color": [10, 20, 30]}])");
    ASSERT_TRUE(scenes) << scenes.error();
    ASSERT_EQ(scenes->size(), 4u);
    EXPECT_EQ((*scenes)[0], (*scenes)[1]);
    EXPECT_EQ((*scenes)[0], (*scenes)[2]);
    EXPECT_FALSE((*scenes)[0].color);
    EXPECT_EQ((*scenes)[3].color, (std::array<std::uint8_t, 3>{10, 20, 30}));
    // Unlike group_target and the other track members checked above, an unset scene color is
    // written, as null.
    EXPECT_EQ(json::write((*scenes)[0], json::Layout::compact), R"({"name":"Intro","color":null})");
    EXPECT_EQ(json::write((*scenes)[3], json::Layout::compact), R"({"name":"Drop","color":[10,20,30]})");
    // A color holds exactly three values: a fourth counts as trailing characters, while two values
    // give an invalid length in the track test.
    expect_fails<std::vector<SceneData>>(R"([{"name": "Intro", "color": [255, 0, 0, 0]}])", "trailing characters", "4 colours");
    expect_fails<std::vector<SceneData>>("[[]]", "invalid length 0, expected struct SceneData with 2 elements", "[]");
}
