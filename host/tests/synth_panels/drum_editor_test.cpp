// The drum synthesizer's editor drawn headless through its host: step cells, macro knobs and the
// toolbar against a recording command channel, presets through scripted file dialogs with a real
// drum synthesizer answering on its own thread, and the pattern tools on seeded generators.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"
#include "answering_drum_engine.hpp"

#include "commands/areas/drum_synth.hpp"
#include "commands/areas/track_level.hpp"
#include "synth_panels/drum_generators.hpp"
#include "synth_panels/drum_host.hpp"
#include "synth_panels/drum_page.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "ui/color.hpp"
#include "model/euclidean_rhythm.hpp"
#include "synths/zirka/preset_file.hpp"
#include "synths/zirka/zirka_synth.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plix::synth_panels::test {
namespace {

namespace fs = std::filesystem;
namespace cmd = commands::cmd;
using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;

// Gives the same answer at each call until the test changes it; none stands for a cancelled
// dialog. The filters are kept so that a test can check the title, the extension and the start
// folder.
struct ScriptedDialogs final : app::FileDialogs {
    std::optional<std::string> save_answer, open_answer;
    std::vector<app::FileFilter> asked;
    std::optional<std::string> save_file(const app::FileFilter& f) override {
        asked.push_back(f);
        return save_answer;
    }
    std::optional<std::string> open_file(const app::FileFilter& f) override {
        asked.push_back(f);
        return open_answer;
    }
};

struct TempDir {
    fs::path path;
    TempDir() {
        // The process id keeps parallel test programs apart and the counter keeps folders within
        // one process apart. A leftover of an earlier process with the same id is removed before
        // the folder is made.
        path = fs::temp_directory_path() / fs::path("plix_drum_editor_" + std::to_string(::getpid()) + "_" +
                                                    std::to_string(counter()++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // Gives the folder itself its permissions back so that it can be emptied. This and the
        // removal use the error_code forms, since an exception must not leave a destructor.
        fs::permissions(path, fs::perms::all, ec);
        fs::remove_all(path, ec);
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

// Sets (or, for none, removes) environment variables for a test's length.
class EnvScope {
public:
    void set(const char* name, std::optional<std::string> value) {
        // Keeps the value from before the first change; setting HOME twice in one test still
        // restores the one it started with.
        if (!saved_.count(name)) {
            const char* v = std::getenv(name);
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvScope() {
        for (auto& [k, v] : saved_)
            if (v) ::setenv(k.c_str(), v->c_str(), 1);
            else ::unsetenv(k.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Returns the bytes as they are, without newline translation. A file that cannot be opened reads
// as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pattern stored in the clip, decoded from its bytes. A clip without a pattern and one whose
// bytes do not decode both give none, so comparing with an expected pattern fails in either case.
std::optional<zirkan::Pattern> pattern_of(const model::Clip& c) {
    if (!c.zirka_pattern_bytes) return std::nullopt;
    auto d = zirkan::decode_pattern_channels(*c.zirka_pattern_bytes);
    if (!d) return std::nullopt;
    return *d;
}

// Holds what the host would own: overrides, clips, macros and the pending pattern. body() hands
// them to the panel at each frame, so a test changes a field or the editor's state, runs a frame
// or a click, and then looks at those fields and at the commands recorded in ch. The editor's own
// state is found by track_id, which is new for each test.
class DrumEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // The installed Main page is shared by the whole program, so the fixture clears it here,
        // keeps the previous one and puts it back in TearDown.
        previous_ = synth_panels::zirka_ui::install_main_page(nullptr);
        clips.push_back({model::Clip::make_default(), nullptr});
        descriptors.push_back({0, 20, 2000, 100});  // the editor of a built-in needs its parameter list
        // The first frame creates the editor's state, which state() dereferences without a check;
        // the assertion stops the test if it is missing. The commands of this frame are then
        // thrown away so that tests count their own.
        ui.frame(body());
        ASSERT_NE(zirka_editor_state(track_id), nullptr);
        (void)ch.sent();
    }
    void TearDown() override { synth_panels::zirka_ui::install_main_page(previous_); }

    // Builds one frame of the window. The lambda holds `this`, not copies, so it sees the fields
    // as they are when the frame runs, and it must not outlive the fixture.
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    const std::string uri = "builtin://zirka";
                    InstrumentPanelArgs args{overrides, descriptors, ch.tx, track, uri, detached, zoom, {}, &dialogs, &picks};
                    args.track_id = track_id;
                    ZirkaHostInputs in{&clips, selected, &macros, &pending};
                    args.drum_host = &in;
                    instrument_panel(args);
                },
                ImVec2(1700, 900));
            // As the window's frame does: an open file chooser is polled.
            (void)picks.poll(&dialogs);
        };
    }
    ZirkaEditorState& state() { return *zirka_editor_state(track_id); }
    // A frame first, so that a layout the last edit changed is the one the click finds.
    bool click(const std::string& label) {
        ui.frame(body());
        return ui.click(label, body());
    }
    // A click on a button that opens a file dialog, then the frame that takes its answer.
    bool click_file(const std::string& label) {
        if (!click(label)) return false;
        ui.frame(body());
        return true;
    }
    // Returns the middle of a widget after two frames, so that a layout changed in the first has
    // settled in the second. A missing widget fails the test without ending it and gives a point
    // outside the window, where a following press hits nothing.
    ImVec2 centre(const std::string& label) {
        ui.frame(body());
        ui.frame(body());
        const auto* w = ui.window().widgets.find(label);
        EXPECT_NE(w, nullptr) << label;
        return w ? w->center() : ImVec2(-1000, -1000);
    }
    // Draws a new frame before looking, so the answer reflects state the test has just set. That
    // frame can also send commands, which matters to a test that counts them.
    bool drawn(const std::string& label) {
        ui.frame(body());
        return ui.window().widgets.find(label) != nullptr;
    }
    // Presses on the widget, moves by `by` over a few frames and lets go.
    void drag(const std::string& label, ImVec2 by, int steps = 4) {
        // Hover, press, movement and release each get a frame of their own, as they would from a
        // real pointer. Positions are measured from the start, not added up: 16 points in 2 steps
        // go to +8 and then +16.
        const ImVec2 at = centre(label);
        ui.move_pointer(at);
        ui.frame(body());
        ui.press(true);
        ui.frame(body());
        for (int i = 1; i <= steps; ++i) {
            ui.move_pointer(ImVec2(at.x + by.x * i / steps, at.y + by.y * i / steps));
            ui.frame(body());
        }
        ui.press(false);
        ui.frame(body());
    }
    // Takes the recorded commands and keeps those of type T. The record is emptied and the other
    // kinds are dropped, so a second call finds just what was sent since.
    template <class T>
    std::vector<T> sent_of() {
        std::vector<T> out;
        for (auto& c : ch.sent())
            if (auto* p = c.get_if<T>()) out.push_back(std::move(*p));
        return out;
    }

    HeadlessUi ui{ImVec2(1700, 900)};
    RecordingChannel ch;
    ScriptedDialogs dialogs;
    // Lives across frames, because a file dialog opened in one frame gives its answer when it is
    // polled, possibly in a later one.
    app::FilePicks picks;
    std::uint64_t track = 3;
    Uuid track_id = Uuid::new_v4();
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    std::vector<project::ClipState> clips;
    std::optional<std::uint64_t> selected;
    std::vector<model::MacroAssignment> macros;
    std::optional<zirkan::Pattern> pending;
    bool detached = false;
    float zoom = 1.0f;

private:
    synth_panels::zirka_ui::MainPage previous_ = nullptr;
};

using DrumEditorPage = DrumEditor;
using DrumSequencer = DrumEditor;
using DrumPresets = DrumEditor;

TEST_F(DrumEditorPage, PageSwitchShowsEachPagesTabBarAndPageThreeOnlyTheHeader) {
    const struct {
        const char* button;  // clicked in the header; none: the page is set directly
        std::uint64_t page;
        const char* shown;  // drawn on that page
    } cases[] = {{"FX", 1, "FREQ SH"}, {"Seq", 2, "step_0_0"}, {"Main", 0, "NOISE"}, {nullptr, 3, nullptr}};
    for (const auto& c : cases) {
        if (c.button) {
            ASSERT_TRUE(click(c.button));
        } else {
            // Page 3 has no button in the header, so it is set directly.
            state().page = c.page;
        }
        EXPECT_EQ(state().page, c.page);
        // Each marker belongs to one page and must be absent from the others. Where a case has no
        // marker, the test of c.shown comes first, so no string is built from a null pointer.
        for (const char* other : {"FREQ SH", "step_0_0", "NOISE"})
            EXPECT_EQ(drawn(other), c.shown && std::string(other) == c.shown) << c.page << " " << other;
        EXPECT_TRUE(drawn("Save")) << "the header is always there";
    }
    // An effect tab beyond the list shows WIDTH with no tab highlighted.
    state().page = 1;
    // 12 lies past the effect tabs. The editor must still draw a page, falling back to WIDTH,
    // without claiming that a tab is selected.
    state().fx_tab = 12;
    EXPECT_TRUE(drawn("section_title_WIDTH"));
    EXPECT_FALSE(drawn("selected_tab_WIDTH"));
    // The channel chosen in the header names the tab bar in the same frame.
    ASSERT_TRUE(click("channel_4"));
    EXPECT_EQ(state().channel, 4u);
    EXPECT_TRUE(drawn("tab_channel_TOM"));
}

// The tab bar's title and tab buttons and the title over a section or effect are set in the
// strong face, as headings are.
TEST_F(DrumEditorPage, TitlesAndTabsOfThePagesAreStrong) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    const struct {
        std::uint64_t page;
        const char* logged;
        const char* text;
        float size;
        float padding;  // a tab button's hit area reaches half the item spacing either side
    } cases[] = {
        {0, "tab_title_ZIRKAN MAIN", "ZIRKAN MAIN", 11, 0},
        {0, "section_title_OSCILLATORS", "OSCILLATORS", 9, 0},
        {0, "CLICK \u00b7 DYN", "CLICK \u00b7 DYN", 10, 5},
        {1, "tab_title_ZIRKAN FX", "ZIRKAN FX", 11, 0},
        {1, "section_title_DISTORTION", "DISTORTION", 9, 0},
        {1, "PHASER", "PHASER", 10, 5},
        {2, "tab_title_SEQUENCER", "SEQUENCER", 11, 0},
    };
    // Measures the text at the font's own size; the wide limit and the wrap width of 0 keep it on
    // one line.
    const auto width = [](const ImFont* f, const char* t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t).x; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        state().page = c.page;
        state().section = 0;
        state().fx_tab = 0;
        ui.frame(body());
        ui.frame(body());
        const ImFont* strong = ui.shared().fonts.font(c.size, ui::FontFamily::Bold);
        const ImFont* regular = ui.shared().fonts.font(c.size);
        // The comparison below tells the faces apart by width alone, so the two must differ by
        // more than a point for this text to prove anything.
        ASSERT_GT(width(strong, c.text), width(regular, c.text) + 1);
        const auto* w = ui.window().widgets.find(c.logged);
        // A missing widget is reported and its row skipped, so the other rows still run and w is
        // not dereferenced.
        if (w == nullptr) {
            ADD_FAILURE() << "not drawn";
            continue;
        }
        const float drawn = w->max.x - w->min.x - c.padding;
        // The drawn width need not match a face exactly; it must lie nearer to the bold width than
        // to the regular one.
        EXPECT_LT(std::fabs(drawn - width(strong, c.text)), std::fabs(drawn - width(regular, c.text)));
    }
}

// The header's patch-set buttons and channel buttons carry their names in the strong face: the
// glyphs drawn on them are the bold cut's.
TEST_F(DrumEditorPage, PatchSetAndChannelButtonsAreStrong) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    state().channel = 0;
    state().ab_edit = false;
    ui.frame(body());
    ui.frame(body());
    // The text colours follow the state set above: with ab_edit false the A button is lit and B is
    // grey, and channel 0 is the chosen one, so its name is white and that of channel 1 grey.
    const struct {
        const char* logged;
        ImWchar first;
        float size;
        ImU32 text;
    } cases[] = {
        {"A", 'A', 12, ui::rgb(0x50, 0xC8, 0x78)},
        {"B", 'B', 12, ui::grey(0xA0)},
        {"channel_0", 'K', 10, IM_COL32_WHITE},
        {"channel_1", 'S', 10, ui::grey(0xA0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        const auto* w = ui.window().widgets.find(c.logged);
        ASSERT_NE(w, nullptr);
        // The top left corner of a glyph in the font atlas serves as its identity: the same letter
        // in two faces lies at two places. A glyph the face lacks gives (-1, -1).
        const auto uv_of = [](const ImFont* f, ImWchar ch) {
            const ImFontGlyph* g = f->FindGlyphNoFallback(ch);
            return g ? ImVec2(g->U0, g->V0) : ImVec2(-1, -1);
        };
        const ImVec2 strong = uv_of(ui.shared().fonts.font(c.size, ui::FontFamily::Bold), c.first);
        const ImVec2 regular = uv_of(ui.shared().fonts.font(c.size), c.first);
        // If both faces gave the same place, or both lacked the letter, the search below could not
        // tell them apart.
        ASSERT_FALSE(strong.x == regular.x && strong.y == regular.y);
        bool in_strong = false, in_regular = false;
        for (const auto& t : ui.triangles()) {
            // Keeps the textured triangles in the expected text colour whose first corner lies on
            // this button, which leaves out the button's background and the text of its
            // neighbours.
            if (t.colour != c.text || t.texture == nullptr || t.a.x < w->min.x || t.a.x > w->max.x || t.a.y < w->min.y ||
                t.a.y > w->max.y)
                continue;
            // Exact comparison works here because the drawn corners carry the glyph's own atlas
            // coordinates unchanged.
            in_strong = in_strong || (t.uv.x == strong.x && t.uv.y == strong.y);
            in_regular = in_regular || (t.uv.x == regular.x && t.uv.y == regular.y);
        }
        EXPECT_TRUE(in_strong);
        EXPECT_FALSE(in_regular);
    }
}

TEST_F(DrumEditorPage, MasterToggleFlipsItsChannelsParameterAtHalfWay) {
    state().page = 0;
    state().section = 5;
    state().channel = 3;
    const struct {
        std::optional<float> before;  // none: no value stored, and no descriptor for the id
        float after;
    } cases[] = {{std::nullopt, 1.0f}, {0.5f, 1.0f}, {0.7f, 0.0f}, {1.0f, 0.0f}};
    for (const auto& c : cases) {
        // Each row starts from a clean slate, so the first one really has no stored value and the
        // later ones do not inherit what the click before them wrote.
        overrides.erase(3310);
        if (c.before) overrides[3310] = *c.before;
        ui.frame(body());
        (void)ch.sent();
        ASSERT_TRUE(click("Ring Mod"));
        // The rows fix the border: 0.5 still counts as off and turns on, 0.7 counts as on and
        // turns off. The new value must reach both the host's overrides and the command.
        EXPECT_EQ(overrides[3310], c.after);
        const auto sent = sent_of<cmd::SetInstrumentParam>();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].param_id, 3310u) << "310 + 1000 x channel";
        EXPECT_EQ(sent[0].value, c.after);
    }
    EXPECT_TRUE(drawn("voice_cell_Feedbk"));
    EXPECT_TRUE(drawn("voice_cell_Choke"));
}

TEST_F(DrumEditorPage, StepClicksSendOnePatternPerChangedFrameAndTheClipHoldsIt) {
    state().page = 2;
    // Shortens the third row to 12 steps, so that its cell 13 is drawn but lies past the end.
    state().pattern.channels[2].length = 12;
    ui.frame(body());
    (void)ch.sent();
    const struct {
        const char* cell;
        std::size_t channel, step;
        bool changes;  // cells past the channel's length take no clicks
    } cases[] = {{"step_0_4", 0, 4, true}, {"step_1_0", 1, 0, true}, {"step_0_4", 0, 4, true}, {"step_2_13", 2, 13, false}};
    // A copy that gets the same toggles as the editor. Comparing whole patterns also catches a
    // click that changes something beside its own step; the third row of the table clicks the
    // first cell again and switches it off.
    zirkan::Pattern want = state().pattern;
    for (const auto& c : cases) {
        ASSERT_TRUE(click(c.cell));
        if (c.changes) want.channels[c.channel].steps[c.step].trigger ^= true;
        const auto sent = sent_of<cmd::SetDrumSynthPattern>();
        ASSERT_EQ(sent.size(), c.changes ? 1u : 0u) << c.cell;
        EXPECT_EQ(state().pattern, want);
        if (!c.changes) continue;
        EXPECT_EQ(sent[0].track, track);
        EXPECT_EQ(*sent[0].pattern, want);
        EXPECT_TRUE(sent[0].encoded.has_value());
        // The edit must arrive in two places: in the command for the engine and, encoded, in the
        // track's clip, which is what the document keeps.
        EXPECT_EQ(pattern_of(clips[0].clip), std::optional<zirkan::Pattern>(want));
        EXPECT_DOUBLE_EQ(clips[0].clip.length, 4.0) << "16 sixteenths";
    }
    // A primary drag from an empty cell paints across cells, into the next row too.
    const ImVec2 from = centre("step_0_8"), to = centre("step_1_11");
    drag("step_0_8", ImVec2(to.x - from.x, to.y - from.y), 8);
    EXPECT_TRUE(state().pattern.channels[0].steps[8].trigger);
    EXPECT_TRUE(state().pattern.channels[1].steps[11].trigger);
    EXPECT_EQ(state().paint_value, 2) << "released";
}

TEST_F(DrumEditorPage, MacroPickerAddsAKnobThatSendsItsChannelsParameterAndTheTrackKeepsIt) {
    state().page = 2;
    ASSERT_TRUE(click("add_macro_1"));
    // The rows count from 0 and the picker's title from 1, so the button of row 1 opens the picker
    // for CH2.
    EXPECT_EQ(state().macro_picker, std::optional<std::uint64_t>(1));
    EXPECT_TRUE(drawn("Add Macro \u2014 CH2"));
    ASSERT_TRUE(click("group_MIX"));
    EXPECT_FALSE(drawn("pick_Level")) << "the row's own level is never offered";
    EXPECT_TRUE(drawn("pick_Pan"));
    ASSERT_TRUE(click("group_FILTER"));
    ASSERT_TRUE(click("pick_Cutoff"));
    EXPECT_FALSE(state().macro_picker.has_value()) << "closed at the end of the frame";
    ASSERT_EQ(state().macro_lists[1].size(), 1u);
    // The choice is kept twice: in the editor's list for the row and in the track's macros, where
    // the leading 1 names the channel. The parameter's index, 101, is stored without the channel's
    // offset.
    EXPECT_EQ(state().macro_lists[1][0], (ZirkaMacroKnob{"Cutoff", 101, 20.0f, 20000.0f, true}));
    ASSERT_EQ(macros.size(), 1u);
    EXPECT_EQ(macros[0], (model::MacroAssignment{1, 101, "Cutoff", 20.0f, 20000.0f, true}));

    // Reopened, the used parameter is gone from its group.
    ASSERT_TRUE(click("add_macro_1"));
    EXPECT_EQ(state().macro_picker, std::optional<std::uint64_t>(1));
    EXPECT_TRUE(drawn("group_FILTER"));
    EXPECT_FALSE(drawn("pick_Cutoff"));
    EXPECT_TRUE(drawn("pick_Reso"));
    ASSERT_TRUE(click("Cancel"));
    EXPECT_FALSE(state().macro_picker.has_value());
    EXPECT_EQ(state().macro_lists[1].size(), 1u);

    (void)ch.sent();
    // Upward movement is negative y. The id sent is 1 x 1000 + 101 = 1101, and the knob starts
    // half way through its range, at (20 + 20000) / 2 = 10010, so a raised value lies above that.
    drag("macro_1_0", ImVec2(0, -20));
    const auto params = sent_of<cmd::SetInstrumentParam>();
    ASSERT_FALSE(params.empty());
    for (const auto& p : params) EXPECT_EQ(p.param_id, 1101u) << "channel x 1000 + index";
    EXPECT_GT(params.back().value, 10010.0f) << "up raises it from the middle of its range";
    EXPECT_EQ(overrides[1101], params.back().value);

    // The track's list follows the editor every sequencer frame, also without a pattern change.
    state().macro_lists[6].push_back({"Mix", 100, 0, 1, false});
    ui.frame(body());
    ASSERT_EQ(macros.size(), 2u);
    EXPECT_EQ(macros[1], (model::MacroAssignment{6, 100, "Mix", 0.0f, 1.0f, false}));
}

TEST_F(DrumEditorPage, TenMacrosLeaveOnlyTheMessageAndCloseInThePicker) {
    state().page = 2;
    for (std::uint32_t i = 0; i < 10; ++i) state().macro_lists[0].push_back({"M", i, 0, 1, false});
    EXPECT_FALSE(drawn("add_macro_0")) << "no add button at ten";
    // With the add button gone at ten knobs, the picker has to be opened by hand to see what it
    // says when the row is full.
    state().macro_picker = 0;
    EXPECT_TRUE(drawn("Max 10 macro knobs reached."));
    ASSERT_TRUE(click("Close"));
    EXPECT_FALSE(state().macro_picker.has_value());
    EXPECT_EQ(state().macro_lists[0].size(), 10u);
}

TEST_F(DrumSequencer, MuteSoloAndFillSendTheirCommandsInOrder) {
    state().page = 2;
    ASSERT_TRUE(click("mute_2"));
    ASSERT_TRUE(click("mute_2"));
    // The engine hears a channel's mute and solo by the instrument's value, which the document
    // writes and which its undo sends the same way: no second command beside it.
    auto sent = ch.sent();
    ASSERT_EQ(sent.size(), 2u);
    const float want[] = {1.0f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        auto* p = sent[i].get_if<cmd::SetInstrumentParam>();
        ASSERT_TRUE(p);
        // Mute is parameter 398 of its channel, so channel 2 gives 2 x 1000 + 398. Solo is 399,
        // which for channel 0 below stays 399.
        EXPECT_EQ(p->param_id, 2398u);
        EXPECT_EQ(p->value, want[i]);
    }
    ASSERT_TRUE(click("solo_0"));
    sent = ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].get_if<cmd::SetInstrumentParam>());
    EXPECT_EQ(sent[0].get_if<cmd::SetInstrumentParam>()->param_id, 399u);
    EXPECT_EQ(sent[0].get_if<cmd::SetInstrumentParam>()->value, 1.0f);

    ASSERT_TRUE(click("FILL"));
    ASSERT_TRUE(click("FILL"));
    const auto fills = sent_of<cmd::SetDrumSynthFillMode>();
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_TRUE(fills[0].fill);
    EXPECT_FALSE(fills[1].fill);
    EXPECT_FALSE(state().fill);
}

