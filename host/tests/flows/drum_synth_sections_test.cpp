// The drum synthesizer's sound pages tried in the real program, on a virtual display with a window
// manager and a JACK server of the test's own: a generated kick part playing, every Main-page
// section and every effect pictured, OSC 1's model changed, the filter's cutoff dragged on its
// display, DIST and REVERB switched on, the song saved after each change. Each saved song holds
// the change the page showed and, rendered offline, sounds different from the one before it; the
// song saved after a restart holds the same values and renders the same.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "drum_song_render.hpp"
#include "flow_pictures.hpp"
#include "wav_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plix::flows {
namespace {

TEST(DrumSynthSectionsFlow, ChangesOnTheMainAndFxPagesAreHeardSavedAndKept) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("drumsectionsflow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("drum-synth-sections");
    const FlowRun run = run_flow(out, "drum_synth_sections_steps.txt", 540);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;

    // The kick channel's patch of kit A, and the song rendered (its chance steps made certain):
    // two bars of sixteenths at 120 BPM.
    const std::uint64_t frames = 2 * 16 * 6000;
    struct Saved {
        synths::zirka::DrumPatch kick;
        std::vector<float> audio;
    };
    const auto saved = [&](const std::string& name) {
        Saved s;
        auto song = project_io::read_project_file(out / name);
        EXPECT_TRUE(song) << name << ": " << (song ? "" : song.error());
        if (!song || song->tracks.empty() || !song->tracks[0].plugin_state) return s;
        auto kit = synths::zirka::decode_state(*song->tracks[0].plugin_state);
        EXPECT_TRUE(kit) << name << ": " << (kit ? "" : kit.error());
        if (kit) s.kick = kit->patches[0];
        s.audio = render_song(made_certain(*song).song, out / name, frames);
        EXPECT_EQ(s.audio.size(), 2 * frames) << name;
        write_float_wav(out / (name + ".wav"), s.audio, 48000);
        return s;
    };
    const Saved start = saved("start.plix"), osc = saved("osc.plix"), filter = saved("filter.plix");
    const Saved dry = saved("dry.plix"), dist = saved("dist.plix"), reverb = saved("reverb.plix");
    const Saved last = saved("last.plix"), reopened = saved("reopened.plix");

    // Each change is in the song saved after it, and is heard there.
    EXPECT_EQ(osc.kick.osc.braids_shape, 6u) << "OSC 1's model is not the picked CSaw";
    EXPECT_LT(filter.kick.filter.freq, osc.kick.filter.freq) << "the cutoff was not dragged down";
    EXPECT_EQ(dry.kick.fx.distort, 0.0f);
    EXPECT_EQ(dry.kick.fx.reverb_send, 0.0f);
    EXPECT_GT(dist.kick.fx.distort, 0.0f) << "DIST not switched on";
    EXPECT_GT(reverb.kick.fx.reverb_send, 0.0f) << "REVERB not switched on";
    const struct {
        const char* what;
        const Saved& before;
        const Saved& after;
    } steps[] = {{"OSC 1's model", start, osc},
                 {"the filter cutoff", osc, filter},
                 {"DIST", dry, dist},
                 {"REVERB", dist, reverb}};
    for (const auto& s : steps) EXPECT_GT(largest_difference(s.before.audio, s.after.audio), 1e-3f) << s.what << " is not heard";
    for (const Saved* s : {&start, &osc, &filter, &dry, &dist, &reverb, &last, &reopened}) {
        float peak = 0;
        bool finite = true;
        for (float v : s->audio) finite = finite && std::isfinite(v), peak = std::max(peak, std::fabs(v));
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, 0.01f) << "a silent song";
    }

    // Quit, started again, opened: the same values, the same sound.
    EXPECT_EQ(reopened.kick.osc.braids_shape, last.kick.osc.braids_shape);
    EXPECT_EQ(reopened.kick.filter.freq, last.kick.filter.freq);
    EXPECT_EQ(reopened.kick.fx.distort, last.kick.fx.distort);
    EXPECT_EQ(reopened.kick.fx.reverb_send, last.kick.fx.reverb_send);
    EXPECT_EQ(reopened.kick.fx.distort, reverb.kick.fx.distort);
    EXPECT_EQ(reopened.kick.fx.reverb_send, reverb.kick.fx.reverb_send);
    EXPECT_EQ(largest_difference(reopened.audio, last.audio), 0.0f) << "the reopened song renders differently";
}

}  // namespace
}  // namespace plix::flows
