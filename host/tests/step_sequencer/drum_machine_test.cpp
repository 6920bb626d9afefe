// The drum machine: equal slicing and one pad per slice, pad samples from files, and the view in
// the running application's clip editor with its header, strips, painting and undo.

#include "panel_fixture.hpp"

#include "base/random.hpp"
#include "piano_roll/drum_view.hpp"
#include "project_io/wav_writer.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace plix::app::test {
namespace {

// The relative luminance of a drawn colour, and the contrast ratio of two.
double luminance(ImU32 c) {
    // Undoes the sRGB transfer curve for one 0-255 channel, since luminance has to be summed from
    // linear light. Below 0.04045 the curve is a straight line, so 10 (0.0392) is divided by 12.92
    // and 11 (0.0431) takes the power branch.
    auto lin = [](unsigned v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    // Red is read from the lowest byte, then green and blue, and the alpha byte is ignored. The
    // weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * lin(c & 0xFF) + 0.7152 * lin((c >> 8) & 0xFF) + 0.0722 * lin((c >> 16) & 0xFF);
}
// The order of the two colours does not matter: the brighter one goes on top. Equal colours give 1
// and white on black gives 1.05 / 0.05 = 21. Which of the two is brighter has to be checked
// separately.
double contrast(ImU32 a, ImU32 b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// Tells whether p lies in the triangle by the sign of its cross product with each side. Mixed
// signs mean outside, so either winding works, and a zero counts as inside. That matters for a box
// filled by two triangles, whose centre lies on the diagonal they share.
bool covers(const ::plix::ui::test::DrawnTriangle& t, ImVec2 p) {
    auto side = [&](ImVec2 u, ImVec2 v) { return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x); };
    const float d1 = side(t.a, t.b), d2 = side(t.b, t.c), d3 = side(t.c, t.a);
    return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}
// True when all three corners lie in the widget's box, with half a pixel allowed for edges that do
// not fall on whole pixels. A larger fill that merely passes behind the widget fails this.
bool within(const ::plix::ui::test::DrawnTriangle& t, const ::plix::ui::WidgetRecord& w) {
    for (const ImVec2 v : {t.a, t.b, t.c})
        if (v.x < w.min.x - 0.5f || v.x > w.max.x + 0.5f || v.y < w.min.y - 0.5f || v.y > w.max.y + 0.5f) return false;
    return true;
}

// Silent audio with two floats per frame, so frames_of(10) holds 20 values. Slicing is tested by
// the frame count, so the content can stay zero.
project::SampleCache frames_of(std::size_t frames) { return std::make_shared<const std::vector<float>>(frames * 2, 0.0f); }

TEST(DrumMachineSlicing, EqualSlicesCoverTheSampleWithTheLastOpenEnded) {
    model::Clip clip = model::Clip::make_default();
    // Ten frames in four slices give 10 / 4 = 2 whole frames each, hence the starts 0, 2, 4 and 6.
    // The two frames left over fall to the last slice, which has no end of its own.
    piano_roll::drum_view::slice_equally(clip, frames_of(10), 4);
    ASSERT_EQ(clip.sampler.slices.size(), 4u);
    const std::uint64_t starts[] = {0, 2, 4, 6};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(clip.sampler.slices[i].start_frame, starts[i]);
        EXPECT_EQ(clip.sampler.slices[i].midi_note, 60 + i);
    }
    EXPECT_EQ(clip.sampler.slices[0].end_frame, 2u);
    EXPECT_EQ(clip.sampler.slices[2].end_frame, 6u);
    EXPECT_FALSE(clip.sampler.slices[3].end_frame) << "the last runs to the end";
    EXPECT_EQ(std::get<model::SliceEqual>(clip.sampler.slice_mode).count, 4);

    // Fewer frames than slices: one slice per frame, none empty or reversed.
    piano_roll::drum_view::slice_equally(clip, frames_of(3), 6);
    ASSERT_EQ(clip.sampler.slices.size(), 3u);
    // The loop stops before the last slice because its end may be unset and must not be
    // dereferenced.
    for (std::size_t i = 0; i + 1 < 3; ++i) EXPECT_GT(*clip.sampler.slices[i].end_frame, clip.sampler.slices[i].start_frame);
    EXPECT_LT(clip.sampler.slices[2].start_frame, 3u);

    // Slice notes stop at the top key.
    piano_roll::drum_view::slice_equally(clip, frames_of(1000), 80);
    ASSERT_EQ(clip.sampler.slices.size(), 80u);
    // Notes count up from 60, so slice index 67 reaches 127 and the twelve slices after it share
    // that note.
    for (std::size_t i = 0; i < 80; ++i) EXPECT_EQ(clip.sampler.slices[i].midi_note, std::min<std::size_t>(60 + i, 127)) << i;

    // Nothing to slice: nothing changes.
    const auto kept = clip.sampler.slices;
    // The three ways to have nothing to slice: no audio at all, audio with no frames, and a count
    // of zero. The 80 slices from the step above must survive them all.
    piano_roll::drum_view::slice_equally(clip, nullptr, 4);
    piano_roll::drum_view::slice_equally(clip, frames_of(0), 4);
    piano_roll::drum_view::slice_equally(clip, frames_of(10), 0);
    EXPECT_EQ(clip.sampler.slices, kept);
}

TEST(DrumMachineSlicing, PadRowsFollowTheSlices) {
    model::Clip clip = model::Clip::make_default();
    clip.drum_rack.pads = model::DrumRackData::default_kit();
    // Three pads against sixteen slices: the sync has to keep these three and make thirteen more.
    clip.drum_rack.pads.resize(3);
    piano_roll::drum_view::slice_equally(clip, frames_of(1600), 16);
    EXPECT_TRUE(piano_roll::drum_view::sync_slice_rows(clip));
    ASSERT_EQ(clip.drum_rack.pads.size(), 16u);
    EXPECT_EQ(clip.drum_rack.pads[0].name, "Kick") << "existing pads stay, on the slice's note";
    EXPECT_EQ(clip.drum_rack.pads[0].note, 60);
    // The pad's pitch lane is rewritten along with its note, so the steps of a kept pad move to
    // the slice's note too.
    EXPECT_EQ(clip.drum_rack.pads[0].seq.pitch.steps[5], 60);
    EXPECT_EQ(clip.drum_rack.pads[3].name, "S4");
    EXPECT_EQ(clip.drum_rack.pads[15].name, "S16");
    EXPECT_EQ(clip.drum_rack.pads[15].note, 75);
    // A pad made for a slice starts with its steps muted, so adding rows does not make the pattern
    // sound.
    EXPECT_TRUE(clip.drum_rack.pads[15].seq.muted[0]);
    // The return value tells whether the pads were changed. A second call with the same slices has
    // to say no, or a caller that syncs repeatedly would report a change every time.
    EXPECT_FALSE(piano_roll::drum_view::sync_slice_rows(clip)) << "in step: no change";

    // Pad index 5 no longer exists once two slices are left, so the sync has to pull the active
    // pad back to the last one, index 1.
    clip.drum_rack.active_pad = 5;
    piano_roll::drum_view::slice_equally(clip, frames_of(1600), 2);
    EXPECT_TRUE(piano_roll::drum_view::sync_slice_rows(clip));
    EXPECT_EQ(clip.drum_rack.pads.size(), 2u);
    EXPECT_EQ(clip.drum_rack.active_pad, 1u);
}

TEST(DrumMachineSamples, AFailedLoadKeepsThePadsSampleAndTheNamesFollowTheRules) {
    std::vector<model::DrumPad> pads = model::DrumRackData::default_kit();
    // "Pad 3" is a placeholder name, which a loaded sample replaces with its file name. "Snare" on
    // pad index 1 is a name of its own and stays through the same load.
    pads[2].name = "Pad 3";
    pads[1].sample = model::DrumPadSample{7, "/old/snare.wav", -3.0f};
    const piano_roll::drum_view::PadLoader ok = [](const std::string&) { return piano_roll::drum_view::PadLoad{true, 42, {}}; };
    const piano_roll::drum_view::PadLoader broken = [](const std::string&) { return piano_roll::drum_view::PadLoad{false, 0, "not an audio file"}; };

    EXPECT_TRUE(piano_roll::drum_view::set_pad_sample(pads, 2, "/x/Deep Kick.wav", ok));
    EXPECT_EQ(pads[2].name, "Deep Kick");
    ASSERT_TRUE(pads[2].sample);
    EXPECT_EQ(pads[2].sample->source_id, 42u);
    EXPECT_TRUE(piano_roll::drum_view::set_pad_sample(pads, 1, "/x/Deep Kick.wav", ok));
    EXPECT_EQ(pads[1].name, "Snare");

    // The successful load above replaced this sample, so it is put back before the failing load is
    // tried.
    pads[1].sample = model::DrumPadSample{7, "/old/snare.wav", -3.0f};
    std::string why;
    // The result is true although the load failed, while an index past the pads, such as 99 below,
    // gives false. A caller learns of a failed load from the reason, not from the result.
    EXPECT_TRUE(piano_roll::drum_view::set_pad_sample(pads, 1, "/x/garbage.wav", broken, &why));
    ASSERT_TRUE(pads[1].sample);
    EXPECT_EQ(pads[1].sample->source_id, 7u);
    EXPECT_EQ(pads[1].sample->source_path, "/old/snare.wav");
    EXPECT_EQ(why, "not an audio file");
    EXPECT_FALSE(piano_roll::drum_view::set_pad_sample(pads, 99, "/x/a.wav", ok));

    EXPECT_EQ(piano_roll::drum_view::sample_display_name("/a/Kick.wav"), "Kick");
    // A backslash ends a folder name as a slash does. The name left over is too long for the chip
    // and is cut to eight characters and an ellipsis, while the nine characters of "abcdefghi"
    // below still fit.
    EXPECT_EQ(piano_roll::drum_view::sample_display_name("C:\\s\\snare_big.WAV"), "snare_bi…") << "only a lower-case .wav goes";
    EXPECT_EQ(piano_roll::drum_view::sample_display_name("/a/abcdefghi.wav"), "abcdefghi");
    EXPECT_EQ(piano_roll::drum_view::sample_display_name("/a/abcdefghijkl.wav"), "abcdefgh…");
}

TEST(DrumMachinePads, NewPadsAndLengthsFollowTheHeaderRules) {
    auto pads = model::DrumRackData::default_kit();
    // The name comes from the pad count, eight pads giving "Pad 9". The note is one above the
    // highest in the kit.
    const auto pad = piano_roll::drum_view::new_pad(pads);
    EXPECT_EQ(pad.name, "Pad 9");
    EXPECT_EQ(pad.note, 51);
    EXPECT_EQ(pad.seq.muted, std::vector<bool>(16, true));
    EXPECT_EQ(piano_roll::drum_view::new_pad({}).note, 36);
    // The first pad now holds the highest note, which shows that the whole kit is searched and not
    // just its last pad. One above 127 is no MIDI note, so the result stays at 127.
    pads[0].note = 127;
    EXPECT_EQ(piano_roll::drum_view::new_pad(pads).note, 127);

    pads[0].seq.velocity.steps[3] = 77;
    // Shrinking to 4 keeps indices 0 to 3, so the 77 at index 3 is the last value to survive.
    // Growing back to 8 fills indices 4 to 7 afresh, with velocity 100 and muted.
    piano_roll::drum_view::resize_pad_patterns(pads, 4);
    piano_roll::drum_view::resize_pad_patterns(pads, 8);
    EXPECT_EQ(piano_roll::drum_view::pad_length(pads[0].seq), 8u);
    EXPECT_EQ(pads[0].seq.velocity.steps[3], 77);
    EXPECT_EQ(pads[0].seq.velocity.steps[6], 100) << "fresh steps beyond the shorter length";
    EXPECT_TRUE(pads[0].seq.muted[6]);
    // The loop end of a lane has to move with the pattern length, even for a lane that holds no
    // edit.
    EXPECT_EQ(pads[0].seq.ratchet.loop_end, 8u);
}

class DrumMachineView : public ClipEditorFixture {
protected:
    // Messages from opening the view are dropped at the end, so a test counts just what its own
    // actions send. A failed ASSERT in here leaves this helper but not the calling test.
    void open_drum_machine() {
        frames();
        ASSERT_TRUE(click("DRUM MACHINE"));
        frames();
        sent.clear();
    }
};

TEST_F(DrumMachineView, ASampledClipBecomesSixteenSlicePads) {
    clip().sampler.source_id = 5;
    // The audio goes into slot 1, the slot of the clip being edited. Its 1600 frames make sixteen
    // slices of 100 frames each.
    app->document.state.tracks[0].slots[1].audio_cache = frames_of(1600);
    frames();
    ASSERT_TRUE(click("DRUM MACHINE"));
    EXPECT_EQ(clip().sampler.slices.size(), 16u);
    EXPECT_EQ(clip().drum_rack.pads.size(), 16u);
    EXPECT_EQ(clip().sampler.playback_mode, model::PlaybackMode::Slice);
    EXPECT_EQ(clip().sampler.trigger_mode, model::TriggerMode::Midi);
    // Opening the view slices the sample with a single sampler message. The "4" button below adds
    // the second.
    EXPECT_EQ(count(sampler_index()), 1u);
    EXPECT_NE(widget("SLICE DRUM MACHINE"), nullptr);
    EXPECT_NE(widget("Auto ÷:"), nullptr);
    EXPECT_EQ(ui->labels_with_missing_glyphs(), std::vector<std::string>{});
    ASSERT_TRUE(click("4"));
    EXPECT_EQ(clip().drum_rack.pads.size(), 4u);
    EXPECT_EQ(count(sampler_index()), 2u);
    EXPECT_TRUE(engine_in_step());
}

// Slicing a sliced sample again by an Auto ÷ button is one step: undo brings back the slices
// with their pads, in the record and the engine, and redo slices again.
TEST_F(DrumMachineView, SlicingAgainIsOneStepThatUndoTakesBackWithTheSlices) {
    clip().sampler.source_id = 5;
    app->document.state.tracks[0].slots[1].audio_cache = frames_of(1600);
    frames();
    ASSERT_TRUE(click("DRUM MACHINE"));
    frames();
    // Copied by value, because the next click changes the clip in place and the undo is compared
    // with this state.
    const model::Clip sixteen = clip();
    ASSERT_EQ(sixteen.sampler.slices.size(), 16u);
    const std::size_t steps = app->document.history.undo_count();
    // Slicing on opening the view is a change as well, so the flag is cleared here to show what
    // the button alone does.
    app->document.state.project_dirty = false;
    ASSERT_TRUE(click("4"));
    frame();
    const model::Clip four = clip();
    ASSERT_EQ(four.sampler.slices.size(), 4u);
    EXPECT_EQ(app->document.history.undo_count(), steps + 1) << "one step";
    EXPECT_TRUE(app->document.state.project_dirty);
    // The order matters: there is nothing to redo until the undo has run.
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        ASSERT_TRUE(undo ? app::undo(*app) : app::redo(*app));
        frame();
        const model::Clip& want = undo ? sixteen : four;
        EXPECT_TRUE(clip().sampler == want.sampler);
        EXPECT_TRUE(clip().drum_rack == want.drum_rack);
        EXPECT_TRUE(engine_in_step());
        // Read straight from the engine's clip, so the slices themselves are known to have arrived
        // there.
        EXPECT_EQ(engine.clip(1).sampler.slices, want.sampler.slices);
    }
}