TEST_F(DrumSequencer, LaneSwitchShowsTheLaneRowAndALaneEditTouchesOnlyThatLane) {
    state().page = 2;
    EXPECT_FALSE(drawn("lane_dice"));
    EXPECT_TRUE(drawn("step_0_3") && drawn("step_3_0")) << "four channel rows";
    ASSERT_TRUE(click("lane_switch"));
    EXPECT_TRUE(state().show_lane);
    EXPECT_TRUE(drawn("lane_dice"));
    EXPECT_FALSE(drawn("step_3_0")) << "the lane takes the fourth row";
    // The lane shows the selected channel, so the clicks below land in channel 1. Lane 0 is the
    // velocity lane; with length 3 its cells 0 to 2 take edits.
    state().channel = 1;
    state().pattern.channels[1].lane_lengths[0] = 3;
    const zirkan::Pattern before = state().pattern;
    // A click near the top of velocity cell 2 sets its volume high; cell 5 lies past the lane's
    // length and takes nothing.
    ui.frame(body());
    (void)ch.sent();
    ASSERT_TRUE(click("lane_2"));
    ASSERT_TRUE(click("lane_5"));
    zirkan::Pattern want = before;
    // The new volume is copied from the result, so the comparison that follows checks that nothing
    // else has moved. The value itself is checked separately, with room for where in the cell the
    // click falls.
    want.channels[1].steps[2].volume = state().pattern.channels[1].steps[2].volume;
    EXPECT_EQ(state().pattern, want) << "only the volume of step 2 changed";
    EXPECT_NEAR(want.channels[1].steps[2].volume, 0.5f, 0.1f) << "the cell's middle";
    // One command for two clicks: the one past the lane's length changed nothing and so sent
    // nothing.
    EXPECT_EQ(sent_of<cmd::SetDrumSynthPattern>().size(), 1u);

    // Conditions cycle by clicks, iterations by secondary clicks.
    const struct {
        zirkan::StepCondition from;
        bool iteration;
        std::string shows;
    } conds[] = {{{}, true, "1:2"},
                 {{zirkan::ConditionKind::Iteration, 1, 2}, true, "2:2"},
                 {{zirkan::ConditionKind::Iteration, 2, 2}, true, "1:3"},
                 {{zirkan::ConditionKind::Iteration, 8, 8}, true, "---"},
                 {{zirkan::ConditionKind::Iteration, 3, 4}, false, "PRE"},
                 {{zirkan::ConditionKind::NotFirst, 0, 0}, false, "---"},
                 {{zirkan::ConditionKind::Fill, 0, 0}, false, "!FILL"}};
    for (const auto& c : conds) {
        const auto next = c.iteration ? synth_panels::zirka_ui::next_iteration_condition(c.from) : synth_panels::zirka_ui::next_basic_condition(c.from);
        EXPECT_EQ(synth_panels::zirka_ui::condition_text(next), c.shows);
    }
}

