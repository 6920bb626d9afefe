// The mixer strip under the launcher's track headers: read-outs, the volume fader's one command
// per change, learn mode, sends, the effect list's edits and effect-chain presets.

#include "session_fixture.hpp"

#include "app/file_dialogs.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_level.hpp"
#include "session/fx_chain_presets.hpp"
#include "session/mixer_strip.hpp"
#include "devices/learn_queue.hpp"
#include "devices/mod_requests.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace plix::session::test {
namespace {

using namespace commands;

// Answers the dialogs with whatever the test put in.
struct ScriptedDialogs final : app::FileDialogs {
    // Each answer is handed out again at every call and not used up. One left unset gives an empty
    // optional, so the dialog then returns no path. The filter passed in is ignored.
    std::optional<std::string> save_answer, open_answer;
    std::optional<std::string> save_file(const app::FileFilter&) override { return save_answer; }
    std::optional<std::string> open_file(const app::FileFilter&) override { return open_answer; }
};

// Draws the strips of all tracks side by side in one plain ImGui window and works them with the
// fixture's pointer. Tests find a widget by its logged label, so a widget must have been drawn in
// a frame before it can be dragged.
class MixerStrip : public SessionFixture {
protected:
    // The returned body reads the track list each time it runs, so tracks, effects or view flags
    // changed between two frames show in the next one without building a new body.
    std::function<void()> strips() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 900));
            ImGui::Begin("strip_test", nullptr, ImGuiWindowFlags_NoDecoration);
            for (std::size_t t = 0; t < app->document.state.tracks.size(); ++t) {
                if (t) ImGui::SameLine();
                session::mixer::track_strip(ctx(), t);
            }
            ImGui::End();
            // As the window's frame does: a file chooser opened meanwhile is polled.
            poll_file_picks(*app);
        };
    }
    // Presses on a logged widget at `from` (a fraction of its rectangle), moves to `to` and holds
    // there for `frames` frames, then releases.
    void drag(const std::string& label, ImVec2 from, ImVec2 to, int frames) {
        // One frame first, so that the widget's rectangle is logged before it is looked up.
        ui->frame(strips());
        const auto* w = widget(label);
        ASSERT_NE(w, nullptr) << label;
        // Fractions count from the top left corner: with a rectangle from y 100 to y 200, 0.7
        // gives y 170. Both points are fixed before the press, so nothing that is redrawn during
        // the drag shifts the target.
        auto at = [&](ImVec2 f) { return ImVec2(w->min.x + (w->max.x - w->min.x) * f.x, w->min.y + (w->max.y - w->min.y) * f.y); };
        const ImVec2 a = at(from), b = at(to);
        // Move, press, hold and release each get a frame of their own, so the strip meets them in
        // that order and never two changes in one frame.
        ui->move_pointer(a);
        ui->frame(strips());
        ui->press(true);
        ui->frame(strips());
        ui->move_pointer(b);
        for (int i = 0; i < frames; ++i) ui->frame(strips());
        ui->press(false);
        ui->frame(strips());
        // The pointer is parked far outside the window, so that no strip widget is hovered when
        // the next drag or check begins.
        ui->move_pointer(ImVec2(-1000, -1000));
        ui->frame(strips());
    }
    // Publishes a context whose only change from the defaults is the learn flag. It goes through
    // the memory shared between frames, so it takes effect from the next frame drawn. The local
    // `ctx` hides the fixture's `ctx()` inside this body.
    void learn_mode(bool on) {
        midi_learn::MidiLearnUiContext ctx;
        ctx.learn_mode = on;
        devices::publish_learn_context(ui->shared().memory, ctx);
    }
    // Counts what waits in `pending_undo`, not the steps already in the document's history.
    std::size_t undo_records() const { return app->document.pending_undo.size(); }
};

