// MIDI learn and modulation on the parameter controls: the learn hook's arming click and looks,
// the cable's drop target with its nearest-wins rule and the racks' acceptance, the learnable
// context menu and its "Add Modulation" submenu, and the frame logic carrying out a choice.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "commands_fixture.hpp"
#include "fixture.hpp"

#include "app/plix_app.hpp"
#include "app/update_logic/learn_requests.hpp"
#include "app/update_logic/modulator_requests.hpp"
#include "app/update_logic/steps.hpp"
#include "audio_engine/audio_engine.hpp"
#include "ui/buttons.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "devices/learn_menu.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_interactions.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace plix::devices {
namespace {

// The widget kit these controls are built of.
using namespace plix::ui;

namespace t = midi_learn::target;
using midi_learn::LearnTarget;
using test::HeadlessUi;
using test::in_window;

// The frame logic publishes the context and drains the queue under these keys; the tests stand in
// for it.
void publish(HeadlessUi& ui, const midi_learn::MidiLearnUiContext& ctx) {
    // A test calls this again after changing its own context and before the next frame, since the
    // controls take their looks and learn mode from this entry.
    ui.shared().memory.insert_persisted(ui::memory_id("midi_learn.ui_context"), ctx);
}
// Empties the queue and returns what was in it. A missing entry or a null pointer reads as an
// empty queue. The exchange leaves the vector itself in place, so a second call returns just what
// was queued after the first.
std::vector<midi_learn::MidiLearnRequest> take_learn_requests(HeadlessUi& ui) {
    auto* list = ui.shared().memory.get_persisted<std::shared_ptr<std::vector<midi_learn::MidiLearnRequest>>>(
        ui::memory_id("midi_learn.requests"));
    if (!list || !*list) return {};
    return std::exchange(**list, {});
}
// Works like take_learn_requests, on the separate queue that the "Add Modulation" submenu fills.
std::vector<devices::ModulatorRequest> take_modulator_requests(HeadlessUi& ui) {
    auto* list = ui.shared().memory.get_persisted<std::shared_ptr<std::vector<devices::ModulatorRequest>>>(
        ui::memory_id("modulation.requests"));
    if (!list || !*list) return {};
    return std::exchange(**list, {});
}

// The channel counts from 0 here and from 1 on screen: cc_binding(0, 7) shows up in the menu as
// "CC 7 · ch 1". Other fields keep their defaults.
midi_learn::StoredBinding cc_binding(std::uint8_t channel, std::uint8_t cc) {
    midi_learn::StoredBinding b;
    b.binding.channel = channel;
    b.binding.cc = cc;
    return b;
}

// A learnable button: a bevel toggle passed through the interactions.
void learnable_button(const char* label, const LearnTarget& target, float width = 60) {
    // The 0 and 1 are the parameter's range. An arming click copies them into its request, which
    // is where the first test's arm->max of 1 comes from.
    attach_param_interactions(bevel_toggle_button(label, false, width, 1), target, 0, 1);
}

// Pan is published as the armed control before the first click, so one body covers both cases: a
// click on Gain, which is not armed, and one on Pan, which is.
TEST(ParamControlsLearn, InLearnModeAClickArmsOnceAndTheArmedControlQueuesNothing) {
    HeadlessUi ui;
    const LearnTarget gain = t::FxParam{0, 1, 2}, pan = t::TrackPan{0};
    midi_learn::MidiLearnUiContext ctx;
    ctx.learn_mode = true;
    ctx.armed = pan;
    publish(ui, ctx);
    auto body = [&] {
        in_window([&] {
            learnable_button("Gain", gain);
            learnable_button("Pan", pan);
        });
    };
    ASSERT_TRUE(ui.click("Gain", body));
    auto requests = take_learn_requests(ui);
    // Exactly one request, so arming happens per click and not on each frame the control is drawn
    // in learn mode.
    ASSERT_EQ(requests.size(), 1u);
    const auto* arm = std::get_if<midi_learn::request::Arm>(&requests[0]);
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->target, gain);
    EXPECT_EQ(arm->max, 1.0f);
    ASSERT_TRUE(ui.click("Pan", body));
    // The earlier take drained Gain's request, so an empty queue here speaks for the click on Pan
    // alone.
    EXPECT_TRUE(take_learn_requests(ui).empty());