TEST_F(DrumSequencer, LengthsStayWithinOneToSixtyFourAndClearReachesPastTheLength) {
    state().page = 2;
    // At eight points a step, 2000 points would add 250 steps; the length must stop at 64. The
    // opposite drag goes far enough to reach the lower bound of 1 from there.
    drag("steps_0", ImVec2(2000, 0), 20);
    EXPECT_EQ(state().pattern.channels[0].length, 64u);
    drag("steps_0", ImVec2(-3000, 0), 20);
    EXPECT_EQ(state().pattern.channels[0].length, 1u);
    // Eight points right is one step.
    drag("steps_0", ImVec2(16, 0), 2);
    // From length 1, 16 points add two steps. This also shows that the distance dragged beyond the
    // bound earlier is not carried over.
    EXPECT_EQ(state().pattern.channels[0].length, 3u);

    auto& ch0 = state().pattern.channels[0];
    // The length is now 3, so step 40 lies past it and must be cleared all the same. Clearing
    // resets the steps and leaves the channel's length and swing as they were.
    ch0.steps[40].trigger = true;
    ch0.steps[1].volume = 0.3f;
    ch0.swing = 20;
    ASSERT_TRUE(click("Clr"));
    const auto& after = state().pattern.channels[0];
    for (const auto& s : after.steps) EXPECT_EQ(s, zirkan::Step::make_default());
    EXPECT_EQ(after.length, 3u);
    EXPECT_EQ(after.swing, 20.0f);
}

