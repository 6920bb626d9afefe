// The MIDI-effect chain before the instrument: the add menu's kinds and their starting values,
// the card titles, reordering by the grip, bypass and removal, and the engine's chain following
// every edit through its command processor.

#include "../../../engine/tests/commands/command_rig.hpp"
#include "chain_fixture.hpp"

#include "app/file_dialogs.hpp"
#include "device_chain/midi_fx_chain.hpp"
#include "frame_io/drawn_cursor.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace plix::device_chain::test {
namespace {

namespace cmd = commands::cmd;
using K = model::MidiFxKind;

// Reduces a chain to its kinds, so that one comparison checks both length and order. Values and
// bypass flags are left out and need checks of their own.
std::vector<K> kinds(const std::vector<model::MidiFxSlotData>& slots) {
    std::vector<K> out;
    for (const auto& s : slots) out.push_back(s.fx_type.kind);
    return out;
}

// An active slot of the kind. Without values its list starts empty, and the card's panel fills in
// the defaults once it is drawn.
model::MidiFxSlotData midi(K kind, std::vector<float> values = {}) { return {model::MidiFxType::of(kind), false, values}; }

// A dialog that answers at once with whatever `answer` holds at the time of the call; left empty,
// it acts as cancelled. The extension asked for last stays in `filter` for the test to look at.
class ScriptDialog final : public app::FileDialogs {
public:
    std::optional<std::string> answer;
    std::optional<std::string> save_file(const app::FileFilter&) override { return std::nullopt; }
    std::optional<std::string> open_file(const app::FileFilter& f) override {
        filter = f.extension;
        return answer;
    }
    std::string filter;
};

// Drags the grip of card `from` over the cards named in `over`, then releases at `release`. The
// grip is held still for `hold` frames before the pointer moves, as a hand does.
void drag(ui::test::HeadlessUi& ui, const std::function<const ui::WidgetRecord*(const std::string&)>& find,
          const std::function<void()>& frame, std::uint64_t from, std::vector<std::string> over, ImVec2 release,
          int hold = 0) {
    // The grip must have been drawn in a frame before the call, since its record is used directly.
    ImVec2 p = find(fmt::format("midi_fx_grip_{}", from))->center();
    ui.move_pointer(p);
    frame();
    ui.press(true);
    frame();
    for (int i = 0; i < hold; ++i) frame();
    // A first move of 20 pixels with the button down starts the drag before any other card is
    // crossed.
    p.x += 20;
    ui.move_pointer(p);
    frame();
    frame();
    for (const auto& name : over) {
        // The card is looked up anew at each stop, because the cards may have changed places while
        // the drag passed the one before. The two frames after the move let the row settle before
        // the next lookup.
        const auto* card = find(name);
        ASSERT_NE(card, nullptr) << name;
        ui.move_pointer(card->center());
        frame();
        frame();
    }
    ui.move_pointer(release);
    frame();
    ui.press(false);
    frame();
}

// Walks the same table the menu is built from, so a kind added there is covered without a change
// here. For each row it compares the slot the interface made with the effect sent to the engine.
TEST_F(DeviceChainTest, MidiFxChainEveryKindOfTheMenuIsAddedWithItsStartingValues) {
    add_track("builtin://polysynth");
    frame();
    // Drops the commands the setup caused, so that the counts below hold the menu's own.
    sent();
    auto& slots = app->document.state.tracks[0].data.midi_fx;
    for (const auto& row : devices::midi_fx_panels::midi_fx_kinds()) {
        // One card at a time keeps the tile in view.
        slots.clear();
        // New cards and menus place their items only from their second frame.
        frame();
        ASSERT_TRUE(click("Add MIDI FX"));
        frame();
        // No entry of the menu, and no card title, shows a character as "?".
        if (ui->shared().fonts.has_text_fonts()) EXPECT_EQ(ui->labels_with_missing_glyphs(), std::vector<std::string>{});
        // The entry's label is its icon, a space and its name, and has to match the menu's text
        // exactly.
        const std::string label = fmt::format("{} {}", ui::icons::text(row.icon), row.name);
        ASSERT_TRUE(click(label)) << row.name;
        frame();
        if (ui->shared().fonts.has_text_fonts())
            EXPECT_EQ(ui->labels_with_missing_glyphs(), std::vector<std::string>{}) << row.name;
        ASSERT_FALSE(slots.empty());
        EXPECT_EQ(slots.back().fx_type.kind, row.kind) << row.name;
        // Compared after the new card was drawn once, so drawing it must leave the starting values
        // as they are.
        EXPECT_EQ(slots.back().parameters, row.defaults) << row.name;
        EXPECT_FALSE(slots.back().bypassed);
        // The engine receives a finished effect of the same kind, in the same frame.
        auto cmds = sent();
        // sent() empties the list on each call, which is why the count is one per row and does not
        // grow with the loop.
        ASSERT_EQ(count_of<cmd::AddMidiEffect>(cmds), 1u) << row.name;
        for (auto& c : cmds) {
            if (auto* a = c.get_if<cmd::AddMidiEffect>()) {
                EXPECT_EQ(a->track, 0u);
                // The entry and its effect are both tested before the next line reads through the
                // entry.
                ASSERT_TRUE(a->entry && a->entry->effect) << row.name;
                EXPECT_EQ(a->entry->fx_type.kind, row.kind);
            }
        }
    }
    EXPECT_TRUE(app->document.state.project_dirty);
}

// Three trips through the same menu entry: cancelled, answered with an unusable path, answered
// with a good one. The app owns the dialog, and `d` is kept to change its answer between the
// trips.
TEST_F(DeviceChainTest, MidiFxChainScriptEffectsComeFromTheDialog) {
    add_track("builtin://polysynth");
    auto dialog = std::make_unique<ScriptDialog>();
    auto* d = dialog.get();
    app->files.file_dialogs = std::move(dialog);
    const auto& slots = app->document.state.tracks[0].data.midi_fx;
    // Cancelled: nothing.
    ASSERT_TRUE(click("Add MIDI FX"));
    frame();
    ASSERT_TRUE(click("\ueb7a PlixScript MIDI FX..."));
    frame();  // the chooser's answer is taken in a frame after the click
    EXPECT_EQ(d->filter, "plfx");
    EXPECT_TRUE(slots.empty());
    // A path that is not UTF-8: nothing.
    d->answer = std::string("/tmp/\xff\xfe.plfx");
    // The bytes 0xFF and 0xFE do not occur in UTF-8, so this path cannot be kept as text and no
    // slot may appear for it.
    ASSERT_TRUE(click("Add MIDI FX"));
    frame();
    ASSERT_TRUE(click("\ueb7a PlixScript MIDI FX..."));
    frame();
    EXPECT_TRUE(slots.empty());
    sent();
    d->answer = "/scripts/arp.plfx";
    ASSERT_TRUE(click("Add MIDI FX"));
    frame();
    ASSERT_TRUE(click("\ueb7a PlixScript MIDI FX..."));
    frame();
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].fx_type, model::MidiFxType::script("/scripts/arp.plfx"));
    // A script effect starts with 64 values, all zero, whatever the script declares; the file
    // itself is not written by this test.
    EXPECT_EQ(slots[0].parameters, std::vector<float>(64, 0.0f));
    EXPECT_EQ(count_of<cmd::AddMidiEffect>(sent()), 1u);
    frame();
    // The title is drawn from the frame after the slot appeared: the file's name without folder
    // and extension, behind the script icon.
    EXPECT_NE(widget("\ueb7a arp"), nullptr);
}

