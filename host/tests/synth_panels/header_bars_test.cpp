// The instrument header bars: detach and attach, the zoom buttons that only a detached editor
// shows and their limits, the random patch rows' styles kept per track, and what Generate and
// Any Style send.

#include "../param_controls/fixture.hpp"
#include "synth_test_support.hpp"

#include "synth_panels/bass_randomizer.hpp"
#include "synth_panels/header_bars.hpp"
#include "synth_panels/poly_randomizer.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;

// Chooses which descriptor list a BarRig loads and which header function it draws.
enum class Bar { Poly, Bass, Iris };

// Owns the state a header bar works on, so a click in one frame is seen by the next. The bars
// write detached, zoom and overrides back here, and the tests read them after clicking. The
// closure from body() captures this, so the rig must outlive it.
struct BarRig {
    explicit BarRig(Bar b) : bar(b) {
        descriptors = b == Bar::Poly ? polysynth_descriptor_list() : b == Bar::Bass ? bass_descriptor_list()
                                                                                 : iris_descriptor_list();
    }
    // The arguments are rebuilt on each frame, which lets a test change track or track_id between
    // calls and have the next frame use the new value.
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    HeaderBarArgs args{IM_COL32(0xff, 0x64, 0xb4, 255), overrides, descriptors, ch.tx, track,
                                       detached, zoom, nullptr};
                    args.track_id = track_id;
                    if (bar == Bar::Poly) polysynth_header_bar(args);
                    if (bar == Bar::Bass) bass_synth_header_bar(args);
                    if (bar == Bar::Iris) iris_header_bar(args);
                },
                ImVec2(1900, 400));
        };
    }
    bool click(const std::string& label) { return ui.click(label, body()); }
    // Draws two frames and searches the widgets recorded for the last. Labels must match exactly:
    // "Generate" does not find a button labelled with an icon in front of that word, so a false
    // result rules out that one spelling only.
    bool shows(const std::string& label) {
        ui.frame(body());
        ui.frame(body());
        for (const auto& w : ui.window().widgets.last_frame())
            if (w.label == label) return true;
        return false;
    }

    Bar bar;
    HeadlessUi ui{ImVec2(1900, 400)};
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    RecordingChannel ch;
    std::uint64_t track = 2;
    // A new identity per rig keeps a style chosen in one test from showing up in another, because
    // chosen styles are looked up by this id outside the rig.
    Uuid track_id = Uuid::new_v4();
    bool detached = false;
    float zoom = 1.0f;
};

TEST(HeaderBars, ZoomButtonsOnlyWhileDetachedAndWithinHalfToFourTimes) {
    for (Bar bar : {Bar::Poly, Bar::Bass, Bar::Iris}) {
        BarRig r(bar);
        EXPECT_TRUE(r.shows("Detach"));
        EXPECT_FALSE(r.shows("Zoom In"));
        EXPECT_FALSE(r.shows("Zoom Out"));
        EXPECT_FALSE(r.shows("100%"));
        ASSERT_TRUE(r.click("Detach"));
        EXPECT_TRUE(r.detached);
        EXPECT_TRUE(r.shows("Attach"));
        EXPECT_TRUE(r.shows("Zoom In"));
        EXPECT_TRUE(r.shows("100%"));
        EXPECT_FALSE(r.shows("Detach"));

        // Eight clicks must cover 1.0 down to 0.5 and forty must cover 0.5 up to 4.0, so a step
        // averaging below 0.0625 or 0.0875 would fail here. Each click is asserted, so the buttons
        // must stay clickable at the limits.
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(r.click("Zoom Out"));
        EXPECT_FLOAT_EQ(r.zoom, 0.5f);
        EXPECT_TRUE(r.shows("50%"));
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(r.click("Zoom In"));
        EXPECT_FLOAT_EQ(r.zoom, 4.0f);
        EXPECT_TRUE(r.shows("400%"));
        ASSERT_TRUE(r.click("Zoom In"));
        EXPECT_FLOAT_EQ(r.zoom, 4.0f);

        ASSERT_TRUE(r.click("Attach"));
        EXPECT_FALSE(r.detached);
        EXPECT_FALSE(r.shows("Zoom In"));
        EXPECT_FLOAT_EQ(r.zoom, 4.0f) << "docking keeps the zoom";
    }
}

TEST(HeaderBars, TitlesAndWhichBarsHaveARandomRow) {
    BarRig poly(Bar::Poly), bass(Bar::Bass), iris(Bar::Iris);
    EXPECT_TRUE(poly.shows("PolySynth"));
    EXPECT_TRUE(poly.shows("PRO \u00b7 122 params"));
    EXPECT_TRUE(poly.shows("Randomize"));
    EXPECT_TRUE(poly.shows("Vintage Pad"));
    EXPECT_TRUE(poly.shows("Generate"));
    EXPECT_TRUE(poly.shows("Any Style"));
    EXPECT_TRUE(bass.shows((ui::icons::text(ui::icons::guitar) + " Bass Synth")));
    EXPECT_TRUE(bass.shows("PRO \u00b7 110 params"));
    EXPECT_TRUE(bass.shows("Smart Randomize"));
    EXPECT_TRUE(bass.shows("Sub Bass"));
    EXPECT_TRUE(bass.shows("\u26A1 Generate"));
    EXPECT_TRUE(bass.shows((ui::icons::text(ui::icons::dice_five) + " Any Style")));
    EXPECT_TRUE(iris.shows(ui::icons::prefixed(ui::icons::sparkle, "Iris")));
    EXPECT_TRUE(iris.shows("image \u2192 sound"));
    // Absence is tested with the labels the poly bar uses, since those are the plain spellings
    // without an icon.
    EXPECT_FALSE(iris.shows("Generate"));
    EXPECT_FALSE(iris.shows("Randomize"));
    EXPECT_TRUE(iris.shows("Factory\u2026"));
}