TEST_F(DrumSequencer, SoundRandomiserClampsStyleAndArchetypeAndWritesTheAnswer) {
    state().page = 2;
    state().channel = 5;
    // Both numbers lie past the ends of their lists, which the editor has to cope with before it
    // sends them.
    state().rnd_style = 9;
    state().archetypes[5] = 11;
    ui.frame(body());
    (void)ch.sent();
    {
        // The click waits for the engine's answer, so something must read the channel meanwhile.
        // The engine is stopped before the values are checked and before the sender is replaced
        // further down.
        AnsweringEngine engine(ch.rx);
        ASSERT_TRUE(click("Snd"));
        engine.stop();
        // Ids are channel x 1000 + index, so 5000 is the first value of the chosen channel and
        // 4000 that of its neighbour, which must not appear.
        EXPECT_EQ(overrides.count(5000), 1u) << "the channel's values came back";
        EXPECT_EQ(overrides.count(4000), 0u);
    }
    // The command as sent, through a recorder this time, from the toolbar and from the header.
    RecordingChannel probe;
    // From here the editor sends into the probe's channel, which nobody answers; the command alone
    // is looked at.
    ch.tx = std::move(probe.tx);
    const struct {
        const char* button;
        std::uint64_t style, archetype;
        std::uint8_t sent_style, sent_archetype;  // past the lists: style 0, archetype 7
    } cases[] = {{"Snd", 9, 11, 0, 7}, {"Rnd Sound", 5, 2, 5, 2}, {"Snd", 3, 6, 3, 6}};
    for (const auto& c : cases) {
        state().rnd_style = c.style;
        state().archetypes[5] = c.archetype;
        ASSERT_TRUE(click(c.button));
        std::vector<cmd::RandomizeDrumSynthChannel> sent;
        for (auto& m : probe.sent())
            if (auto* r = m.get_if<cmd::RandomizeDrumSynthChannel>()) sent.push_back(std::move(*r));
        ASSERT_EQ(sent.size(), 1u) << c.button;
        EXPECT_EQ(sent[0].track, track);
        EXPECT_EQ(sent[0].channel, 5u) << "the selected channel only";
        // Values within the lists go through unchanged, such as 5 and 2, while style 9 is sent as
        // 0 and archetype 11 as 7.
        EXPECT_EQ(sent[0].variation, c.sent_style) << c.button;
        EXPECT_EQ(sent[0].archetype, c.sent_archetype) << c.button;
    }
}