    // The armed target stays set while learn mode goes off, which shows that the mode alone
    // decides whether a click on Gain arms it.
    ctx.learn_mode = false;
    publish(ui, ctx);
    ASSERT_TRUE(ui.click("Gain", body));
    EXPECT_TRUE(take_learn_requests(ui).empty()) << "outside learn mode a click is the control's own";
}

// One target carries both a CC and a note binding, so both badges must appear side by side in the
// same frame, and before learn mode is on. The tint and the outline belong to learn mode and are
// checked after it is published.
TEST(ParamControlsLearn, LearnModeTintsAndBadgesShowBindings) {
    HeadlessUi ui;
    const LearnTarget mute = t::TrackMute{0};
    midi_learn::MidiLearnUiContext ctx;
    ctx.bindings[mute] = cc_binding(0, 7);
    ctx.note_bindings[mute] = {0, 36};
    publish(ui, ctx);
    auto body = [&] { in_window([&] { learnable_button("Mute", mute, 80); }); };
    ui.frame(body);
    // The badge colours are compared in premultiplied form, with coverage 217 of 255 already
    // multiplied in, because that is how they reach the draw list.
    EXPECT_TRUE(ui.has_colour(ui::premultiplied(77, 128, 217, 217))) << "the CC badge";
    EXPECT_TRUE(ui.has_colour(ui::premultiplied(65, 184, 85, 217))) << "the note badge";
    EXPECT_FALSE(ui.has_colour(IM_COL32(0x5a, 0x96, 0xff, 32))) << "no tint outside learn mode";
    ctx.learn_mode = true;
    // The body is unchanged, so the new look in the next frame can only come from the republished
    // context.
    publish(ui, ctx);
    ui.frame(body);
    EXPECT_TRUE(ui.has_colour(IM_COL32(30, 55, 99, 32))) << "the learn-mode tint";
    EXPECT_TRUE(ui.has_colour(IM_COL32(0x5a, 0x96, 0xff, 255))) << "the learn-mode outline";
}