TEST_F(DrumMachineView, PaintingADragIsOneUndoAndTheEngineFollows) {
    open_drum_machine();
    ASSERT_EQ(clip().drum_rack.pads.size(), 8u);
    const auto before = clip().drum_rack.pads;
    const std::size_t undo_before = app->document.history.undo_count();
    const auto* a = widget("pad 1 step 1");
    const auto* b = widget("pad 1 step 8");
    ASSERT_TRUE(a && b);
    const ImVec2 pa = a->center(), pb = b->center();
    press_at(pa);
    // Seven moves, about one step apart, take the pointer from the centre of step 1 to the centre
    // of step 8.
    for (int i = 1; i <= 7; ++i) move(ImVec2(pa.x + (pb.x - pa.x) * static_cast<float>(i) / 7, pa.y));
    release();
    frame();
    for (int s = 0; s < 8; ++s) EXPECT_FALSE(clip().drum_rack.pads[0].seq.muted[s]) << s;
    // Step 9 is the first one past the stroke and must stay off.
    EXPECT_TRUE(clip().drum_rack.pads[0].seq.muted[8]);
    EXPECT_TRUE(engine_in_step());
    ASSERT_EQ(app->document.history.undo_count(), undo_before + 1);
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(clip().drum_rack.pads, before);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(DrumMachineView, AFastStrokeReachesEveryStepItCrossesAndAPressOffTheGridPaintsNothing) {
    open_drum_machine();
    const auto* a = widget("pad 1 step 1");
    const auto* b = widget("pad 1 step 8");
    const auto* corner = widget("pad 2 step 16");
    ASSERT_TRUE(a && b && corner);
    const ImVec2 pa = a->center(), pb = b->center(), pc = corner->center();
    // A point 60 pixels right of the last step of pad 2, at which no cell is hit.
    const float beside = corner->max.x + 60;
    // A drag from the first step to the eighth in one frame, then straight down to the third pad.
    press_at(pa);
    // One jump over six steps. If the view painted just the cell under the pointer in each frame,
    // steps 2 to 7 would stay off.
    move(pb);
    const auto* below = widget("pad 3 step 8");
    ASSERT_NE(below, nullptr);
    move(below->center());
    release();
    for (int s = 0; s < 8; ++s) EXPECT_FALSE(clip().drum_rack.pads[0].seq.muted[s]) << "pad 1 step " << s + 1;
    EXPECT_TRUE(clip().drum_rack.pads[0].seq.muted[8]);
    EXPECT_FALSE(clip().drum_rack.pads[1].seq.muted[7]) << "the pad passed over on the way down";
    EXPECT_FALSE(clip().drum_rack.pads[2].seq.muted[7]);

    // Pressed beside the grid, on nothing, and dragged across the second pad's steps.
    const auto before = clip().drum_rack.pads;
    press_at(ImVec2(beside, pc.y));
    // The pointer enters the grid at step 16 and then crosses the row to step 1 with the button
    // still held, so a stroke that could begin on the way in would change many steps.
    move(pc);
    move(ImVec2(pa.x, pc.y));
    release();
    frame();
    for (std::size_t p = 0; p < before.size(); ++p)
        EXPECT_EQ(clip().drum_rack.pads[p].seq.muted, before[p].seq.muted) << "pad " << p + 1 << ": a press begun off the grid paints nothing";
}

// A new kit's steps all start off; every one of them is drawn as a cell that stands out from what
// lies behind the grid, in every beat of the bar, so that the grid is whole before a step is on.
TEST_F(DrumMachineView, EveryOffStepIsDrawnApartFromTheBackground) {
    open_drum_machine();
    frame();
    const auto& seq = clip().drum_rack.pads.at(0).seq;
    ASSERT_EQ(piano_roll::drum_view::pad_length(seq), 16u);
    // Triangles are in drawing order, so one that comes later lies on top of those before it.
    const auto& drawn = ui->triangles();
    for (std::size_t step = 1; step <= 16; ++step) {
        ASSERT_TRUE(seq.muted[step - 1]) << step;
        const auto* w = widget(fmt::format("pad 1 step {}", step));
        ASSERT_NE(w, nullptr) << step;
        const ImVec2 c = w->center();
        // The cell's own fill is the first one inside its box over its centre; what lies behind it
        // is the last larger fill over the centre drawn before it.
        std::optional<ImU32> fill, behind;
        // Until the cell's own fill turns up, each larger fill over the centre replaces the one
        // noted before. What remains in behind is therefore the surface directly under the cell.
        // Triangles without a uniform colour are passed over, since no single colour could be
        // compared.
        for (const auto& t : drawn) {
            if (!t.uniform || !covers(t, c)) continue;
            if (within(t, *w)) {
                fill = t.colour;
                break;
            }
            behind = t.colour;
        }
        ASSERT_TRUE(fill && behind) << step;
        // For example, luminance 0.05 on 0.01 gives 0.10 / 0.06 = 1.67 and passes, while 0.03 on
        // 0.01 gives 1.33 and does not.
        EXPECT_GE(contrast(*fill, *behind), 1.5) << "step " << step << " fill " << std::hex << *fill << " on " << *behind;
    }
}

// An on step reads as on: on every pad, whatever its colour, it is brighter than the off steps of
// its beat (by 1.5 to 1 at least), where the grey of an off step had outshone a dark pad's colour.
TEST_F(DrumMachineView, AnOnStepIsBrighterThanTheOffStepsBesideIt) {
    open_drum_machine();
    auto& pads = clip().drum_rack.pads;
    ASSERT_GE(pads.size(), 2u);
    pads[0].color = {40, 50, 160};  // a dark pad
    pads[1].color = {250, 200, 60};
    for (auto& pad : pads) {
        // The first steps of two beats are switched on, one at full velocity and one at 40, so
        // that a face dimmed for a soft hit is tested too. Each is compared with the off step
        // right after it.
        pad.seq.muted[0] = false, pad.seq.muted[4] = false;
        pad.seq.velocity.steps[0] = 127, pad.seq.velocity.steps[4] = 40;
    }
    frame();
    frame();
    const auto& drawn = ui->triangles();
    // The last fill inside the cell's box over its centre: the face the cell shows.
    const auto face = [&](const std::string& label) -> std::optional<ImU32> {
        const auto* w = widget(label);
        if (!w) return std::nullopt;
        std::optional<ImU32> out;
        for (const auto& t : drawn)
            if (t.uniform && covers(t, w->center()) && within(t, *w)) out = t.colour;
        return out;
    };
    for (std::size_t p = 1; p <= 2; ++p)
        for (const auto [on, off] : {std::pair{1, 2}, std::pair{5, 6}}) {
            const auto lit = face(fmt::format("pad {} step {}", p, on)), dark = face(fmt::format("pad {} step {}", p, off));
            ASSERT_TRUE(lit && dark) << "pad " << p << " step " << on;
            // The contrast is the same whichever colour is brighter, so the direction needs a
            // check of its own.
            EXPECT_GT(luminance(*lit), luminance(*dark)) << "pad " << p << " step " << on;
            EXPECT_GE(contrast(*lit, *dark), 1.5) << "pad " << p << " step " << on;
        }
}

TEST_F(DrumMachineView, AnUnreadablePadFileKeepsTheSampleAndShowsTheReason) {
    clip().drum_rack.pads = model::DrumRackData::default_kit();
    clip().drum_rack.pads[0].sample = model::DrumPadSample{3, "/old/kick.wav", 0.0f};
    open_drum_machine();
    dialogs->answers.push_back(std::string("/nowhere/missing.wav"));

    // The pad's chip is labelled with the display name of its sample, so "/old/kick.wav" is found
    // as "kick".
    ASSERT_TRUE(click("kick"));
    ASSERT_TRUE(frames_until_loaded());
    ASSERT_TRUE(clip().drum_rack.pads[0].sample);
    EXPECT_EQ(clip().drum_rack.pads[0].sample->source_id, 3u);
    EXPECT_EQ(clip().drum_rack.pads[0].sample->source_path, "/old/kick.wav");
    // The failure is kept in the view's state for this track and slot, not in the pad, so the
    // project's data stays as it was.
    const auto view = piano_roll::drum_view::read_drum_view_state(app->document.state.tracks[0].id, 1);
    ASSERT_EQ(view.load_failures.size(), 1u);
    EXPECT_NE(widget(view.load_failures[0].second), nullptr) << "the reason is on the strip: " << view.load_failures[0].second;
}

TEST_F(DrumMachineView, HeaderAddsPadsRemovesTheActiveLastAndShowsTheEmptyHint) {
    open_drum_machine();
    // One pad with a sample puts a file name chip among the empty ones, so the glyph check covers
    // both kinds.
    clip().drum_rack.pads[1].sample = model::DrumPadSample{3, "/s/snare.wav", 0.0f};
    frames();
    EXPECT_EQ(ui->labels_with_missing_glyphs(), std::vector<std::string>{}) << "chips, strips and header";
    ASSERT_TRUE(click("+ Pad"));
    ASSERT_EQ(clip().drum_rack.pads.size(), 9u);
    EXPECT_EQ(clip().drum_rack.pads[8].name, "Pad 9");
    EXPECT_EQ(clip().drum_rack.pads[8].note, 51);
    // The active last of three pads goes: the new last is active.
    clip().drum_rack.pads.resize(3);
    clip().drum_rack.active_pad = 2;
    frames();
    // Several strips carry the same label, so the last one drawn is looked up and pressed by its
    // position.
    const ui::WidgetRecord* last = nullptr;
    for (const auto& w : ui->window().widgets.last_frame())
        if (w.label == "✕") last = &w;
    ASSERT_NE(last, nullptr);
    const ImVec2 at = last->center();
    press_at(at);
    release();
    frames();
    EXPECT_EQ(clip().drum_rack.pads.size(), 2u);
    EXPECT_EQ(clip().drum_rack.active_pad, 1u);
    const std::size_t undo_before = app->document.history.undo_count();
    ASSERT_TRUE(click("pad swatch 1"));
    frame();
    EXPECT_EQ(clip().drum_rack.active_pad, 0u);
    EXPECT_EQ(app->document.history.undo_count(), undo_before) << "picking a pad is no edit";
    EXPECT_TRUE(engine_in_step());
    clip().drum_rack.pads.clear();
    EXPECT_NE(widget("No pads — use “+ Pad” to add a drum sound."), nullptr);
}

// What the drum view writes of the pads without an edit to take back goes through the project's
// document: the record and the engine's copy agree, the song shows as changed (the project keeps
// the pads and the one shown), and no step is recorded.
TEST_F(DrumMachineView, PadsWrittenWithoutAnEditReachTheEngineAndMarkTheSongWithNoStep) {
    const struct {
        const char* name;
        std::function<void()> act;
        std::function<bool()> done;
    } cases[] = {
        {"pads that do not follow the slices, from a project made before they did",
         [&] {
             // Writing the pads directly leaves three of them against sixteen slices, which the
             // view has to notice and repair while drawing.
             clip().drum_rack.pads.resize(3);
             frames();
         },
         [&] { return clip().drum_rack.pads.size() == 16; }},
        {"picking a pad by its swatch",
         [&] { ASSERT_TRUE(click("pad swatch 3")); },
         [&] { return clip().drum_rack.active_pad == 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh clip, so the pads and the active pad left by the case
        // before cannot satisfy this one.
        clip() = model::Clip::make_default();
        clip().sampler.source_id = 5;
        app->document.state.tracks[0].slots[1].audio_cache = frames_of(1600);
        frames();
        ASSERT_TRUE(click("DRUM MACHINE"));
        frames();
        ASSERT_EQ(clip().drum_rack.pads.size(), 16u);
        // Guards the swatch case: if pad index 2 were active already, its check would hold without
        // the click.
        ASSERT_NE(clip().drum_rack.active_pad, 2u);
        app->document.state.project_dirty = false;
        const std::size_t steps = app->document.history.undo_count();
        c.act();
        frame();
        EXPECT_TRUE(c.done());
        EXPECT_TRUE(engine_in_step());
        EXPECT_TRUE(app->document.state.project_dirty);
        EXPECT_EQ(app->document.history.undo_count(), steps);
    }
}

// Random paint strokes, header edits and undos through the real command processor keep the
// engine's copy of the pads equal to the project's after every frame.
TEST_F(DrumMachineView, RandomPadEditsKeepTheEngineCopyInStep) {
    open_drum_machine();
    // The fixed seed gives the same edits on each run, so a failing round can be repeated.
    WyRand rng(11);
    for (int round = 0; round < 25; ++round) {
        // One value in five undoes, one changes the length and the other three paint.
        const int what = static_cast<int>(rng.below_u32(5));
        if (what == 0) {
            // The result is not checked, because an undo may come up before any edit has been
            // made.
            app::undo(*app);
        } else if (what == 1) {
            // The header's length chips come before the pads' note chips of the same labels.
            ASSERT_TRUE(click(rng.below_u32(2) ? "+" : "−"));
        } else {
            const std::size_t pads = clip().drum_rack.pads.size();
            ASSERT_GT(pads, 0u);
            // The length chips can shorten the pattern, so the step is drawn from the current
            // length, up to 8. Labels count from 1, hence the 1 added to each draw.
            const std::size_t steps = std::min<std::size_t>(piano_roll::drum_view::pad_length(clip().drum_rack.pads[0].seq), 8);
            const auto* a = widget(fmt::format("pad {} step {}", 1 + rng.below_u32(std::min<std::size_t>(pads, 4)), 1 + rng.below_u32(steps)));
            ASSERT_NE(a, nullptr);
            const ImVec2 from = a->center();
            press_at(from);
            // The stroke goes up to 78 pixels right and at most 31 down. An offset of zero both
            // ways is a plain click on one step.
            move(ImVec2(from.x + 26.0f * static_cast<float>(rng.below_u32(4)), from.y + 31.0f * static_cast<float>(rng.below_u32(2))));
            release();
        }
        frame();
        ASSERT_TRUE(engine_in_step()) << "round " << round;
    }
}

// A file dropped on a pad's strip is that pad's sample, and the window makes no new track of it.
TEST_F(DrumMachineView, AFileDroppedOnAStripLoadsThatPadAlone) {
    open_drum_machine();
    const auto file = root / "Deep Kick.wav";
    ASSERT_TRUE(project_io::write_stereo_float_wav(file, 48000, std::vector<float>(2 * 480, 0.5f)).ok());
    // With a placeholder name the pad takes the name of the dropped file, which is checked below.
    clip().drum_rack.pads[2].name = "Pad 3";
    const auto* strip = widget("pad name 3");
    ASSERT_NE(strip, nullptr);
    // The dropped path carries no position, so the pointer has to rest on the strip first for the
    // view to know which pad is meant.
    ui->move_pointer(ImVec2(strip->min.x + 2, strip->center().y));
    frames(2);
    // Taken before the drop, because the window would otherwise turn a dropped file into a new
    // track.
    const std::size_t tracks = app->document.state.tracks.size();
    ui->window().input.dropped_paths.push_back(file.string());
    frame();
    ASSERT_TRUE(frames_until_loaded());
    frames(2);
    ASSERT_TRUE(clip().drum_rack.pads[2].sample);
    EXPECT_EQ(clip().drum_rack.pads[2].sample->source_path, file.string());
    EXPECT_EQ(clip().drum_rack.pads[2].name, "Deep Kick");
    EXPECT_FALSE(clip().drum_rack.pads[1].sample);
    EXPECT_EQ(app->document.state.tracks.size(), tracks) << "the window's own drop handling left it alone";
    EXPECT_TRUE(engine_in_step());
}

// Files dragged over a strip outline its box, where the drag messages put the pointer.
TEST_F(DrumMachineView, FilesDraggedOverAStripOutlineItsBox) {
    open_drum_machine();
    const auto* swatch = widget("pad swatch 2");
    ASSERT_NE(swatch, nullptr);
    const ImVec2 at = swatch->min;
    // The ordinary pointer is parked outside the window, so the outline can appear only if the
    // drag messages move it over the strip.
    ui->move_pointer(ImVec2(-100, -100));
    auto& in = ui->window().input;
    frame_io::apply_file_drag(in, {frame_io::FileDragStep::enter});
    frame_io::apply_file_drag(in, {frame_io::FileDragStep::position, at.x + 60, at.y + 4});
    frames(2);
    const ImU32 green = IM_COL32(0x4C, 0xD9, 0x64, 0xFF);
    // The search area reaches 4 pixels past the box on either side, so an outline that is too wide
    // is measured as such and not cut off at the expected edge.
    const auto ink = ui->ink(green, ImVec2(at.x - 4, at.y - 2), ImVec2(at.x + 200, at.y + 20));
    ASSERT_TRUE(ink.any) << "no outline around the strip the files are over";
    EXPECT_NEAR(ink.drawn_min.x, at.x, 1.0f);
    EXPECT_NEAR(ink.drawn_max.x, at.x + 196, 1.0f);
    frame_io::apply_file_drag(in, {frame_io::FileDragStep::leave});
    frames(2);
    // The same area is searched again: once the drag has left, no green may remain there.
    EXPECT_FALSE(ui->ink(green, ImVec2(at.x - 4, at.y - 2), ImVec2(at.x + 200, at.y + 20)).any) << "the outline stays after the drag left";
}

}  // namespace
}  // namespace plix::app::test
