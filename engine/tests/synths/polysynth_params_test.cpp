// The PolySynth's parameter rules, raw values, descriptors and saved state.
#include "synths/builtin_instruments.hpp"
#include "synths/polysynth/polysynth.hpp"

#include "../commands/command_fixture.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace plix::synths::polysynth {
namespace {

// The saved state of a new synth, written out from the field table by hand: offset, width in
// bytes and the value at that offset.
struct Field {
    // Byte position in the packed record. It must equal the previous entry's offset plus its
    // width, which golden_new_state checks while building.
    size_t offset;
    int width;  // 1 byte, 4 for a u32 or f32
    // Picks the encoding: true stores the value's f32 bit pattern, false stores it as a two's
    // complement integer cut to the width.
    bool is_float;
    double value;
};
// The record has no padding, so four-byte values sit at odd offsets such as 21 and 129. The last
// entry, one byte at 325, makes the record 326 bytes long. Inserting a field shifts each offset
// after it.
const Field new_synth_state[] = {
    {0, 4, false, 1},     {4, 1, false, 0},    {5, 1, false, 0},     {6, 4, true, 0},       {10, 4, false, 2},
    {14, 1, false, 0},    {15, 1, false, 7},   {16, 4, true, 0},     {20, 1, false, 0},     {21, 4, true, 0.5},
    {25, 1, false, 0},    {26, 1, false, 0},   {27, 1, false, -1},   {28, 4, true, 0.3},    {32, 4, true, 0},
    {36, 4, false, 0},    {40, 4, true, 2000}, {44, 4, true, 0.2},   {48, 4, true, 0},      {52, 4, true, 0.5},
    {56, 4, true, 0.5},   {60, 4, true, 5},    {64, 4, true, 300},   {68, 4, true, 0.7},    {72, 4, true, 500},
    {76, 4, true, 0},     {80, 4, true, -2},   {84, 4, true, -2},    {88, 4, true, 5},      {92, 4, true, 500},
    {96, 4, true, 0},     {100, 4, true, 300}, {104, 4, true, 0},    {108, 4, true, -2},    {112, 4, true, -2},
    {116, 4, false, 0},   {120, 4, true, 2},   {124, 4, true, 0},    {128, 1, false, 0},    {129, 4, true, 1},
    {133, 1, false, 1},   {134, 4, false, 1},  {138, 4, true, 0.5},  {142, 4, true, 0},     {146, 1, false, 0},
    {147, 4, true, 1},    {151, 1, false, 2},  {152, 4, true, 0},    {156, 1, false, 1},    {157, 4, true, 15},
    {161, 4, true, 0.5},  {165, 4, true, 0},   {169, 4, false, 0},   {173, 4, true, 0.5},   {177, 4, true, 1},
    {181, 4, true, 0},    {185, 4, true, 0.5}, {189, 4, true, 0.5},  {193, 4, false, 0},    {197, 4, true, 0},
    {201, 4, true, 0},    {205, 1, false, 1},  {206, 1, false, 0},   {207, 4, true, 0.5},   {211, 4, true, 0.3},
    {215, 4, true, 0},    {219, 4, true, 2},   {223, 4, true, 0},    {227, 4, true, 0},     {231, 4, false, 0},
    {235, 4, true, 2},    {239, 4, true, 300}, {243, 4, true, 0},    {247, 4, true, 200},   {251, 4, true, 0},
    {255, 4, true, -2},   {259, 4, true, -2},  {263, 1, false, 0},   {264, 4, true, 0},     {268, 4, false, 0},
    {272, 4, false, 0},   {276, 4, true, 0},   {280, 4, true, 0},    {284, 4, true, 0.4},   {288, 4, true, 0.4},
    {292, 4, true, 0},    {296, 4, true, 0.7}, {300, 4, true, 0.5},  {304, 4, true, 0},     {308, 4, true, 0.5},
    {312, 4, true, 0.5},  {316, 4, true, 0.5}, {320, 4, true, 0.5},  {324, 1, false, 1},    {325, 1, false, 2},
};

// Encodes the table entry by entry into the bytes a new synth should save, without calling any of
// the synth's own code, so a mistake in save_state cannot hide in both sides of the comparison.
std::vector<uint8_t> golden_new_state() {
    std::vector<uint8_t> out;
    for (const auto& f : new_synth_state) {
        // The bytes written so far are the next offset, so a wrong width or a dropped entry is
        // reported at the first entry that follows it. An ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_EQ(out.size(), f.offset) << "the field table is contiguous";
        // Floats are narrowed to f32 before their bits are taken. Integers pass through int32_t
        // because converting a negative double straight to unsigned is undefined: -1 becomes
        // 0xFFFFFFFF, and a width of 1 keeps 0xFF.
        uint32_t word = f.is_float ? std::bit_cast<uint32_t>(static_cast<float>(f.value))
                                   : static_cast<uint32_t>(static_cast<int32_t>(f.value));
        // Least significant byte first on any host: 2000.0f is 0x44FA0000 and goes out as 00 00 FA
        // 44.
        for (int i = 0; i < f.width; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    return out;
}

TEST(PolySynthState, NewSynthSavesTheTableDefaults) {
    PolySynth synth(48000.0f);
    auto saved = synth.save_state();
    ASSERT_TRUE(saved.ok());
    const auto golden = golden_new_state();
    ASSERT_EQ(golden.size(), state_bytes);
    EXPECT_EQ(saved.value(), golden);
}

TEST(PolySynthState, RoundTripRestoresSettingsAndRawValues) {
    PolySynth a(48000.0f);
    // Several values break a rule on purpose: 13.7 has a fraction, 12 is above the limit for id
    // 48, and -20 is below the one for id 2. The assertions below then tell applied values from
    // values as they were set.
    for (auto [id, v] : {std::pair{0u, 13.7f}, {15u, 5.0f}, {40u, 3.0f}, {12u, 1.0f}, {48u, 12.0f}, {110u, 0.25f},
                         {2u, -20.0f}, {107u, 2.0f}, {121u, 24.0f}})
        a.set_param(id, v);
    auto bytes = a.save_state().value();
    ASSERT_EQ(bytes.size(), state_bytes);
    bytes.push_back(0xAB);  // bytes past the record are ignored
    PolySynth b(48000.0f);
    ASSERT_TRUE(b.load_state(bytes).ok());
    EXPECT_EQ(b.settings(), a.settings());
    // The state holds the applied setting, not the raw 13.7, so after a load the raw value reads
    // back as 13.
    EXPECT_EQ(b.get_param(0), 13.0f);  // the model as applied
    // Ids 0 and 120 both choose oscillator 1's model. Only id 0 was set on the first synth, yet a
    // load refreshes both raw values.
    EXPECT_EQ(b.get_param(120), 13.0f);
    EXPECT_EQ(b.get_param(2), -12.0f);
    EXPECT_EQ(b.get_param(12), 1.0f);
    EXPECT_EQ(b.get_param(48), 8.0f);
    EXPECT_EQ(b.get_param(40), 3.0f);
    EXPECT_FLOAT_EQ(b.get_param(110), 0.25f);

    // A fresh state carries the LFO target bit sets 1 and 2.
    PolySynth c(48000.0f);
    ASSERT_TRUE(c.load_state(PolySynth(48000.0f).save_state().value()).ok());
    EXPECT_EQ(c.get_param(40), 1.0f);
    EXPECT_EQ(c.get_param(46), 2.0f);
    EXPECT_EQ(c.settings().lfo1.targets, 1);
}

TEST(PolySynthState, UndecodableStatesFailAndChangeNothing) {
    PolySynth synth(48000.0f);
    // Values that differ from the defaults in the good state, so a failed load that reset or
    // partly applied something would show in the comparison with `before`.
    synth.set_param(16, 900.0f);
    synth.set_param(54, 0.8f);
    const auto before = synth.settings();
    const float raw = synth.get_param(16);
    auto good = PolySynth(48000.0f).save_state().value();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Copies the good record and changes a single byte, so each case has one reason to fail.
    auto with = [&](size_t offset, uint8_t v) {
        auto b = good;
        b[offset] = v;
        return b;
    };
    cases.push_back({"first shape variant 6", with(0, 6)});
    // Loading is stricter than set_param: the value 10 given to id 15 leaves a usable mode 0,
    // while a stored 10 rejects the whole record.
    cases.push_back({"filter mode variant 10", with(36, 10)});
    cases.push_back({"switch byte 2", with(20, 2)});
    // A short record fails, whereas the round trip above shows that a longer one loads.
    cases.push_back({"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    cases.push_back({"empty", {}});
    auto nan = good;
    const uint32_t bits = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
    // Overwrites the four bytes at offset 40, where the table has the cutoff of 2000.
    std::memcpy(&nan[40], &bits, 4);
    cases.push_back({"non-finite cutoff", nan});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = synth.load_state(c.bytes);
        EXPECT_FALSE(r.ok());
        // EXPECT_FALSE above does not stop the test, so error() is read only if the load did fail.
        EXPECT_FALSE(r.ok() ? true : r.error().empty());
        EXPECT_EQ(synth.settings(), before);
        // Raw values are kept apart from the settings, so they need a check of their own.
        EXPECT_EQ(synth.get_param(16), raw);
    }
}

TEST(PolySynthState, LoadInstrumentStateSwapsInSettingsDecodedBeforehand) {
    test::CommandFixture f;
    auto node = std::make_unique<PolySynth>(48000.0f);
    // The pool takes ownership of the node below; this plain pointer is only for looking at the
    // synth while the fixture holds it.
    PolySynth* synth = node.get();
    f.e.state().track_node_index[0] = f.e.state().rt_pool->add_node(std::move(node));

    PolySynth source(48000.0f);
    source.set_param(16, 750.0f);
    source.set_param(15, 6.0f);
    source.set_param(48, 4.0f);
    // Decoding happens here, ahead of the command, so the command carries finished settings and a
    // bad record is reported to the caller.
    auto prepared = prepare_builtin_state(uri, source.save_state().value());
    ASSERT_TRUE(prepared.ok());
    ASSERT_TRUE(prepared.value());
    f.run(commands::cmd::LoadInstrumentState{{}, 0, std::move(prepared.value())});
    EXPECT_EQ(synth->settings(), source.settings());
    EXPECT_EQ(synth->get_param(16), 750.0f);
    EXPECT_EQ(synth->get_param(48), 4.0f);

    // The swap hands the replaced settings back to be freed off the audio thread.
    auto again = PolySynth::prepare(PolySynth(48000.0f).save_state().value());
    ASSERT_TRUE(again.ok());
    nodes::PreparedStatePtr state = std::move(again.value());
    // adopt_state takes the pointer by reference and exchanges contents: the synth gets the
    // defaults, and `state` leaves with the settings it had before.
    ASSERT_TRUE(synth->adopt_state(state));
    EXPECT_EQ(synth->settings(), PolySynthSettings{});
    EXPECT_EQ(static_cast<PreparedSettings&>(*state).settings, source.settings());

    // A state that does not decode is refused before it reaches the audio thread; one of another
    // kind is not adopted.
    auto bad = source.save_state().value();
    bad[0] = 6;
    EXPECT_FALSE(prepare_builtin_state(uri, bad).ok());
    // Derives from the same base but is not a PreparedSettings, so adoption has to check the kind
    // before it reads any settings.
    struct Foreign final : nodes::PreparedState {};
    nodes::PreparedStatePtr foreign = std::make_unique<Foreign>();
    EXPECT_FALSE(synth->adopt_state(foreign));
    EXPECT_EQ(synth->settings(), PolySynthSettings{});
}

TEST(PolySynthParams, RulesKeepRawValuesApart) {
    PolySynth s(48000.0f);
    // The applied setting is cut to a whole number while the raw value keeps its fraction.
    s.set_param(0, 13.7f);
    EXPECT_EQ(s.settings().osc1_model, 13);
    EXPECT_FLOAT_EQ(s.get_param(0), 13.7f);
    // Id 120 writes the same setting as id 0, with 30 as the highest model.
    s.set_param(120, 40.0f);
    EXPECT_EQ(s.settings().osc1_model, 30);
    s.set_param(48, 0.0f);
    EXPECT_EQ(s.settings().unison_voices, 1);
    s.set_param(48, 12.0f);
    EXPECT_EQ(s.settings().unison_voices, 8);
    // Unlike the voice count, a mode past the end is not clamped to the nearest valid one: 10
    // gives 0, not 9, while 9.9 is cut to 9.
    s.set_param(15, 10.0f);
    EXPECT_EQ(s.settings().filter_mode, 0u);
    s.set_param(15, 9.9f);
    EXPECT_EQ(s.settings().filter_mode, 9u);
    s.set_param(16, 50000.0f);
    EXPECT_EQ(s.settings().cutoff, 20000.0f);
    EXPECT_EQ(s.get_param(16), 50000.0f);
    s.set_param(1, -7.5f);
    EXPECT_EQ(s.settings().osc1_octave, -3);
    // Switches are not cut to whole numbers, or 0.6 would read as off.
    s.set_param(8, 0.6f);
    EXPECT_TRUE(s.settings().osc2_sync);
    s.set_param(80, 0.3f);  // no descriptor, value recorded
    EXPECT_FLOAT_EQ(s.get_param(80), 0.3f);
    EXPECT_EQ(s.get_param(122), 0.0f);
    // Id 122 is one past the last descriptor's index, 121; writes to it are dropped and it reads
    // 0.
    s.set_param(122, 5.0f);
    EXPECT_EQ(s.get_param(122), 0.0f);
    // A new synth's LFO target settings are 1 and 2 while their raw values read 0 and 1.
    PolySynth fresh(48000.0f);
    EXPECT_EQ(fresh.get_param(40), 0.0f);
    EXPECT_EQ(fresh.get_param(46), 1.0f);
    EXPECT_EQ(fresh.settings().lfo1.targets, 1);
    EXPECT_EQ(fresh.settings().lfo2.targets, 2);
}

TEST(PolySynthParams, DescriptorsAndIdentity) {
    PolySynth s(48000.0f);
    const auto params = s.parameters();
    ASSERT_EQ(params.size(), 98u);
    for (size_t i = 0; i < params.size(); ++i) {
        // Indices jump from 71 to 96, so position 72 has index 96 and position 97 has index 121.
        // Ids 72 to 95 have no descriptor.
        EXPECT_EQ(params[i].index, i < 72 ? i : i + 24);
        EXPECT_EQ(params[i].flags, 0u);
        // Compares with the raw value, not the setting, so the descriptors of ids 40 and 46
        // default to 0 and 1 although the settings start at 1 and 2.
        EXPECT_FLOAT_EQ(s.get_param(params[i].index), static_cast<float>(params[i].default_value)) << params[i].name;
    }
    EXPECT_EQ(params[61].name, "Vel→Filter");
    EXPECT_EQ(params[97].name, "Osc2 Shape Idx");
    EXPECT_EQ(s.name(), "PolySynth");
    EXPECT_EQ(s.display_name(), "PolySynth");
    EXPECT_EQ(s.note_names().id, "plix-polysynth");
    EXPECT_TRUE(s.note_names().notes.empty());
}

}  // namespace
}  // namespace plix::synths::polysynth
