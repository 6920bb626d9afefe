// The panels of the MIDI effects as the chain draws them: padding a short list, one command per
// turned control with the index of the parameter, the velocity effect's modes, bounds and curve,
// the hook of hand-drawn controls, and the script effect's header read from its file only when
// the file changed, never from anything but a regular file of bounded size.

#include "panel_fixture.hpp"

#include "devices/midi_fx/script_header.hpp"
#include "devices/mod_cable.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace plix::devices::midi_fx_panels::test {
namespace {

namespace fs = std::filesystem;
using K = model::MidiFxKind;

// The -60 rows drag down: Out+ and In+ start at 127, where an upward turn has no room, and the
// check needs a command from the move. A negative value is still non-zero, so it counts as a drag,
// while Inv has 0 and is clicked. Offset and Value bring their own lists because their knobs exist
// only in modes 1 and 2, the first value of each list.
TEST(MidiFxPanelsTable, VelocityPadsItsListAndEachControlSendsItsIndex) {
    check_kind_row({K::Velocity,
                    {0, 0, 127},
                    {
                        {"Out\u2212", 1},
                        {"Out+", 2, -60},
                        {"Curve", 3},
                        {"In\u2212", 7},
                        {"In+", 8, -60},
                        {"Human", 6},
                        // The mode button shows "Offset" too, before the knob.
                        {"Offset", 4, 60, {1, 0, 127, 0, 0, 100, 0, 0, 127, 0}, 1},
                        {"Value", 5, -60, {2, 0, 127, 0, 0, 100, 0, 0, 127, 0}},
                        {"Inv", 9, 0},
                    }});
}

TEST(MidiFxPanelsVelocity, AShortListGetsTheRemainingDefaultsAndTheThreeValuesStay) {
    // The three given values differ from the start of the defaults, so an overwrite would show.
    // Padding begins at index 3 and fills up to ten values within one frame.
    PanelRig rig(slot_of(K::Velocity, {2, 5, 90}));
    rig.frame();
    EXPECT_EQ(rig.slot.parameters, (std::vector<float>{2, 5, 90, 0, 0, 100, 0, 0, 127, 0}));
    EXPECT_TRUE(rig.sent().empty());
}

TEST(MidiFxPanelsVelocity, ModesFoldAsStoredAndDrawNothingThatSends) {
    // Fractions are cut and out-of-range modes go to the nearest end: 7.9 shows Fixed, -3 shows
    // Compress. NaN falls to the first mode. The 1e30 case matters because a float that large does
    // not fit an integer, so converting it before limiting it is undefined in C++.
    const struct {
        float mode;
        const char* shown;
        const char* row;  // the knob only that mode's row has
    } cases[] = {
        {0, "Compress", "Out+"}, {1, "Offset", "Offset"}, {2, "Fixed", "Value"}, {7, "Fixed", "Value"},
        {7.9f, "Fixed", "Value"}, {-3, "Compress", "Out+"}, {NAN, "Compress", "Out+"}, {1e30f, "Fixed", "Value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The last value, the one Inv switches, is NaN as well, so a frame must not send or tidy
        // that up either. NaN never equals itself, so the checks below compare the mode alone
        // instead of the whole list.
        PanelRig rig(slot_of(K::Velocity, {c.mode, 0, 127, 0, 0, 100, 0, 0, 127, NAN}));
        rig.frame();
        rig.frame();
        EXPECT_NE(rig.widget(c.shown), nullptr);
        EXPECT_NE(rig.widget(c.row), nullptr);
        // The curve belongs to the compress row, which the table marks by its Out+ knob. In the
        // other modes it must be absent, so this checks both directions.
        EXPECT_EQ(rig.widget("velocity_curve") != nullptr, std::string_view(c.row) == "Out+");
        EXPECT_TRUE(rig.sent().empty());
        // The stored value stays as it was.
        if (std::isnan(c.mode)) EXPECT_TRUE(std::isnan(rig.slot.parameters[0]));
        else EXPECT_EQ(rig.slot.parameters[0], c.mode);
    }
}

TEST(MidiFxPanelsVelocity, ChoosingAModeStoresAndSendsItsNumber) {
    PanelRig rig(slot_of(K::Velocity, {7.9f, 0, 127, 0, 0, 100, 0, 0, 127, 0}));
    rig.frame();
    // 7.9 already folds to Fixed, so choosing Fixed again must send nothing. The one command
    // counted below is the one from Compress; a command from this click would make it two.
    ASSERT_TRUE(rig.click("Fixed"));
    rig.frame();
    ASSERT_TRUE(rig.click("Compress"));
    const auto sends = rig.param_sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].param, 0u);
    EXPECT_EQ(sends[0].value, 0.0f);
    EXPECT_EQ(rig.slot.parameters[0], 0.0f);
    rig.frame();
    EXPECT_NE(rig.widget("Out+"), nullptr) << "the compress row from the next frame on";
}