TEST_F(MixerStrip, MeterColoursFollowTheLevelBands) {
    struct Case {
        float db;
        std::array<std::uint8_t, 3> rgb;
    };
    // The values sit on the edges of the bands: -12 is still green while -6 is already yellow, and
    // 0.0 differs from anything above it. NaN must fall back to the same green as a quiet level.
    for (const Case& c : {Case{-3.0f, {255, 140, 0}}, Case{-12.0f, {50, 205, 50}}, Case{0.0f, {255, 45, 30}},
                          Case{0.1f, {255, 0, 0}}, Case{-6.0f, {255, 220, 40}}, Case{-40.0f, {50, 205, 50}},
                          Case{std::numeric_limits<float>::quiet_NaN(), {50, 205, 50}}})
        EXPECT_EQ(session::mixer::meter_color(c.db), c.rgb) << c.db;
}

TEST_F(MixerStrip, ReadoutTextsAndColours) {
    EXPECT_EQ(session::mixer::level_text(session::mixer::volume_to_fader_db(1.0f)), "0.0");
    // Half the amplitude is 20 * log10(0.5) = -6.02 dB, shown with one decimal. At -60 dB and
    // below the text is the infinity sign and no longer a number.
    EXPECT_EQ(session::mixer::level_text(20.0f * std::log10(0.5f)), "-6.0");
    EXPECT_EQ(session::mixer::level_text(-60.0f), "-\u221e");
    EXPECT_EQ(session::mixer::level_text(-144.0f), "-\u221e");
    // The warning colour starts above -6 dB, so -6.0 itself is still grey.
    EXPECT_EQ(session::mixer::peak_readout_colour(-5.9f), IM_COL32(255, 140, 40, 255));
    EXPECT_EQ(session::mixer::peak_readout_colour(-6.0f), IM_COL32(155, 160, 170, 255));
    // Pan runs from -1 to 1 and is shown in fiftieths: 0.5 gives R25, while -0.005 is a quarter of
    // a step and reads as centre. The first entry names `std::pair` because the bare braces after
    // it take their type from it.
    for (auto [pan, text] : {std::pair{-1.0f, "L50"}, {0.5f, "R25"}, {-0.005f, "C"}, {1.0f, "R50"}})
        EXPECT_EQ(session::mixer::pan_text(pan), text) << pan;
    // Trim is a linear gain: 2.0 is 20 * log10(2) = 6.02 dB. The gain 0.0005 is about -66 dB and
    // reads as silence, just as 0 does.
    for (auto [trim, text] : {std::pair{1.0f, "0.0dB"}, {2.0f, "6.0dB"}, {0.0f, "-\u221e"}, {0.0005f, "-\u221e"}})
        EXPECT_EQ(session::mixer::trim_text(trim), text) << trim;
    EXPECT_EQ(session::mixer::volume_hover_text(-6.02f), "Volume: -6.0 dB\nDrag to adjust");
    EXPECT_EQ(session::mixer::lufs_text(-14.04f), "-14.0 LUFS");
    EXPECT_EQ(session::mixer::lufs_text(-144.0f), "-\u221e LUFS");
    // The fader never writes silence and never more than +6 dB.
    EXPECT_NEAR(session::mixer::fader_db_to_volume(-48.0f), 0.00398f, 0.00001f);
    // 10^(6/20) is 1.9953, the top of the fader. Going the other way, a volume of 0 has no finite
    // level in decibels and lands on the fader's bottom, -48.
    EXPECT_NEAR(session::mixer::fader_db_to_volume(6.0f), 1.9953f, 0.0001f);
    EXPECT_EQ(session::mixer::volume_to_fader_db(0.0f), -48.0f);
    // Metering modes shift every level; with no table the strip reads silence.
    EXPECT_EQ(session::mixer::display_offset(model::MeteringMode::K14), 14.0f);
    EXPECT_EQ(session::mixer::strip_levels(nullptr, 3).integrated, -144.0f);
}