// ---- presets -----------------------------------------------------------------------------

TEST_F(DrumPresets, SaveWritesTheFileLayoutAndLoadPutsTheConfirmedStateBack) {
    // The folder is declared before the environment, so at the end HOME gets its old value back
    // first and the folder is removed after that.
    TempDir home;
    EnvScope env;
    env.set("HOME", home.path.string());
    AnsweringEngine engine(ch.rx);
    // Neither the folder "kits" nor an extension exists yet: saving has to create the one and
    // append the other.
    const fs::path file = home.path / "kits" / "groove";
    dialogs.save_answer = file.string();
    ASSERT_TRUE(click_file("Save"));
    EXPECT_EQ(state().status, "Saved: groove");
    EXPECT_TRUE(fs::is_directory(home.path / ".config/plix/presets/zirkan")) << "the preset folder is made";
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Save ZIRKAN Preset");
    EXPECT_EQ(dialogs.asked[0].extension, "zirkan");
    const std::string text = read_file(home.path / "kits" / "groove.zirkan");
    // rfind with position 0 looks at the start of the text alone, so 0 means that the file begins
    // with this.
    EXPECT_EQ(text.rfind("{\n  \"version\": 1", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.back(), '\n');
    auto written = synths::zirka::read_zirkan_preset(text);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->name, "groove");

    // A preset with its own pattern and morph, loaded back whole.
    synths::zirka::ZirkanPreset preset = *written;
    // The written preset is changed in its morph, its pattern and a patch, so a load that left one
    // of them behind would show in the checks below.
    preset.morph = 0.75f;
    preset.pattern = zirkan::Pattern::make_default();
    preset.pattern->channels[3].steps[7].trigger = true;
    preset.patches[2] = preset.patches_b[6];
    ASSERT_TRUE(synths::zirka::save_zirkan_preset(home.path / "other.zirkan", preset));
    dialogs.open_answer = (home.path / "other.zirkan").string();
    ASSERT_TRUE(click_file("Load"));
    EXPECT_EQ(state().status, "Loaded: other");
    EXPECT_EQ(state().pattern, *preset.pattern);
    EXPECT_EQ(state().morph, 0.75f);
    EXPECT_FALSE(overrides.empty()) << "the engine's values";
    // The engine's thread writes to the synthesizer, so it has to be joined before the test reads
    // from it. The checks after it compare what the engine holds with what the editor showed.
    engine.stop();
    EXPECT_EQ(engine.synth.pattern(), *preset.pattern);
    EXPECT_EQ(engine.synth.morph_value(), 0.75f);
    EXPECT_EQ(engine.synth.kit_a()[2], preset.patches[2]);
}

