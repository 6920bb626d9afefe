// Effect slots, sequenced-effect grids, MIDI-effect slots and kinds.
#include "model/fx_slots.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/sequenced_fx.hpp"

#include "test_support.hpp"

namespace plix::model {
namespace {

using namespace testing;

TEST(FxSlotRecord, MinimalSlotAndOptionalMembers) {
    // Only fx_type, bypass and values are required. A missing sidechain source becomes
    // SidechainNone, and the writer leaves that default out along with the empty optionals, so the
    // minimal slot is written back just as short.
    auto slot = read_ok<FxSlotData>(R"({"fx_type": "EQ", "bypass": false, "values": []})");
    EXPECT_EQ(slot, (FxSlotData{"EQ", false, {}, std::nullopt, SidechainNone{}, std::nullopt, std::nullopt}));
    EXPECT_EQ(json::write(slot, json::Layout::compact), R"({"fx_type":"EQ","bypass":false,"values":[]})");
    EXPECT_EQ(read_ok<FxSlotData>(R"(["EQ", false, []])"), slot);
    // For the optional members null means the same as absent, and neither is written back. The
    // value 1 returns as 1.0 because values holds floats.
    auto nulls = read_ok<FxSlotData>(R"({"fx_type": "EQ", "bypass": true, "values": [1], "plugin_path": null, "sequenced_grid": null, "ir_path": null})");
    EXPECT_FALSE(nulls.plugin_path || nulls.sequenced_grid || nulls.ir_path);
    EXPECT_EQ(json::write(nulls, json::Layout::compact), R"({"fx_type":"EQ","bypass":true,"values":[1.0]})");
    EXPECT_EQ(read_ok<FxSlotData>(R"({"fx_type": "EQ", "bypass": false, "values": [], "sidechain_source": "None"})").sidechain_source,
              SidechainSource{SidechainNone{}});
    EXPECT_EQ(read_ok<FxSlotData>(R"({"fx_type": "EQ", "bypass": false, "values": [], "sidechain_source": {"ReturnBus": 1}})").sidechain_source,
              SidechainSource{SidechainReturnBus{1}});
    EXPECT_EQ(read_ok<SidechainSource>(R"({"None": null})"), SidechainSource{SidechainNone{}});

    // Every member is set to something other than its default, so the expected text pins the full
    // key order, with sidechain_source between plugin_path and sequenced_grid.
    FxSlotData full{"Convolution Reverb", true, {0.5f, -1.0f}, "/p/x.lv2", SidechainTrack{2},
                    SequencedFxGridData{16, 0.25, {}}, "hall.wav"};
    EXPECT_EQ(json::write(full, json::Layout::compact),
              R"({"fx_type":"Convolution Reverb","bypass":true,"values":[0.5,-1.0],"plugin_path":"/p/x.lv2",)"
              R"("sidechain_source":{"Track":2},"sequenced_grid":{"step_count":16,"step_length_beats":0.25,"rows":[]},)"
              R"("ir_path":"hall.wav"})");
    expect_round_trip(full);
}

TEST(FxSlotRecord, Errors) {
    // Unknown keys are ignored, so the misspelled "bypassed" shows up as a missing `bypass`.
    // Unlike the optional members, sidechain_source may be left out but not given as null. Track
    // needs an unsigned whole number as payload, so the bare name, -1 and 1.5 each fail with their
    // own message.
    expect_errors<FxSlotData>({
        {R"({"bypass": false, "values": []})", "missing field `fx_type`"},
        {R"({"fx_type": "EQ", "values": []})", "missing field `bypass`"},
        {R"({"fx_type": "EQ", "bypassed": false, "values": []})", "missing field `bypass`"},
        {R"({"fx_type": "EQ", "bypass": false})", "missing field `values`"},
        {R"(["EQ", false])", "invalid length 2, expected struct FxSlotData with 7 elements"},
        {R"(["EQ", false, [], null, "None", null, null, 1])", "trailing characters"},
        {R"({"fx_type": "EQ", "bypass": false, "values": [], "sidechain_source": null})", "expected value"},
        {R"({"fx_type": "EQ", "bypass": false, "values": [], "sidechain_source": "Track"})",
         "invalid type: unit variant, expected newtype variant"},
        {R"({"fx_type": "EQ", "bypass": false, "values": [], "sidechain_source": {"Track": -1}})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"fx_type": "EQ", "bypass": false, "values": [], "sidechain_source": {"Track": 1.5}})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"fx_type": "EQ", "bypass": false, "values": [], "sidechain_source": "Bus"})",
         "unknown variant `Bus`, expected one of `None`, `Track`, `ReturnBus`"},
        {R"({"fx_type": null, "bypass": false, "values": []})", "invalid type: null, expected a string"},
        {R"({"fx_type": "EQ", "bypass": null, "values": []})", "invalid type: null, expected a boolean"},
    });
    // A null list is an error and is not read as an empty one.
    expect_errors<std::vector<FxSlotData>>({{"null", "invalid type: null, expected a sequence"}});
}

TEST(SequencedFxRecord, RowsCellsAndGrid) {
    // An absent row_kind is kept as an empty string, which does not count as MIDI. The writer
    // still emits it, as it does the zero and false defaults; only the empty midi_fx_type is left
    // out.
    auto row = read_ok<SequencedFxRowData>(R"({"fx_type_str": "Delay", "base_values": [1], "grid": []})");
    EXPECT_EQ(row, (SequencedFxRowData{"", "Delay", std::nullopt, {1.0f}, {}, false, 0, false, false}));
    EXPECT_FALSE(row.is_midi());
    EXPECT_EQ(json::write(row, json::Layout::compact),
              R"({"row_kind":"","fx_type_str":"Delay","base_values":[1.0],"grid":[],"bypass":false,"row_step_count":0,"mute":false,"solo":false})");
    // The row kind alone decides is_midi(): this row is MIDI although it has no effect type.
    auto midi = read_ok<SequencedFxRowData>(R"({"row_kind": "midi", "fx_type_str": "", "base_values": [], "grid": [], "midi_fx_type": null})");
    EXPECT_TRUE(midi.is_midi());
    EXPECT_FALSE(midi.midi_fx_type);
    // Array form may stop after the last required element: the four members after grid take their
    // defaults. The inner [true] is a cell whose params were left off in the same way.
    EXPECT_EQ(read_ok<SequencedFxRowData>(R"(["audio", "Filter", null, [], [[true]]])").grid,
              (std::vector<SequencedFxCellData>{{true, std::nullopt}}));

    auto cell = read_ok<SequencedFxCellData>(R"({"active": true, "params": null})");
    EXPECT_FALSE(cell.params);
    EXPECT_EQ(json::write(cell, json::Layout::compact), R"({"active":true})");
    EXPECT_EQ(json::write(SequencedFxCellData{false, std::vector<float>{0.5f}}, json::Layout::compact),
              R"({"active":false,"params":[0.5]})");

    // The reported length is the index of the first required element that is absent, not the
    // number of elements given. In array form row_kind (index 0) and midi_fx_type (index 2) can be
    // defaulted, so "[]" fails at index 1, and a row of two elements passes over index 2 and fails
    // at 3.
    expect_errors<SequencedFxRowData>({
        {R"({"base_values": [], "grid": []})", "missing field `fx_type_str`"},
        {R"({"fx_type_str": "x", "grid": []})", "missing field `base_values`"},
        {R"({"fx_type_str": "x", "base_values": []})", "missing field `grid`"},
        {"[]", "invalid length 1, expected struct SequencedFxRowData with 9 elements"},
        {R"(["audio"])", "invalid length 1, expected struct SequencedFxRowData with 9 elements"},
        {R"(["audio", "x"])", "invalid length 3, expected struct SequencedFxRowData with 9 elements"},
        {R"(["audio", "x", null])", "invalid length 3, expected struct SequencedFxRowData with 9 elements"},
        {R"(["audio", "x", null, []])", "invalid length 4, expected struct SequencedFxRowData with 9 elements"},
        {R"({"fx_type_str": "x", "base_values": [], "grid": [], "row_step_count": -1})", "invalid value: integer `-1`, expected u64"},
    });
    // Here the required member comes first, so an empty array does report length 0.
    expect_errors<SequencedFxCellData>({
        {R"({"params": []})", "missing field `active`"},
        {"[]", "invalid length 0, expected struct SequencedFxCellData with 2 elements"},
    });
    // A repeated key is reported as soon as it is met, ahead of the missing step_length_beats and
    // rows in the same object.
    expect_errors<SequencedFxGridData>({
        {R"({"rows": []})", "missing field `step_count`"},
        {R"({"step_count": 1, "rows": []})", "missing field `step_length_beats`"},
        {R"({"step_count": 1, "step_length_beats": 1})", "missing field `rows`"},
        {"[16, 0.25]", "invalid length 2, expected struct SequencedFxGridData with 3 elements"},
        {R"({"step_count": 1, "step_count": 2})", "duplicate field `step_count`"},
        {R"("grid")", "invalid type: string \"grid\", expected struct SequencedFxGridData"},
    });
    EXPECT_EQ(read_ok<SequencedFxGridData>("[16, 0.25, []]"), (SequencedFxGridData{16, 0.25, {}}));
}

TEST(MidiFxRecord, KindsByName) {
    // The order must follow the values of MidiFxKind, because the loop turns each index into a
    // kind by a cast: "Arpeggiator" is 0 and "Tuplets" is 17. Script is left out since it carries
    // a path and is not read from a bare name; it is checked separately below.
    const char* names[] = {"Arpeggiator", "Chord", "Velocity", "ScaleQuantize", "NoteLength", "Random",
                           "NoteDelay", "Marbles", "Markov", "LSystem", "Cellular", "ThueMorse",
                           "Recaman", "Sequence", "Shepard", "Walks", "Ornaments", "Tuplets"};
    int i = 0;
    for (const char* n : names) {
        auto kind = static_cast<MidiFxKind>(i++);
        std::string quoted = std::string("\"") + n + "\"";
        EXPECT_EQ(read_ok<MidiFxType>(quoted), MidiFxType::of(kind)) << n;
        EXPECT_EQ(read_ok<MidiFxType>("{" + quoted + ": null}"), MidiFxType::of(kind)) << n;
        EXPECT_EQ(json::write(MidiFxType::of(kind)), quoted);
        EXPECT_EQ(MidiFxType::from_variant_name(n), kind);
    }
    EXPECT_EQ(MidiFxType::from_variant_name("Script"), MidiFxKind::Script);
    // Names are matched with case, and an unknown one yields an empty optional instead of an
    // error.
    EXPECT_FALSE(MidiFxType::from_variant_name("chord"));

    const auto script = MidiFxType::script("/s/arp.plms");
    // The payload may be an object, where unknown keys are skipped, or a one-element array; both
    // give the same value, and the object form is what gets written.
    EXPECT_EQ(read_ok<MidiFxType>(R"({"Script": {"path": "/s/arp.plms", "other": 1}})"), script);
    EXPECT_EQ(read_ok<MidiFxType>(R"({"Script": ["/s/arp.plms"]})"), script);
    EXPECT_EQ(json::write(script, json::Layout::compact), R"({"Script":{"path":"/s/arp.plms"}})");

    // Script needs its payload, so the bare name fails, while a plain kind takes null and nothing
    // else. The object around a variant may hold one key only, which is why Chord followed by
    // Velocity is rejected. An unknown name lists all 19 kinds in order, so adding or moving a
    // kind changes this text.
    expect_errors<MidiFxType>({
        {R"("Script")", "invalid type: unit variant, expected struct variant"},
        {R"({"Script": {}})", "missing field `path`"},
        {R"({"Script": {"path": "a", "path": "b"}})", "duplicate field `path`"},
        {R"({"Script": []})", "invalid length 0, expected struct variant MidiFxType::Script with 1 element"},
        {R"({"Chord": 1})", "invalid type: integer `1`"},
        {R"({"Chord": null, "Velocity": null})", "expected value"},
        {R"("Arp")",
         "unknown variant `Arp`, expected one of `Arpeggiator`, `Chord`, `Velocity`, `ScaleQuantize`, `NoteLength`, "
         "`Random`, `NoteDelay`, `Marbles`, `Markov`, `LSystem`, `Cellular`, `ThueMorse`, `Recaman`, `Sequence`, "
         "`Shepard`, `Walks`, `Ornaments`, `Tuplets`, `Script`"},
        {"5", "expected value"},
    });
}

TEST(MidiFxRecord, Slots) {
    // This record spells its flag `bypassed`, where FxSlotData uses `bypass`. All three members
    // are required, so the other spelling is skipped as unknown and then reported as missing.
    auto slot = read_ok<MidiFxSlotData>(R"({"fx_type": "Chord", "bypassed": true, "parameters": [1, 2.5]})");
    EXPECT_EQ(slot, (MidiFxSlotData{MidiFxType::of(MidiFxKind::Chord), true, {1.0f, 2.5f}}));
    EXPECT_EQ(read_ok<MidiFxSlotData>(R"(["Chord", true, [1, 2.5]])"), slot);
    EXPECT_EQ(json::write(slot, json::Layout::compact), R"({"fx_type":"Chord","bypassed":true,"parameters":[1.0,2.5]})");
    expect_errors<MidiFxSlotData>({
        {R"({"fx_type": "Chord", "bypass": true, "parameters": []})", "missing field `bypassed`"},
        {R"({"bypassed": true, "parameters": []})", "missing field `fx_type`"},
        {R"(["Chord", true])", "invalid length 2, expected struct MidiFxSlotData with 3 elements"},
    });
}

// Builds a grid whose parts are drawn independently: step_count and row_step_count need not match
// the number of cells. Such grids must survive the round trip too, since the record stores what it
// is given.
SequencedFxGridData random_grid(Filler& f) {
    SequencedFxGridData g;
    g.step_count = f.integer<std::uint64_t>();
    g.step_length_beats = f.f64();
    g.rows = f.list<SequencedFxRowData>(4, [&] {
        SequencedFxRowData r;
        // The true branch forces "midi", a word that random text would hardly ever produce.
        r.row_kind = f.boolean() ? "midi" : f.text();
        r.fx_type_str = f.text();
        // Drawn without regard to row_kind, so a non-MIDI row can hold a MIDI type. Reading and
        // writing must keep it; dropping it is the job of the grid crossing, not of the record.
        r.midi_fx_type = f.maybe<MidiFxType>([&] {
            // The bound covers the 18 plain kinds and Script. Script must go through script() to
            // get its path. A newly added kind is drawn only if this bound and the matching one in
            // RandomRoundTrip are raised.
            auto k = static_cast<MidiFxKind>(f.below(19));
            return k == MidiFxKind::Script ? MidiFxType::script(f.text()) : MidiFxType::of(k);
        });
        r.base_values = f.list<float>(5, [&] { return f.f32(); });
        r.grid = f.list<SequencedFxCellData>(6, [&] {
            // Braced initialisers are evaluated left to right, so the flag is drawn before the
            // params.
            return SequencedFxCellData{f.boolean(), f.maybe<std::vector<float>>([&] {
                                           return f.list<float>(3, [&] { return f.f32(); });
                                       })};
        });
        r.bypass = f.boolean();
        r.row_step_count = f.integer<std::uint64_t>();
        r.mute = f.boolean();
        r.solo = f.boolean();
        return r;
    });
    return g;
}

TEST(SlotRecords, RandomRoundTrip) {
    // One f serves all 40 rounds, so each round draws on from the previous one instead of
    // repeating its data.
    Filler f(0x5107);
    for (int i = 0; i < 40; ++i) {
        std::vector<FxSlotData> chain = f.list<FxSlotData>(3, [&] {
            FxSlotData s;
            s.fx_type = f.text();
            s.bypass = f.boolean();
            s.values = f.list<float>(6, [&] { return f.f32(); });
            s.plugin_path = f.maybe<std::string>([&] { return f.text(); });
            // Gives each of the three sidechain alternatives its turn, with the default label
            // standing for a draw of 2. SidechainNone matters here because it is left out when
            // written and must come back from the missing key.
            switch (f.below(3)) {
                case 0: s.sidechain_source = SidechainNone{}; break;
                case 1: s.sidechain_source = SidechainTrack{f.integer<std::uint64_t>()}; break;
                default: s.sidechain_source = SidechainReturnBus{f.integer<std::uint64_t>()}; break;
            }
            // Nests whole grids inside slots, so rows, cells and MIDI types are also tested at
            // depth within a chain.
            s.sequenced_grid = f.maybe<SequencedFxGridData>([&] { return random_grid(f); });
            s.ir_path = f.maybe<std::string>([&] { return f.text(); });
            return s;
        });
        expect_round_trip(chain);
        std::vector<MidiFxSlotData> midi = f.list<MidiFxSlotData>(3, [&] {
            auto k = static_cast<MidiFxKind>(f.below(19));
            // The kind is drawn first because it decides whether a path is drawn as well; the flag
            // and the parameters follow in braced order.
            return MidiFxSlotData{k == MidiFxKind::Script ? MidiFxType::script(f.text()) : MidiFxType::of(k),
                                  f.boolean(), f.list<float>(4, [&] { return f.f32(); })};
        });
        expect_round_trip(midi);
    }
}

}  // namespace
}  // namespace plix::model