// The tint is the accent blue scaled in linear light with its coverage: a premultiplied colour
// brighter than its alpha, which only premultiplied blending shows; the outline drawn over it and
// the next control are blended straight again.
TEST(ParamControlsLearn, TheLearnModeTintAddsLinearLightAndTheNextControlIsDrawnStraight) {
    struct Case {
        bool pointer_inside;
        ImU32 tint;
    };
    // The tint covers 64 of 255 under the pointer and 32 away from it. Worked for the accent 5a 96
    // ff at 32: blue 255 is 1.0 in linear light, times 32/255 gives 0.125, which encodes back to
    // 99; red 90 is 0.102, scaled to 0.0128, which encodes to 30. Hence 30, 55, 99. Scaling the
    // encoded bytes instead would give 11, 19, 32.
    for (const Case& c : {Case{true, IM_COL32(44, 78, 137, 64)}, Case{false, IM_COL32(30, 55, 99, 32)}}) {
        SCOPED_TRACE(c.pointer_inside ? "pointer inside" : "pointer outside");
        HeadlessUi ui;
        midi_learn::MidiLearnUiContext ctx;
        ctx.learn_mode = true;
        publish(ui, ctx);
        auto body = [&] {
            in_window([&] {
                learnable_button("Gain", t::FxParam{0, 1, 2}, 80);
                bevel_toggle_button("Plain", false, 80, 1);
            });
        };
        // The first frame exists to lay the buttons out. Their rectangles are needed to place the
        // pointer for the second frame, whose triangles are the ones examined.
        ui.frame(body);
        const WidgetRecord* gain = ui.window().widgets.find("Gain");
        const WidgetRecord* plain = ui.window().widgets.find("Plain");
        ASSERT_TRUE(gain && plain);
        ui.move_pointer(c.pointer_inside ? gain->center() : ImVec2(-1000, -1000));
        ui.frame(body);
        int tint = 0, outline = 0, straight_after = 0;
        for (const auto& tri : ui.triangles()) {
            // A triangle belongs to the control that holds its centroid, which keeps shapes of the
            // neighbouring button out of the count.
            const ImVec2 centre((tri.a.x + tri.b.x + tri.c.x) / 3, (tri.a.y + tri.b.y + tri.c.y) / 3);
            auto within = [&](const WidgetRecord* w) {
                return centre.x >= w->min.x && centre.x <= w->max.x && centre.y >= w->min.y && centre.y <= w->max.y;
            };
            if (tri.colour == c.tint && within(gain)) {
                ++tint;
                EXPECT_TRUE(tri.premultiplied) << "the tint is blended premultiplied";
            }
            // The outline is told from the tint by its colour: it is the accent itself at full
            // strength, not the scaled value.
            if (tri.colour == ui::colours::accent_blue && within(gain)) {
                ++outline;
                EXPECT_FALSE(tri.premultiplied) << "the outline over the tint is blended straight";
            }
            // No colour is named here: whatever the second button paints must be blended straight.
            // This catches a blend mode left switched on after the tint.
            if (within(plain)) {
                ++straight_after;
                EXPECT_FALSE(tri.premultiplied) << "the next control is blended straight";
            }
        }
        // Two triangles are the least that fill a rectangle. The three counts also keep the test
        // from passing when no triangle matched and the checks inside the loop did not run.
        EXPECT_GE(tint, 2);
        EXPECT_GE(outline, 2);
        EXPECT_GT(straight_after, 0);
    }
}

// One row of the acceptance table: the rack the cable starts from, the parameter under it, and
// whether a drop is allowed.
struct Drop {
    commands::RackLocation rack;
    LearnTarget target;
    bool accepted;
};

