// The convolution reverb page: a load installs what the shared decoder makes of the file at the
// engine's rate, a failed load keeps the response and path that play, and the trim handle sends
// whole frames of at least 256 samples.

#include "fx_fixture.hpp"

#include "assets/audio_pool.hpp"
#include "builtin_fx/convolution_ir.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/track_memory.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace plix::devices::fx::test {
namespace {

namespace fs = std::filesystem;

// Binds the shared fixture to the convolution reverb with two starting values. The response state
// lies outside the rig and is looked up by target and slot, so a test has to clear it before it
// ends or before another rig uses the same slot.
struct ConvRig : PanelRig {
    ConvRig() : PanelRig("ConvolutionReverb", {0.5f, 1.0f}) {}
    // The returned callable holds a pointer to this rig and asks for fresh arguments on each
    // frame, so the rig must outlive it, and a change to the slot between frames shows in the next
    // one.
    std::function<void()> page() {
        return [this] {
            in_window([&] {
                auto a = args();
                conv_reverb_panel(a);
            });
        };
    }
    // The lookup runs on each call with the current target and slot_index. Set slot_index first,
    // since a later change makes this return another slot's state.
    IrSlotState& state() { return ir_slot_state(target, slot_index); }
    // Frames until the load in flight has been taken.
    void settle(HeadlessUi& ui) {
        // Drawing the page is what takes a finished load, so waiting alone would not clear
        // pending. With 500 rounds of 10 ms the load gets at least five seconds; if nothing is
        // pending, no frame is drawn.
        for (int i = 0; i < 500 && state().pending; ++i) {
            ui.frame(page());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A failed ASSERT leaves this helper but not the test that called it, so the caller's own
        // checks still run after a timeout.
        ASSERT_FALSE(state().pending);
    }
};

// The directory is shared by the tests below and may exist from an earlier run, which
// create_directories accepts. The files in it are written anew by each test that reads them.
fs::path test_dir() {
    const fs::path dir = fs::temp_directory_path() / "plix_conv_page_test";
    fs::create_directories(dir);
    return dir;
}

// Makes a short tone in each format with the command line tools, loads it through the page, and
// compares the result with a direct call of the decoder.
TEST(ConvPageLoad, InstallsWhatTheSharedDecoderMakesOfEachFile) {
    // Each tool string is the start of a shell command that stops just before the output path. The
    // channel count also picks the files whose two sides are compared.
    const struct {
        const char* name;
        const char* tool;
        int channels;
        int rate;
    } files[] = {
        {"mono48.wav", "sox -n -r 48000 -c 1 -b 16", 1, 48000},
        {"stereo44.wav", "sox -n -r 44100 -c 2 -b 16", 2, 44100},
        {"mono44.flac", "sox -n -r 44100 -c 1", 1, 44100},
        {"stereo48.aiff", "sox -n -r 48000 -c 2", 2, 48000},
        {"mono48.ogg", "sox -n -r 48000 -c 1", 1, 48000},
        {"mono44.mp3", "ffmpeg -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.1 -ac 1", 1, 44100},
    };
    HeadlessUi ui;
    for (const auto& f : files) {
        const auto path = test_dir() / f.name;
        const bool mp3 = path.extension() == ".mp3";
        // The two tools order their arguments differently: ffmpeg takes the output path last,
        // while sox wants its effects after the path. The sox tone lasts 0.1 s, with no fade in
        // and a fade out of 0.09 s.
        const std::string tone = mp3 ? std::string(f.tool) + " '" + path.string() + "'"
                                     : std::string(f.tool) + " '" + path.string() + "' synth 0.1 sine 440 fade 0 0.1 0.09";
        // The tool's own output is discarded, so the failure message carries the command instead.
        // A tool that is not installed gives a nonzero status and ends the test here.
        ASSERT_EQ(std::system((tone + " > /dev/null 2>&1").c_str()), 0) << tone;
        ConvRig rig;
        // Must come before the first state() call, which looks the state up by this index. The
        // install command is checked for the same 7 below.
        rig.slot_index = 7;
        start_ir_load(rig.state(), path.string(), rig.rate);
        rig.settle(ui);
        const auto expected = builtin_fx::load_impulse_response(path.string(), 48000);
        ASSERT_TRUE(expected.ok()) << f.name;
        ASSERT_NE(rig.state().samples, nullptr) << f.name << ": " << rig.state().error;
        // Compares the samples themselves and for exact equality, so the page may not scale, trim
        // or convert again what the decoder returned.
        EXPECT_EQ(*rig.state().samples, expected.value()) << f.name;
        EXPECT_EQ(rig.slot.ir_path, path.string());
        EXPECT_FLOAT_EQ(rig.state().trim, 1);
        const auto& s = *rig.state().samples;
        // Samples are interleaved left and right, and a mono file fills both sides with the same
        // value: s[0] equals s[1], s[2] equals s[3]. Writing the bound as i + 1 < size avoids an
        // unsigned wrap on an empty list.
        if (f.channels == 1)
            for (std::size_t i = 0; i + 1 < s.size(); i += 2) ASSERT_EQ(s[i], s[i + 1]) << f.name << " frame " << i / 2;
        // The coded formats pad the start and end of their frames; the others keep their length exactly.
        if (!mp3) EXPECT_NEAR(static_cast<double>(s.size() / 2), 4800.0, 1.0) << f.name << " keeps its length in seconds";
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u);
        const auto* install = sent[0].get_if<cmd::SetEffectImpulseResponse>();
        ASSERT_NE(install, nullptr);
        EXPECT_EQ(install->slot, 7u);
        EXPECT_EQ(install->name, path.string());
        // The trim is still 1, so the command carries the whole response rather than a shortened
        // copy.
        EXPECT_EQ(*install->impulse, s);
        // The next file uses slot 7 too and would otherwise start with this file's response in its
        // state.
        rig.state() = {};
    }
}

TEST(ConvPageLoad, ALongFileIsReadOnlyAsFarAsTheReverbKeeps) {
    // Ten seconds at both rates: the reverb keeps 384,000 frames at the engine's rate, and what it
    // keeps is the file's start as a whole decode gives it.
    for (const char* name : {"long48.wav", "long44.flac"}) {
        // The rate is read from the file name: long44.flac is made at 44100 and so passes through
        // rate conversion, while long48.wav is already at the engine's rate.
        const auto path = test_dir() / name;
        const std::string rate = std::string(name).find("44") != std::string::npos ? "44100" : "48000";
        const std::string make = "sox -n -r " + rate + " -c 1 '" + path.string() + "' synth 10 sine 440 > /dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const auto capped = builtin_fx::load_impulse_response(path.string(), 48000);
        ASSERT_TRUE(capped.ok()) << capped.error();
        // Ten seconds at 48000 would be 480,000 frames, so the limit does cut here. The size
        // counts floats, two per frame, which gives 768,000.
        ASSERT_EQ(capped->size(), 2u * 384000u) << name;
        const auto whole = assets::AudioPool::decode_file(path.string());
        ASSERT_TRUE(whole.ok());
        // The reference takes the other route: decode the whole file first, then convert it
        // without the limit. It has to come out longer, or the comparison below would not test a
        // cut.
        const auto full = builtin_fx::impulse_response_for_engine(whole->samples, whole->channels, whole->sample_rate, 48000);
        ASSERT_TRUE(full.ok());
        ASSERT_GT(full->size(), capped->size());
        // Checks about 770 samples spread over the kept part instead of all 768,000. The step is
        // odd, so the checks alternate between the left and right sides.
        for (std::size_t i = 0; i < capped->size(); i += 997)
            ASSERT_NEAR((*capped)[i], (*full)[i], 1e-4f) << name << " sample " << i;
    }
}

// Both files exist but hold no usable audio, so the failure comes from decoding and not from a
// path that cannot be found.
TEST(ConvPageLoad, AFailedLoadKeepsTheResponseAndPathThatPlay) {
    const fs::path dir = test_dir();
    const fs::path empty = dir / "empty.wav", corrupt = dir / "corrupt.wav";
    std::ofstream(empty).close();
    std::ofstream(corrupt) << "RIFF\x10\x00\x00\x00WAVEjunkjunkjunk";
    HeadlessUi ui;
    for (const auto& bad : {empty, corrupt}) {
        ConvRig rig;
        rig.slot.ir_path = "/old/hall.wav";
        // Stands in for a response loaded earlier. The pointer is kept so the check after the
        // failed load can tell the same object from an equal copy.
        auto old = std::make_shared<const std::vector<float>>(512, 0.5f);
        rig.state().samples = old;
        rig.state().response_of = "/old/hall.wav";
        rig.state().peaks = {0.5f};
        start_ir_load(rig.state(), bad.string(), rig.rate);
        rig.settle(ui);
        // One more frame after the load has been taken shows that the page leaves the old response
        // alone and does not start the load again.
        ui.frame(rig.page());
        EXPECT_EQ(rig.slot.ir_path, "/old/hall.wav") << bad;
        EXPECT_EQ(rig.state().samples, old);
        EXPECT_TRUE(rig.ch.sent().empty());
        // rfind with position 0 matches at the very start or not at all, so this is a prefix test.
        // The reason that follows the prefix is left open.
        EXPECT_EQ(rig.state().error.rfind("Could not load impulse response: ", 0), 0u) << rig.state().error;
        EXPECT_FALSE(rig.state().pending) << "polling stops";
        rig.state() = {};
    }
}

TEST(ConvPageTrim, TheHandleSendsWholeFramesOfAtLeast256) {
    // 5% of 1000 is 50, which is raised to the minimum of 256.
    EXPECT_EQ(trimmed_ir_length(1000, 0.05f), 256u);
    // Half of 9999 is 4999.5. It is cut to 4999 and then to the even 4998, because an odd count
    // would end in the middle of a left and right pair.
    EXPECT_EQ(trimmed_ir_length(9999, 0.5f), 4998u);
    EXPECT_EQ(conv_trim_caption(0.5f), "Trim: 50%");
    EXPECT_EQ(conv_trim_caption(1.0f), "Full IR");

    HeadlessUi ui;
    ConvRig rig;
    // Placed directly in the state, so no install command is on the channel before the handle is
    // used. The odd length makes the rounding to whole frames show.
    rig.state().samples = std::make_shared<const std::vector<float>>(9999, 0.1f);
    rig.state().peaks = ir_peaks(*rig.state().samples, 300);
    auto page = rig.page();
    ui.frame(page);
    ui.frame(page);
    const auto* handle = ui.window().widgets.find("ir_trim_handle");
    ASSERT_NE(handle, nullptr);
    const auto* area = ui.window().widgets.find("ir_area");
    ASSERT_NE(area, nullptr);
    const float left = area->min.x, w = area->max.x - area->min.x;
    // A press 11 points away from the handle does not trim.
    const ImVec2 c = handle->center();
    // A frame is drawn after each change of the pointer or button, so the page sees the hover, the
    // press, the move and the release as separate steps.
    ui.move_pointer(ImVec2(c.x - 11, c.y));
    ui.frame(page);
    ui.press(true);
    ui.frame(page);
    // The response is drawn 4 points in from both sides, so positions map to the width less 8. In
    // an area 308 wide the middle lies 4 + 150 = 154 points from the left edge.
    ui.move_pointer(ImVec2(left + 4 + 0.5f * (w - 8), c.y));
    ui.frame(page);
    ui.press(false);
    ui.frame(page);
    // The pointer ended on the half mark with the button held, yet the trim stays full: the place
    // of the press decides whether a drag belongs to the handle.
    EXPECT_FLOAT_EQ(rig.state().trim, 1);
    EXPECT_TRUE(rig.ch.sent().empty());
    // On the handle: half the response.
    ui.move_pointer(c);
    ui.frame(page);
    ui.press(true);
    ui.frame(page);
    ui.move_pointer(ImVec2(left + 4 + 0.5f * (w - 8), c.y));
    ui.frame(page);
    ui.press(false);
    ui.frame(page);
    EXPECT_NEAR(rig.state().trim, 0.5f, 1e-4f);
    const auto sent = rig.ch.sent();
    // One command for the whole gesture, although several frames were drawn while it went on.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get_if<cmd::SetEffectImpulseResponse>()->impulse->size(), 4998u);
    EXPECT_EQ(rig.state().samples->size(), 9999u) << "the full response stays for the next trim";
    rig.state() = {};
}

TEST(ConvPageArea, AnEmptyAreaHasADashedBorderInsideItsEdge) {
    HeadlessUi ui;
    ConvRig rig;
    auto page = rig.page();
    ui.frame(page);
    ui.frame(page);
    const auto* area = ui.window().widgets.find("ir_area");
    ASSERT_NE(area, nullptr);
    const ImU32 dash_colour = IM_COL32(55, 60, 70, 255);
    const float l = area->min.x + 4, t = area->min.y + 4;
    // The outline of the area is split into 32 equal stretches, drawn and skipped in turn. An area
    // of 312 by 104 gives 2 * 416 / 32 = 26 points for each.
    const float dash = 2 * ((area->max.x - area->min.x) + (area->max.y - area->min.y)) / 32;
    const auto border = ui.ink(dash_colour, area->min, area->max);
    ASSERT_TRUE(border.any) << "the dashed border";
    // A line one point thick reaches half a point past its centre on either side, hence the 0.5
    // added to the inset of 4.
    EXPECT_NEAR(border.drawn_min.x, l - 0.5f, 0.6f);
    EXPECT_NEAR(border.drawn_max.x, area->max.x - 4 + 0.5f, 0.6f);
    // Along the top edge: the first dash drawn, the next stretch skipped.
    EXPECT_TRUE(ui.ink(dash_colour, ImVec2(l + 1, t - 1), ImVec2(l + dash - 1, t + 1)).any);
    // The window is one point shorter at each end so that the edges of the neighbouring dashes do
    // not count. With a stretch of 26 it runs from l + 27 to l + 51.
    EXPECT_FALSE(ui.ink(dash_colour, ImVec2(l + dash + 1, t - 1), ImVec2(l + 2 * dash - 1, t + 1)).any);

    // With a response drawn the border goes.
    rig.state().samples = std::make_shared<const std::vector<float>>(2000, 0.1f);
    rig.state().peaks = ir_peaks(*rig.state().samples, 300);
    ui.frame(page);
    EXPECT_FALSE(ui.ink(dash_colour, area->min, area->max).any);
    rig.state() = {};
}

TEST(ConvPageArea, TheCaptionNamesTheFileWhenItsNameReadsAsText) {
    EXPECT_EQ(conv_ir_caption(std::string("/irs/Hall A.wav")), "Hall A.wav");
    // The bytes ff and fe cannot occur in UTF-8, so the name cannot be shown as text and the
    // general caption takes its place. Having no path gives the same caption.
    EXPECT_EQ(conv_ir_caption(std::string("/irs/\xff\xfe.wav")), "IR loaded");
    EXPECT_EQ(conv_ir_caption(std::nullopt), "IR loaded");
}

TEST(ConvPageFrame, TheGenerateButtonAsksForAResponseForItsSlot) {
    HeadlessUi ui;
    ConvRig rig;
    rig.target = return_target(3);
    rig.slot_index = 4;
    // The widget is found by its full label, so this has to be built as the page builds it, with
    // the icon and two spaces in front when the icon font is available.
    const std::string generate = (ui::icons::available() ? ui::icons::text(ui::icons::magic_wand) + "  " : std::string()) + "Generate AI IR\u2026";
    std::vector<std::pair<FxParamTarget, std::uint64_t>> asked;
    ConvPageHooks hooks;
    // The hooks travel as a pointer, and null stands for a page with nowhere to ask. The callable
    // refers to the rig and the hooks, so both must outlive the frames drawn with it.
    const auto page = [&](const ConvPageHooks* h) {
        return [&rig, h] {
            in_window([&] {
                auto a = rig.args();
                conv_reverb_panel(a, h);
            });
        };
    };
    // Without anywhere to ask, the button is off and a press does nothing.
    ASSERT_TRUE(click(ui, page(nullptr), generate));
    hooks.request_generated_ir = [&](const FxParamTarget& t, std::uint64_t slot) { asked.emplace_back(t, slot); };
    ASSERT_TRUE(click(ui, page(&hooks), generate));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first.tag, FxParamTarget::Tag::ReturnBus);
    EXPECT_EQ(asked[0].first.index, 3u);
    EXPECT_EQ(asked[0].second, 4u);
    EXPECT_TRUE(rig.ch.sent().empty()) << "the engine hears of it only when a response arrives";
}

