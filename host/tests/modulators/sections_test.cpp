// The envelope, random, macro, script and sidechain sections of a modulator's editor: a short
// list completed without a send, one command per control with its index, the envelope and random
// pictures on values outside their ranges, the learn hooks of a track's rack and none in the
// master's, the sidechain meter, and the script's header read through the script effects' cache.

#include "section_fixture.hpp"

#include "midi_learn/midi_learn_state.hpp"
#include "ui/context.hpp"
#include "devices/midi_fx/script_header.hpp"
#include "ui/icons.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace plix::devices::modulators::test {
namespace {

namespace fs = std::filesystem;

// A scratch folder of script files, removed afterwards.
class ScriptFiles {
public:
    // The process id and a running count make up the folder's name, so two test processes, or two
    // instances in one of them, write into different folders.
    ScriptFiles() : dir_(fs::temp_directory_path() / fmt::format("plix_mod_sections_{}_{}", ::getpid(), ++count_)) {
        fs::create_directories(dir_);
    }
    ~ScriptFiles() { fs::remove_all(dir_); }
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file, so the text is written out before the path is returned.
    std::string write(const std::string& name, const std::string& text) const {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    fs::path path(const std::string& name) const { return dir_ / name; }

private:
    static inline int count_ = 0;
    fs::path dir_;
};

// Indices 0 and 3 are declared, 1 and 2 are not, so a list completed from this text is {2.5, 0, 0,
// 0.25}. One parameter has a unit and the other has none, which covers both forms of the read-out.
constexpr const char* two_params =
    "@name: Wobble\n@desc: Two slow wobbles\n"
    "@param[0] name=\"Rate\" min=0 max=10 default=2.5 unit=\"Hz\"\n"
    "@param[3] name=\"Shape\" min=-1 max=1 default=0.25\n"
    "@modulate\nreturn 0\n";

// One control and the index its change must carry.
struct ControlCase {
    const char* label;
    std::uint32_t index;
    // In points, with y growing downwards, so the default drags 60 up. A control that starts at 1,
    // such as Depth, is dragged down so that its value can change.
    ImVec2 move = ImVec2(0, -60);  // (0, 0): a click
    std::size_t nth = 0;
};

struct KindRow {
    const char* name;
    Kind kind;
    std::vector<float> short_list;
    std::vector<float> completed;
    std::vector<ControlCase> controls;  // worked one after the other on the completed list
};

// Completion is checked first, then the gestures run on one rig, so a later control starts from
// the values the earlier ones left. That is why the list is copied before each gesture. For ADSR,
// {5, 0, 0} grows to seven values, then the drag on A may change index 0 alone.
TEST(ModulatorSectionsTable, ShortListsAreCompletedSilentlyAndEachControlSendsItsIndex) {
    const ScriptFiles files;
    const std::string script = files.write("wobble.plmod", two_params);
    const ImVec2 click(0, 0), right(40, 0);
    const KindRow rows[] = {
        {"ADSR",
         Kind::Adsr,
         {5, 0, 0},  // a stored 0 in a short list takes its default, the sustain's too
         {5, 100, 0.7f, 200, 1, 0, 0},
         {{"A", 0}, {"D", 1}, {"S", 2, ImVec2(0, 60)}, {"R", 3}, {"Depth", 4, ImVec2(0, 60)},
          {"Bipolar", 5, click}, {"Vel Sens", 6, click}}},
        {"Random",
         Kind::Random,
         {0, 0},
         {1, 0, 8, 0, 1},
         {{"Rate", 0}, {"Smooth", 3}, {"Depth", 4, ImVec2(0, 60)}, {"Sync", 1, click}}},
        {"Macro", Kind::Macro, {}, {0.5f, 5}, {{"Value", 0}, {"Smooth", 1}}},
        // Each cell logs its name twice: the caption, then the drag field.
        {"Script", Kind::Script, {}, {2.5f, 0, 0, 0.25f}, {{"Rate", 0, right, 1}, {"Shape", 3, right, 1}}},
        {"Sidechain",
         Kind::Sidechain,
         {0.2f},
         {0.2f, 0.3f, 0.5f, 0.4f, 0, 1, 0},
         {{"Attack", 0},
          {"Release", 1},
          {"Sensit", 2},
          {"Tilt Fq", 3},
          {"Trans", 4, click},
          {"Depth", 5, ImVec2(0, 60)},
          {"+", 6, click}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<std::string> path = row.kind == Kind::Script ? std::optional(script) : std::nullopt;
        SectionRig rig(modulator_of(row.kind, row.short_list, path));
        rig.frame();
        rig.frame();
        EXPECT_EQ(rig.modulator.params, row.completed);
        EXPECT_TRUE(rig.sent().empty()) << "completing sends nothing";
        for (const auto& c : row.controls) {
            SCOPED_TRACE(c.label);
            const std::vector<float> before = rig.modulator.params;
            ASSERT_TRUE(rig.gesture(c.label, c.move, c.nth)) << "no control " << c.label;
            const auto sends = rig.param_sends();
            // A second command for the same gesture fails here, and an empty list stops the test
            // before sends[0] is read.
            ASSERT_EQ(sends.size(), 1u);
            EXPECT_EQ(sends[0].rack.kind, track_rack.kind);
            EXPECT_EQ(sends[0].rack.index, track_rack.index);
            EXPECT_EQ(sends[0].modulator, rig.modulator.id);
            EXPECT_EQ(sends[0].param_id, c.index);
            ASSERT_EQ(rig.modulator.params.size(), before.size());
            EXPECT_EQ(rig.modulator.params[c.index], sends[0].value) << "the list holds what was sent";
            EXPECT_NE(rig.modulator.params[c.index], before[c.index]);
            for (std::size_t i = 0; i < before.size(); ++i) {
                if (i == c.index) continue;
                EXPECT_EQ(rig.modulator.params[i], before[i]) << "only the control's own value moves";
            }
        }
    }
}

// A list with the full number of values is taken as stored, unlike {5, 0, 0} in the table above,
// where the zeros turn into 100 and 0.7. The random and sidechain rows are one value longer than
// the completed lists, and the surplus value must survive too.
TEST(ModulatorSectionsTable, LongListsKeepTheirStoredZeros) {
    const struct {
        Kind kind;
        std::vector<float> params;
    } cases[] = {
        {Kind::Adsr, {0, 0, 0, 0, 0, 0, 0}},
        {Kind::Random, {0, 0, 0, 0, 0, 0}},
        {Kind::Macro, {0, 0}},
        {Kind::Sidechain, {0, 0, 0, 0, 0, 0, 0, 9}},
    };
    for (const auto& c : cases) {
        SectionRig rig(modulator_of(c.kind, c.params));
        rig.frame();
        EXPECT_EQ(rig.modulator.params, c.params);
    }
}

// --- The envelope -------------------------------------------------------------------------------

bool same_values(const std::vector<float>& a, const std::vector<float>& b) {
    // Compares the bytes, because NaN is unequal to itself and operator== on the vectors would
    // report a change in an untouched list. The sizes are compared first, so memcmp reads no
    // further than both lists reach.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Negative, huge, infinite and NaN values stay in the list while the picture copes with them. The
// checks read the triangles of the frame, so a NaN in a coordinate is found even where nothing
// would be visible.
TEST(ModulatorSectionsAdsr, ThePictureOfOutOfRangeValuesStaysFiniteInsideItsBoxAndChangesNothing) {
    const float nan = std::nanf("");
    const std::vector<float> cases[] = {
        {0.2f, -3, 1.5f, 0.5f, 1, 0, 0},
        {0, 0, 1.5f, 0, 1, 1, 0},
        {nan, nan, nan, nan, nan, nan, nan},
        {1e38f, 1e38f, -4, 1e38f, 1, 0, 0},
        {INFINITY, 10, 0.5f, -INFINITY, 1, 0, 0},
    };
    for (const auto& params : cases) {
        SCOPED_TRACE(::testing::PrintToString(params));
        SectionRig rig(modulator_of(Kind::Adsr, params));
        rig.frame();
        rig.frame();
        EXPECT_TRUE(same_values(rig.modulator.params, params)) << "drawing changes no stored value";
        EXPECT_TRUE(rig.sent().empty());
        const auto* box = rig.widget("adsr_envelope");
        ASSERT_NE(box, nullptr);
        const ImU32 fill = IM_COL32(0x4c, 0xd9, 0x64, 30);
        auto within = [&](ImVec2 p, float slack) {
            return p.x >= box->min.x - slack && p.x <= box->max.x + slack && p.y >= box->min.y - slack &&
                   p.y <= box->max.y + slack;
        };
        std::size_t outline = 0, area = 0;
        // Finite corners are demanded of all triangles in the frame, but the strict box check
        // applies to those in the fill colour. A green triangle counts as outline when its three
        // corners lie near the box and is otherwise ignored, not reported as a failure.
        for (const auto& t : rig.ui.triangles()) {
            for (ImVec2 p : {t.a, t.b, t.c}) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            if (t.colour == fill) {
                ++area;
                for (ImVec2 p : {t.a, t.b, t.c}) EXPECT_TRUE(within(p, 0.01f)) << p.x << ", " << p.y;
            }
            // The outline overhangs the inner area by its half width only.
            if (t.colour == ui::colours::accent_green && within(t.a, 1) && within(t.b, 1) && within(t.c, 1))
                ++outline;
        }
        // Without these two counts the loop would pass on a frame that drew no envelope at all.
        EXPECT_GT(outline, 0u) << "the outline is drawn";
        EXPECT_GT(area, 0u) << "the area under it is filled";
    }
}

TEST(ModulatorSectionsAdsr, EnvelopeCornersFollowTimesSustainAndPolarity) {
    // The box runs from x 10 to 210 and from y 20 to 60, so a quarter of the width is 50 and a
    // level v lies at 60 - 40 * v. With equal times the corners fall at x 60, 110, 160 and 210,
    // and a sustain of 0.5 at y 40.
    const ImVec2 origin(10, 20), size(200, 40);
    // Equal times: each slope a quarter of the width, the plateau the fourth.
    const auto equal = envelope_shape(std::vector<float>{50, 50, 0.5f, 50, 1, 0, 0}, origin, size);
    EXPECT_FLOAT_EQ(equal.peak.x, 60);
    EXPECT_FLOAT_EQ(equal.decay_end.x, 110);
    EXPECT_FLOAT_EQ(equal.sustain_end.x, 160);
    EXPECT_FLOAT_EQ(equal.release_end.x, 210);
    EXPECT_FLOAT_EQ(equal.peak.y, 20);
    EXPECT_FLOAT_EQ(equal.decay_end.y, 40);
    EXPECT_FLOAT_EQ(equal.baseline, 60);
    // Bipolar: the baseline at mid-height, a sustain of 0 at the bottom, below it.
    const auto bipolar = envelope_shape(std::vector<float>{50, 50, 0, 50, 1, 1, 0}, origin, size);
    EXPECT_FLOAT_EQ(bipolar.baseline, 40);
    EXPECT_FLOAT_EQ(bipolar.peak.y, 20);
    EXPECT_FLOAT_EQ(bipolar.sustain_end.y, 60);
    // Times below 1 count as 1: equal quarters again.
    const auto tiny = envelope_shape(std::vector<float>{0, -5, 2, 0.5f, 1, 0, 0}, origin, size);
    EXPECT_FLOAT_EQ(tiny.peak.x, 60);
    EXPECT_FLOAT_EQ(tiny.release_end.x, 210);
    EXPECT_FLOAT_EQ(tiny.decay_end.y, 20) << "a sustain above 1 is drawn at the top";
}

// --- Random -------------------------------------------------------------------------------------

TEST(ModulatorSectionsRandom, SyncSwapsTheRateKnobForTheDivisionBoxWithoutChangingEither) {
    // Sync is index 1 and starts at 0, so the rate knob shows; division 5 is the entry named 3/4.
    // Rate and division both keep their values while one of them is hidden.
    SectionRig rig(modulator_of(Kind::Random, {3, 0, 5, 0.5f, 1}));
    rig.frame();
    EXPECT_NE(rig.widget("Rate"), nullptr);
    EXPECT_EQ(rig.widget("3/4"), nullptr);
    ASSERT_TRUE(rig.gesture("Sync"));
    EXPECT_EQ(rig.widget("Rate"), nullptr);
    EXPECT_NE(rig.widget("3/4"), nullptr) << "the division box shows the current division";
    EXPECT_EQ(rig.modulator.params[0], 3);
    EXPECT_EQ(rig.modulator.params[2], 5);
}

TEST(ModulatorSectionsRandom, PickingADivisionSendsIndexTwoAlsoForTheCurrentOne) {
    // Sync is on and division 8 is 1/4, so the first click opens the list and the second picks
    // 1/16, which is 10. The box then reads 1/16 itself, so match 0 reopens the list and match 1
    // picks the same entry again. Opening sends nothing, hence two sends.
    SectionRig rig(modulator_of(Kind::Random, {1, 1, 8, 0, 1}));
    // The box shows the current division; its list below logs each entry after the box.
    ASSERT_TRUE(rig.gesture("1/4", ImVec2(0, 0)));
    ASSERT_TRUE(rig.gesture("1/16", ImVec2(0, 0)));
    ASSERT_TRUE(rig.gesture("1/16", ImVec2(0, 0), 0));
    ASSERT_TRUE(rig.gesture("1/16", ImVec2(0, 0), 1));
    const auto sends = rig.param_sends();
    ASSERT_EQ(sends.size(), 2u);
    for (const auto& s : sends) {
        EXPECT_EQ(s.param_id, 2u);
        EXPECT_EQ(s.value, 10.0f);
    }
    EXPECT_EQ(rig.modulator.params[2], 10.0f);
}

// The fraction is dropped, so 8.9 is still 8, and values outside 0 to 11 take the nearer end. The
// limit has to come before the conversion to an integer, because converting 1e30 or NaN directly
// is undefined behaviour in C++.
TEST(ModulatorSectionsRandom, DivisionAndModeNamesAtTheirEdges) {
    EXPECT_STREQ(division_labels[division_index(11)], "1/32");
    EXPECT_STREQ(division_labels[division_index(40)], "1/32");
    EXPECT_STREQ(division_labels[division_index(1e30f)], "1/32");
    EXPECT_STREQ(division_labels[division_index(-2)], "4 bars");
    EXPECT_STREQ(division_labels[division_index(std::nanf(""))], "4 bars");
    EXPECT_STREQ(division_labels[division_index(8.9f)], "1/4");
    EXPECT_STREQ(random_mode_name(0.05f), "Mixed");
    EXPECT_STREQ(random_mode_name(0.0499f), "S&H");
    EXPECT_STREQ(random_mode_name(0.95f), "Mixed");
    EXPECT_STREQ(random_mode_name(0.951f), "Smooth");
}

// Sixteen new values are drawn. As stairs each takes two segments, a level hold and a vertical
// step, which gives 32; as a glide each takes 8, which gives 128. The threshold of 0.05 is the one
// at which the mode's name changes.
TEST(ModulatorSectionsRandom, PreviewIsStairsBelowTheThresholdAndGlidesFromIt) {
    const auto stairs = random_preview_segments(0.0499f, 1, 0, 160, 15, 30);
    ASSERT_EQ(stairs.size(), 32u);
    for (std::size_t i = 0; i < stairs.size(); i += 2) {
        EXPECT_FLOAT_EQ(stairs[i].a.y, stairs[i].b.y) << "held";
        EXPECT_FLOAT_EQ(stairs[i + 1].a.x, stairs[i + 1].b.x) << "then a step";
    }
    // The first step ends at 15 - 12.436 = 2.564, measured from the middle line at 15. The full
    // glide below must end its eighth segment, index 7, at the same place.
    EXPECT_FLOAT_EQ(stairs[1].b.y, 15 - 0.45f * 30 * 0.9212f);
    const auto glide = random_preview_segments(0.05f, 1, 0, 160, 15, 30);
    EXPECT_EQ(glide.size(), 16u * 8u);
    const auto full = random_preview_segments(1, 1, 0, 160, 15, 30);
    EXPECT_FLOAT_EQ(full[7].b.y, 15 - 0.45f * 30 * 0.9212f) << "a full glide reaches the new value";
    // A NaN depth is drawn like a depth of 0, as a flat middle line.
    for (float depth : {0.0f, std::nanf("")})
        for (const auto& s : random_preview_segments(0.5f, depth, 0, 160, 15, 30)) {
            EXPECT_FLOAT_EQ(s.a.y, 15);
            EXPECT_FLOAT_EQ(s.b.y, 15);
        }
}

// --- Macro --------------------------------------------------------------------------------------

TEST(ModulatorSectionsMacro, TheReadOutShowsTheSignedOutputFromTheNextFrameOn) {
    // The text is 2 * value - 1 with a sign and two decimals, after the value is limited to 0 to
    // 1: 0.3 gives -0.40 and 3 gives +1.00. NaN is treated as 0.
    EXPECT_EQ(macro_output_text(0.5f), "+0.00");
    EXPECT_EQ(macro_output_text(1), "+1.00");
    EXPECT_EQ(macro_output_text(0), "-1.00");
    EXPECT_EQ(macro_output_text(0.25f), "-0.50");
    EXPECT_EQ(macro_output_text(0.3f), "-0.40");
    EXPECT_EQ(macro_output_text(std::nanf("")), "-1.00") << "as the engine takes it";
    EXPECT_EQ(macro_output_text(3), "+1.00");
    SectionRig rig(modulator_of(Kind::Macro));
    rig.frame();
    const auto* readout = rig.widget("+0.00");
    ASSERT_NE(readout, nullptr);
    // Below the taller cell's caption (the knob is logged first, its caption second).
    const auto* caption = rig.widget("Value", 1);
    ASSERT_NE(caption, nullptr);
    EXPECT_GE(readout->min.y, caption->max.y);
    // Written straight into the list, with no gesture, to show that the read-out takes the value
    // anew when it is drawn.
    rig.modulator.params[0] = 0.25f;
    rig.frame();
    EXPECT_NE(rig.widget("-0.50"), nullptr);
}

// --- Sidechain ----------------------------------------------------------------------------------

TEST(ModulatorSectionsSidechain, TheMeterFollowsTheOutputValue) {
    // The bar shows the magnitude, so -0.5 and 0.5 look alike, and it stops at 1, where 1.7 also
    // has another colour. 0.0005 and NaN give no bar, while 0.002 below still does. A reading
    // whose first field is false gives none, here even with 0.8.
    const struct {
        MonitorReading monitor;
        float fraction;
        ImU32 colour;
    } cases[] = {
        {{true, 0, -0.5f}, 0.5f, IM_COL32(121, 178, 87, 255)},
        {{true, 0, 0.5f}, 0.5f, IM_COL32(121, 178, 87, 255)},
        {{true, 0, 1.7f}, 1.0f, IM_COL32(255, 59, 48, 255)},
        {{true, 0, 0.0005f}, 0, 0},
        {{true, 0, std::nanf("")}, 0, 0},
        {{false, 0, 0.8f}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.monitor.value);
        const MeterBar bar = meter_bar(c.monitor);
        EXPECT_FLOAT_EQ(bar.fraction, c.fraction);
        if (c.fraction > 0) {
            EXPECT_EQ(bar.colour, c.colour);
        }
    }
    EXPECT_GT(meter_bar({true, 0, 0.002f}).fraction, 0) << "a thin bar";

    SectionRig rig(modulator_of(Kind::Sidechain), track_rack, {true, 0, -0.5f});
    rig.frame();
    const auto* box = rig.widget("sidechain_meter");
    ASSERT_NE(box, nullptr);
    const float half = box->min.x + (box->max.x - box->min.x) / 2;
    EXPECT_TRUE(rig.ui.has_fill(IM_COL32(121, 178, 87, 255), box->min, ImVec2(half, box->max.y)));
}

TEST(ModulatorSectionsSidechain, OnlyANewChoiceSendsAndAValuePastTheButtonsMarksNone) {
    // Index 4 holds the mode. The first click on Tilt moves it from 7 to 2 and sends; the second
    // finds 2 already there. The division box behaves otherwise: picking its current entry sends
    // again.
    SectionRig rig(modulator_of(Kind::Sidechain, {0.1f, 0.3f, 0.5f, 0.4f, 7, 1, 0}));
    rig.frame();
    const ImU32 chosen_mode = IM_COL32(0x2e, 0x7d, 0x3b, 255);
    EXPECT_FALSE(rig.ui.has_colour(chosen_mode)) << "mode 7 marks no button";
    ASSERT_TRUE(rig.gesture("Tilt", ImVec2(0, 0)));
    ASSERT_TRUE(rig.gesture("Tilt", ImVec2(0, 0)));
    const auto sends = rig.param_sends();
    ASSERT_EQ(sends.size(), 1u) << "the second click is on the current choice";
    EXPECT_EQ(sends[0].param_id, 4u);
    EXPECT_EQ(sends[0].value, 2.0f);
    rig.frame();
    EXPECT_TRUE(rig.ui.has_colour(chosen_mode));
}

// --- Learn hooks --------------------------------------------------------------------------------

// The frame logic publishes the learn context and drains the queue under these keys; the test
// stands in for it.
void publish_learn_mode(ui::test::HeadlessUi& ui) {
    midi_learn::MidiLearnUiContext ctx;
    ctx.learn_mode = true;
    ui.shared().memory.insert_persisted(ui::memory_id("midi_learn.ui_context"), ctx);
}
std::vector<midi_learn::MidiLearnRequest> take_learn_requests(ui::test::HeadlessUi& ui) {
    // The queue sits behind a shared pointer, so there are two ways to have none: no entry under
    // the key, or an entry whose pointer is empty. Both give an empty result.
    auto* list = ui.shared().memory.get_persisted<std::shared_ptr<std::vector<midi_learn::MidiLearnRequest>>>(
        ui::memory_id("midi_learn.requests"));
    if (!list || !*list) return {};
    // Takes the requests and leaves an empty vector in their place, so the next call returns what
    // was added since and a click is not counted twice.
    return std::exchange(**list, {});
}

TEST(ModulatorSectionsLearn, ATracksKnobsArmTheirParameterAndTheMastersArmNothing) {
    const struct {
        Kind kind;
        std::vector<std::pair<const char*, std::uint32_t>> knobs;
    } kinds[] = {
        {Kind::Adsr, {{"A", 0}, {"D", 1}, {"S", 2}, {"R", 3}, {"Depth", 4}, {"Bipolar", 5}, {"Vel Sens", 6}}},
        {Kind::Random, {{"Rate", 0}, {"Smooth", 3}, {"Depth", 4}, {"Sync", 1}}},
        {Kind::Macro, {{"Value", 0}, {"Smooth", 1}}},
        {Kind::Sidechain, {{"Attack", 0}, {"Release", 1}, {"Sensit", 2}, {"Tilt Fq", 3}, {"Depth", 5}}},
    };
    // The same knobs are clicked under both owners, and the owner's kind decides what is expected:
    // 0 is a track's rack, and the master's has another number.
    for (const auto& owner : {track_rack, master_rack}) {
        for (const auto& k : kinds) {
            SectionRig rig(modulator_of(k.kind), owner);
            publish_learn_mode(rig.ui);
            for (const auto& [label, index] : k.knobs) {
                SCOPED_TRACE(fmt::format("rack {} {}", owner.kind, label));
                ASSERT_TRUE(rig.gesture(label, ImVec2(0, 0)));
                const auto requests = take_learn_requests(rig.ui);
                if (owner.kind != 0) {
                    EXPECT_TRUE(requests.empty()) << "no hook in the master's rack";
                    continue;
                }
                ASSERT_EQ(requests.size(), 1u);
                // Both lookups return null for another alternative of the variant, so the kind of
                // request and the kind of target are settled before the fields are read.
                const auto* arm = std::get_if<midi_learn::request::Arm>(&requests[0]);
                ASSERT_NE(arm, nullptr);
                const auto* target = std::get_if<midi_learn::target::ModulatorParam>(&arm->target);
                ASSERT_NE(target, nullptr);
                EXPECT_EQ(target->track_index, track_rack.index);
                EXPECT_EQ(target->modulator_id, rig.modulator.id);
                EXPECT_EQ(target->param_id, index);
            }
        }
    }
}

TEST(ModulatorSectionsLearn, TheMastersControlsStillSend) {
    // Counterpart to the empty queues above: leaving out the learn hook must not cut the knob off
    // from the engine.
    SectionRig rig(modulator_of(Kind::Sidechain), master_rack);
    ASSERT_TRUE(rig.gesture("Attack", ImVec2(0, -60)));
    const auto sends = rig.param_sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].rack.kind, 2u);
    EXPECT_EQ(sends[0].param_id, 0u);
}

// --- Script -------------------------------------------------------------------------------------

TEST(ModulatorSectionsScript, ShowsTheHeaderAndOneCellPerDeclaration) {
    const ScriptFiles files;
    SectionRig rig(modulator_of(Kind::Script, {}, files.write("wobble.plmod", two_params)));
    rig.frame();
    rig.frame();
    EXPECT_NE(rig.widget((ui::icons::text(ui::icons::scroll) + " Wobble")), nullptr);
    EXPECT_NE(rig.widget("Two slow wobbles"), nullptr);
    // Each cell logs its name twice: the caption, then the drag field.
    EXPECT_NE(rig.widget("Rate", 1), nullptr);
    EXPECT_NE(rig.widget("Shape", 1), nullptr);
    EXPECT_NE(rig.widget("2.50 Hz"), nullptr) << "value, space, unit";
    EXPECT_NE(rig.widget("0.25"), nullptr) << "no unit: the value alone";
    EXPECT_TRUE(rig.sent().empty());
}

// The script's name heads the section in strong text at 11 points.
TEST(ModulatorSectionsScript, TheTitleIsStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    const ScriptFiles files;
    SectionRig rig(modulator_of(Kind::Script, {}, files.write("wobble.plmod", two_params)));
    rig.ui.shared().fonts.set_bold_path(bold);
    rig.frame();
    rig.frame();
    const std::string title = ui::icons::text(ui::icons::scroll) + " Wobble";
    const auto* w = rig.widget(title);
    ASSERT_NE(w, nullptr);
    const ImFont* strong = rig.ui.shared().fonts.font(11, ui::FontFamily::Bold);
    const ImFont* regular = rig.ui.shared().fonts.font(11);
    const std::string name = " Wobble";  // the icon is the same glyph in both
    const auto width = [&](const ImFont* f) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, name.c_str()).x; };
    // The faces must differ by more than one point for this name, or rounding could tip the
    // comparison at the end either way.
    ASSERT_GT(width(strong), width(regular) + 1);
    const float drawn = w->max.x - w->min.x;
    const float icon = regular->CalcTextSizeA(regular->FontSize, 1e9f, 0, ui::icons::text(ui::icons::scroll).c_str()).x;
    // Taking the icon's width off leaves the name's. It is compared by nearness, not equality, so
    // a small rounding in the drawn width does not decide the result.
    EXPECT_LT(std::fabs(drawn - icon - width(strong)), std::fabs(drawn - icon - width(regular)));
}

TEST(ModulatorSectionsScript, NamesAndCompletionFollowTheDeclarations) {
    const ScriptFiles files;
    // Index 1 is declared twice and index 0 not at all. The first declaration sets the value, 0.75
    // rather than 0.1, the gap is filled with 0, and both declarations still get a cell.
    const std::string twice = files.write("twice.lua",
                                          "@param[1] name=\"First\" min=0 max=1 default=0.75\n"
                                          "@param[1] name=\"Again\" min=0 max=1 default=0.1\n");
    SectionRig rig(modulator_of(Kind::Script, {}, twice));
    rig.frame();
    EXPECT_EQ(rig.modulator.params, (std::vector<float>{0, 0.75f}));
    EXPECT_NE(rig.widget((ui::icons::text(ui::icons::scroll) + " twice")), nullptr) << "no declared name: the file's stem";
    EXPECT_NE(rig.widget("First", 1), nullptr);
    EXPECT_NE(rig.widget("Again", 1), nullptr);

    SectionRig none(modulator_of(Kind::Script, {0.5f}, files.write("quiet.plmod", "@name: Quiet\n")));
    none.frame();
    EXPECT_NE(none.widget("No parameters defined"), nullptr);
    EXPECT_EQ(none.modulator.params, (std::vector<float>{0.5f}));

    SectionRig pathless(modulator_of(Kind::Script, {0.5f}));
    pathless.frame();
    EXPECT_NE(pathless.widget("\u26a0 No script path"), nullptr);
}

// Covers a FIFO, a folder, an oversized file and a missing one. The list keeps its single 0.25 in
// all four cases, because without declarations there is nothing to complete it to.
TEST(ModulatorSectionsScript, UnreadableFilesShowAnErrorWithoutBlockingAndLeaveTheValues) {
    const ScriptFiles files;
    const fs::path fifo = files.path("pipe.plmod");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = files.path("folder.plmod");
    fs::create_directories(folder);
    const fs::path big = files.path("big.plmod");
    {
        // The header at the start is well formed, so the size is what must get this file refused:
        // the write after seeking to 2 << 20 makes it 2,097,153 bytes long. Leaving the block
        // closes the stream before the section reads the file.
        std::ofstream out(big, std::ios::binary);
        out << "@name: Big\n@param[0] name=\"A\" min=0 max=1 default=0.5\n";
        out.seekp(2 << 20);
        out << '\n';
    }
    for (const fs::path& p : {fifo, folder, big, files.path("missing.plmod")}) {
        SCOPED_TRACE(p.string());
        SectionRig rig(modulator_of(Kind::Script, {0.25f}, p.string()));
        // A FIFO without a writer would hold an open that waits; the frame must come back.
        rig.frame();
        rig.frame();
        EXPECT_TRUE(rig.shows_prefix("\u26a0 Script error: "));
        EXPECT_EQ(rig.modulator.params, (std::vector<float>{0.25f}));
        EXPECT_TRUE(rig.sent().empty());
    }
}

TEST(ModulatorSectionsScript, TheHeaderIsReadOnceOverAHundredFramesAndAgainWhenTheFileChanges) {
    const ScriptFiles files;
    const std::string path = files.write("once.plmod", two_params);
    SectionRig rig(modulator_of(Kind::Script, {}, path));
    const std::uint64_t before = devices::midi_fx_panels::script_header_reads();
    for (int i = 0; i < 100; ++i) rig.frame();
    EXPECT_EQ(devices::midi_fx_panels::script_header_reads() - before, 1u);
    // Differs from the declared default of 0.25, so the final list shows whether the stored value
    // survived the file's absence.
    rig.modulator.params[3] = 0.5f;
    // Removed: the error line from the next frame on; restored: the cells with the stored values.
    fs::remove(path);
    rig.frame();
    EXPECT_TRUE(rig.shows_prefix("\u26a0 Script error: "));
    files.write("once.plmod", std::string(two_params) + "@param[4] name=\"Third\" min=0 max=1 default=1\n");
    rig.frame();
    EXPECT_NE(rig.widget("Third", 1), nullptr);
    EXPECT_EQ(rig.modulator.params, (std::vector<float>{2.5f, 0, 0, 0.5f, 1}));
    // One read served the hundred frames; the removal and the return of the file account for the
    // other two.
    EXPECT_EQ(devices::midi_fx_panels::script_header_reads() - before, 3u);
}

}  // namespace
}  // namespace plix::devices::modulators::test
