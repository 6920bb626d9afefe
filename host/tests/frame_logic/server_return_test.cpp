// The engine after the JACK server went away, as the frame logic sees it on a test clock: the
// server found again is used within a check's interval whatever ran meanwhile (no engine, the dead
// engine, the device layer the start fell back to); a server that answers but takes no engine
// keeps the back-off; a JACK host chosen on the settings page but not yet applied starts nothing
// by itself; and while a restart or a check is due the window asks for a frame, so that
// an idle window still gets there.

#include "frame_fixture.hpp"

#include "ui/repaint.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace plix::app::update_logic::test {
namespace {

using namespace std::chrono_literals;

class ServerReturn : public FrameLogicTest {
protected:
    // One frame; true when it left a request for a frame within `within`.
    bool frame_wakes(Clock::duration within) {
        auto& repaint = ui->shared().repaint;
        (void)repaint.take_due(Clock::time_point::max());
        frame();
        const auto due = repaint.next_due();
        return due && *due <= Clock::now() + within;
    }
    std::size_t restarts() const {
        return static_cast<std::size_t>(std::count_if(steps.begin(), steps.end(), [](const std::string& s) {
            return s.rfind("restart", 0) == 0;
        }));
    }
};

TEST_F(ServerReturn, AServerFoundAgainIsUsedWithinACheckWhateverRanMeanwhile) {
    enum class Meanwhile { NoEngine, DeadEngine, DeviceLayer };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        const char* restart;  // how the restart for the server is made
    } cases[] = {
        {"no engine", Meanwhile::NoEngine, "restart(dead)"},
        {"the dead engine", Meanwhile::DeadEngine, "restart(dead)"},
        {"the device layer", Meanwhile::DeviceLayer, "restart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->engine_link.audio_host_id = "JACK";
        app->windows.frame_logic.restart = {};
        steps.clear();
        recorder().server_answers = false;
        recorder().server_questions = 0;
        FakeEngine running;  // where the restart lands: on the server
        running.on_server = true;
        recorder().on_restart = nullptr;
        engine = FakeEngine();
        engine.dead = c.meanwhile == Meanwhile::DeadEngine;
        engine.on_server = c.meanwhile == Meanwhile::DeadEngine;
        app->windows.frame_logic.engine_override = c.meanwhile == Meanwhile::NoEngine ? nullptr : &engine;

        // Twenty seconds without a server.
        for (int i = 0; i < 200; ++i) {
            EXPECT_TRUE(frame_wakes(RestartBackoff::server_check)) << "the window wakes to look for the server, at " << i;
            advance(100ms);
        }
        EXPECT_GT(recorder().server_questions, 0);
        const std::size_t before = restarts();
        if (c.meanwhile != Meanwhile::DeadEngine) {
            EXPECT_EQ(before, 0u) << "nothing is restarted while the server is away";
        }

        // It is back: the next frame that hears so restarts onto it, and that is the end of it.
        recorder().server_answers = true;
        recorder().on_restart = [&] { app->windows.frame_logic.engine_override = &running; };
        steps.clear();
        frame();
        ASSERT_EQ(std::count(steps.begin(), steps.end(), std::string(c.restart)), 1) << ::testing::PrintToString(steps);
        steps.clear();
        const int asked = recorder().server_questions;
        for (int i = 0; i < 100; ++i) {
            frame();
            advance(100ms);
        }
        EXPECT_EQ(restarts(), 0u);
        EXPECT_EQ(recorder().server_questions, asked) << "an engine on the server looks for it no more";
        app->windows.frame_logic.engine_override = &engine;
    }
}

TEST_F(ServerReturn, AJackHostPickedButNotYetAppliedWaitsForTheRestartTheUserAsksFor) {
    // The settings page chose JACK; the engine in force was started without it.
    app->engine_link.audio_host_id = "JACK/PipeWire";
    app->engine_link.audio_settings_changed = true;
    app->prefs.audio.host_id.reset();
    app->windows.frame_logic.engine_override = nullptr;
    recorder().server_answers = true;
    for (int i = 0; i < 50; ++i) {
        frame();
        advance(100ms);
    }
    EXPECT_EQ(restarts(), 0u) << ::testing::PrintToString(steps);

    // Applied (the restart then stores the host), the server is what the engine runs on.
    app->engine_link.audio_settings_changed = false;
    app->prefs.audio.host_id = "JACK/PipeWire";
    frame();
    EXPECT_EQ(restarts(), 1u) << ::testing::PrintToString(steps);
}

TEST_F(ServerReturn, AServerThatAnswersButTakesNoEngineIsRetriedWithTheBackOff) {
    app->engine_link.audio_host_id = "jack";
    app->windows.frame_logic.engine_override = nullptr;
    recorder().server_answers = true;  // the check finds it, the restarts fail on it all the same
    std::vector<double> attempts;
    for (int half = 0; half <= 50; ++half) {  // 0 to 25 s in half seconds
        steps.clear();
        EXPECT_TRUE(frame_wakes(RestartBackoff::longest));
        if (restarts()) attempts.push_back(half * 0.5);
        advance(500ms);
    }
    EXPECT_EQ(attempts, (std::vector<double>{0, 3, 9, 21}));

    // Once it runs on the server, the next loss is met at once again.
    FakeEngine running;
    running.on_server = true;
    app->windows.frame_logic.engine_override = &running;
    frame();
    app->windows.frame_logic.engine_override = nullptr;
    steps.clear();
    frame();
    EXPECT_EQ(restarts(), 1u);
}

TEST_F(ServerReturn, WithoutJackTheRetriesAfterADeadStreamStillWakeTheWindow) {
    // A device on the device layer died and its restart found none: the retries every few
    // seconds need frames, which an idle window draws only when asked.
    app->windows.frame_logic.engine_override = nullptr;
    app->windows.frame_logic.restart.retrying = true;
    app->windows.frame_logic.restart.last_attempt = clock;
    std::size_t tries = 0;
    for (int i = 0; i < 30; ++i) {
        steps.clear();
        EXPECT_TRUE(frame_wakes(RestartBackoff::without_engine)) << i;
        tries += restarts();
        advance(1s);
    }
    EXPECT_GE(tries, 5u);
    EXPECT_EQ(recorder().server_questions, 0) << "no JACK server is looked for when the settings name none";
}

}  // namespace
}  // namespace plix::app::update_logic::test