TEST_F(MixerStrip, HoldingTheFaderStillSendsOneVolumeAndOneUndoRecord) {
    add_tracks(1);
    app->document.state.tracks[0].data.volume = 1.0f;
    // The pointer rests at 0.7 for five frames. Exactly one command is expected, so neither the
    // press in the middle nor the frames without movement may send another.
    drag("vol_fader0", ImVec2(0.5f, 0.5f), ImVec2(0.5f, 0.7f), 5);
    const auto cmds = sent();
    const auto volumes = of<cmd::SetTrackVolume>(cmds);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_LT(volumes[0]->volume, 1.0f);
    EXPECT_FLOAT_EQ(app->document.state.tracks[0].data.volume, volumes[0]->volume);
    ASSERT_EQ(undo_records(), 1u);
    const auto* rec = std::get_if<document::action::RecordChange>(&app->document.pending_undo[0]);
    ASSERT_NE(rec, nullptr);
    // The record must start from the 1.0 set above and end at the value sent to the engine, so
    // that undoing the drag restores the volume from before the press.
    EXPECT_EQ(rec->before.volume, 1.0f);
    EXPECT_EQ(rec->after.volume, volumes[0]->volume);
}

TEST_F(MixerStrip, LearnModeFreezesPanAndVolumeButNotTrim) {
    add_tracks(1);
    // The pan and trim sliders have to be on the strip before `drag` looks for them, or its
    // assertion on the widget fails.
    app->view.session.show_strip_pan_trim = true;
    app->document.state.tracks[0].data.volume = 1.0f;
    learn_mode(true);
    drag("vol_fader0", ImVec2(0.5f, 0.5f), ImVec2(0.5f, 0.9f), 2);
    drag("mixer_pan_slider0", ImVec2(0.5f, 0.5f), ImVec2(0.1f, 0.5f), 2);
    // Both sides are checked: the document keeps its values and no command goes out. A change on
    // one side alone would leave the engine and the document apart.
    EXPECT_EQ(app->document.state.tracks[0].data.volume, 1.0f);
    EXPECT_EQ(app->document.state.tracks[0].data.pan, 0.0f);
    auto cmds = sent();
    EXPECT_TRUE(of<cmd::SetTrackVolume>(cmds).empty());
    EXPECT_TRUE(of<cmd::SetTrackPan>(cmds).empty());
    drag("mixer_trim_slider0", ImVec2(0.5f, 0.5f), ImVec2(0.25f, 0.5f), 2);
    EXPECT_LT(app->document.state.tracks[0].data.trim, 1.0f);
    EXPECT_FALSE(of<cmd::SetTrackTrim>(sent()).empty());

    learn_mode(false);
    // The trim drag above left records of its own. They are cleared so that the count below covers
    // the pan drag alone and index 0 is its first record.
    app->document.pending_undo.clear();
    // The left edge of the slider is fraction 0, which must give exactly -1.
    drag("mixer_pan_slider0", ImVec2(0.5f, 0.5f), ImVec2(0.0f, 0.5f), 2);
    EXPECT_EQ(app->document.state.tracks[0].data.pan, -1.0f);
    cmds = sent();
    const auto pans = of<cmd::SetTrackPan>(cmds);
    ASSERT_FALSE(pans.empty());
    EXPECT_EQ(pans.back()->pan, -1.0f);
    // One record per frame that set the value, the first holding the value from before the drag.
    EXPECT_EQ(undo_records(), pans.size());
    EXPECT_EQ(std::get<document::action::RecordChange>(app->document.pending_undo[0]).before.pan, 0.0f);
}

