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
};

TEST_F(DrumLoads, APadOrLaneFileIsReadOnAJobAndLandsAsItsLoadDidBefore) {
    const auto file = root / "Kick.wav";
    ASSERT_TRUE(project_io::write_stereo_float_wav(file, 48000, std::vector<float>(2 * 480, 0.5f)).ok());
    struct Case {
        const char* name;
        std::function<void()> open;   // the editor showing the place
        const char* button;           // what asks for the file
        std::function<bool()> landed;
    };
    const Case cases[] = {
        {"a drum machine pad",
         [&] {
             auto& t = app->document.state.tracks[0];
             t.data.drum_mode = false;
             app->document.state.selected_clip = 1;
             frames();
             ASSERT_TRUE(click("DRUM MACHINE"));
             slot_clip(1).drum_rack.pads = model::DrumRackData::default_kit();
             frames();
         },
         "\u266a load",
         [&] {
             const auto& pad = slot_clip(1).drum_rack.pads[0];
             return pad.sample && pad.sample->source_path == file.string();
         }},
        {"a drum track lane",
         [&] {
             auto& t = app->document.state.tracks[0];
             t.data.drum_mode = true;
             t.slots.resize(3);
             for (auto& s : t.slots) s.clip = model::Clip::make_default();
             app->document.state.selected_clip = 1;
             frames();
         },
         "\u266a load", [&] { return slot_clip(0).sampler.source_path == file.string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        HeldGate held;
        auto session = app::session_context(*app);
        sample_loading::set_sample_reader(session, [gate = held.gate](assets::SharedAudioPool* pool, std::uint32_t rate,
                                                                      const std::string& p) {
            gate->pass();
            return sample_loading::read_into_pool(pool, rate, p);
        });
        dialogs->answers.push_back(file.string());
        frames();
        const std::size_t steps = app->document.history.undo_count();
        ASSERT_TRUE(click(c.button));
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

}  // namespace
}  // namespace plix::app::test