TEST(MidiFxPanelsVelocity, TheBoundsStayOneApartWhenTurnedHere) {
    // Here `up` is in points, positive for up. 400 points is meant to run well past the
    // neighbouring bound, so the stored value shows the limit and not the length of the drag.
    const struct {
        std::vector<float> start;
        const char* knob;
        float up;
        std::uint64_t index;
        float stored;
    } cases[] = {
        // Out+ at 64: Out- turned to its top stays at 63.
        {{0, 0, 64, 0, 0, 100, 0, 0, 127, 0}, "Out\u2212", 400, 1, 63},
        // Out- at 20: Out+ turned to its bottom stays at 21.
        {{0, 20, 127, 0, 0, 100, 0, 0, 127, 0}, "Out+", -400, 2, 21},
        // In+ at 10: In- turned up stays at 9.
        {{0, 0, 127, 0, 0, 100, 0, 0, 10, 0}, "In\u2212", 400, 7, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        PanelRig rig(slot_of(K::Velocity, c.start));
        // Screen y grows downwards, hence the minus. The whole move happens in one frame, which is
        // why a single command is expected however far the knob travels.
        ASSERT_TRUE(rig.drag(c.knob, ImVec2(0, -c.up)));
        const auto sends = rig.param_sends();
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].param, c.index);
        EXPECT_EQ(sends[0].value, c.stored);
        EXPECT_EQ(rig.slot.parameters[c.index], c.stored);
    }
}

TEST(MidiFxPanelsVelocity, InvertFlipsAroundOneHalf) {
    for (const float before : {0.7f, 0.2f}) {
        PanelRig rig(slot_of(K::Velocity, {0, 0, 127, 0, 0, 100, 0, 0, 127, before}));
        ASSERT_TRUE(rig.click("Inv"));
        const auto sends = rig.param_sends();
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].param, 9u);
        // The button stores a full 0 or 1 and does not mirror the value: 0.7 becomes 0, where 1 -
        // 0.7 would have given 0.3, and 0.2 becomes 1.
        EXPECT_EQ(sends[0].value, before > 0.5f ? 0.0f : 1.0f);
    }
}

TEST(MidiFxPanelsVelocity, TheTransferCurve) {
    for (const float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        // An amount this close to zero counts as a straight line, so the input comes back
        // unchanged.
        EXPECT_FLOAT_EQ(velocity_curve(t, 0.00005f), t);
        // At full amount the exponent is 4, so 0.5 gives 0.0625. The negative amount mirrors that
        // curve through the centre, and the same 0.5 gives 1 - 0.0625 = 0.9375. Both keep 0 and 1
        // where they are.
        EXPECT_FLOAT_EQ(velocity_curve(t, 1.0f), std::pow(t, 4.0f));
        EXPECT_FLOAT_EQ(velocity_curve(t, -1.0f), 1 - std::pow(1 - t, 4.0f));
    }
    // The compress mode draws it: green under the grey diagonal.
    PanelRig rig(slot_of(K::Velocity));
    rig.frame();
    rig.frame();
    EXPECT_TRUE(rig.ui.has_colour(IM_COL32(0x4c, 0xd9, 0x64, 255)));
    EXPECT_TRUE(rig.ui.has_colour(IM_COL32(0x0a, 0x0b, 0x0e, 255)));
}