TEST_F(MixerStrip, SendsGrowToTheReturnBusesAndSendTheirLevels) {
    add_tracks(1);
    // One level against four buses further down: drawing the sends has to fill up the list, and
    // the 0.5 shows that levels already there survive.
    app->document.state.tracks[0].data.send_levels = {0.5f};
    ui->frame(strips());
    EXPECT_EQ(app->document.state.tracks[0].data.send_levels.size(), 1u);  // no buses: nothing drawn, nothing grown
    app->document.state.return_buses.resize(4);
    ui->frame(strips());
    EXPECT_EQ(app->document.state.tracks[0].data.send_levels.size(), 1u);  // sends hidden
    app->view.session.show_strip_sends = true;
    ui->frame(strips());
    // Drawing the visible sends is what grows the list, one level per bus, with the new ones at 0
    // so that no bus suddenly receives signal.
    EXPECT_EQ(app->document.state.tracks[0].data.send_levels, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f}));
    // A send at level 0 reads "-144.0" as a plain number, unlike the volume read-out, which shows
    // the infinity sign for the same level.
    for (const char* label : {"S1", "S2", "S3", "S4", "-144.0"}) EXPECT_NE(widget(label), nullptr) << label;
    // The fourth cell starts the second row.
    EXPECT_GT(widget("S4")->min.y, widget("S1")->max.y);
    // The label holds the track and then the bus, so this is bus 2 of track 0. Dragging up raises
    // the level from 0.
    drag("send_0_2", ImVec2(0.5f, 0.5f), ImVec2(0.5f, 0.0f), 2);
    const auto send_cmds = sent();
    const auto sends = of<cmd::SetTrackSendLevel>(send_cmds);
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(sends.back()->return_bus, 2u);
    EXPECT_GT(app->document.state.tracks[0].data.send_levels[2], 0.0f);
    // The whole turn is one step of the history, back to the levels at the press.
    ASSERT_EQ(app->document.pending_undo.size(), 1u);
    const auto& step = std::get<document::action::RecordChange>(app->document.pending_undo[0]);
    EXPECT_EQ(step.before.send_levels, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f}));
}

// The loudness read-out is a row of the strip like Pan and Trim: 90 x 14 points, whatever its text.
TEST_F(MixerStrip, TheLoudnessReadoutIsARowOfTheStrip) {
    add_tracks(1);
    app->view.session.show_strip_lufs = true;
    ui->frame(strips());
    ui->frame(strips());
    // Nothing is metered here, so the level is the silent -144 and the row is found by the text
    // for that.
    const auto* row = widget("-\u221e LUFS");
    ASSERT_NE(row, nullptr);
    EXPECT_FLOAT_EQ(row->max.x - row->min.x, 90.0f);
    EXPECT_FLOAT_EQ(row->max.y - row->min.y, 14.0f);
}

