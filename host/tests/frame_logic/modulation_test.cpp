// Modulator requests from the "Add Modulation" menus and the renumbering of slot references
// after chain edits.

#include "frame_fixture.hpp"

#include "app/update_logic/modulator_requests.hpp"
#include "commands/areas/modulation_rack.hpp"

#include <gtest/gtest.h>

namespace plix::app::update_logic::test {
namespace {

namespace cmd = commands::cmd;
using K = model::LiveModTarget::Kind;

// The base of the slot helpers below, which call it and then change the kind. Fields not set here
// keep their defaults.
model::LiveModTarget fx(std::uint64_t slot, std::uint64_t param = 0) {
    model::LiveModTarget t;
    t.kind = K::FxParam;
    t.slot_index = slot;
    t.param_index = param;
    return t;
}
model::LiveModTarget midi_fx(std::uint64_t slot) {
    auto t = fx(slot);
    t.kind = K::MidiFxParam;
    return t;
}
// Two indexes are needed here: which return bus, and which slot in that bus's chain.
model::LiveModTarget ret(std::uint64_t bus, std::uint64_t slot) {
    auto t = fx(slot);
    t.kind = K::ReturnFxParam;
    t.return_index = bus;
    return t;
}
model::LiveModTarget volume() {
    model::LiveModTarget t;
    t.kind = K::TrackVolume;
    return t;
}

using FrameLogicModulation = FrameLogicTest;

TEST_F(FrameLogicModulation, NewModulatorsAreNamedByKindAndRouted) {
    add_tracks(2);
    const Uuid first = app->document.state.tracks[0].id, second = app->document.state.tracks[1].id;
    // Three of the same kind on one track, to make the names count up: LFO, LFO 2, LFO 3.
    for (int i = 0; i < 3; ++i) devices::queue_modulator_request(memory(), devices::mod_request::NewModulator{0, first, fx(1)});
    devices::queue_modulator_request(memory(), devices::mod_request::NewModulator{0, second, volume()});
    // Kind 20 gets the general name "Modulator", but its number is still stored, as the checks
    // below show.
    devices::queue_modulator_request(memory(), devices::mod_request::NewModulator{20, second, midi_fx(2)});
    devices::queue_modulator_request(memory(), devices::mod_request::NewModulator{0, Uuid::new_v4(), volume()});  // no such track
    devices::queue_modulator_request(memory(), devices::mod_request::NewScriptModulator{second, volume(), "/s/my.lfo.txt"});
    // Cleared after the setup so that the flag checked below can only come from the frame.
    app->document.state.project_dirty = false;
    frame();
    const auto& a = app->document.state.tracks[0].modulators;
    const auto& b = app->document.state.tracks[1].modulators;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].name, "LFO");
    EXPECT_EQ(a[1].name, "LFO 2");
    EXPECT_EQ(a[2].name, "LFO 3");
    // The owner follows from the target: an effect parameter gives that effect's slot, a
    // MIDI-effect parameter that MIDI effect's slot, and the track volume the instrument.
    EXPECT_EQ(a[0].owner, (model::ModulatorOwner{model::OwnerFx{1}}));
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].name, "LFO") << "another track counts its own";
    EXPECT_EQ(b[0].owner, (model::ModulatorOwner{model::OwnerInstrument{}}));
    EXPECT_EQ(b[1].name, "Modulator");
    EXPECT_EQ(static_cast<int>(b[1].source_kind), 20);
    EXPECT_EQ(b[1].owner, (model::ModulatorOwner{model::OwnerMidiFx{2}}));
    EXPECT_EQ(b[2].name, "my.lfo");
    EXPECT_EQ(b[2].source_kind, model::ModSourceKind::Script);
    EXPECT_TRUE(app->document.state.project_dirty);
    for (const auto& m : a) ASSERT_EQ(m.routings.size(), 1u);
    // Takes the commands out, so the later counts cover only what was sent after this point.
    const auto cmds = sent();
    const auto count = [&](auto pred) { return std::count_if(cmds.begin(), cmds.end(), pred); };
    // Three on the first track and two on the second. The request for the unknown track sends
    // nothing, and the script modulator has its own command. All six get a routing command.
    EXPECT_EQ(count([](auto& c) { return c.template is<cmd::AddModulator>(); }), 5);
    EXPECT_EQ(count([](auto& c) { return c.template is<cmd::AddScriptModulator>(); }), 1);
    EXPECT_EQ(count([](auto& c) { return c.template is<cmd::AddModRouting>(); }), 6);
    // One focus for the whole batch: the modulator created last, here the script one.
    const auto focus = devices::ModDrawerFocus::take(memory());
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->track, app->document.state.tracks[1].id);
    EXPECT_EQ(focus->modulator, b[2].id);
    // The lists the menus show: one per track, in rack order.
    frame();
    const auto* lists = devices::published_modulator_lists(memory());
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->size(), 2u);
    EXPECT_EQ((*lists)[0].track, first);
    EXPECT_EQ((*lists)[0].modulators[1].name, "LFO 2");

    // Routing the same modulator twice to one target leaves one routing and one command.
    for (int i = 0; i < 2; ++i)
        devices::queue_modulator_request(memory(), devices::mod_request::AddRouting{a[0].id, fx(3, 1), commands::RackLocation{0, 0}});
    frame();
    // The routing it was created with, to slot 1, plus one to slot 3. The repeated request is
    // recognised as the same target.
    EXPECT_EQ(a[0].routings.size(), 2u);
    EXPECT_EQ(sent_of<cmd::AddModRouting>().size(), 1u);

    // A routing asked for from the second track's row goes to its modulator after the track
    // above it is gone, and the engine hears the row the track stands on now.
    const Uuid modulator = b[0].id;
    devices::queue_modulator_request(memory(), devices::mod_request::AddRouting{modulator, fx(2, 4), commands::RackLocation{0, 1}});
    // From here on a and b must not be used: erasing shifts the second track into the first place.
    // That is why the modulator's id was copied beforehand and the list is fetched again below.
    app->document.state.tracks.erase(app->document.state.tracks.begin());
    frame();
    const auto& moved = app->document.state.tracks[0].modulators;
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved[0].id, modulator);
    EXPECT_EQ(moved[0].routings.size(), 2u) << "the request was dropped";
    const auto routed = sent_of<cmd::AddModRouting>();
    ASSERT_EQ(routed.size(), 1u);
    // The request named row 1, where the track stood when it was queued. The modulator is found by
    // its id, and the command carries the track's present row, 0.
    EXPECT_EQ(routed[0].rack.index, 0u);
}