TEST(MidiFxPanelsShared, PaddingTakesTheKindsDefaultsAndKeepsWhatIsThere) {
    std::vector<float> v{9, 9};
    // Only missing places are filled: the two nines stay, and the four values after them are the
    // defaults at indices 2 to 5.
    pad_defaults(v, K::NoteDelay);
    EXPECT_EQ(v, (std::vector<float>{9, 9, 0.7f, 0, 0.8f, 0.1f}));
    std::vector<float> longer(30, 1.0f);
    // A list longer than the kind needs is never cut, so surplus stored values survive.
    pad_defaults(longer, K::Tuplets);
    EXPECT_EQ(longer.size(), 30u);
    std::vector<float> script;
    // The script kind has no fixed defaults; its parameters come from the header of its file, so
    // there is nothing to add here.
    pad_defaults(script, K::Script);
    EXPECT_TRUE(script.empty());
    // Knob ranges come from the effect's own table.
    const auto gate = knob(K::Arpeggiator, 3, "Gate");
    EXPECT_FLOAT_EQ(gate.min, 0.05f);
    EXPECT_FLOAT_EQ(gate.max, 1.0f);
    // Index 40 is past the arpeggiator's table, so the range passed by the caller is used in place
    // of a table entry.
    const auto beyond = knob(K::Arpeggiator, 40, "X", -2, 2);
    EXPECT_FLOAT_EQ(beyond.min, -2);
}

// Whether the hook offered a modulation drop target to a cable dragged from the track's rack,
// for a control drawn after `record` was stored.
bool drop_offered(ui::test::HeadlessUi& ui, const std::optional<MidiFxPanelCtx>& record, std::uint64_t index) {
    std::optional<devices::ModDropTarget> found;
    // This is the centre of the control's rectangle set below, 290 to 310 on both axes, so the
    // dragged cable hovers over the control.
    ui.move_pointer(ImVec2(300, 300));
    ui.frame([&] {
        if (record) MidiFxPanelCtx::store(*record);
        // Any earlier target is dropped before the drag begins, so a target found afterwards can
        // only come from this call of the hook.
        devices::ModDropTarget::clear();
        devices::ModCableDrag::store(devices::ModCableDrag{{0, 0}, Uuid::new_v4(), "LFO", IM_COL32(255, 0, 0, 255), {}});
        ui::Response r;
        r.id = 5;
        r.min = ImVec2(290, 290), r.max = ImVec2(310, 310);
        (void)param_hook(r, index, 0, 1);
        // The target is read inside the frame, right after the hook ran. The drag is then taken
        // away so that the next call of this helper starts without a cable.
        found = devices::ModDropTarget::peek();
        devices::ModCableDrag::take();
    });
    return found.has_value();
}

TEST(MidiFxPanelsShared, TheHookOffersModulationOnlyWhereTheKindAllowsIt) {
    ui::test::HeadlessUi ui;
    // This case comes first, while no record has been stored in this UI yet.
    EXPECT_FALSE(drop_offered(ui, std::nullopt, 0)) << "no record, no hook";
    const MidiFxPanelCtx walks{model::MidiFxType::of(K::Walks), 0, 2};
    EXPECT_TRUE(drop_offered(ui, walks, 0)) << "Rate";
    EXPECT_FALSE(drop_offered(ui, walks, 7)) << "Seed: learn only";
    EXPECT_TRUE(drop_offered(ui, walks, 10)) << "beyond the table";
    // The velocity effect's own parameters end at index 9, so 10 is beyond its table too and is
    // still offered.
    EXPECT_TRUE(drop_offered(ui, MidiFxPanelCtx{model::MidiFxType::of(K::Velocity), 0, 0}, 10));
    EXPECT_TRUE(drop_offered(ui, MidiFxPanelCtx{model::MidiFxType::script("/s/a.plfx"), 0, 0}, 3)) << "a script";
    EXPECT_FALSE(drop_offered(ui, MidiFxPanelCtx{model::MidiFxType::of(K::Walks), devices::no_track, 2}, 0))
        << "a record without a track";
}