TEST(MidiFxChainNames, SlotTitlesFromKindOrScriptFile) {
    // A script's title is its file name without the extension, so /a/b/arp.plfx gives "arp". The
    // leading dot of .hidden starts no extension and the name stays whole. Where no usable name is
    // left, as for "..", an empty path or bytes that are not UTF-8, the title falls back to
    // "Script".
    const struct {
        model::MidiFxType type;
        const char* name;
    } cases[] = {
        {model::MidiFxType::of(K::NoteDelay), "Note Echo"},
        {model::MidiFxType::of(K::ScaleQuantize), "Scale"},
        {model::MidiFxType::script("/a/b/arp.plfx"), "arp"},
        {model::MidiFxType::script("/a/.hidden"), ".hidden"},
        {model::MidiFxType::script("/a/.."), "Script"},
        {model::MidiFxType::script(""), "Script"},
        {model::MidiFxType::script("/a/\xff.plfx"), "Script"},
    };
    for (const auto& c : cases) EXPECT_EQ(devices::midi_fx_panels::slot_display_name(c.type).name, c.name) << c.type.script_path;
    EXPECT_EQ(devices::midi_fx_panels::midi_fx_card_width(K::Marbles), 460.0f);
    EXPECT_EQ(devices::midi_fx_panels::midi_fx_card_width(K::Sequence), 320.0f);
    EXPECT_EQ(devices::midi_fx_panels::midi_fx_card_width(K::Velocity), 220.0f);
}

