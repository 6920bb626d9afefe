// A drum pad's or a drum lane's sample file is read on a job: while the read is held the editor
// draws on and says what is loading, and once the file is read it lands on the pad or lane as a
// load there did before, as one step undo takes back.

#include "panel_fixture.hpp"

#include "project_io/wav_writer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace plix::app::test {
namespace {

// Where the reader waits until the test lets the file be read; opened when it goes.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int reading = 0;
    void pass() {
        std::unique_lock l(m);
        ++reading;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard l(m);
            open = true;
        }
        cv.notify_all();
    }
    bool reached(std::chrono::seconds bound) {
        std::unique_lock l(m);
        return cv.wait_for(l, bound, [&] { return reading > 0; });
    }
};
struct HeldGate {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ~HeldGate() { gate->release(); }
};

class DrumLoads : public ClipEditorFixture {
protected:
    model::Clip& slot_clip(std::size_t k) { return app->document.state.tracks[0].slots[k].clip; }
    struct Case {
        const char* name;
        std::function<void()> open;   // the editor showing the place
        const char* button;           // what asks for the file
        std::function<bool()> landed;
    };
    // The places a sample file is chosen for, each with how to show it and how `file` is seen
    // to have landed there.
    std::vector<Case> places(const std::filesystem::path& file) {
        return {
        {"a drum machine pad",
         [this] {
             auto& t = app->document.state.tracks[0];
             t.data.drum_mode = false;
             app->document.state.selected_clip = 1;
             frames();
             ASSERT_TRUE(click("DRUM MACHINE"));
             slot_clip(1).drum_rack.pads = model::DrumRackData::default_kit();
             frames();
         },
         "\u266a load",
         [this, file] {
             const auto& pad = slot_clip(1).drum_rack.pads[0];
             return pad.sample && pad.sample->source_path == file.string();
         }},
        {"a drum track lane",
         [this] {
             auto& t = app->document.state.tracks[0];
             t.data.drum_mode = true;
             t.slots.resize(3);
             for (auto& s : t.slots) s.clip = model::Clip::make_default();
             app->document.state.selected_clip = 1;
             frames();
         },
         "\u266a load", [this, file] { return slot_clip(0).sampler.source_path == file.string(); }},
        };
    }
};

TEST_F(DrumLoads, APadOrLaneFileIsReadOnAJobAndLandsAsItsLoadDidBefore) {
    const auto file = root / "Kick.wav";
    ASSERT_TRUE(project_io::write_stereo_float_wav(file, 48000, std::vector<float>(2 * 480, 0.5f)).ok());
    const auto cases = places(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        HeldGate held;
        auto session = app::session_context(*app);
        session::sample_loading::set_sample_reader(session, [gate = held.gate](assets::SharedAudioPool* pool, std::uint32_t rate,
                                                                      const std::string& p) {
            gate->pass();
            return session::sample_loading::read_into_pool(pool, rate, p);
        });
        dialogs->answers.push_back(file.string());
        frames();
        const std::size_t steps = app->document.history.undo_count();
        ASSERT_TRUE(click(c.button));
        frames(2);  // the chooser's answer is taken in a frame after the click
        EXPECT_FALSE(c.landed()) << "the file was read on the window's thread";
        if (c.landed()) continue;
        ASSERT_TRUE(held.gate->reached(std::chrono::seconds(60))) << "no job reads the file";
        frames(3);
        EXPECT_NE(widget("Loading Kick\u2026"), nullptr) << "the editor says what loads";
        EXPECT_FALSE(c.landed());

        held.gate->release();
        ASSERT_TRUE(frames_until_loaded());
        frames();
        EXPECT_TRUE(c.landed());
        EXPECT_EQ(widget("Loading Kick\u2026"), nullptr);
        EXPECT_EQ(app->document.history.undo_count(), steps + 1) << "one step";
    }
}

// The chooser stays open across frames while the editor goes on drawing: the pad or lane asks for
// the file only in the frame the answer arrives, and a cancel leaves it as it was.
TEST_F(DrumLoads, APadOrLaneWaitsForTheChoosersAnswerAndACancelLoadsNothing) {
    const auto file = root / "Kick.wav";
    ASSERT_TRUE(project_io::write_stereo_float_wav(file, 48000, std::vector<float>(2 * 480, 0.5f)).ok());
    for (const Case& c : places(file)) {
        SCOPED_TRACE(c.name);
        c.open();
        const std::size_t asked_before = dialogs->file_requests.size();
        dialogs->answers = {file.string()};
        dialogs->file_polls_before_answer = 6;
        ASSERT_TRUE(click(c.button));
        ASSERT_TRUE(dialogs->file_open) << "the chooser leaves the window drawing";
        const int polls_at_click = dialogs->file_polls;
        for (int i = 0; i < 20 && dialogs->file_open; ++i) {
            EXPECT_FALSE(session::sample_loading::loads_pending(app::session_context(*app))) << "nothing read before the answer";
            EXPECT_FALSE(c.landed());
            frame();
        }
        EXPECT_GE(dialogs->file_polls - polls_at_click, 6) << "frames drawn while the chooser is open";
        ASSERT_TRUE(frames_until_loaded());
        frames();
        EXPECT_TRUE(c.landed());
        ASSERT_EQ(dialogs->file_requests.size(), asked_before + 1);
        EXPECT_EQ(dialogs->file_requests.back().filter.title, "Open Audio File");

        // A cancel: the place keeps the file it has.
        const auto steps = app->document.history.undo_count();
        dialogs->file_polls_before_answer = 2;
        ASSERT_TRUE(click(c.button));
        for (int i = 0; i < 6; ++i) frame();
        EXPECT_FALSE(dialogs->file_open);
        EXPECT_FALSE(session::sample_loading::loads_pending(app::session_context(*app)));
        EXPECT_TRUE(c.landed());
        EXPECT_EQ(app->document.history.undo_count(), steps) << "cancelled";
    }
}

}  // namespace
}  // namespace plix::app::test