TEST(HeaderBars, EachTrackKeepsItsOwnStyleAndGenerateSendsThatStylesPatch) {
    for (Bar bar : {Bar::Poly, Bar::Bass}) {
        const bool poly = bar == Bar::Poly;
        BarRig a(bar);
        a.track = 11;
        const Uuid first = a.track_id;
        // The first click opens the style list through the button showing the current style, here
        // the default; the second picks an entry from it.
        ASSERT_TRUE(a.click(poly ? "Vintage Pad" : "Sub Bass"));
        ASSERT_TRUE(a.click(poly ? "Glass Keys" : "Trap Boom"));
        EXPECT_EQ(poly ? poly_chosen_style(first) : bass_chosen_style(first), poly ? 5u : 6u);
        // The engine track stays 11 while the identity changes, so the default style coming back
        // proves that the choice follows track_id and not the track index.
        a.track_id = Uuid::new_v4();
        EXPECT_TRUE(a.shows(poly ? "Vintage Pad" : "Sub Bass"));
        a.track_id = first;
        EXPECT_TRUE(a.shows(poly ? "Glass Keys" : "Trap Boom"));

        // Generate: one word of the interface's generator seeds the patch of the chosen style.
        seed_ui_thread_random(77);
        // Mirrors the generator just seeded with 77. Seeding happens right before the click so
        // that earlier frames cannot shift the sequence. The label "Trap Boom" belongs to the
        // enumerator Trap808.
        WyRand ui_state(77);
        WyRand patch_state(ui_state.next_u64());
        const RandomPatch expected =
            poly ? synth_panels::poly_randomizer::generate_patch(synth_panels::poly_randomizer::PolyStyle::GlassKeys, patch_state)
                 : synth_panels::bass_randomizer::generate_patch(synth_panels::bass_randomizer::BassStyle::Trap808, patch_state);
        ASSERT_TRUE(a.click(poly ? "Generate" : "\u26A1 Generate"));
        const auto sent = params_sent(a.ch);
        ASSERT_EQ(sent.size(), expected.size());
        // Values are compared exactly because both sides run the same generator from the same
        // state. The overrides must hold what was sent, or the knobs and the engine would
        // disagree.
        for (const auto& s : sent) {
            EXPECT_EQ(s.track, 11u);
            EXPECT_EQ(s.value, expected.at(s.param_id)) << s.param_id;
            EXPECT_EQ(a.overrides.at(s.param_id), s.value);
        }
    }
}

TEST(HeaderBars, AnyStylePicksAStyleShowsItAndGeneratesIt) {
    for (Bar bar : {Bar::Poly, Bar::Bass}) {
        const bool poly = bar == Bar::Poly;
        BarRig r(bar);
        r.track = 21;
        seed_ui_thread_random(1234);
        WyRand ui_state(1234);
        std::uint64_t style = 0;
        RandomPatch expected;
        // The two bars draw in a different order. Poly takes the style from the interface's
        // generator and seeds the patch with the next word. Bass seeds a second generator with the
        // first word, takes the style from that one and continues it into the patch. Swapping
        // draws changes both style and values.
        if (poly) {
            style = ui_state.below_u64(12);
            WyRand s(ui_state.next_u64());
            expected = synth_panels::poly_randomizer::generate_patch(static_cast<synth_panels::poly_randomizer::PolyStyle>(style), s);
        } else {
            WyRand s(ui_state.next_u64());
            style = s.below_u64(12);
            expected = synth_panels::bass_randomizer::generate_patch(static_cast<synth_panels::bass_randomizer::BassStyle>(style), s);
        }
        ASSERT_TRUE(r.click(poly ? "Any Style" : (ui::icons::text(ui::icons::dice_five) + " Any Style")));
        EXPECT_EQ(poly ? poly_chosen_style(r.track_id) : bass_chosen_style(r.track_id), style);
        const auto sent = params_sent(r.ch);
        ASSERT_EQ(sent.size(), expected.size());
        for (const auto& s : sent) EXPECT_EQ(s.value, expected.at(s.param_id)) << s.param_id;
        // The style number indexes styles() and is also cast to the enum above, so the table and
        // the enumerators must stay in the same order.
        const std::string name(poly ? synth_panels::poly_randomizer::styles()[style].name : synth_panels::bass_randomizer::styles()[style].name);
        EXPECT_TRUE(r.shows(name));
    }
}

}  // namespace
}  // namespace plix::synth_panels::test