TEST(ConvPageFrame, FillsWetAndPreGainAndTheKnobsSendTheirIndex) {
    HeadlessUi ui;
    ConvRig rig;
    rig.slot.values = {0.7f};
    ui.frame(rig.page());
    // The value already in the list is kept and the second is filled in as 0.2. An emptied list
    // gets both defaults, 0.1 and 0.2.
    EXPECT_EQ(rig.slot.values, (std::vector<float>{0.7f, 0.2f}));
    rig.slot.values.clear();
    ui.frame(rig.page());
    EXPECT_EQ(rig.slot.values, (std::vector<float>{0.1f, 0.2f}));
    for (const auto& [label, index] : {std::pair{"Wet", 0u}, std::pair{"PreGain", 1u}}) {
        // A fresh rig for each knob keeps the two drags apart, so the single command on its
        // channel must come from this knob.
        ConvRig r;
        drag(ui, r.page(), label, ImVec2(0, -10));
        const auto sent = r.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << label;
        EXPECT_EQ(single_param(sent[0])->param, index);
    }
}

}  // namespace
}  // namespace plix::devices::fx::test

namespace plix::devices::fx::test {
namespace {

TEST(ConvPageMode, BackToConvolutionTheKeptResponseTravelsTrimmed) {
    HeadlessUi ui;
    PanelRig rig("Reverb", new_effect_values("Reverb"));
    rig.slot_index = 4;
    auto& kept = ir_slot_state(rig.target, rig.slot_index);
    kept.samples = std::make_shared<const std::vector<float>>(1001, 0.3f);
    // 10% of 1001 is about 100, below the minimum, so the trimmed response should go out with 256
    // samples.
    kept.trim = 0.1f;
    ASSERT_TRUE(click(ui, rig.body([](FxPanelArgs& a) { reverb_panel(a); }), "Convolution"));
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 2u);
    // The response is the second of the two commands. Its place is part of the check, since
    // looking for it in the first position would not satisfy this line.
    const auto* install = sent[1].get_if<cmd::SetEffectImpulseResponse>();
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->impulse->size(), 256u);
    kept = {};
}