TEST_F(DeviceChainTest, MidiFxChainDragOfTheFirstCardOntoTheThirdReordersOnce) {
    add_track("builtin://polysynth");
    auto& slots = app->document.state.tracks[0].data.midi_fx;
    slots = {midi(K::Chord), midi(K::Velocity), midi(K::Random)};
    // A modulator of the Chord's own, routed to the Random.
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    // The owner and the routing both name slots by index, so a reorder has to renumber them: here
    // the owner is slot 0 and the target slot 2.
    lfo.owner = model::OwnerMidiFx{0};
    model::LiveModTarget to_random;
    to_random.kind = model::LiveModTarget::Kind::MidiFxParam;
    to_random.slot_index = 2;
    lfo.routings.push_back({to_random, 0.5f, true});
    app->document.state.tracks[0].modulators = {lfo};
    frame();
    frame();
    sent();
    app->document.state.project_dirty = false;
    // Dragged over cards 1 and 2, the Chord goes from 0 to 2, the Velocity from 1 to 0 and the
    // Random from 2 to 1.
    drag(*ui, [this](const std::string& l) { return widget(l); }, [this] { frame(); }, 0,
         {"midi_fx_card_1", "midi_fx_card_2"}, ImVec2(1500, 650));
    EXPECT_EQ(kinds(slots), (std::vector<K>{K::Velocity, K::Random, K::Chord}));
    auto cmds = sent();
    // Two cards were crossed, yet one command is expected: the move is sent for the whole drag and
    // not for each card passed.
    ASSERT_EQ(count_of<cmd::MoveMidiEffect>(cmds), 1u);
    for (auto& c : cmds) {
        if (auto* m = c.get_if<cmd::MoveMidiEffect>()) {
            EXPECT_EQ(m->from, 0u);
            // `to` is the place the card has after the move, so 2 is the end of a chain of three.
            EXPECT_EQ(m->to, 2u);
        }
    }
    // The modulator follows the Chord and its routing the Random at once, as the engine's chain
    // moved them, and nothing is left for the frame to move again.
    const auto& m = app->document.state.tracks[0].modulators.at(0);
    EXPECT_EQ(m.owner, model::ModulatorOwner(model::OwnerMidiFx{2}));
    // The Random moved up from 2 to 1, and the routing's target has to name its new place. Left at
    // 2 it would point at the Chord.
    EXPECT_EQ(m.routings.at(0).target.slot_index, 1u);
    EXPECT_TRUE(chain_edits().empty());
    EXPECT_TRUE(app->document.state.project_dirty);
    // A drag released over its own placeholder moves nothing.
    drag(*ui, [this](const std::string& l) { return widget(l); }, [this] { frame(); }, 1, {}, ImVec2(1500, 650));
    // Card 1 is dragged here without a stop over another card, so the order and the command count
    // must stay as they were.
    EXPECT_EQ(kinds(slots), (std::vector<K>{K::Velocity, K::Random, K::Chord}));
    EXPECT_EQ(count_of<cmd::MoveMidiEffect>(sent()), 0u);
}

