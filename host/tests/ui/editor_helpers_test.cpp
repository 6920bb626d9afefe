// The editors' shared helpers: shape presets at four points, lane value labels at the rounding
// edges, the step labels and the clipboards' kinds.
#include "headless_ui.hpp"

#include "ui/editor_helpers.hpp"
#include "ui/icons.hpp"

#include <imgui_internal.h>

#include <gtest/gtest.h>

namespace plix::ui {
namespace {

// Calls each preset's shape function with steps 0 to 3 of 4. Labels, expected rows and presets are
// matched by position, so adding or reordering a preset means changing both tables here.
TEST(EditorHelpers, ShapePresetsAtFourPoints) {
    // The last two rows differ only at steps 1 and 3: Half follows a half sine, where sin(45
    // degrees) is 0.7071, and Bump a parabola, where 1 - 0.5 * 0.5 is 0.75.
    const std::array<std::array<float, 4>, 5> expected = {{
        {-1.0f, 0.0f, 1.0f, 0.0f},
        {-1.0f, -0.5f, 0.0f, 0.5f},
        {1.0f, 1.0f, -1.0f, -1.0f},
        {0.0f, 0.70710677f, 1.0f, 0.70710677f},
        {0.0f, 0.75f, 1.0f, 0.75f},
    }};
    // The saw's label depends on whether the icon font is available, so the expected text is
    // chosen by the same question.
    const std::string labels[] = {"\u25B2 Tri", ui::icons::available() ? ui::icons::text(ui::icons::wave_sawtooth) + " Saw" : "\u2571 Saw",
                                 "\u2293 Sqr", "\u25E1 Half", "\u25E0 Bump"};
    const auto& presets = lfo_shape_presets();
    for (std::size_t s = 0; s < presets.size(); ++s) {
        SCOPED_TRACE(labels[s]);
        EXPECT_EQ(presets[s].label, labels[s]);
        for (std::uint64_t i = 0; i < 4; ++i) EXPECT_NEAR(presets[s].shape(i, 4), expected[s][i], 1e-7f) << i;
    }
}

// A glyph the text font lacks would be drawn as "?" on the preset's button.
TEST(EditorHelpers, ShapePresetLabelsUseOnlyGlyphsTheTextFontHas) {
    ui::test::HeadlessUi ui;
    // Without the text fonts there is nothing meaningful to look the glyphs up in, so the test is
    // skipped, not failed.
    if (!ui.shared().fonts.has_text_fonts()) GTEST_SKIP() << "without the text fonts";
    const ImFont* font = ui.shared().fonts.font(12);
    for (const auto& preset : lfo_shape_presets()) {
        const char* at = preset.label.data();
        const char* end = at + preset.label.size();
        while (at < end) {
            unsigned int c = 0;
            // Decodes one UTF-8 character and moves on by the bytes it used; the triangle of the
            // first label takes three.
            at += ImTextCharFromUtf8(&c, at, end);
            EXPECT_NE(plix::ui::find_glyph(font, static_cast<ImWchar>(c)), nullptr) << preset.label << " U+" << std::hex << c;
        }
    }
}

TEST(EditorHelpers, LaneValueLabels) {
    struct Case {
        StepLane lane;
        float value;
        std::string_view text;
    };
    // Pan is a fraction and Nudge is already a percentage. Exact halves go to the even neighbour:
    // a pan of 0.125 is 12.5 and shows 12, a nudge of 13.5 shows 14. Small negative values keep
    // their sign, so -0.3 reads -0%.
    const Case cases[] = {
        {StepLane::Pan, -0.004f, "Pan: -0%"},   {StepLane::Pan, 0.125f, "Pan: 12%"},   {StepLane::Pan, -1.0f, "Pan: -100%"},
        {StepLane::Pitch, 0.0f, "+0st"},        {StepLane::Pitch, -3.0f, "-3st"},      {StepLane::Pitch, 12.0f, "+12st"},
        {StepLane::Nudge, 12.5f, "Nudge: +12%"}, {StepLane::Nudge, 13.5f, "Nudge: +14%"}, {StepLane::Nudge, -0.3f, "Nudge: -0%"},
        {StepLane::Nudge, -50.0f, "Nudge: -50%"}, {StepLane::Prob, 1.0f, "100%"},      {StepLane::Prob, 0.0f, "0%"},
        {StepLane::Gate, 0.5f, "Gate: 50%"},
    };
    for (const auto& c : cases) EXPECT_EQ(lane_value_label(c.lane, c.value), c.text) << c.value;
}

TEST(EditorHelpers, StepLabels) {
    const auto& labels = step_number_labels();
    // Indices start at zero and labels at one, so index 255 reads 256 and index 256 is already
    // outside and gives a question mark.
    ASSERT_EQ(labels.size(), 256u);
    EXPECT_EQ(labels[0], "1");
    EXPECT_EQ(labels[9], "10");
    EXPECT_EQ(labels[255], "256");
    EXPECT_EQ(step_label(99), "100");
    EXPECT_EQ(step_label(256), "?");
    // The table is the same object on a second call, so references to its strings can be kept.
    EXPECT_EQ(&step_number_labels(), &labels);
}

TEST(EditorHelpers, ClipboardKinds) {
    auto& euclid = euclid_channel_clipboard();
    EXPECT_EQ(&euclid, &euclid_channel_clipboard());
    // The clipboard is shared by the whole program, so this holds only while no earlier test in
    // the same run has copied a channel.
    EXPECT_FALSE(euclid.has_channel());  // nothing copied since the program started
    model::EuclideanChannelState channel;
    channel.steps = 13;
    euclid.copy(channel);
    ASSERT_TRUE(euclid.has_channel());
    EXPECT_EQ(euclid.paste()->steps, 13u);

    auto& steps = step_seq_clipboard();
    EXPECT_EQ(&steps, &step_seq_clipboard());
    // The kind says what the single slot holds: 0 nothing, 1 a whole sequence, and 2, 3 and 4 a
    // lane of uint8, int8 and float values.
    EXPECT_EQ(steps.kind(), 0u);
    EXPECT_FALSE(steps.paste_all());
    steps.copy_lane(model::SequencerLane<std::uint8_t>::filled(4, 7));
    EXPECT_EQ(steps.kind(), 2u);
    EXPECT_FALSE(steps.paste_all());  // "Paste All" does nothing over a lane
    // A lane can be pasted only as the type it was copied with; asking for floats over a uint8
    // lane gives nothing and converts nothing.
    EXPECT_FALSE(steps.paste_lane<float>());
    steps.copy_lane(model::SequencerLane<std::int8_t>::filled(2, -3));
    EXPECT_EQ(steps.kind(), 3u);
    steps.copy_lane(model::SequencerLane<float>::filled(3, 0.5f));
    EXPECT_EQ(steps.kind(), 4u);
    EXPECT_EQ(steps.paste_lane<float>()->steps.size(), 3u);
    model::StepSequencerData data;
    data.root_key = 48;
    steps.copy_all(data);  // replaces the copied lane
    EXPECT_EQ(steps.kind(), 1u);
    ASSERT_TRUE(steps.paste_all());
    EXPECT_EQ(steps.paste_all()->root_key, 48);
    // The float lane copied before is gone, because the slot holds one thing at a time.
    EXPECT_FALSE(steps.paste_lane<float>());
}

}  // namespace
}  // namespace plix::ui