// In the table, rack kind 0 is a track, 1 a return and 2 the master, followed by the index. A
// track's cable reaches its own track and the return and master effects; a return's cable reaches
// its own effects alone; the master's reaches master effects. So rack {0, 1} takes PluginParam{1,
// 5} but refuses PluginParam{2, 5}. Mute and tempo are refused even where the rack would match.
TEST(ParamControlsDrop, RackAcceptanceTable) {
    // A random id is enough, because acceptance of a modulator's parameter depends on the track
    // index and not on which modulator it is.
    const Uuid other = Uuid::new_v4();
    const Drop cases[] = {
        {{0, 1}, t::PluginParam{1, 5}, true},
        {{0, 1}, t::PluginParam{2, 5}, false},
        {{0, 1}, t::FxParam{2, 0, 0}, false},
        {{0, 1}, t::TrackVolume{1}, true},
        {{0, 1}, t::TrackVolume{0}, false},
        {{0, 1}, t::MasterFxParam{0, 3}, true},
        {{0, 1}, t::ReturnFxParam{4, 0, 3}, true},
        {{0, 1}, t::ModulatorParam{1, other, 2}, true},
        {{0, 1}, t::MidiFxParam{1, 0, 2}, true},
        {{0, 1}, t::TrackMute{1}, false},
        {{0, 1}, t::Bpm{}, false},
        {{1, 0}, t::PluginParam{0, 5}, false},
        {{1, 0}, t::ReturnFxParam{1, 0, 0}, false},
        {{1, 0}, t::ReturnFxParam{0, 2, 1}, true},
        {{1, 0}, t::MasterFxParam{0, 0}, false},
        {{2, 0}, t::MasterFxParam{0, 0}, true},
        {{2, 0}, t::TrackPan{0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rack_accepts(c.rack, c.target), c.accepted)
            << "rack " << c.rack.kind << "/" << c.rack.index << " target variant " << c.target.index();
}

// Two controls whose rectangles lie `left` and `right` points from the pointer, drawn in order.
std::optional<devices::ModDropTarget> drop_between(HeadlessUi& ui, float left, float right, LearnTarget a, LearnTarget b,
                                                commands::RackLocation rack = {0, 0}) {
    std::optional<devices::ModDropTarget> found;
    // The pointer is at the controls' mid-height, so the distance is purely horizontal. With left
    // = 12 the first control spans x 248 to 288, and with right = 5 the second spans 305 to 345.
    ui.move_pointer(ImVec2(300, 300));
    ui.frame([&] {
        // The best candidate so far is shared state that the controls compete for. Without
        // clearing it, a near hit from an earlier call could beat both controls of this one.
        devices::ModDropTarget::clear();
        // The cable must be in place before the controls attach, since they offer themselves as
        // targets for the drag they find at that moment.
        devices::ModCableDrag::store(devices::ModCableDrag{rack, Uuid::new_v4(), "LFO", IM_COL32(255, 0, 0, 255), {}});
        Response ra, rb;
        ra.min = ImVec2(300 - left - 40, 290), ra.max = ImVec2(300 - left, 310);
        rb.min = ImVec2(300 + right, 290), rb.max = ImVec2(300 + right + 40, 310);
        ra.id = 1, rb.id = 2;
        attach_param_interactions(ra, a, 0, 1);
        attach_param_interactions(rb, b, 0, 1);
        // Read after both controls have attached, because the second may still replace the first.
        found = devices::ModDropTarget::peek();
        // Takes the cable out again, so the next call starts with no drag in progress.
        devices::ModCableDrag::take();
    });
    return found;
}

// At distances 12 and 5 the second control wins although it is drawn later; at 8 and 8 the first
// stays, so a later control has to be strictly nearer to replace it.
TEST(ParamControlsDrop, TheNearerControlWinsAndATieKeepsTheFirstDrawn) {
    HeadlessUi ui;
    const LearnTarget a = t::FxParam{0, 0, 1}, b = t::FxParam{0, 0, 2};
    auto d = drop_between(ui, 12, 5, a, b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->target.param, 2u);
    EXPECT_FLOAT_EQ(d->distance, 5);
    d = drop_between(ui, 8, 8, a, b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->target.param, 1u);
    // The distances 23 and 30 are both past the limit, so neither control is offered and the
    // result is empty.
    EXPECT_FALSE(drop_between(ui, 23, 30, a, b)) << "beyond 22 points";
    // The mute button touches the pointer at distance 0 and would win on distance alone. The
    // target must be judged before distances are compared, or the effect at 3 would be lost.
    d = drop_between(ui, 0, 3, t::TrackMute{0}, b);
    ASSERT_TRUE(d) << "a mute button is never the target";
    EXPECT_EQ(d->target.param, 2u);
    // Here both controls are 1 point away, well in range, so the refusal comes from the rack {1,
    // 0} alone.
    EXPECT_FALSE(drop_between(ui, 1, 1, t::PluginParam{0, 1}, t::FxParam{1, 0, 0}, {1, 0}))
        << "a return bus's cable reaches neither an instrument nor a track's effect";
}

TEST(ParamControlsDrop, MidiEffectControlsAreDropTargetsOnlyForModulatableParameters) {
    HeadlessUi ui;
    test::RecordingChannel ch;
    // Ten values cover the indices 3 and 6 used below, while 40 lies outside them.
    std::vector<float> values(10, 0.0f);
    // The arpeggiator's "Latch" (6) is discrete, its "Gate" (3) modulatable.
    MidiFxParamContext arp{values, ch.tx, model::MidiFxType::of(model::MidiFxKind::Arpeggiator), 0, 1};
    MidiFxParamContext loose{values, ch.tx, model::MidiFxType::of(model::MidiFxKind::Arpeggiator), no_track, 1};
    // Draws one control with the pointer at its centre, at distance 0, so whether it is offered
    // depends on the parameter and its owner and not on reach.
    auto offered = [&](MidiFxParamContext& owner, std::uint32_t index) {
        std::optional<devices::ModDropTarget> found;
        ui.move_pointer(ImVec2(300, 300));
        ui.frame([&] {
            devices::ModDropTarget::clear();
            devices::ModCableDrag::store(devices::ModCableDrag{{0, 0}, Uuid::new_v4(), "LFO", IM_COL32(255, 0, 0, 255), {}});
            Response r;
            r.id = 5;
            r.min = ImVec2(290, 290), r.max = ImVec2(310, 310);
            devices::midi_fx_panels::param_interactions(r, owner, index, 0, 1);
            found = devices::ModDropTarget::peek();
            devices::ModCableDrag::take();
        });
        return found.has_value();
    };
    EXPECT_TRUE(offered(arp, 3));
    EXPECT_FALSE(offered(arp, 6));
    // Unknown indices fall on the permissive side: a refusal needs a table entry that says the
    // parameter is discrete.
    EXPECT_TRUE(offered(arp, 40)) << "a parameter missing from the table counts as modulatable";
    EXPECT_FALSE(offered(loose, 3)) << "no track, no hooks";
}

// The menu is recognised by its heading among the logged widgets. "T1 fx0.1" is track index 0
// shown from 1, then effect 0 and parameter 1 as stored.
TEST(ParamControlsLearn, ARightClickOpensTheLearnMenuAndALeftClickOnTheControlClosesIt) {
    HeadlessUi ui;
    auto body = [&] { in_window([&] { learnable_button("Depth", t::FxParam{0, 0, 1}); }); };
    ui.frame(body);
    ui.move_pointer(ui.window().widgets.find("Depth")->center());
    ui.frame(body);
    auto secondary = [&](bool down) {
        // GetIO returns the state of the current ImGui context, so this window's context has to be
        // selected before the button is written, or the press would go elsewhere.
        ImGui::SetCurrentContext(ui.window().imgui());
        ImGui::GetIO().MouseDown[1] = down;
        ui.frame(body);
    };
    secondary(true);
    secondary(false);
    // The press and the release take a frame each; this further one gives the opened menu a frame
    // to be drawn and logged.
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("MIDI \u00b7 T1 fx0.1"), nullptr);
    // The pointer has not moved from the control, so this is a left click on the control itself,
    // outside the menu.
    ui.press(true);
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(ui.window().widgets.find("MIDI \u00b7 T1 fx0.1"), nullptr);
}

// The visible labels the menu section logs, in order.
std::vector<std::string> popup_rows(HeadlessUi& ui, const std::function<void()>& draw) {
    // The rows are the widget labels logged during this one frame, so the draw function must draw
    // nothing but the menu.
    ui.frame([&] { in_window(draw); });
    std::vector<std::string> out;
    for (const auto& w : ui.window().widgets.this_frame()) out.push_back(w.label);
    return out;
}

bool contains(const std::vector<std::string>& rows, const std::string& s) {
    return std::find(rows.begin(), rows.end(), s) != rows.end();
}

// The label has to match the logged one exactly, icon glyph included, as it serves both to compare
// rows and to find the button to click.
const std::string learn_button = "\ue228 MIDI Learn \u2014 next CC";

// The first popup is neither armed nor bound and shows the heading, the learn button and the
// submenu. Mute drops the submenu, since it can't be modulated. When armed, the learn button gives
// way to the listening text and "Cancel"; a binding adds its description and a way to clear it.
TEST(LearnMenu, SectionRowsFollowStateAndTarget) {
    HeadlessUi ui;
    EXPECT_EQ(popup_rows(ui, [] { devices::learnable::midi_learn_popup(t::TrackVolume{2}, false, std::nullopt, true, 0, 1); }),
              (std::vector<std::string>{"MIDI \u00b7 T3 vol", learn_button, "Add Modulation \u25b8"}));
    EXPECT_EQ(popup_rows(ui, [] { devices::learnable::midi_learn_popup(t::TrackMute{0}, false, std::nullopt, true, 0, 1); }),
              (std::vector<std::string>{"MIDI \u00b7 T1 mute", learn_button}));
    EXPECT_EQ(popup_rows(ui, [] { devices::learnable::midi_learn_popup(t::FxParam{0, 1, 4}, true, cc_binding(0, 7), true, 0, 1); }),
              (std::vector<std::string>{"MIDI \u00b7 T1 fx1.4", "\u25c9 Listening\u2026 move any CC", "Cancel",
                                        "Bound: CC 7 \u00b7 ch 1", "\u2716 Clear binding", "Add Modulation \u25b8"}));
    EXPECT_FALSE(contains(popup_rows(ui, [] {
                              // The fourth argument is false, which leaves out the submenu. The
                              // calls above pass true, yet mute still has no submenu, so both the
                              // flag and the target must allow it.
                              devices::learnable::midi_learn_popup(t::MidiFxParam{0, 0, 1}, false, std::nullopt, false, 0, 1);
                          }),
                          "Add Modulation \u25b8"))
        << "MIDI-effect controls never offer modulation";
    // These are triggers and not continuous values. They go through learn_menu_section, which gets
    // the target alone and must decide by itself that there is nothing to modulate.
    for (const LearnTarget& target : std::vector<LearnTarget>{t::TrackStop{0}, t::ClipLaunch{0, 3}, t::SceneLaunch{1},
                                                             t::StopAllClips{}})
        EXPECT_FALSE(contains(popup_rows(ui, [&] { devices::learnable::learn_menu_section(target); }), "Add Modulation \u25b8"))
            << devices::learnable::short_label(target);
}

// Tracks, returns, clips and scenes are shown from 1, while effect and parameter indices stay as
// stored: ReturnFxParam{0, 2, 5} reads "R1 fx2.5" and ClipLaunch{0, 2} reads "T1 Clip 3". A
// modulator is named by the first four digits of its id, hence the fixed id here.
TEST(LearnMenu, ShortLabels) {
    const Uuid id = *Uuid::parse("abcd1234-0000-4000-8000-000000000000");
    const std::pair<LearnTarget, std::string> cases[] = {
        {t::PluginParam{0, 12}, "T1 plug #12"}, {t::ModulatorParam{1, id, 3}, "T2 mod abcd p3"},
        {t::ReturnFxParam{0, 2, 5}, "R1 fx2.5"}, {t::MasterFxParam{1, 0}, "M fx1.0"},
        {t::MidiFxParam{3, 0, 1}, "T4 mfx0.1"},  {t::ClipLaunch{0, 2}, "T1 Clip 3"},
        {t::SceneLaunch{0}, "Scene 1"},          {t::TransportRecordStop{}, "Stop Rec"},
    };
    for (const auto& [target, text] : cases) EXPECT_EQ(devices::learnable::short_label(target), text);
}

TEST(LearnMenu, LearnAndClearQueueTheirRequests) {
    HeadlessUi ui;
    const LearnTarget target = t::PluginParam{0, 9};
    // The popup is unarmed but bound, so the learn button and "Clear binding" are both present.
    // The range 0.2 to 0.8 differs from the usual 0 to 1 to show that it is passed on.
    auto body = [&] { in_window([&] { devices::learnable::midi_learn_popup(target, false, cc_binding(3, 20), true, 0.2f, 0.8f); }); };
    ASSERT_TRUE(ui.click(learn_button, body));
    auto r = take_learn_requests(ui);
    ASSERT_EQ(r.size(), 1u);
    const auto* arm = std::get_if<midi_learn::request::Arm>(&r[0]);
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->target, target);
    EXPECT_FLOAT_EQ(arm->min, 0.2f);
    ASSERT_TRUE(ui.click("\u2716 Clear binding", body));
    // The learn request was already taken, so the count of one belongs to the clear button.
    r = take_learn_requests(ui);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<midi_learn::request::Unbind>(r[0]));
}

