/*
 * Checks how modulators, their routings, their owner and macro assignments are stored as JSON, and
 * how live modulators are turned into those records. The reading tests feed objects and positional
 * arrays through read_ok and expect_errors, and compare the written text in compact layout.
 * routings_to_records is the step from the live side to the stored side: it names the source and
 * the target, and clears the fields a target does not use. The last test sends random records
 * through the writer and back.
 */
#include "model/modulation.hpp"

#include "test_support.hpp"

namespace plix::model {
namespace {

using namespace testing;

TEST(ModulationRecord, MinimalModulatorAndRouting) {
    auto m = read_ok<ModulatorData>(R"({"id": "x", "source_type": "lfo", "name": "LFO 1"})");
    // Three values are enough. The rest default to enabled, empty lists, no script or table, and
    // the instrument as owner.
    EXPECT_EQ(m, (ModulatorData{"x", "lfo", "LFO 1", true, {}, std::nullopt, std::nullopt, {}, OwnerInstrument{}}));
    // The two absent optional values, script_path and handmade_table, are left out of the text,
    // whereas empty lists and the default owner are written.
    EXPECT_EQ(json::write(m, json::Layout::compact),
              R"({"id":"x","source_type":"lfo","name":"LFO 1","enabled":true,"params":[],"routings":[],"owner":"instrument"})");
    EXPECT_EQ(read_ok<ModulatorData>(R"(["x", "lfo", "LFO 1"])"), m);
    // For the two optional fields an explicit null reads the same as a missing key.
    auto nulls = read_ok<ModulatorData>(R"({"id": "x", "source_type": "lfo", "name": "n", "script_path": null, "handmade_table": null})");
    EXPECT_FALSE(nulls.script_path || nulls.handmade_table);

    auto r = read_ok<ModRoutingData>(R"({"target_type": "track_pan", "amount": 0.5})");
    EXPECT_EQ(r, (ModRoutingData{"track_pan", 0, 0, 0, 0, 0.5f, true}));
    EXPECT_EQ(json::write(r, json::Layout::compact),
              R"({"target_type":"track_pan","param_id":0,"slot_index":0,"param_index":0,"return_index":0,"amount":0.5,"enabled":true})");
    // Six values reach as far as amount; the seventh, enabled, is missing at the end and defaults
    // to true.
    EXPECT_EQ(read_ok<ModRoutingData>(R"(["fx_param", 0, 1, 2, 0, -0.25])"), (ModRoutingData{"fx_param", 0, 1, 2, 0, -0.25f, true}));
    // 4294967295 is the largest u32, so it must survive without turning negative or being refused.
    EXPECT_EQ(read_ok<ModRoutingData>(R"({"target_type": "synth_param", "param_id": 4294967295, "amount": 1})").param_id, 4294967295u);

    // A min above max is accepted and kept in that order; the reader does not swap or reject the
    // pair.
    auto mac = read_ok<MacroAssignment>(R"({"channel": 2, "local_param_id": 7, "name": "Cutoff", "min": 1, "max": 0})");
    EXPECT_EQ(mac, (MacroAssignment{2, 7, "Cutoff", 1.0f, 0.0f, false}));
    EXPECT_EQ(read_ok<MacroAssignment>(R"([2, 7, "Cutoff", 1, 0, true])").log_scale, true);
}

// The owner is stored as an enumeration: the instrument is a bare name, while fx and midi_fx carry
// a slot. The slot may come as a named field or as a one-element array, and the writer uses the
// named form.
TEST(ModulationRecord, Owner) {
    EXPECT_EQ(read_ok<ModulatorOwner>(R"("instrument")"), ModulatorOwner{OwnerInstrument{}});
    EXPECT_EQ(read_ok<ModulatorOwner>(R"({"instrument": null})"), ModulatorOwner{OwnerInstrument{}});
    EXPECT_EQ(read_ok<ModulatorOwner>(R"({"fx": {"slot": 2}})"), ModulatorOwner{OwnerFx{2}});
    EXPECT_EQ(read_ok<ModulatorOwner>(R"({"fx": [2]})"), ModulatorOwner{OwnerFx{2}});
    // An unknown key beside slot is skipped.
    EXPECT_EQ(read_ok<ModulatorOwner>(R"({"midi_fx": {"slot": 1, "x": 0}})"), ModulatorOwner{OwnerMidiFx{1}});
    EXPECT_EQ(json::write(ModulatorOwner{OwnerFx{1}}, json::Layout::compact), R"({"fx":{"slot":1}})");
    EXPECT_EQ(json::write(ModulatorOwner{OwnerMidiFx{3}}, json::Layout::compact), R"({"midi_fx":{"slot":3}})");
    EXPECT_EQ(json::write(ModulatorOwner{OwnerInstrument{}}), R"("instrument")");
    // A bare "fx" fails because that variant needs its slot, and the names are case-sensitive.
    expect_errors<ModulatorOwner>({
        {R"("fx")", "invalid type: unit variant, expected struct variant"},
        {R"({"fx": {}})", "missing field `slot`"},
        {R"({"fx": {"slot": 1, "slot": 2}})", "duplicate field `slot`"},
        {R"({"fx": []})", "invalid length 0, expected struct variant ModulatorOwner::Fx with 1 element"},
        {R"({"midi_fx": []})", "invalid length 0, expected struct variant ModulatorOwner::MidiFx with 1 element"},
        {R"("Instrument")", "unknown variant `Instrument`, expected one of `instrument`, `fx`, `midi_fx`"},
        {"null", "expected value"},
    });
}

TEST(ModulationRecord, Errors) {
    // id, source_type and name have no default. A null is no substitute for a default either:
    // enabled and owner refuse it, unlike the optional script_path and handmade_table.
    expect_errors<ModulatorData>({
        {R"({"source_type": "lfo", "name": "n"})", "missing field `id`"},
        {R"({"id": "x", "name": "n"})", "missing field `source_type`"},
        {R"({"id": "x", "source_type": "lfo"})", "missing field `name`"},
        {R"(["x", "lfo"])", "invalid length 2, expected struct ModulatorData with 9 elements"},
        {R"({"id": "x", "source_type": "lfo", "name": "n", "owner": null})", "expected value"},
        {R"({"id": "x", "source_type": "lfo", "name": "n", "enabled": null})", "invalid type: null, expected a boolean"},
        {R"({"id": "x", "source_type": "lfo", "name": "n", "routings": {}})", "invalid type: map"},
    });
    // The two array cases report length 5 for different reasons. With one value given, the four
    // numbers after target_type take their defaults, so the first value that is really missing is
    // amount at index 5. With five values given, reading stops at the same place.
    expect_errors<ModRoutingData>({
        {R"({"target_type": "fx_param", "param_id": 1, "slot_index": 1, "param_index": 1, "return_index": 1, "enabled": true})",
         "missing field `amount`"},
        {R"({"amount": 1})", "missing field `target_type`"},
        {R"(["fx_param"])", "invalid length 5, expected struct ModRoutingData with 7 elements"},
        {R"(["fx_param", 1, 2, 3, 4])", "invalid length 5, expected struct ModRoutingData with 7 elements"},
        {R"({"target_type": "x", "amount": 1, "param_id": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"target_type": "x", "amount": 1, "slot_index": -1})", "invalid value: integer `-1`, expected u64"},
        {R"({"target_type": "x", "amount": null})", "invalid type: null, expected f32"},
    });
    // Only log_scale, the last field, may be left out; min and max are both required.
    expect_errors<MacroAssignment>({
        {R"({"channel": 0, "local_param_id": 0, "name": "n", "min": 0})", "missing field `max`"},
        {R"([0, 0, "n", 0])", "invalid length 4, expected struct MacroAssignment with 6 elements"},
    });
}

TEST(ModulationRecord, LiveModulatorsBecomeStoredRecords) {
    LiveModulator lfo;
    // Parsed from upper-case hex digits but stored in lower case, as the check on the first
    // record's id shows.
    lfo.id = Uuid::parse("123E4567-E89B-12D3-A456-426614174000").value();
    lfo.source_kind = ModSourceKind::Lfo;
    lfo.name = "LFO";
    lfo.params = {0.5f, 2.0f};
    lfo.owner = OwnerFx{1};
    // The nines stand in fields the target kind does not use. They must come out as 0: TrackPan
    // loses four of them, ReturnFxParam loses the first and keeps 2, 3 and 1.
    lfo.routings = {
        {LiveModTarget{LiveModTarget::Kind::TrackPan, 9, 9, 9, 9}, 0.5f, true},
        {LiveModTarget{LiveModTarget::Kind::ReturnFxParam, 9, 2, 3, 1}, -0.75f, false},
    };
    LiveModulator script;
    script.source_kind = ModSourceKind::Script;
    script.script_path = "/s/wobble.plmod";
    script.handmade_table = std::vector<float>{0.0f, 1.0f};
    script.enabled = false;

    // The records come out in the order of the live modulators, so index 0 is the LFO and index 1
    // the script.
    auto records = routings_to_records({lfo, script});
    ASSERT_EQ(records.size(), 2u);
    const auto& a = records[0];
    EXPECT_EQ(a.id, "123e4567-e89b-12d3-a456-426614174000");
    EXPECT_EQ(a.source_type, "lfo");
    EXPECT_EQ(a.name, "LFO");
    EXPECT_EQ(a.params, lfo.params);
    // The LFO has neither script nor table, and the record keeps them absent instead of storing an
    // empty string or list.
    EXPECT_FALSE(a.script_path);
    EXPECT_FALSE(a.handmade_table);
    EXPECT_EQ(a.owner, ModulatorOwner{OwnerFx{1}});
    ASSERT_EQ(a.routings.size(), 2u);
    EXPECT_EQ(a.routings[0], (ModRoutingData{"track_pan", 0, 0, 0, 0, 0.5f, true}));
    EXPECT_EQ(a.routings[1], (ModRoutingData{"return_fx_param", 0, 2, 3, 1, -0.75f, false}));
    EXPECT_EQ(records[1].source_type, "script");
    EXPECT_EQ(records[1].script_path, "/s/wobble.plmod");
    EXPECT_EQ(records[1].handmade_table, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_FALSE(records[1].enabled);
    EXPECT_EQ(records[1].id, "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(routings_to_records({}).empty());
}

// Covers each target kind listed here with the same live numbers, then the stored name of each
// source kind.
TEST(ModulationRecord, TargetAndSourceTables) {
    using K = LiveModTarget::Kind;
    struct Case {
        K kind;
        ModRoutingData stored;
    };
    // Fields a target does not use are stored as 0, whatever the live target holds.
    const Case cases[] = {
        {K::SynthParam, {"synth_param", 7, 0, 0, 0, 1.0f, true}},
        {K::FxParam, {"fx_param", 0, 2, 3, 0, 1.0f, true}},
        {K::PluginParam, {"plugin_param", 7, 0, 0, 0, 1.0f, true}},
        {K::MasterFxParam, {"master_fx_param", 0, 2, 3, 0, 1.0f, true}},
        {K::ReturnFxParam, {"return_fx_param", 0, 2, 3, 4, 1.0f, true}},
        {K::MidiFxParam, {"midi_fx_param", 0, 2, 3, 0, 1.0f, true}},
        {K::TrackVolume, {"track_volume", 0, 0, 0, 0, 1.0f, true}},
        {K::TrackPan, {"track_pan", 0, 0, 0, 0, 1.0f, true}},
        {K::Other, {"unknown", 0, 0, 0, 0, 1.0f, true}},
    };
    for (const auto& c : cases) {
        LiveModulator m;
        // The live target holds 7, 2, 3, 4 for param_id, slot_index, param_index and return_index.
        // FxParam keeps 2 and 3, SynthParam keeps 7, and ReturnFxParam is the one kind that also
        // keeps 4.
        m.routings = {{LiveModTarget{c.kind, 7, 2, 3, 4}, 1.0f, true}};
        EXPECT_EQ(routings_to_records({m})[0].routings[0], c.stored) << c.stored.target_type;
    }
    // The position in this list is the numeric value of the ModSourceKind, so the order must
    // follow the enumeration. The loop bound 15 is the number of names and has to grow with the
    // list.
    const char* names[] = {"lfo", "macro", "adsr", "random", "step_seq", "marbles", "markov", "cellular",
                           "granular", "tidal", "lorenz", "orbital", "chladni", "sidechain", "script"};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(source_type_name(static_cast<ModSourceKind>(i)), names[i]);
}

TEST(ModulationRecord, RandomRoundTrip) {
    Filler f(0x40d);
    for (int i = 0; i < 40; ++i) {
        auto rack = f.list<ModulatorData>(3, [&] {
            ModulatorData m;
            // The record holds its id as plain text, so a generated UUID is stored as a string
            // here.
            m.id = Uuid::new_v4().to_string();
            m.source_type = f.text();
            m.name = f.text();
            m.enabled = f.boolean();
            m.params = f.list<float>(5, [&] { return f.f32(); });
            m.script_path = f.maybe<std::string>([&] { return f.text(); });
            // The outer choice is whether a table exists, the inner one its length; an absent
            // table and an empty one are distinct values that must both survive.
            m.handmade_table = f.maybe<std::vector<float>>([&] { return f.list<float>(4, [&] { return f.f32(); }); });
            m.routings = f.list<ModRoutingData>(3, [&] {
                return ModRoutingData{f.text(), f.integer<std::uint32_t>(), f.integer<std::uint64_t>(),
                                      f.integer<std::uint64_t>(), f.integer<std::uint64_t>(), f.f32(), f.boolean()};
            });
            // The three branches reach the three owner alternatives, with a full-range 64-bit slot
            // for the two that have one.
            switch (f.below(3)) {
                case 0: m.owner = OwnerInstrument{}; break;
                case 1: m.owner = OwnerFx{f.integer<std::uint64_t>()}; break;
                default: m.owner = OwnerMidiFx{f.integer<std::uint64_t>()}; break;
            }
            return m;
        });
        expect_round_trip(rack);
        auto macros = f.list<MacroAssignment>(3, [&] {
            return MacroAssignment{f.integer<std::uint64_t>(), f.integer<std::uint32_t>(), f.text(), f.f32(), f.f32(),
                                   f.boolean()};
        });
        expect_round_trip(macros);
    }
}

}  // namespace
}  // namespace plix::model