TEST(FrameLogicModulationNames, ScriptNames) {
    // Only the last extension is cut, so my.lfo.txt gives my.lfo, and a leading dot does not start
    // one. A path with no usable file name gives "Script", and so does a name that is not valid
    // UTF-8, whether from stray bytes or from a sequence cut short, as in half\xc3.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/my.lfo.txt", "my.lfo"}, {"/a/.hidden", ".hidden"}, {"/a/..", "Script"}, {"plain", "plain"}, {"", "Script"},
        {"/a/caf\xc3\xa9.lua", "caf\xc3\xa9"}, {"/a/bad\xff\xfe.lua", "Script"}, {"/a/half\xc3.lua", "Script"}};
    for (const auto& [path, name] : cases) EXPECT_EQ(devices::script_modulator_name(path), name) << path;
}

// One modulator per reference: owned by effect slot i and routed to effect slot i.
std::vector<model::LiveModulator> rack_of_four() {
    std::vector<model::LiveModulator> rack;
    for (std::uint64_t i = 0; i < 4; ++i) {
        model::LiveModulator m;
        m.owner = model::OwnerFx{i};
        m.routings.push_back({fx(i), 0.5f, true});
        // A MIDI-effect target with the same slot number, so that a renumbering which ignores the
        // kind of chain is noticed.
        m.routings.push_back({midi_fx(i), 0.5f, true});
        rack.push_back(m);
    }
    return rack;
}