TEST_F(DrumPresets, BothDialogsOpenInThePresetFolder) {
    TempDir home;
    EnvScope env;
    env.set("HOME", home.path.string());
    AnsweringEngine engine(ch.rx);
    // Both dialogs are cancelled, as no answer is set, but their filters are still recorded. Save
    // needs the engine all the same, because it fetches the state before it asks for a file.
    ASSERT_TRUE(click_file("Save"));
    ASSERT_TRUE(click_file("Load"));
    engine.stop();
    ASSERT_EQ(dialogs.asked.size(), 2u);
    const std::string folder = (home.path / ".config/plix/presets/zirkan").string();
    EXPECT_EQ(dialogs.asked[0].start_folder, folder) << dialogs.asked[0].title;
    EXPECT_EQ(dialogs.asked[1].start_folder, folder) << dialogs.asked[1].title;
}

TEST_F(DrumPresets, WithoutAnAnswerNothingIsShownAsDone) {
    TempDir home;
    EnvScope env;
    env.set("HOME", home.path.string());
    synths::zirka::ZirkanPreset preset;
    preset.morph = 0.5f;
    preset.pattern = zirkan::Pattern::make_default();
    preset.pattern->channels[0].steps[1].trigger = true;
    ASSERT_TRUE(synths::zirka::save_zirkan_preset(home.path / "p.zirkan", preset));
    dialogs.open_answer = (home.path / "p.zirkan").string();
    dialogs.save_answer = (home.path / "q").string();
    const zirkan::Pattern before = state().pattern;
    // Nobody reads the command channel: the engine is stopped.
    for (const char* button : {"Load", "Save"}) {
        // Without this the second button could pass on the message left by the first.
        state().status.clear();
        ASSERT_TRUE(click_file(button));
        EXPECT_EQ(state().status, std::string("Error: ") + synth_panels::zirka_ui::not_confirmed) << button;
        EXPECT_GT(state().status_timer, 0);
        // The preset file differs from the editor in both pattern and morph (0.5 against 0), so
        // showing it before the engine has confirmed would fail here.
        EXPECT_EQ(state().pattern, before);
        EXPECT_EQ(state().morph, 0.0f);
    }
    EXPECT_FALSE(fs::exists(home.path / "q.zirkan"));
    // Two buttons but one dialog: Load asks for its file first and then waits for the engine,
    // whereas Save waits for the engine first and gives up before asking.
    EXPECT_EQ(dialogs.asked.size(), 1u) << "Save asks for no file it cannot fill";
}

TEST_F(DrumPresets, FailedSavesSayWhyAndLeaveWhatWasThere) {
    TempDir home;
    EnvScope env;
    env.set("HOME", home.path.string());
    AnsweringEngine engine(ch.rx);
    const bool root = ::geteuid() == 0;  // a read-only folder does not stop root
    const fs::path locked = home.path / "locked";
    fs::create_directories(locked);
    { std::ofstream(locked / "kit.zirkan") << "old"; }
    // A folder that is not empty stands where the preset file should go, so the write cannot
    // replace it. Its subfolder shows later that it was left alone.
    fs::create_directories(home.path / "dir.zirkan" / "inside");
    { std::ofstream(home.path / "parent_is_file") << "x"; }
    const struct {
        fs::path target;
        const char* reason;
        fs::path kept;  // still holds "old" / still a folder
        bool skip;
    } cases[] = {
        {locked / "kit", "Error: Write error: ", locked / "kit.zirkan", root},
        {home.path / "dir.zirkan", "Error: Write error: ", home.path / "dir.zirkan", false},
        {home.path / "parent_is_file" / "kit", "Error: Cannot create dir: ", {}, false},
    };
    for (const auto& c : cases) {
        if (c.skip) continue;
        // The lock is applied for its own row and lifted straight after the click; otherwise the
        // old file could not be checked freely and the folder could not be emptied at the end.
        if (c.target.parent_path() == locked) fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        dialogs.save_answer = c.target.string();
        ASSERT_TRUE(click_file("Save"));
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_EQ(state().status.rfind(c.reason, 0), 0u) << state().status;
        // The text must go on after the fixed prefix; the prefix alone would not tell the user
        // what went wrong.
        EXPECT_GT(state().status.size(), std::string(c.reason).size()) << "the system's reason follows";
        // The row whose parent is a file has no path to check here, so neither of these conditions
        // applies to it.
        if (c.kept == locked / "kit.zirkan") {
            EXPECT_EQ(read_file(c.kept), "old");
        }
        if (c.kept == home.path / "dir.zirkan") {
            EXPECT_TRUE(fs::is_directory(c.kept / "inside"));
        }
    }
}