TEST(LearnMenu, ReturnAndMasterEffectsOnlyShowTheRefusal) {
    HeadlessUi ui;
    for (const LearnTarget& target : std::vector<LearnTarget>{t::ReturnFxParam{0, 1, 2}, t::MasterFxParam{0, 1}}) {
        const auto mod = devices::learnable::mod_target_of(target);
        // Such targets do map to a modulation target; the refusal is made by the menu, which shows
        // one line in place of its entries.
        ASSERT_TRUE(mod);
        EXPECT_EQ(popup_rows(ui, [&] { devices::learnable::add_modulation_menu(*mod, target); }),
                  (std::vector<std::string>{"Not available for master-bus parameters"}));
    }
}

// Checks the menu first with no modulator lists stored, then with a list for the target's track,
// and finally follows a click on the existing modulator to its request.
TEST(LearnMenu, ExistingModulatorsAreListedOnlyWhenTheTrackHasSome) {
    HeadlessUi ui;
    const LearnTarget target = t::PluginParam{1, 4};
    const auto mod = *devices::learnable::mod_target_of(target);
    auto rows = popup_rows(ui, [&] { devices::learnable::add_modulation_menu(mod, target); });
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "New");
    // The heading "New", fourteen entries for new modulators and the script entry last: 16 rows. A
    // newly offered kind changes this number.
    EXPECT_EQ(rows.size(), 1u + 14u + 1u);
    EXPECT_EQ(rows.back(), (ui::icons::text(ui::icons::scroll) + " Script..."));

    const Uuid script_id = Uuid::new_v4();
    // The outer list is indexed by track. The target sits on track 1, so its modulators come from
    // the second entry; the first is an empty track that must not be picked.
    devices::TrackModulatorList lists = {{Uuid::new_v4(), {}}, {Uuid::new_v4(), {{"Wobble", script_id, 14}}}};
    ui.shared().memory.insert_persisted(ui::memory_id("modulation.track_lists"), lists);
    rows = popup_rows(ui, [&] { devices::learnable::add_modulation_menu(mod, target); });
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "Existing");
    EXPECT_EQ(rows[1], "\ue6a2 Wobble") << "a script modulator shows the sparkle";
    EXPECT_EQ(rows[2], "New");
    ASSERT_TRUE(ui.click("\ue6a2 Wobble", [&] { in_window([&] { devices::learnable::add_modulation_menu(mod, target); }); }));
    // Choosing an existing modulator adds a routing to it instead of making a new one. Track 1 and
    // parameter 4 in the request come from the target PluginParam{1, 4}.
    const auto requests = take_modulator_requests(ui);
    ASSERT_EQ(requests.size(), 1u);
    const auto* add = std::get_if<devices::mod_request::AddRouting>(&requests[0]);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->modulator, script_id);
    EXPECT_EQ(add->location.index, 1u);
    EXPECT_EQ(add->target.kind, model::LiveModTarget::Kind::SynthParam);
    EXPECT_EQ(add->target.param_id, 4u);
}