TEST_F(DeviceChainTest, MidiFxChainAGripShowsTheOpenHand) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].data.midi_fx = {midi(K::Chord)};
    frame();
    frame();
    const auto* grip = widget("midi_fx_grip_0");
    ASSERT_NE(grip, nullptr);
    ui->move_pointer(grip->center());
    frame();
    EXPECT_EQ(frame_io::drawn_cursor_asked(), frame_io::DrawnCursor::Grab);
    // 60 pixels down from the grip's centre the pointer has left it, and the cursor asked for must
    // go back in the very next frame.
    ui->move_pointer(ImVec2(grip->center().x, grip->center().y + 60));
    frame();
    EXPECT_EQ(frame_io::drawn_cursor_asked(), frame_io::DrawnCursor::None) << "off the grip";
}

TEST_F(DeviceChainTest, MidiFxChainAGripHeldStillBeforeItMovesDragsAllTheSame) {
    add_track("builtin://polysynth");
    auto& slots = app->document.state.tracks[0].data.midi_fx;
    slots = {midi(K::Chord), midi(K::Velocity), midi(K::Random)};
    frame();
    frame();
    sent();
    // Held for eight frames before it moves, card 1 is dropped on card 0: the Velocity goes to 0,
    // the Chord to 1, and the Random stays at 2.
    drag(*ui, [this](const std::string& l) { return widget(l); }, [this] { frame(); }, 1, {"midi_fx_card_0"},
         ImVec2(1500, 650), 8);
    EXPECT_EQ(kinds(slots), (std::vector<K>{K::Velocity, K::Chord, K::Random}));
    EXPECT_EQ(count_of<cmd::MoveMidiEffect>(sent()), 1u);
}

TEST_F(DeviceChainTest, MidiFxChainBypassAndRemoval) {
    add_track("builtin://polysynth");
    auto& slots = app->document.state.tracks[0].data.midi_fx;
    // The values 1, 2 and 3 mark the slots, so the check after the removal can tell whose values
    // were kept and not just which kind.
    slots = {midi(K::Chord, {1}), midi(K::Velocity, {2}), midi(K::Random, {3})};
    // A modulator of the Random's own, routed to it.
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    lfo.owner = model::OwnerMidiFx{2};
    model::LiveModTarget to_random;
    to_random.kind = model::LiveModTarget::Kind::MidiFxParam;
    to_random.slot_index = 2;
    lfo.routings.push_back({to_random, 0.5f, true});
    app->document.state.tracks[0].modulators = {lfo};
    frame();
    sent();
    app->document.state.project_dirty = false;
    ASSERT_TRUE(click("midi_fx_bypass_1"));
    EXPECT_TRUE(slots[1].bypassed);
    EXPECT_TRUE(app->document.state.project_dirty);
    auto cmds = sent();
    ASSERT_EQ(count_of<cmd::SetMidiEffectBypassed>(cmds), 1u);
    for (auto& c : cmds) {
        if (auto* b = c.get_if<cmd::SetMidiEffectBypassed>()) {
            // The command names the slot and the wanted state, not a toggle, so the engine's flag
            // does not depend on what it was before.
            EXPECT_EQ(b->slot, 1u);
            EXPECT_TRUE(b->bypassed);
        }
    }
    ASSERT_TRUE(click("midi_fx_remove_1"));
    ASSERT_EQ(slots.size(), 2u);
    // The former slot 2 with its own values (its panel has filled in the rest of its defaults).
    EXPECT_EQ(slots[1].fx_type.kind, K::Random);
    // The exact length is not checked, since drawing the panel extended the list; the first value
    // alone tells that it is the Random's own.
    ASSERT_FALSE(slots[1].parameters.empty());
    EXPECT_EQ(slots[1].parameters[0], 3.0f);
    cmds = sent();
    ASSERT_EQ(count_of<cmd::RemoveMidiEffect>(cmds), 1u);
    // The Random's modulator and its routing follow it up at once, and nothing is left for the
    // frame to renumber again.
    const auto& m = app->document.state.tracks[0].modulators.at(0);
    // With slot 1 gone the Random moves from 2 to 1, and its modulator's owner and routing must
    // both say 1. An index left at 2 would lie past the end of the chain of two.
    EXPECT_EQ(m.owner, model::ModulatorOwner(model::OwnerMidiFx{1}));
    EXPECT_EQ(m.routings.at(0).target.slot_index, 1u);
    EXPECT_TRUE(chain_edits().empty());
}