// The preset row's "FX" caption is strong text: as wide as "FX" in the bold face at 9 points, which is
// drawn beside the regular face's for comparison.
TEST_F(MixerStrip, ThePresetRowsCaptionIsStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    // Set before the first frame, so that the caption and the comparison word are both drawn with
    // this face.
    ui->shared().fonts.set_bold_path(bold);
    add_tracks(1);
    const auto strip = strips();
    // Draws the strip first and the two comparison words after it. The checks below rely on this
    // order, since they pick the widths by index.
    const auto body = [&] {
        strip();
        ImGui::SetNextWindowPos(ImVec2(0, 880));
        ImGui::Begin("faces", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::label_sized("FX", 9);
        ui::bold_label("FX", 9);
        ImGui::End();
    };
    ui->frame(body);
    ui->frame(body);
    std::vector<float> widths;
    for (const auto& w : ui->window().widgets.last_frame())
        if (w.label == "FX") widths.push_back(w.max.x - w.min.x);
    // One track gives one caption, so the list is the caption, the regular word and the bold word.
    // A second track would add a caption and shift the indices.
    ASSERT_EQ(widths.size(), 3u) << "the caption, then the regular and the bold word";
    // If both faces gave the same width, the comparison after this would pass for a regular
    // caption too.
    ASSERT_NE(widths[1], widths[2]);
    EXPECT_EQ(widths[0], widths[2]);
}

// Builds a slot from its type, values and bypass flag. The other fields keep their defaults.
model::FxSlotData slot(std::string type, std::vector<float> values, bool bypass = false) {
    model::FxSlotData s;
    s.fx_type = std::move(type);
    s.values = std::move(values);
    s.bypass = bypass;
    return s;
}

TEST_F(MixerStrip, EffectListMovesRemovesAndBypasses) {
    add_tracks(1);
    // A reference into the document, so it shows the chain as it stands after each click. It holds
    // only while the track list itself is not resized.
    auto& fx = app->document.state.tracks[0].data.fx_slots;
    fx = {slot("EQ", {1}), slot("Compressor", {2}), slot("Delay", {3})};
    // A modulator names its effect by slot index, not by identity, so a move in the chain has to
    // rewrite the index. This one starts on the EQ in slot 0.
    model::LiveModulator of_eq;
    of_eq.id = Uuid::new_v4();
    of_eq.owner = model::OwnerFx{0};
    app->document.state.tracks[0].modulators = {of_eq};
    ui->frame(strips());
    // Labels hold the track and then the slot. The first row has no way up and the last no way
    // down, so a move can't leave the chain.
    EXPECT_EQ(widget("fx up 0 0"), nullptr);
    EXPECT_EQ(widget("fx down 0 2"), nullptr);
    (void)std::exchange(app->document.chain_edits, {});

    // EQ, Compressor, Delay becomes Compressor, EQ, Delay.
    ASSERT_TRUE(click("fx down 0 0", strips()));
    EXPECT_EQ(fx[0].fx_type, "Compressor");
    EXPECT_EQ(fx[1].fx_type, "EQ");
    auto cmds = sent();
    const auto moves = of<cmd::MoveTrackEffect>(cmds);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]->from, 0u);
    EXPECT_EQ(moves[0]->to, 1u);
    // The EQ's modulator follows it at once, as the engine's chain moved it; nothing is left for
    // the frame to move again.
    EXPECT_EQ(app->document.state.tracks[0].modulators.at(0).owner, model::ModulatorOwner(model::OwnerFx{1}));
    EXPECT_TRUE(app->document.chain_edits.empty());

    // Slot 1 is now the EQ, so Compressor and Delay remain. The command carries the index the
    // effect had before it was removed.
    ASSERT_TRUE(click("fx remove 0 1", strips()));
    ASSERT_EQ(fx.size(), 2u);
    EXPECT_EQ(fx[1].fx_type, "Delay");
    cmds = sent();
    ASSERT_EQ(of<cmd::RemoveTrackEffect>(cmds).size(), 1u);
    EXPECT_EQ(of<cmd::RemoveTrackEffect>(cmds)[0]->slot, 1u);

    const ImU32 lit = session::mixer::fx_row_colour("Delay", false);
    ASSERT_TRUE(click("fx bypass 0 1", strips()));
    EXPECT_TRUE(fx[1].bypass);
    EXPECT_EQ(of<cmd::SetTrackEffectEnabled>(sent()).size(), 1u);
    const ImU32 dark = session::mixer::fx_row_colour("Delay", true);
    // A bypassed row keeps its hue at a third of the brightness, in whole numbers: a red of 200
    // becomes 66. Only the red channel is compared.
    EXPECT_EQ((dark >> IM_COL32_R_SHIFT) & 0xFF, ((lit >> IM_COL32_R_SHIFT) & 0xFF) / 3);
    EXPECT_EQ(session::mixer::fx_row_colour("", false), session::mixer::fx_row_colour("", false));
}