std::optional<std::string> g_picked;
std::optional<std::string> pick_script() { return g_picked; }

TEST(LearnMenu, AScriptIsQueuedOnlyWhenAFileWithATextPathIsChosen) {
    HeadlessUi ui;
    // The picker is set for the whole menu code and not for this HeadlessUi, which is why the test
    // puts it back to null at its end.
    devices::learnable::set_script_picker(&pick_script);
    const LearnTarget target = t::TrackPan{0};
    const auto mod = *devices::learnable::mod_target_of(target);
    auto body = [&] { in_window([&] { devices::learnable::add_modulation_menu(mod, target); }); };
    const std::string script = (ui::icons::text(ui::icons::scroll) + " Script...");
    g_picked.reset();
    ASSERT_TRUE(ui.click(script, body));
    EXPECT_TRUE(take_modulator_requests(ui).empty()) << "cancelled";
    // The byte ff can't occur in UTF-8. The escape ends at the dot, since a dot is no hex digit,
    // so it yields exactly that one byte.
    g_picked = std::string("/scripts/bad\xff.plfx");
    ASSERT_TRUE(ui.click(script, body));
    EXPECT_TRUE(take_modulator_requests(ui).empty()) << "not valid UTF-8";
    g_picked = std::string("/scripts/wobble.plfx");
    ASSERT_TRUE(ui.click(script, body));
    const auto requests = take_modulator_requests(ui);
    // One request in total also shows that the cancelled and the badly encoded choice left nothing
    // behind.
    ASSERT_EQ(requests.size(), 1u);
    const auto* s = std::get_if<devices::mod_request::NewScriptModulator>(&requests[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->path, "/scripts/wobble.plfx");
    EXPECT_EQ(s->target.kind, model::LiveModTarget::Kind::TrackPan);
    devices::learnable::set_script_picker(nullptr);
}

// Runs a whole PlixApp with a memory-held secret store and without a sound device, so that
// requests queued by the menu can be carried out on a real document.
class LearnMenuApp : public plix::test::ConfigFolder {
protected:
    void SetUp() override {
        // The base class goes first, so that its configuration folder is set up before the app is
        // constructed.
        plix::test::ConfigFolder::SetUp();
        app::StartupServices s;
        s.secret_store = &store;
        // Starting the engine fails by design. The app must come up regardless, and the document
        // logic tested here needs no audio.
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<HeadlessUi>(ImVec2(1280, 800));
        // The app gets both ends of the command channel.
        app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
    }
    void TearDown() override {
        // The test's edits are thrown away: the flag is cleared so that the app is destroyed with
        // no unsaved changes marked.
        app->document.state.project_dirty = false;
        // Teardown runs in the reverse order of SetUp: app, then UI, then the configuration
        // folder.
        app.reset();
        ui.reset();
        plix::test::ConfigFolder::TearDown();
    }
    // The app is handed this object's address. As the first member it is destroyed last, and
    // TearDown has released the app before then.
    plix::test::MemorySecretStore store;
    std::unique_ptr<HeadlessUi> ui;
    std::unique_ptr<app::PlixApp> app;
};

TEST_F(LearnMenuApp, AThirdLfoChosenFromTheMenuIsNamedLfo3AndRoutedToTheParameter) {
    app->document.state.tracks.push_back(project::new_track_state());
    // Both modulators are LFOs by kind, but just one is called "LFO". The expected "LFO 3"
    // therefore can't come from counting names.
    for (const char* name : {"LFO", "Wobbly"}) {
        model::LiveModulator m;
        m.id = Uuid::new_v4();
        m.name = name;
        m.source_kind = model::ModSourceKind::Lfo;
        app->document.state.tracks[0].modulators.push_back(m);
    }
    // The target is itself a modulator's parameter, number 3 of the second LFO, so the new routing
    // has to keep that modulator's id as well as the parameter.
    const LearnTarget target = t::ModulatorParam{0, app->document.state.tracks[0].modulators[1].id, 3};
    const auto mod = *devices::learnable::mod_target_of(target);
    // The frame's list names the menu's track; its modulators are left out, so that the one LFO
    // entry is the new one's.
    devices::publish_modulator_lists(ui->shared().memory, {{app->document.state.tracks[0].id, {}}});
    ASSERT_TRUE(ui->click("\uea9a LFO", [&] { in_window([&] { devices::learnable::add_modulation_menu(mod, target); }); }));
    // The click merely queues a request; the document changes here, when the frame logic drains
    // the queue.
    app::update_logic::run_modulator_requests(*app, ui->shared().memory);
    ASSERT_EQ(app->document.state.tracks[0].modulators.size(), 3u);
    const auto& made = app->document.state.tracks[0].modulators[2];
    EXPECT_EQ(made.name, "LFO 3");
    // The new modulator arrives already routed to the parameter the menu was opened for, at half
    // amount.
    ASSERT_EQ(made.routings.size(), 1u);
    EXPECT_EQ(made.routings[0].target.kind, model::LiveModTarget::Kind::ModulatorParam);
    EXPECT_EQ(made.routings[0].target.modulator_id, app->document.state.tracks[0].modulators[1].id);
    EXPECT_FLOAT_EQ(made.routings[0].amount, 0.5f);
}

}  // namespace
}  // namespace plix::devices