TEST(MidiFxPanelsShared, AKnobDraggedOverThreeFramesSendsThreeCommands) {
    PanelRig rig(slot_of(K::Velocity));
    rig.frame();
    // The centre is copied before the drag, and each step below is measured from it: 10, 20, then
    // 30 points up. Unlike PanelRig::drag, which moves in a single frame, this gives the knob a
    // new value in three frames.
    const ImVec2 c = rig.widget("Human")->center();
    rig.ui.move_pointer(c);
    rig.frame();
    rig.ui.press(true);
    rig.frame();
    for (int i = 1; i <= 3; ++i) {
        rig.ui.move_pointer(ImVec2(c.x, c.y - 10.0f * static_cast<float>(i)));
        rig.frame();
    }
    rig.ui.press(false);
    rig.frame();
    const auto sends = rig.param_sends();
    ASSERT_EQ(sends.size(), 3u);
    for (const auto& s : sends) EXPECT_EQ(s.param, 6u);
    // Upward movement raises the value, and the list ends up holding the last command's value, not
    // the first.
    EXPECT_LT(sends[0].value, sends[2].value);
    EXPECT_EQ(rig.slot.parameters[6], sends[2].value);
}

// --- The script effect --------------------------------------------------------------------------

class MidiFxPanelsScript : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's files.
        dir = fs::temp_directory_path() / fmt::format("plix_midi_fx_script_{}", ::getpid());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller hands the path to a panel. Writing an existing name replaces its
        // content.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // The default list has 64 zeros, more than most scripts here declare, so a test can tell kept
    // values from filled ones.
    model::MidiFxSlotData script_slot(const std::string& path, std::vector<float> values = std::vector<float>(64, 0.0f)) {
        return {model::MidiFxType::script(path), false, std::move(values)};
    }
    fs::path dir;
};

constexpr const char* two_params =
    "@name: Twin\n@desc: Two knobs\n"
    "@param[0] name=\"Depth\" min=0 max=1 default=0.5\n"
    "@param[1] name=\"Spread\" min=-12 max=12 default=3 unit=\"st\"\n"
    "@midi_note_on\n";

TEST_F(MidiFxPanelsScript, ShowsItsHeaderAndOneKnobPerParameter) {
    PanelRig rig(script_slot(write("twin.plfx", two_params)));
    rig.frame();
    rig.frame();
    EXPECT_NE(rig.widget("\ueb7a Twin"), nullptr);
    EXPECT_NE(rig.widget("\u2014 Two knobs"), nullptr);
    EXPECT_NE(rig.widget("Depth"), nullptr);
    EXPECT_NE(rig.widget("Spread"), nullptr);
    // Without loaded text fonts the glyph check would say nothing about the mark, so it is left
    // out then.
    if (rig.ui.shared().fonts.has_text_fonts())
        EXPECT_EQ(rig.ui.labels_with_missing_glyphs(), std::vector<std::string>{}) << "the script's mark is a glyph";
    EXPECT_EQ(rig.slot.parameters.size(), 64u);
    EXPECT_TRUE(rig.sent().empty());
    ASSERT_TRUE(rig.drag("Spread", ImVec2(0, -40)));
    const auto sends = rig.param_sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].param, 1u);
    EXPECT_EQ(rig.slot.parameters[1], sends[0].value);
}