// The remove button of an effect row shows the icon font's x, not a waste bin.
TEST_F(MixerStrip, AnEffectRowIsRemovedByItsXButton) {
    ASSERT_TRUE(ui::icons::available());
    add_tracks(1);
    app->document.state.tracks[0].data.fx_slots = {slot("EQ", {1})};
    ui->frame(strips());
    const auto* remove = widget("fx remove 0 0");
    ASSERT_NE(remove, nullptr);
    const auto* x = widget(ui::icons::text(ui::icons::x));
    ASSERT_NE(x, nullptr) << "the row's remove button shows U+E4F6";
    // The same id shows that the glyph belongs to this very button and not to some other x on the
    // strip.
    EXPECT_EQ(x->id, remove->id);
    EXPECT_EQ(widget(ui::icons::text(ui::icons::trash)), nullptr);
}

TEST_F(MixerStrip, LongEffectNamesAreCutToTheirBudget) {
    const std::string thirty(30, 'x');
    // 66 points give 12 characters and 11 points give 2, which is 5.5 points a character. The
    // ellipsis counts towards the budget, so 11 letters are left of the 30.
    EXPECT_EQ(session::mixer::fx_row_name(thirty, 66.0f), std::string(11, 'x') + "\u2026");  // budget 12
    EXPECT_EQ(session::mixer::fx_row_name("Reverb", 66.0f), "Reverb");
    // Each é takes two bytes in UTF-8, so the cut has to count characters: a cut by bytes could
    // split one in half.
    EXPECT_EQ(session::mixer::fx_row_name("\u00e9\u00e9\u00e9\u00e9", 11.0f), "\u00e9\u2026");  // budget 2
}

// Adds scripted dialogs, a folder for the preset files and two tracks, one to save from and one to
// load into.
class MixerPresets : public MixerStrip {
protected:
    void SetUp() override {
        MixerStrip::SetUp();
        auto d = std::make_unique<ScriptedDialogs>();
        // The app owns the dialogs. The raw pointer is taken before the move and stays good only
        // while the app keeps this object.
        dialogs = d.get();
        app->files.file_dialogs = std::move(d);
        std::filesystem::create_directories(config());
        add_tracks(2);
    }
    std::string path(const char* name) { return (config() / name).string(); }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // preset is read.
    void write(const std::string& p, const std::string& text) { std::ofstream(p) << text; }
    ScriptedDialogs* dialogs = nullptr;
};

TEST_F(MixerPresets, SavedOnOneTrackLoadsTheSameChainOnAnother) {
    // The bypassed first slot and its two values differ from the defaults, so a preset that
    // dropped either would show up in the comparison.
    app->document.state.tracks[0].data.fx_slots = {slot("Compressor", {0.25f, 4.0f}, true), slot("Reverb", {0.1f})};
    dialogs->save_answer = path("chain.fxp");
    ASSERT_TRUE(click("save fx preset 0", strips()));
    ui->frame(strips());  // the strip takes the dialog's answer when it is next drawn
    // The EQ has to be replaced and not added to, and it gives the undo at the end something to
    // bring back.
    app->document.state.tracks[1].data.fx_slots = {slot("EQ", {1})};
    dialogs->open_answer = path("chain.fxp");
    (void)sent();
    ASSERT_TRUE(click("load fx preset 1", strips()));
    ui->frame(strips());
    const auto& a = app->document.state.tracks[0].data.fx_slots;
    const auto& b = app->document.state.tracks[1].data.fx_slots;
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].fx_type, a[i].fx_type);
        EXPECT_EQ(b[i].bypass, a[i].bypass);
        EXPECT_EQ(b[i].values, a[i].values);
    }
    const auto chain_cmds = sent();
    const auto chains = of<cmd::SetTrackEffectChain>(chain_cmds);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0]->track, 1u);
    ASSERT_EQ(chains[0]->slots.size(), 2u);
    EXPECT_TRUE(chains[0]->slots[0].state.bypassed);
    // One undo step, made by the document and in the history at once, which brings the old chain back.
    app->document.history.drain(app->document.pending_undo, [] {});
    // Draining whatever still waits must not add a second step: the load counts once, so a single
    // undo restores the old chain.
    ASSERT_EQ(app->document.history.undo_count(), 1u);
    ASSERT_TRUE(app::undo(*app));
    ASSERT_EQ(app->document.state.tracks[1].data.fx_slots.size(), 1u);
    EXPECT_EQ(app->document.state.tracks[1].data.fx_slots[0].fx_type, "EQ");
}

