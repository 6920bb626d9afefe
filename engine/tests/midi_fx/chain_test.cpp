// The MIDI-effect chain: order, bypass, removal, parameter changes, modulation and replacement.
#include "fx_fixture.hpp"
#include "midi_fx/descriptors.hpp"

#include <gtest/gtest.h>

namespace plix::midi_fx {
namespace {

using namespace testing;
using model::MidiFxKind;
using model::MidiFxSlotData;
using model::MidiFxType;

// Goes through a slot record as a stored chain would. With no `params` the effect keeps its
// initial values.
MidiFxChainEntry entry(MidiFxKind k, std::vector<float> params = {}) {
    return make_entry(MidiFxSlotData{MidiFxType::of(k), false, std::move(params)});
}

// An arpeggiator that sounds note 60 after one block.
MidiFxChain sounding_arp_chain() {
    MidiFxChain chain;
    // Beat 0 lies on the step grid, so the note starts at offset 0. The initial step of 0.25 beat
    // with gate 0.8 lasts 0.2 beat, 4800 frames at 120 bpm and 48 kHz, so after 256 frames the
    // note is still sounding and its note-off is still owed.
    add_entry(chain, entry(MidiFxKind::Arpeggiator));
    const std::vector<MidiEvent> in{on(60)};
    const auto& out = process_chain(chain, in, playing_at(0.0), 256, 48000.0f);
    EXPECT_EQ(out, (MidiEventList{on(60, 100, 0)}));
    return chain;
}

// With no entries the events come out with their order, velocities and offsets unchanged.
TEST(MidiFxChain, EmptyChainReturnsItsInput) {
    MidiFxChain chain;
    const std::vector<MidiEvent> in{on(60, 90, 3), off(61, 7)};
    const auto& out = process_chain(chain, in, playing_at(0), 64, 48000.0f);
    EXPECT_EQ(out, MidiEventList(in.begin(), in.end()));
}

TEST(MidiFxChain, BypassOnReleasesHeldNotesInTheSameBlockAndThenStaysQuiet) {
    MidiFxChain chain = sounding_arp_chain();
    MidiEventList released;
    ASSERT_TRUE(set_bypass(chain, 0, true, released));
    // The note-off is handed over by the bypass call itself. A bypassed arpeggiator would not end
    // the note later, so the caller must feed this list into the next block.
    EXPECT_EQ(released, (MidiEventList{off(60)}));
    // The released events join the block's input and pass the bypassed entry untouched.
    const auto& out = process_chain(chain, released, playing_at(0.0107), 256, 48000.0f);
    EXPECT_EQ(out, (MidiEventList{off(60)}));
    const std::vector<MidiEvent> more{on(64)};
    EXPECT_EQ(process_chain(chain, more, playing_at(0.02), 256, 48000.0f), (MidiEventList{on(64)}));
    // Released notes are appended, so the list is emptied first. Bypassing an entry twice succeeds
    // but owes nothing the second time; only a slot that does not exist answers false.
    released.clear();
    EXPECT_TRUE(set_bypass(chain, 0, true, released));
    EXPECT_TRUE(released.empty());
    EXPECT_FALSE(set_bypass(chain, 3, true, released));
}

TEST(MidiFxChain, RemovingAnArpeggiatorSendsItsNoteOff) {
    MidiFxChain chain = sounding_arp_chain();
    MidiEventList released;
    // Receives the removed entry together with its effect, which leaves the caller to decide where
    // the effect is destroyed.
    MidiFxChainEntry removed;
    ASSERT_TRUE(remove_entry(chain, 0, released, removed));
    EXPECT_TRUE(chain.entries.empty());
    EXPECT_TRUE(removed.effect);
    EXPECT_EQ(released, (MidiEventList{off(60)}));
    // The chain is now empty, so even index 0 is out of range.
    EXPECT_FALSE(remove_entry(chain, 0, released, removed));
}

TEST(MidiFxChain, ReplacingTheChainReleasesEveryOldEffectsNotes) {
    // A chord feeding an arpeggiator: three chord notes held, the arpeggiator sounding the lowest.
    MidiFxChain chain;
    add_entry(chain, entry(MidiFxKind::Chord));
    add_entry(chain, entry(MidiFxKind::Arpeggiator));
    const std::vector<MidiEvent> in{on(60)};
    EXPECT_EQ(process_chain(chain, in, playing_at(0.0), 256, 48000.0f), (MidiEventList{on(60)}));
    // One new entry is bypassed, to show that the flag survives the replacement.
    std::vector<MidiFxChainEntry> prepared = make_entries(std::vector<MidiFxSlotData>{
        {MidiFxType::of(MidiFxKind::Chord), true, {}}, {MidiFxType::of(MidiFxKind::Chord), false, {}}});
    ASSERT_EQ(prepared.size(), 2u);
    MidiEventList released;
    // Swaps the two lists: the new entries move into the chain and the old ones into `prepared`.
    replace_entries(chain, prepared, released);
    ASSERT_EQ(chain.entries.size(), 2u);
    EXPECT_TRUE(chain.entries[0].bypassed);
    EXPECT_EQ(prepared.size(), 2u) << "the old entries come back for retiring";
    // The notes come in chain order, first the chord's three and then the arpeggiator's one. Note
    // 60 is ended twice because both effects held it, and the chord's note-offs are not run
    // through the arpeggiator.
    EXPECT_EQ(released, (MidiEventList{off(60), off(64), off(67), off(60)}));

    // Rebuilding from no slots at all must leave an empty chain.
    released.clear();
    rebuild_chain(chain, std::vector<MidiFxSlotData>{}, released);
    EXPECT_TRUE(chain.entries.empty());
}

TEST(MidiFxChain, ASlotThisBuildCannotMakeKeepsItsPlaceAndPassesItsInput) {
    // The script path does not exist, so its effect cannot be loaded. The chord behind it shows
    // that the input still gets through.
    const std::vector<MidiFxSlotData> slots{{MidiFxType::script("/no/such/file.plms"), false, {}},
                                            {MidiFxType::of(MidiFxKind::Chord), false, {}}};
    MidiFxChain chain;
    for (auto& e : make_entries(slots)) add_entry(chain, std::move(e));
    ASSERT_EQ(chain.entries.size(), 2u) << "slot indices stay aligned with the slot records";
    const std::vector<MidiEvent> in{on(60)};
    EXPECT_EQ(note_ons(process_chain(chain, in, playing_at(0), 64, 48000.0f)), (std::vector<int>{60, 64, 67}));
    MidiEventList released;
    // Each operation must accept an entry without a working effect: bypass and parameter changes
    // succeed because the slot exists, modulation does nothing harmful, and removal has no notes
    // to release.
    EXPECT_TRUE(set_bypass(chain, 0, true, released));
    EXPECT_TRUE(set_param(chain, 0, 0, 1.0f));
    add_modulation(chain, 0, 0, 1.0f);
    apply_modulation(chain);
    end_modulation(chain);
    MidiFxChainEntry removed;
    EXPECT_TRUE(remove_entry(chain, 0, released, removed));
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(chain.entries.size(), 1u);
}

TEST(MidiFxChain, ParameterIndexBeyondTheEffectsCountChangesNothing) {
    MidiFxChain chain;
    add_entry(chain, entry(MidiFxKind::Arpeggiator));
    const auto before = chain.entries[0].effect->get_params();
    // The arpeggiator has nine parameters, so index 12 is past the end. The call still answers
    // true because the slot exists; false is kept for a missing slot, as in the last check.
    ASSERT_TRUE(set_param(chain, 0, 12, 3.0f));
    EXPECT_EQ(chain.entries[0].effect->get_params(), before);
    EXPECT_EQ(chain.entries[0].base_params, before);
    ASSERT_TRUE(set_param(chain, 0, 0, 9.0f));  // clamped by the effect
    // The base list holds the value the effect accepted, 4, and not the 9 that was asked for.
    // Otherwise restoring it after modulation would disagree with the effect.
    EXPECT_EQ(chain.entries[0].base_params[0], 4.0f);
    EXPECT_FALSE(set_param(chain, 1, 0, 1.0f));
}

TEST(MidiFxChain, EmptySlotParametersGiveTheInitialStateAndStoredOnesAreApplied) {
    auto fresh = entry(MidiFxKind::Arpeggiator);
    EXPECT_EQ(fresh.base_params, (std::vector<float>{0.25f, 1, 0, 0.8f, 0, 0, 0, 0, 0}));
    // Room is reserved when the entry is made, so the list can grow up to that size later without
    // allocating.
    EXPECT_GE(fresh.base_params.capacity(), kParamRoom);
    // A stored list may be shorter than the effect's own; its values apply from the first
    // parameter on.
    auto stored = entry(MidiFxKind::Arpeggiator, {0.5f, 2});
    EXPECT_EQ(stored.base_params[0], 0.5f);
    EXPECT_EQ(stored.base_params[1], 2.0f);
}

// The order within a block is add, apply, process, end. Amounts for one parameter add up before
// the effect clamps them: 20 + 20 = 40 becomes 24, so key 40 sounds 64 and its major chord 68 and
// 71. Ending the modulation puts the base value 0 back and empties the list, so nothing carries
// into the next block.
TEST(MidiFxChain, ModulationActsForOneBlockThroughTheEffectsOwnClamping) {
    MidiFxChain chain;
    add_entry(chain, entry(MidiFxKind::Chord));  // Transpose is parameter 9
    add_modulation(chain, 0, 9, 20.0f);
    add_modulation(chain, 0, 9, 20.0f);
    add_modulation(chain, 0, 40, 1.0f);  // beyond the list: ignored
    add_modulation(chain, 5, 0, 1.0f);   // no such slot
    apply_modulation(chain);
    EXPECT_EQ(chain.entries[0].effect->get_params()[9], 24.0f);
    const std::vector<MidiEvent> in{on(40)};
    EXPECT_EQ(note_ons(process_chain(chain, in, playing_at(0), 64, 48000.0f)), (std::vector<int>{64, 68, 71}));
    end_modulation(chain);
    EXPECT_EQ(chain.entries[0].effect->get_params()[9], 0.0f);
    EXPECT_TRUE(chain.modulated.empty());
}

TEST(MidiFxChain, BypassedEntryFlushesIntoTheCurrentListWithoutSwapping) {
    MidiFxChain chain;
    add_entry(chain, entry(MidiFxKind::Chord));
    // Were this entry active, it would add notes an octave higher. Hearing just 60, 64 and 67
    // shows that the first chord's output passed it unchanged.
    add_entry(chain, entry(MidiFxKind::Chord, {0, 12}));  // Custom: one octave added
    // Set directly instead of through set_bypass, so no release list is involved.
    chain.entries[1].bypassed = true;
    const std::vector<MidiEvent> in{on(60)};
    EXPECT_EQ(note_ons(process_chain(chain, in, playing_at(0), 64, 48000.0f)), (std::vector<int>{60, 64, 67}));
}

TEST(MidiFxDescriptors, OneRowPerParameterOfEveryKind) {
    for (std::size_t k = 0; k < model::kMidiFxKindCount; ++k) {
        const auto kind = static_cast<MidiFxKind>(k);
        if (kind == MidiFxKind::Script) continue;  // its parameters are declared by the script file
        const auto rows = param_descriptors(kind);
        auto fx = create(MidiFxType::of(kind));
        if (!fx) {
            // A kind that cannot be created must not offer any parameters either.
            EXPECT_TRUE(rows.empty()) << k;
            continue;
        }
        // Stops the test on a mismatch, since rows are matched to parameters by position.
        ASSERT_EQ(rows.size(), fx->get_params().size()) << k;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A row's index must equal its position, because callers look rows up by parameter
            // number.
            EXPECT_EQ(rows[i].index, i) << k;
            EXPECT_LE(rows[i].min, rows[i].default_value) << k << " " << rows[i].name;
            EXPECT_LE(rows[i].default_value, rows[i].max) << k << " " << rows[i].name;
        }
    }
    EXPECT_FALSE(param_descriptors(MidiFxKind::Arpeggiator)[2].modulatable) << "Mode";
    EXPECT_EQ(param_descriptors(MidiFxKind::Chord)[0].default_value, 0.0f) << "differs from the initial 1";
}

// The descriptor rows of the two synchronised Marbles settings keep their own range and default;
// the panel's fill-in values (division 8, all seven outputs) are not copied into them.
TEST(MidiFxDescriptors, MarblesSyncDivisionAndOutputsKeepTheirOwnRows) {
    const auto rows = param_descriptors(MidiFxKind::Marbles);
    // Must hold before rows 17 and 19 are read below.
    ASSERT_EQ(rows.size(), 22u);
    struct Row {
        std::size_t index;
        const char* name;
        float min, max, default_value;
    };
    for (const Row& r : {Row{17, "Sync Div", 0, 16, 0}, Row{19, "Outputs", 1, 7, 1}}) {
        // Wrapping the name in a string_view compares the text and not the addresses of two
        // character arrays.
        EXPECT_EQ(rows[r.index].name, std::string_view{r.name});
        EXPECT_EQ(rows[r.index].min, r.min) << r.name;
        EXPECT_EQ(rows[r.index].max, r.max) << r.name;
        EXPECT_EQ(rows[r.index].default_value, r.default_value) << r.name;
        EXPECT_FALSE(rows[r.index].modulatable) << r.name;
    }
}

}  // namespace
}  // namespace plix::midi_fx