TEST(FrameLogicModulationRenumber, MovesRemapOwnersAndTargets) {
    // expected[i] is the new place of what stood in slot i. Moving 0 to 2 sends slot 0 to 2 and
    // pulls slots 1 and 2 down to 0 and 1, while 3 stays. Moving 3 to 1 pushes slots 1 and 2 up to
    // 2 and 3.
    const struct {
        std::uint64_t from, to;
        std::array<std::uint64_t, 4> expected;
    } cases[] = {{0, 2, {2, 0, 1, 3}}, {3, 1, {0, 2, 3, 1}}, {2, 2, {0, 1, 2, 3}}};
    for (const auto& c : cases) {
        // A fresh rack for each case, as the call renumbers in place.
        auto rack = rack_of_four();
        renumber_after_move(rack, document::EditedChain::TrackFx, 0, c.from, c.to, true);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(std::get<model::OwnerFx>(rack[i].owner).slot, c.expected[i]) << c.from << "->" << c.to;
            EXPECT_EQ(rack[i].routings[0].target.slot_index, c.expected[i]);
            EXPECT_EQ(rack[i].routings[1].target.slot_index, i) << "MIDI-effect targets stay";
        }
    }
}

TEST(FrameLogicModulationRenumber, RemovalsDropAndShift) {
    auto rack = rack_of_four();
    renumber_after_remove(rack, document::EditedChain::TrackFx, 0, 1, true);
    // The modulator owned by the removed slot goes with it, so rack[1] is now the one built for
    // slot 2.
    ASSERT_EQ(rack.size(), 3u);
    EXPECT_EQ(std::get<model::OwnerFx>(rack[1].owner).slot, 1u) << "the owner of slot 2 now owns slot 1";
    EXPECT_EQ(rack[1].routings[0].target.slot_index, 1u);
    EXPECT_EQ(rack[0].routings[0].target.slot_index, 0u);

    // Removing a MIDI-effect slot leaves effect owners and effect targets alone.
    auto midi = rack_of_four();
    renumber_after_remove(midi, document::EditedChain::TrackMidiFx, 0, 1, true);
    // All four stay, since they are owned by effects and not by MIDI effects. Only the routings to
    // MIDI effects change: the one to slot 1 goes, and those above it move down by one.
    ASSERT_EQ(midi.size(), 4u);
    EXPECT_EQ(std::get<model::OwnerFx>(midi[2].owner).slot, 2u);
    EXPECT_EQ(midi[2].routings[0].target.slot_index, 2u);
    EXPECT_EQ(midi[1].routings.size(), 1u) << "the routing to MIDI effect 1 went";
    EXPECT_EQ(midi[2].routings[1].target.slot_index, 1u);
}

TEST_F(FrameLogicModulation, RemovingAReturnBusRenumbersItsTargetsEverywhere) {
    add_tracks(1);
    model::LiveModulator m;
    // The bus and slot numbers differ within each target, so mixing up the two would show in the
    // checks.
    m.routings = {{ret(0, 1), 0.5f, true}, {ret(1, 2), 0.5f, true}, {ret(2, 0), 0.5f, true}};
    app->document.state.tracks[0].modulators = {m};
    // The same modulator in the master rack, because a return bus can be a target from there as
    // well as from a track.
    app->document.state.master_modulators = {m};
    app->document.state.project_dirty = false;
    app->document.chain_edits.push_back(devices::chain_edit::RemoveReturnBus{0});
    frame();
    // Cleared again after the removal, so that the last check sees only the effect of the move.
    app->document.state.project_dirty = false;
    app->document.chain_edits.push_back(devices::chain_edit::MoveSlot{document::EditedChain::TrackFx, 0, 1, 1, app->document.state.tracks[0].id});
    frame();
    for (const auto* rack : {&app->document.state.tracks[0].modulators, &app->document.state.master_modulators}) {
        const auto& r = (*rack)[0].routings;
        // The routing to bus 0 is dropped, and buses 1 and 2 become 0 and 1. The slot stays 2 in
        // the first remaining one, because only the bus number shifts.
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].target.return_index, 0u);
        EXPECT_EQ(r[0].target.slot_index, 2u);
        EXPECT_EQ(r[1].target.return_index, 1u);
    }
    EXPECT_TRUE(app->document.state.project_dirty) << "a move onto itself still marks the project changed";
}

}  // namespace
}  // namespace plix::app::update_logic::test