// Without a home folder the presets are kept below the folder the program started in.
TEST_F(DrumPresets, WithoutAHomeFolderThePresetFolderIsMadeInTheWorkingFolder) {
    TempDir work;
    EnvScope env;
    // Both variables are removed, so that neither can supply a home folder and the fallback is the
    // one under test.
    env.set("HOME", std::nullopt);
    env.set("USERPROFILE", std::nullopt);
    const fs::path was = fs::current_path();
    // The working folder belongs to the whole process, so it is put back right after the save,
    // before the results are looked at.
    fs::current_path(work.path);
    AnsweringEngine engine(ch.rx);
    dialogs.save_answer = (work.path / "kit").string();
    ASSERT_TRUE(click_file("Save"));
    fs::current_path(was);
    EXPECT_EQ(state().status, "Saved: kit");
    EXPECT_TRUE(fs::is_directory(work.path / ".config/plix/presets/zirkan"));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    // The start folder may be relative; joining it to the work folder makes it comparable, and an
    // absolute one passes through the join unchanged. Both sides are made canonical because the
    // temporary folder may be reached through a link.
    EXPECT_EQ(fs::weakly_canonical(work.path / dialogs.asked[0].start_folder),
              fs::weakly_canonical(work.path / ".config/plix/presets/zirkan"));
    EXPECT_TRUE(fs::exists(work.path / "kit.zirkan"));
}

// ---- generators --------------------------------------------------------------------------

std::set<std::size_t> triggered(const zirkan::ChannelPattern& c, std::size_t below = 64) {
    std::set<std::size_t> out;
    for (std::size_t i = 0; i < std::min(below, c.steps.size()); ++i)
        if (c.steps[i].trigger) out.insert(i);
    return out;
}

TEST(DrumGenerators, ArchetypePartsWriteTheirKnownSteps) {
    const struct {
        std::uint64_t archetype;
        std::uint32_t variant;
        std::uint64_t length;
        std::set<std::size_t> steps;
        std::set<std::size_t> accents;
    } cases[] = {
        {0, 0, 16, {0, 4, 8, 12}, {0}},
        {0, 4, 16, {0, 3, 8, 11}, {}},
        {0, 4, 3, {0}, {}},  // steps past the length are skipped
        {1, 0, 16, {4, 12}, {4, 12}},
        {1, 4, 16, {0, 2, 4, 6, 8, 10, 12, 14}, {0, 4, 8, 12}},
        {2, 2, 16, {2, 6, 10, 14}, {2, 6, 10, 14}},
        {2, 5, 16, {0, 3, 6, 9, 12, 15}, {}},
        {3, 0, 8, {1, 2, 3, 5, 6, 7}, {}},
        {4, 0, 13, {12, 13, 14, 15}, {}},  // the fill is written whole once the channel reaches it
        {4, 0, 12, {}, {}},
        {5, 0, 16, {0, 3, 6, 10, 12}, {}},
        {6, 2, 16, {0, 8}, {}},
        {7, 2, 16, {0, 8}, {0}},
        {9, 2, 16, {0, 8}, {0}},  // archetypes past the list are FX
    };
    for (const auto& c : cases) {
        // A new generator with the same seed for each row keeps the rows independent of their
        // order in the table.
        WyRand rng(7);
        auto ch = zirkan::ChannelPattern::make_default();
        ch.length = c.length;
        drum_tools::write_archetype_part(ch, c.archetype, c.variant, rng);
        EXPECT_EQ(triggered(ch), c.steps) << c.archetype << "/" << c.variant;
        std::set<std::size_t> accents;
        // The accents are gathered from all 64 steps, so one written past the channel's length
        // would be noticed.
        for (std::size_t i = 0; i < 64; ++i)
            if (ch.steps[i].accent) accents.insert(i);
        EXPECT_EQ(accents, c.accents) << c.archetype << "/" << c.variant;
    }
    auto tom = zirkan::ChannelPattern::make_default();
    tom.length = 13;
    WyRand rng(1);
    drum_tools::write_archetype_part(tom, 4, 0, rng);
    // With length 13 the fill starts on the last step in use and still writes up to step 15. Its
    // first note is raised by 5 and its last lowered by 2.
    EXPECT_EQ(tom.steps[12].pitch_offset, 5.0f);
    EXPECT_EQ(tom.steps[15].pitch_offset, -2.0f);
    auto snare = zirkan::ChannelPattern::make_default();
    drum_tools::write_archetype_part(snare, 1, 1, rng);
    EXPECT_EQ(snare.steps[14].volume, 0.6f);
    EXPECT_EQ(snare.steps[15].volume, 0.5f);
}

TEST(DrumGenerators, SmartPatternsResetTheChannelAndReachTheirMinimumHits) {
    // Indexed by archetype: the first must give at least 4 hits, the second 2, the third 8 and the
    // rest 1.
    const std::size_t minimum[] = {4, 2, 8, 1, 1, 1, 1, 1};
    for (std::uint64_t a = 0; a < 8; ++a) {
        for (std::uint64_t seed = 1; seed <= 40; ++seed) {
            // The archetype is below 977, so the 320 pairs of archetype and seed get 320 different
            // generators, and the minimum has to hold for them all.
            WyRand rng(seed * 977 + a);
            auto ch = zirkan::ChannelPattern::make_default();
            ch.steps[40].trigger = true;  // beyond the length: reset too
            // A pan is planted next to the trigger to show that the generator starts from fresh
            // steps and does not just clear the hits.
            ch.steps[3].pan = 0.5f;
            drum_tools::generate_smart_pattern(ch, a, a, rng);
            EXPECT_GE(triggered(ch, 16).size(), minimum[a]) << a << " seed " << seed;
            EXPECT_FALSE(ch.steps[40].trigger);
            for (std::size_t i = 16; i < 64; ++i) EXPECT_EQ(ch.steps[i], zirkan::Step::make_default());
            EXPECT_EQ(ch.steps[3].pan, 0.0f);
        }
    }
    // Length 0: only the reset.
    WyRand rng(3);
    auto empty = zirkan::ChannelPattern::make_default();
    empty.length = 0;
    empty.steps[2].trigger = true;
    drum_tools::generate_smart_pattern(empty, 0, 0, rng);
    EXPECT_TRUE(triggered(empty).empty());
}

