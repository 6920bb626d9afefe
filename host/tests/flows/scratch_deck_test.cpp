// The scratch deck as a new user meets it in the real program, on a virtual display with a window
// manager and a JACK server of the test's own: a MIDI track given the deck, notes drawn, a 44.1 kHz
// sample loaded through the desktop's dialog, a built-in gesture chosen for slot 1, the clip
// played; the jog dragged; a gesture recorded from the jog and installed in slot 2, undone and
// redone; exported and imported into slot 3; the song saved, the program quit, started again, the
// song opened and saved once more.
// The saved deck holds the sample and the three gestures as the panel showed them, before and after
// the restart; the meter moves while the clip plays and the saved song renders offline with sound;
// the platter stands still until the jog turns it.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"
#include "song_render.hpp"
#include "wav_file.hpp"

#include "project_io/project_file.hpp"
#include "synths/scratch_deck/curve.hpp"
#include "synths/scratch_deck/state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

namespace deck = synths::scratch_deck;

struct Saved {
    model::Project song;
    deck::ScratchDeckState state;
};

// A song the run saved and the deck's state in it.
std::optional<Saved> saved(const fs::path& file) {
    auto song = project_io::read_project_file(file);
    EXPECT_TRUE(song) << file << ": " << (song ? "" : song.error());
    if (!song || song->tracks.size() != 1) return std::nullopt;
    const auto& track = song->tracks[0];
    EXPECT_EQ(track.plugin_path, "builtin://scratch-deck");
    EXPECT_TRUE(track.plugin_state) << file << ": the deck saved no state";
    if (!track.plugin_state) return std::nullopt;
    auto state = deck::decode_state(*track.plugin_state);
    EXPECT_TRUE(state) << file << ": " << (state ? "" : state.error());
    if (!state) return std::nullopt;
    return Saved{std::move(*song), std::move(*state)};
}

bool near(const std::vector<model::CurvePoint>& a, const std::vector<model::CurvePoint>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i].u - b[i].u) > 1e-6f || std::fabs(a[i].q - b[i].q) > 1e-6f) return false;
    return true;
}

// The platter: right of the jog strip, left of the bank slots' card, as tall as the jog.
std::optional<Rect> platter(const fs::path& run, const std::string& shot) {
    const auto jog = widget_in_shot(run, shot, "jog");
    const auto bank = widget_in_shot(run, shot, "BANK SLOTS");
    if (!jog || !bank) return std::nullopt;
    return Rect{jog->x1 + 4, jog->y0, bank->x0 - 4, jog->y1};
}

TEST(ScratchDeckFlow, ALoadedSampleWithBuiltInRecordedAndImportedGesturesPlaysAndComesBackAfterARestart) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    if (!have("sox")) GTEST_SKIP() << "sox missing (tools/install-deps.sh): it makes the deck's sample";
    backend::test::JackServer jack("scratchflow");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("scratch-deck");
    // Two seconds of a rising tone at another rate than the engine's.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + (out / "sweep.wav").string() +
                           "' synth 2 sine 200-2000 vol 0.5 2>/dev/null")
                              .c_str()),
              0);
    const FlowRun run = run_flow(out, "scratch_deck_steps.txt", 600);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;

    const auto first = saved(out / "first.plix");
    const auto reopened = saved(out / "scratch.plix");
    ASSERT_TRUE(first && reopened);
    const auto& slots = first->state.slots;
    EXPECT_EQ(fs::path(first->song.tracks[0].scratch_deck_sample).filename(), "sweep.wav");

    // Slot 1: the menu's built-in gesture as it is.
    const auto gestures = deck::factory_gestures();
    const auto tear = std::find_if(gestures.begin(), gestures.end(), [](const auto& g) { return g.name == "Tear"; });
    ASSERT_NE(tear, gestures.end());
    ASSERT_TRUE(slots[0]);
    EXPECT_EQ(slots[0]->name, "Tear");
    EXPECT_EQ(slots[0]->position, tear->position);
    EXPECT_EQ(slots[0]->gain, tear->gain);

    // Slot 2: the recording, back after undo and redo; slot 3: the same curves through the file,
    // named after it.
    ASSERT_TRUE(slots[1] && slots[2]);
    EXPECT_EQ(slots[1]->category, "User");
    EXPECT_EQ(slots[1]->name.rfind("Recorded", 0), 0u) << slots[1]->name;
    EXPECT_GE(slots[1]->position.size(), 2u);
    EXPECT_EQ(slots[2]->name, "gesture");
    EXPECT_TRUE(near(slots[2]->position, slots[1]->position)) << "the imported curve differs from the exported one";
    EXPECT_TRUE(near(slots[2]->gain, slots[1]->gain));

    // After the restart the song opened with the same sample and curves.
    EXPECT_EQ(reopened->song.tracks[0].scratch_deck_sample, first->song.tracks[0].scratch_deck_sample);
    for (std::size_t s = 0; s < 3; ++s) {
        ASSERT_TRUE(reopened->state.slots[s]) << "slot " << s + 1;
        EXPECT_EQ(reopened->state.slots[s]->name, slots[s]->name) << "slot " << s + 1;
        EXPECT_EQ(reopened->state.slots[s]->position, slots[s]->position) << "slot " << s + 1;
        EXPECT_EQ(reopened->state.slots[s]->gain, slots[s]->gain) << "slot " << s + 1;
    }

    const auto silent = read_xwd(out / "run" / "silent.xwd");
    const auto playing = read_xwd(out / "run" / "playing.xwd");
    const auto meter = widget_in_shot(out / "run", "playing", "meter0");
    ASSERT_TRUE(silent && playing && meter);
    EXPECT_FALSE(same_pixels(*silent, *playing, *meter)) << "the meter never moved";

    const auto before = read_xwd(out / "run" / "before_jog.xwd");
    const auto still = read_xwd(out / "run" / "still.xwd");
    const auto after = read_xwd(out / "run" / "after_jog.xwd");
    const auto disc = platter(out / "run", "before_jog");
    ASSERT_TRUE(before && still && after && disc);
    EXPECT_TRUE(same_pixels(*before, *still, *disc)) << "the platter turns untouched";
    EXPECT_FALSE(same_pixels(*before, *after, *disc)) << "the jog did not turn the platter";

    // Two bars at 120 BPM, of the song saved last: its sample lies in the audio folder beside it
    // (the copy of the first save has none).
    const std::uint64_t frames = 2 * 4 * 24000;
    const auto audio = render_song(reopened->song, out / "scratch.plix", frames);
    ASSERT_EQ(audio.size(), 2 * frames);
    write_float_wav(out / "scratch.wav", audio, 48000);
    float peak = 0;
    for (float s : audio) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.01f) << "the clip's notes sound";
}

}  // namespace
}  // namespace plix::flows