// The response a page keeps belongs to the effect it was loaded into. Switched back to
// convolution, that effect gets it again; the reverb another project or another track puts at
// the same place, or the one behind it that moves up when it is removed, is sent none of it.
TEST(ConvPageMode, AKeptResponseGoesToItsOwnEffectOnly) {
    // Each case changes one thing about the place the response was loaded into: the project, the
    // track id or the slot's own path. With none of them changed, the response is sent again.
    const struct {
        const char* between;
        bool another_project;
        const char* next_track;
        std::optional<std::string> next_ir;
        bool sent;
    } cases[] = {
        {"the same effect shown again", false, "track-a", "/irs/hall.wav", true},
        {"another project opened", true, "track-a", "/irs/hall.wav", false},
        {"another track now at that index", false, "track-b", "/irs/hall.wav", false},
        {"the effect removed, the one behind in its place", false, "track-a", "/irs/plate.wav", false},
        {"the effect removed, one without a response in its place", false, "track-a", std::nullopt, false},
    };
    for (const auto& c : cases) {
        HeadlessUi ui;
        ConvRig loaded;
        loaded.track_id = "track-a";
        ui.frame([&] {
            auto a = loaded.args();
            // Installs the response directly, without reading a file, so the path serves purely as
            // a name and need not exist.
            install_ir(a, ir_slot_state(a.target, a.slot_index, a.track_id),
                       std::make_shared<const std::vector<float>>(1000, 0.3f), "/irs/hall.wav", {0.3f}, true);
        });
        ui.frame(loaded.page());
        if (c.another_project) ui.frame([] { ui::forget_track_memory(ui::memory()); });

        // This second rig keeps the fixture's default target and slot, as the first one does, so
        // both point at the same place and the track id and path have to tell them apart.
        PanelRig next("Reverb", new_effect_values("Reverb"));
        next.track_id = c.next_track;
        next.slot.ir_path = c.next_ir;
        ASSERT_TRUE(click(ui, next.body([](FxPanelArgs& a) { reverb_panel(a); }), "Convolution")) << c.between;
        std::size_t responses = 0;
        // Switching the mode sends other commands too, so the responses are counted by type rather
        // than by the length of the list.
        for (const auto& cmd : next.ch.sent()) responses += cmd.get_if<cmd::SetEffectImpulseResponse>() ? 1 : 0;
        EXPECT_EQ(responses, c.sent ? 1u : 0u) << c.between;
    }
}

}  // namespace
}  // namespace plix::devices::fx::test