TEST(DrumGenerators, EuclideanFillAndTheRandomisersKeepToTheirSteps) {
    auto ch = zirkan::ChannelPattern::make_default();
    ch.length = 8;
    ch.steps[20].trigger = true;
    // Places 3 hits within the 8 steps in use. The hit planted on step 20 lies past them and has
    // to be cleared as well.
    euclidean::fill_channel(ch, 3, 0);
    EXPECT_EQ(triggered(ch).size(), 3u);
    EXPECT_FALSE(ch.steps[20].trigger);

    // Trigger randomiser: a silenced step keeps its other fields, a new hit is a fresh step.
    WyRand rng(11);
    auto t = zirkan::ChannelPattern::make_default();
    // Every step starts with a hit and a pan of 0.25, so afterwards the pan tells which steps were
    // replaced and which were merely silenced.
    for (auto& s : t.steps) s.pan = 0.25f, s.trigger = true;
    drum_tools::randomize_triggers(t, rng);
    for (std::size_t i = 0; i < 16; ++i) {
        // A step that sounds was written afresh and has pan 0; a silenced one still has its 0.25.
        // Whichever way the dice fall, one of the two must hold.
        EXPECT_EQ(t.steps[i].pan, t.steps[i].trigger ? 0.0f : 0.25f);
    }
    EXPECT_TRUE(t.steps[30].trigger) << "past the length";

    // The parameter randomiser leaves silent steps alone.
    auto p = zirkan::ChannelPattern::make_default();
    p.steps[2].trigger = true;
    // Twenty rounds give a rare write to a silent step, or a volume outside 0.3 to 0.9, several
    // chances to show.
    for (int k = 0; k < 20; ++k) drum_tools::randomize_step_params(p, 2, rng);
    for (std::size_t i = 0; i < 64; ++i) {
        if (i != 2) {
            EXPECT_EQ(p.steps[i], zirkan::Step::make_default());
        }
    }
    EXPECT_GE(p.steps[2].volume, 0.3f);
    EXPECT_LE(p.steps[2].volume, 0.9f);

    // A lane randomiser changes only its lane, over that lane's own length.
    auto l = zirkan::ChannelPattern::make_default();
    // Lane 5 holds the pan. Its own length of 4 counts here, not the 16 steps of the channel.
    l.lane_lengths[5] = 4;
    drum_tools::randomize_pattern_lane(l, 5, rng);
    for (std::size_t i = 0; i < 64; ++i) {
        zirkan::Step want = zirkan::Step::make_default();
        // The random pan is taken over from the result, so the comparison demands that every other
        // field is still at its default. Past the lane's 4 steps the pan too must be untouched.
        want.pan = l.steps[i].pan;
        EXPECT_EQ(l.steps[i], want);
        if (i >= 4) {
            EXPECT_EQ(l.steps[i].pan, 0.0f);
        }
    }
}

}  // namespace
}  // namespace plix::synth_panels::test

namespace plix::synth_panels::test {
namespace {

// Random edits through the editor, answered by a drum synthesizer that receives every command the
// editor sends: afterwards the pattern it plays is the one the editor shows.
TEST_F(DrumEditorPage, RandomEditsLeaveTheEnginesPatternEqualToTheEditors) {
    TempDir home;
    EnvScope env;
    env.set("HOME", home.path.string());
    synths::zirka::ZirkanPreset preset;
    preset.morph = 0.3f;
    preset.pattern = zirkan::Pattern::make_default();
    preset.pattern->channels[2].steps[5].trigger = true;
    ASSERT_TRUE(synths::zirka::save_zirkan_preset(home.path / "p.zirkan", preset));
    // The scripted answer is not used up, so each Load among the random edits opens this same
    // preset.
    dialogs.open_answer = (home.path / "p.zirkan").string();
    state().page = 2;
    // The lane has to be open for its cells and its dice to be there to click.
    state().show_lane = true;
    AnsweringEngine engine(ch.rx);
    // The fixed seed makes the 24 edits the same in each run, so a failure can be repeated.
    WyRand pick(2024);
    const char* tools[] = {"Gen", "Trg", "Prm", "Clr", "lane_dice", "ALL", "Load"};
    for (int k = 0; k < 24; ++k) {
        const auto what = pick.below_u32(3);
        if (what == 0) {
            // Rows 0 to 2 only: with the lane open, the fourth row is not drawn and a click on it
            // would find nothing.
            const auto c = pick.below_u32(3), s = pick.below_u32(16);
            ASSERT_TRUE(click("step_" + std::to_string(c) + "_" + std::to_string(s)));
        } else if (what == 1) {
            state().channel = pick.below_u32(8);
            // Not the gate lane: drawing it stores the gates it shows without a send, by design.
            const std::uint64_t lanes[] = {0, 1, 2, 3, 4, 5, 6, 8};
            state().lane = lanes[pick.below_u32(8)];
            ASSERT_TRUE(click(tools[pick.below_u32(std::size(tools))]));
        } else {
            ASSERT_TRUE(click("lane_" + std::to_string(pick.below_u32(16))));
        }
    }
    // One more frame gives the editor the chance to send what the last click changed.
    ui.frame(body());
    // What the engine's thread had not taken yet arrives after it stopped.
    engine.stop();
    while (auto c = ch.rx.try_recv()) engine.synth.handle_command(std::move(*c));
    // Equality here means that no edit stayed in the editor alone and that the commands reached
    // the engine in the order they were made.
    EXPECT_EQ(engine.synth.pattern(), state().pattern);
}

}  // namespace
}  // namespace plix::synth_panels::test
