// Opening the sound-generation window from the track requests: for a track with the saved
// defaults, and again from a history entry for the selected track.

#include "../session/session_fixture.hpp"

#include "app/update_logic/sound_window_requests.hpp"
#include "app/update_logic/track_jobs.hpp"

namespace plix::session::test {
namespace {

using SoundWindowRequests = SessionFixture;

// The window state is filled as if someone had already used it, then one track's id is queued and
// run_track_requests is called once. The request must be consumed, the typed prompt and loop flag
// kept, and the preferences copied over the rest.
TEST_F(SoundWindowRequests, OpeningForATrackTakesTheDefaultsAndKeepsWhatWasTyped) {
    struct Case {
        // A default duration is held between 0.5 and 22 seconds: 30 shows as 22, 0.1 as 0.5, and 4
        // stays 4. With no default, the 7.5 already in the window stays and the automatic flag
        // goes on.
        std::optional<float> default_duration;
        float shown;
        bool automatic;
    };
    add_tracks(10);
    for (const Case& c : {Case{30.0f, 22.0f, false}, Case{0.1f, 0.5f, false}, Case{4.0f, 4.0f, false},
                          Case{std::nullopt, 7.5f, true}}) {
        // A reference into the app, so the checks below read what the request wrote.
        auto& w = app->view.sound_window;
        // The cases share one app, so the result of the previous case is wiped first.
        w = {};
        w.prompt = "rain on a tin roof";
        w.loop_audio = true;
        w.duration_seconds = 7.5f;
        w.status = view_state::GenerationStatus::failed("earlier");
        w.ir_mode = w.scratch_deck_mode = true;
        app->prefs.elevenlabs.default_duration_seconds = c.default_duration;
        app->prefs.elevenlabs.default_prompt_influence = 1.7f;  // taken as it is
        app->prefs.elevenlabs.default_output_format = "pcm_44100";
        // The request names the track by id; row 9 is the last of the ten added above.
        app->view.session.pending_sound_window_track = app->document.state.tracks[9].id;
        app::update_logic::run_track_requests(*app);
        EXPECT_FALSE(app->view.session.pending_sound_window_track);
        EXPECT_TRUE(w.open);
        EXPECT_EQ(w.status, view_state::GenerationStatus::idle()) << "the old error is dropped";
        EXPECT_FALSE(w.ir_mode || w.scratch_deck_mode) << "Create Sound mode";
        EXPECT_EQ(w.target_track, app->document.state.tracks[9].id);
        EXPECT_EQ(w.prompt, "rain on a tin roof");
        EXPECT_TRUE(w.loop_audio);
        EXPECT_FLOAT_EQ(w.prompt_influence, 1.7f);
        EXPECT_EQ(w.sfx_output_format, "pcm_44100");
        EXPECT_EQ(w.tts_output_format, "pcm_44100");
        EXPECT_FLOAT_EQ(w.duration_seconds, c.shown);
        EXPECT_EQ(w.duration_auto, c.automatic);
    }
}

// Here the target comes from selected_track, not from the request, which carries only the history
// entry.
TEST_F(SoundWindowRequests, APrefilledWindowTargetsTheSelectedTrackWithTheEntrysSettings) {
    add_tracks(3);
    app->document.state.selected_track = 2;
    app->prefs.elevenlabs.default_duration_seconds = 3.0f;
    app->prefs.elevenlabs.default_output_format = "mp3_44100_128";
    struct Case {
        // The entry's duration is limited like the default: 40 becomes 22. An entry without one
        // falls back to the preference of 3 seconds and turns automatic on. The influence is held
        // between 0 and 1, so 1.4 becomes 1 and -0.5 becomes 0.
        std::optional<float> duration;
        float influence;
        float shown_duration, shown_influence;
        bool automatic;
    };
    for (const Case& c : {Case{40.0f, 1.4f, 22.0f, 1.0f, false}, Case{std::nullopt, -0.5f, 3.0f, 0.0f, true},
                          Case{2.0f, 0.6f, 2.0f, 0.6f, false}}) {
        view_state::HistoryEntry prefill;
        prefill.prompt = "door slam";
        prefill.duration_seconds = c.duration;
        prefill.loop_audio = true;
        prefill.prompt_influence = c.influence;
        // Differs from the preferred format on purpose, so that the two format checks below can
        // tell which source was used.
        prefill.format = "pcm_16000";
        app->view.windows.pending_sound_window_prefill = prefill;
        app::update_logic::run_track_requests(*app);
        const auto& w = app->view.sound_window;
        EXPECT_FALSE(app->view.windows.pending_sound_window_prefill);
        EXPECT_TRUE(w.open);
        EXPECT_EQ(w.target_track, app->document.state.tracks[2].id);
        EXPECT_EQ(w.prompt, "door slam");
        EXPECT_FLOAT_EQ(w.duration_seconds, c.shown_duration);
        EXPECT_EQ(w.duration_auto, c.automatic);
        EXPECT_TRUE(w.loop_audio);
        EXPECT_FLOAT_EQ(w.prompt_influence, c.shown_influence);
        EXPECT_EQ(w.sfx_output_format, "pcm_16000");
        EXPECT_EQ(w.tts_output_format, "mp3_44100_128") << "speech keeps the default format";
    }
}

}  // namespace
}  // namespace plix::session::test
