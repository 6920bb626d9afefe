// The melody row: what Generate and Any Style write into the clip and the engine, the clip's
// length in any meter, and the assistant's request.

#include "piano_roll_fixture.hpp"

#include "piano_roll/melody_bar.hpp"
#include "theory/melody.hpp"
#include "theory/progressions.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"

#include <fmt/core.h>

#include <cmath>
#include <filesystem>

namespace plix::piano_roll::test {
namespace {

using GeneratorsMelodyBar = PianoRollFixture;

TEST_F(GeneratorsMelodyBar, AMelodyFillsTheClipInItsMeterAndRepeatsForOneSeed) {
    struct Case {
        std::uint32_t bars;
        std::uint8_t num, den;
        double length;
    };
    // The length in quarter-note beats is bars * num * 4 / den: 4 bars of 4/4 give 16, 2 bars of
    // 3/4 give 6, and 1 bar of 6/8 gives 6 * 4 / 8 = 3.
    for (const Case c : {Case{4, 4, 4, 16}, Case{2, 3, 4, 6}, Case{1, 6, 8, 3}}) {
        SCOPED_TRACE(testing::Message() << c.bars << " bars of " << int{c.num} << "/" << int{c.den});
        view_state::NoteContext ctx{clip, state, tx, ref, rig};
        MelodyBarState s;
        s.bars = c.bars;
        s.density = 4;
        write_melody(ctx, s, 6, 77, c.num, c.den);
        EXPECT_EQ(clip.length, c.length);
        ASSERT_FALSE(clip.notes.empty());
        for (const auto& n : clip.notes) EXPECT_LT(n.start, c.length);
        EXPECT_GT(clip.notes.back().start + clip.notes.back().duration, c.length * 0.75) << "it reaches the clip's last quarter";
        const auto first = clip.notes;
        // clear_first keeps its default here, so the second run must replace the first one's
        // notes; appended ones would make the lists differ.
        write_melody(ctx, s, 6, 77, c.num, c.den);
        EXPECT_EQ(clip.notes, first) << "one seed, one melody";
        EXPECT_TRUE(engine_in_step());
        EXPECT_EQ(processor.clip().length, c.length);
    }
}

TEST_F(GeneratorsMelodyBar, WithoutClearTheOldNotesStayAsTheyWereAndAnyStylePicksTheStyle) {
    load({note(0.5, 100, 1, true)});
    view_state::NoteContext ctx{clip, state, tx, ref, rig};
    MelodyBarState s;
    s.clear_first = false;
    any_style_melody(ctx, s, 5, 4, 4);
    ASSERT_GT(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].key, 100);
    EXPECT_TRUE(clip.notes[0].selected) << "the old notes keep their selection";
    // The old note stays at the front, so the generated ones begin at the second element.
    EXPECT_TRUE(std::none_of(clip.notes.begin() + 1, clip.notes.end(), [](const model::Note& n) { return n.selected; }));
    // A second generator with the seed passed above, 5, repeats the first draw, so the style has
    // to be that seed's first pick out of 12.
    WyRand local(5);
    EXPECT_EQ(s.style_index, local.below_u32(12));
    EXPECT_TRUE(engine_in_step());
    // One undo takes back all the generated notes together and leaves the note that was there
    // before.
    ASSERT_TRUE(view_state::undo(ctx));
    EXPECT_EQ(clip.notes.size(), 1u);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(GeneratorsMelodyBar, TheButtonsWriteAndPostTheAssistantsRequest) {
    // The bar's state is looked up by track and slot, not held by the test, so it is reset to
    // start from the defaults.
    melody_bar_state(track_id, ref.slot) = MelodyBarState{};
    ASSERT_TRUE(click("melody_generate"));
    EXPECT_FALSE(clip.notes.empty());
    EXPECT_TRUE(engine_in_step());
    ASSERT_TRUE(click("density Sparse"));
    EXPECT_EQ(melody_bar_state(track_id, ref.slot).density, 0);
    ASSERT_TRUE(click(fmt::format("{} AI Create", ui::icons::text(0xE6A2))));
    // The button leaves its request in the UI's persisted memory. Both the pointer and the
    // optional behind it can be empty, so both are checked.
    const auto* posted = ui::memory().get_persisted<std::optional<services::ai_midi::MelodyAiRequest>>(ui::memory_id(services::ai_midi::kMelodyAiRequestId));
    ASSERT_TRUE(posted && *posted);
    EXPECT_EQ((*posted)->density, 0);
    EXPECT_EQ((*posted)->beats_per_bar, 4);
}

// The two generator bars name themselves in strong text and show the chosen style's genres and
// the chosen preset's examples in italics: the upright edges of those glyphs lean right towards
// their top.
TEST_F(GeneratorsMelodyBar, TheBarHeadingsAreStrongAndTheirExampleLinesLeanAsItalics) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    frame();
    frame();
    const ImFont* strong = ui.shared().fonts.font(ui::FontAtlas::default_size, ui::FontFamily::Bold);
    const ImFont* regular = ui.shared().fonts.font(ui::FontAtlas::default_size);
    const auto width = [](const ImFont* f, const std::string& t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t.c_str()).x; };
    for (const std::string heading : {fmt::format("{} Melody", ui::icons::text(0xE340)),
                                      fmt::format("{} Progression", ui::icons::text(0xE9C8))}) {
        SCOPED_TRACE(heading);
        const auto* w = ui.window().widgets.find(heading);
        ASSERT_NE(w, nullptr);
        const float drawn = w->max.x - w->min.x;
        // The drawn width only has to be nearer to the bold measure than to the regular one, which
        // leaves room for small differences in layout.
        EXPECT_LT(std::fabs(drawn - width(strong, heading)), std::fabs(drawn - width(regular, heading)));
    }
    // Counts corner pairs within one triangle where the upper corner is more than 2 pixels above
    // the lower and shifted right by over a tenth of that height: 10 pixels of height need more
    // than 1 to the right. y grows downwards. An upright glyph's rectangle, cut from top left to
    // bottom right, has no such pair.
    const auto leaning_edges = [&](const std::string& text) {
        const auto* w = ui.window().widgets.find(text);
        EXPECT_NE(w, nullptr) << text;
        if (!w) return 0;
        int leaning = 0;
        for (const auto& t : ui.triangles()) {
            const ImVec2 v[3] = {t.a, t.b, t.c};
            const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            // A triangle belongs to the text when its centre lies in the widget's rectangle, with
            // 4 pixels to spare at the sides for slanted corners.
            if (centre.x < w->min.x - 4 || centre.x > w->max.x + 4 || centre.y < w->min.y || centre.y > w->max.y) continue;
            for (const ImVec2& top : v)
                for (const ImVec2& low : v)
                    if (low.y - top.y > 2 && top.x - low.x > 0.1f * (low.y - top.y)) ++leaning;
        }
        return leaning;
    };
    // Plain text is the control: the count must be zero where nothing leans.
    EXPECT_EQ(leaning_edges("Bars:"), 0);
    EXPECT_GT(leaning_edges(std::string(theory::melody_styles()[0].genres)), 10);
    EXPECT_GT(leaning_edges(std::string(theory::progression_presets()[0].examples)), 10);
}

}  // namespace
}  // namespace plix::piano_roll::test