TEST_F(MidiFxPanelsScript, FillsDeclarationsBeyondTheList) {
    const std::string path = write("far.plfx",
                                   "@param[0] name=\"A\" min=0 max=1 default=0.5\n"
                                   "@param[70] name=\"B\" min=0 max=10 default=7\n");
    PanelRig rig(script_slot(path));
    rig.frame();
    // Index 70 needs 71 places. The undeclared gap from 64 to 69 is filled with zeros and 70 takes
    // its declared default of 7. Index 0 was already in the list, so its zero wins over the
    // declared 0.5.
    ASSERT_EQ(rig.slot.parameters.size(), 71u);
    for (std::size_t i = 64; i < 70; ++i) EXPECT_EQ(rig.slot.parameters[i], 0.0f) << i;
    EXPECT_EQ(rig.slot.parameters[70], 7.0f);
    EXPECT_EQ(rig.slot.parameters[0], 0.0f) << "an existing value stays";
    EXPECT_NE(rig.widget("\ueb7a far"), nullptr) << "no declared name: the stem";
    EXPECT_TRUE(rig.sent().empty());
}

TEST_F(MidiFxPanelsScript, WithoutParametersSaysSo) {
    PanelRig rig(script_slot(write("none.plfx", "@name: Quiet\n")));
    rig.frame();
    EXPECT_NE(rig.widget("No parameters defined"), nullptr);
}

TEST_F(MidiFxPanelsScript, UnreadableFilesShowTheReadersErrorWithoutBlocking) {
    const fs::path fifo = dir / "pipe.plfx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir / "folder.plfx";
    fs::create_directories(folder);
    const fs::path big = dir / "big.plfx";
    {
        std::ofstream out(big, std::ios::binary);
        out << "@name: Big\n";
        // Seeking 10 MiB ahead and writing one byte makes a file of 10485761 bytes without writing
        // them all. Its first line is a valid header, so the error must come from the size.
        out.seekp(10 << 20);
        out << '\n';
    }
    for (const fs::path& p : {fifo, folder, big, dir / "missing.plfx"}) {
        SCOPED_TRACE(p.string());
        // 0.25 is neither zero nor a declared default, so a list that was reset or refilled after
        // the failed read would differ.
        std::vector<float> values(64, 0.25f);
        PanelRig rig(script_slot(p.string(), values));
        // A FIFO without a writer would hold an open that waits; the frame must come back.
        rig.frame();
        rig.frame();
        bool shown = false;
        for (const auto& w : rig.ui.window().widgets.this_frame())
            if (w.label.rfind("\u26a0 Script error: ", 0) == 0) shown = true;
        EXPECT_TRUE(shown);
        EXPECT_EQ(rig.slot.parameters, values) << "values are left as they are";
        EXPECT_TRUE(rig.sent().empty());
    }
}

TEST_F(MidiFxPanelsScript, HeaderIsReadOncePerChangeOfTheFile) {
    const std::string path = write("once.plfx", two_params);
    PanelRig rig(script_slot(path));
    // The counter may already hold reads from earlier tests in this process, so only differences
    // from here are compared.
    const std::uint64_t before = script_header_reads();
    for (int i = 0; i < 100; ++i) rig.frame();
    EXPECT_EQ(script_header_reads() - before, 1u);
    // The file grows: the next frame reads it again and shows the new knob.
    write("once.plfx", std::string(two_params) + "@param[2] name=\"Third\" min=0 max=1 default=0\n");
    // The added line stands after @midi_note_on and must still be found as a declaration. The
    // second frame must not read the file again, which keeps the total at two.
    rig.frame();
    rig.frame();
    EXPECT_EQ(script_header_reads() - before, 2u);
    EXPECT_NE(rig.widget("Third"), nullptr);
}

}  // namespace
}  // namespace plix::devices::midi_fx_panels::test