TEST_F(DeviceChainTest, MidiFxChainDrawerCountsOnlyItsOwnModulators) {
    add_track("builtin://polysynth");
    auto& track = app->document.state.tracks[0];
    track.data.midi_fx = {midi(K::Chord), midi(K::Velocity)};
    // One modulator belongs to MIDI slot 1, the other to audio effect slot 0. The index alone
    // would put the second on MIDI slot 0, so the kind of owner has to be looked at as well.
    app::update_logic::add_modulator(track.modulators, {0, 0}, 0, "LFO", model::OwnerMidiFx{1}, app->engine_link.command_tx);
    app::update_logic::add_modulator(track.modulators, {0, 0}, 0, "LFO", model::OwnerFx{0}, app->engine_link.command_tx);
    frame();
    EXPECT_NE(widget("midi_fx_drawer_0"), nullptr);
    ASSERT_TRUE(click("midi_fx_drawer_1"));
    frame();
    // The open drawer of slot 1 stands before its card, with the add button of its own.
    EXPECT_NE(widget("Add modulator"), nullptr);
}

// On a sampler track the row offers neither MIDI effects nor an instrument to add, while audio
// effects can still be added.
TEST_F(DeviceChainTest, MidiFxChainIsLeftOutOnASamplerTrack) {
    add_track();
    app->document.state.tracks[0].data.sampler = model::SamplerData{};
    frame();
    EXPECT_EQ(widget("Add MIDI FX"), nullptr);
    EXPECT_EQ(widget("+ Instrument"), nullptr);
    EXPECT_NE(widget("Add FX"), nullptr);
}

// Drives the real panel by clicks and a drag, with its commands going to the engine's command
// processor in place of the app's queue. The panel edits `slots` at once, and the engine catches
// up when blocks are pumped, so the two are compared at the end.
TEST(MidiFxChainReplay, TheEnginesChainEqualsTheInterfacesAfterAScriptedSeries) {
    plix::test::CommandRig rig;
    rig.add_track(std::make_unique<plix::test::RecordingInstrument>());
    ui::test::HeadlessUi ui(ImVec2(1600, 600));
    std::vector<model::MidiFxSlotData> slots;
    device_chain::MidiFxChainContext ctx{0, slots, rig.tx, nullptr, {}};
    // The whole window is built again in each frame, as the toolkit requires; clicks and the drag
    // run this same body so that the widgets they look for exist.
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1600, 600));
        ImGui::Begin("chain", nullptr, ImGuiWindowFlags_NoDecoration);
        device_chain::midi_fx_chain_panel(ctx);
        ImGui::End();
    };
    // Opens the menu and picks the entry of that name. The frame between the two clicks draws the
    // menu's entries; without it the second click would have nothing to find.
    const auto add = [&](const char* name) {
        ui.frame(body);
        ASSERT_TRUE(ui.click("Add MIDI FX", body));
        ui.frame(body);
        for (const auto& row : devices::midi_fx_panels::midi_fx_kinds()) {
            if (std::string_view(row.name) == name)
                ASSERT_TRUE(ui.click(fmt::format("{} {}", ui::icons::text(row.icon), row.name), body));
        }
    };
    for (const char* n : {"Arpeggiator", "Chord", "Velocity", "Note Echo"}) add(n);
    ui.frame(body);
    ui.frame(body);
    // The Arpeggiator goes from 0 to 2, which leaves Chord, Velocity, Arpeggiator, Note Echo. Slot
    // 1, bypassed next, is then the Velocity, and removing slot 0 takes out the Chord, so the
    // bypassed Velocity ends up first.
    drag(ui, [&](const std::string& l) { return ui.window().widgets.find(l); },
         [&] { ui.frame(body); }, 0, {"midi_fx_card_1", "midi_fx_card_2"}, ImVec2(1550, 580));
    ui.frame(body);
    ASSERT_TRUE(ui.click("midi_fx_bypass_1", body));
    ASSERT_TRUE(ui.click("midi_fx_remove_0", body));
    add("Random");
    // No block is pumped before this point, so the engine gets the whole series in a row and has
    // to apply it in the order it was sent.
    for (int i = 0; i < 4; ++i) rig.backend.pump(plix::test::CommandRig::block);

    ASSERT_EQ(kinds(slots), (std::vector<K>{K::Velocity, K::Arpeggiator, K::NoteDelay, K::Random}));
    const auto& chain = rig.bus().midi_fx_chains[0];
    const auto& records = rig.project().tracks[0].midi_fx;
    // Both sizes are asserted before the loop, which indexes the engine's chain and the track's
    // record by the interface's slots.
    ASSERT_EQ(chain.entries.size(), slots.size());
    ASSERT_EQ(records.size(), slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(chain.entries[i].fx_type, slots[i].fx_type) << i;
        EXPECT_EQ(chain.entries[i].bypassed, slots[i].bypassed) << i;
        EXPECT_EQ(records[i].fx_type, slots[i].fx_type) << i;
        EXPECT_EQ(records[i].bypassed, slots[i].bypassed) << i;
    }
    EXPECT_TRUE(slots[0].bypassed);
    rig.collect();
}