TEST_F(MixerPresets, ShapesAndKindsTheReaderRefusesOrSkips) {
    app->document.state.tracks[0].data.fx_slots = {slot("EQ", {1}), slot("Delay", {2})};
    // A refused file leaves the chain of two slots as it was. For one that loads, `slots_after` is
    // the number of entries taken over.
    struct Case {
        const char* text;
        bool loads;
        std::size_t slots_after;
    };
    // A wrong shape refuses the whole file: a fourth element, an object at the top, text after the
    // end or a bypass that is not a boolean. An unknown effect costs only its own entry, so the
    // last case keeps the Delay. An empty list is valid and clears the chain.
    for (const Case& c : {Case{"[]", true, 0}, Case{"[[\"Delay\", false, [0.5], 1]]", false, 2},
                          Case{"{\"a\": 1}", false, 2}, Case{"[[\"Delay\", false, [0.5]]] x", false, 2},
                          Case{"[[\"Delay\", \"no\", [0.5]]]", false, 2},
                          // The names the add-effect menu gives its slots are built-in effects too.
                          Case{"[[\"EQ\", false, [1]], [\"Granular Clouds\", false, [0.5]]]", true, 2},
                          Case{"[[\"Mystery Box\", false, [0.9, 0.9]], [\"Delay\", false, []]]", true, 1}}) {
        // Set anew for each case, since one that loads replaces the chain.
        app->document.state.tracks[0].data.fx_slots = {slot("EQ", {1}), slot("Delay", {2})};
        write(path("case.fxp"), c.text);
        const auto loaded = load_fx_preset(ctx(), 0, path("case.fxp"));
        EXPECT_EQ(loaded.ok(), c.loads) << c.text << (loaded.ok() ? "" : loaded.error());
        EXPECT_EQ(app->document.state.tracks[0].data.fx_slots.size(), c.slots_after) << c.text;
    }
    // The unknown entry never becomes an equaliser with someone else's values.
    EXPECT_EQ(app->document.state.tracks[0].data.fx_slots[0].fx_type, "Delay");
    // More values than the effect has parameters: left out.
    std::vector<std::string> skipped;
    std::string values = "1";
    for (int i = 0; i < 200; ++i) values += ",1";
    // 201 values are too many for a Delay. The read still succeeds, with an empty chain, and the
    // name of the dropped effect goes into `skipped`.
    const auto too_many = read_fx_preset("[[\"Delay\", false, [" + values + "]]]", &skipped);
    ASSERT_TRUE(too_many.ok());
    EXPECT_TRUE(too_many->empty());
    EXPECT_EQ(skipped, std::vector<std::string>{"Delay"});
}

TEST_F(MixerPresets, SaveIsOfferedOnlyForAChainAndAFailedWriteChangesNothing) {
    dialogs->save_answer = path("nothing.fxp");
    // The tracks start without effects. The button can be clicked, but although an answer is
    // ready, no file may appear.
    ASSERT_TRUE(click("save fx preset 0", strips()));
    ui->frame(strips());
    EXPECT_FALSE(std::filesystem::exists(path("nothing.fxp")));
    // The parent folder doesn't exist, and saving reports that as an error.
    const auto written = save_fx_preset(config() / "no_such_folder" / "x.fxp", {slot("EQ", {1})});
    EXPECT_FALSE(written.ok());
    // An empty chain is written as the same text that the reader accepts as an empty preset.
    EXPECT_EQ(write_fx_preset({}), "[]");
}

}  // namespace
}  // namespace plix::session::test