// A velocity effect added by hand draws as the one the saved project loads into the same slot.
TEST(MidiFxChainReplay, AnEffectAddedByHandDrawsAsTheSavedProjectLoadsIt) {
    plix::test::CommandRig rig;
    rig.add_track(std::make_unique<plix::test::RecordingInstrument>());
    std::vector<model::MidiFxSlotData> slots;
    // The seed and the track id given here are handed to make_entries below as well. Both sides
    // have to work from the same pair for their random draws to agree.
    device_chain::MidiFxChainContext ctx{0, slots, rig.tx, nullptr, {}, 0x5EED'0F'50'46ULL,
                                    "0a6c0e9e-24b1-4c55-8d0e-3f6a1b2c9d71"};
    ASSERT_TRUE(add_midi_fx(ctx, model::MidiFxType::of(K::Arpeggiator), {}));
    // The Velocity stands in slot 1 behind another effect, so the comparison also covers its place
    // in the chain and not just a lone first slot.
    ASSERT_TRUE(add_midi_fx(ctx, model::MidiFxType::of(K::Velocity), {0, 0, 127, 0, 0, 100, 40}));
    for (int i = 0; i < 4; ++i) rig.backend.pump(plix::test::CommandRig::block);
    auto& live = rig.bus().midi_fx_chains[0];
    ASSERT_EQ(live.entries.size(), 2u);
    auto loaded = midi_fx::make_entries(slots, ctx.project_seed, ctx.track_id);
    // Feeds the same single event 32 times and gathers the velocities that come out, so
    // differences within the list are the effect's own draws. Each call moves the effect's state
    // on, so an effect can be measured once from its start.
    const auto velocities = [](nodes::MidiEffect& fx) {
        std::vector<int> out;
        for (int i = 0; i < 32; ++i)
            for (const auto& e : fx.process_to_vec(std::vector<nodes::MidiEvent>{{60, 90, 0, 0, 0.0f}}, {}, 64, 48000.0f))
                out.push_back(e.velocity);
        return out;
    };
    // The live effect has been through four blocks and the loaded one through none. This test sent
    // no notes in those blocks, and the equal lists require that they used up no draws.
    EXPECT_EQ(velocities(*live.entries[1].effect), velocities(*loaded[1].effect));
    rig.collect();
}

}  // namespace
}  // namespace plix::device_chain::test
