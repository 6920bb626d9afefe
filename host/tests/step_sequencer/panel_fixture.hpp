/*
 * Runs the application without a window or sound and keeps a second copy of its clip up to date
 * through commands alone. ClipEditorFixture gives the app a command sender whose receiver it holds
 * itself; frame() draws one update and then pump() notes the kind of each waiting command and
 * hands it to EngineCopy, in the order sent. Clip 1 of track 0 is the edited clip on both sides,
 * and engine_in_step() compares the two. Tests reach controls by the labels recorded in drawn
 * frames, so frames must be drawn before a widget can be found or clicked.
 */
#pragma once
// The running application's clip editor on one clip, with a recording command channel: every
// command the panel sends is kept, and the engine's own command processor applies them to its
// copy of the clip, which tests hold against the project.

#include "../support/memory_secret_store.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "app/session_context.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/command_processor.hpp"
#include "commands/engine_command.hpp"
#include "commands/engine_context.hpp"
#include "pool/rt_thread_pool.hpp"
#include "rt/garbage.hpp"
#include "session/sample_loading.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace plix::app::test {

// The engine's command processor on a bare context holding one track of two clips.
struct EngineCopy {
    // The pool gets no worker threads. The second clip exists because the fixture edits slot 1,
    // and the per-track lists hold one entry for the one track. The receiver for discarded objects
    // is kept as a member so that apply() can empty it.
    EngineCopy() {
        auto [gc_tx, gc_rx] = rt::bounded<rt::Garbage>(1024);
        gc_rx_ = std::make_unique<rt::Receiver<rt::Garbage>>(std::move(gc_rx));
        pool = std::make_unique<pool::RtThreadPool>(std::move(gc_tx), 0u);
        project.tracks.emplace_back();
        project.tracks[0].clips.resize(2);
        active_notes.resize(1);
        prepared.resize(1);
    }
    // The context is put together anew for each command; what has to last from one command to the
    // next, such as the project and the transport, lives in the members.
    void apply(commands::EngineCommand& c) {
        commands::EngineContext ctx{links,     project,        *pool,     transport, node_index, param_log,       48000,
                                    active_notes, buffers,     nullptr,   voices,    fade,       mix_owner,       nullptr,
                                    session_position, capture_a, capture_buffer, capture_b, rng, prepared};
        commands::apply_command(ctx, c);
        buffers.pending.clear();
        // The channel for discarded objects is bounded at 1024. Emptying it after each command
        // keeps a long random test from filling it, and destroys the objects here on the test's
        // thread.
        while (gc_rx_->try_recv()) {
        }
    }
    model::Clip& clip(std::size_t slot) { return project.tracks[0].clips[slot]; }

    commands::CommandLinks links;
    model::Project project;
    std::unique_ptr<pool::RtThreadPool> pool;
    core::Transport transport;
    std::vector<uint32_t> node_index;
    std::vector<std::vector<core::ParamChange>> param_log;
    std::vector<std::vector<core::ActiveNote>> active_notes;
    core::MixerBuffers buffers;
    std::vector<core::TrackVoices> voices;
    float fade = 0;
    std::unique_ptr<core::MixStage> mix_owner;
    std::vector<double> session_position;
    core::CaptureRequestA capture_a;
    commands::SharedCaptureBuffer capture_buffer;
    core::CaptureRequestB capture_b;
    WyRand rng{1};
    std::vector<core::PreparedSamplers> prepared;

private:
    std::unique_ptr<rt::Receiver<rt::Garbage>> gc_rx_;
};

class ClipEditorFixture : public ::plix::test::ConfigFolder {
protected:
    void SetUp() override {
        ::plix::test::ConfigFolder::SetUp();
        StartupServices s;
        s.secret_store = &store;
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1600, 1000));
        // Room for the step view's module panel and a lane below it.
        ui->shared().memory.insert_persisted<float>(::plix::ui::memory_id("panel_size/bottom_panel"), 660.0f);
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        // The app's sender is replaced after construction, so anything sent while the app was
        // being built went into the first channel and does not appear in the recorded commands.
        auto [t2, r2] = rt::unbounded<commands::EngineCommand>();
        app->engine_link.command_tx = std::move(t2);
        commands_rx = std::move(r2);
        auto dialogs_owner = std::make_unique<::plix::test::ScriptedFileDialogs>();
        // The app owns the dialogs. This plain pointer lets tests script them and is valid only
        // until the app is reset.
        dialogs = dialogs_owner.get();
        app->files.file_dialogs = std::move(dialogs_owner);
        app->document.state.tracks.push_back(project::new_track_state());
        app->document.state.tracks[0].data.name = "Beats";
        app->document.state.tracks[0].slots[1].clip = model::Clip::make_default();
        app->document.state.selected_track = 0;
        app->document.state.selected_clip = 1;
        app->view.panels.bottom_panel_open = true;
        app->view.panels.bottom_view = view_state::BottomView::ClipEditor;
    }
    void TearDown() override {
        // The app goes before the UI it draws into, and the configuration folder goes last. The
        // null check covers a set-up that stopped before the app was built.
        if (app) app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        ::plix::test::ConfigFolder::TearDown();
    }
    std::function<void()> body() {
        // The lambda holds the fixture's pointer and builds a new ShellFrame on each call, so it
        // must not outlive the test.
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    // Pumping after the drawing means that the engine's copy already has this frame's commands
    // when the call returns.
    void frame() {
        ui->frame(body());
        pump();
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Frames until every sample file read on a job has landed; false after a generous wait.
    bool frames_until_loaded() {
        // The loop draws first and looks at the pending loads before the clock, so a load that
        // lands in the last frame still counts as success. The short sleep leaves the jobs time to
        // run.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            frame();
            if (!session::sample_loading::loads_pending(app::session_context(*app))) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The pointer rests on the widget for a frame before the press: the tooltip of the widget it
    // left still takes the first frame's hover.
    bool click(const std::string& label) {
        const auto* w = widget(label);
        if (!w) return false;
        // The centre is copied because press_at() draws more frames, which record the widgets
        // afresh. The result true means that the label was found and pressed, not that the press
        // changed anything.
        const ImVec2 at = w->center();
        press_at(at);
        release();
        return true;
    }
    // Two frames are drawn before the lookup, so a widget that appears only after a change of
    // state in the test is found. The result is null when the label was not drawn.
    const ui::WidgetRecord* widget(const std::string& label) {
        frames(2);
        return ui->window().widgets.find(label);
    }
    // Leaves the button down, so a test can call move() for a drag before release().
    void press_at(ImVec2 p) {
        ui->move_pointer(p);
        frames(2);
        ui->press(true);
        frame();
    }
    void move(ImVec2 p) {
        ui->move_pointer(p);
        frame();
    }
    void release() {
        ui->press(false);
        frame();
    }
    void key(SDL_Keycode k, frame_io::Modifiers m = {}) {
        ui->key(k, m);
        frame();
    }
    model::Clip& clip() { return app->document.state.tracks[0].slots[1].clip; }
    // The commands of the frames since the last call go to the engine's copy and are counted.
    void pump() {
        while (auto c = commands_rx.try_recv()) {
            // The kind is noted before apply(), which takes the command by non-const reference and
            // may empty it.
            sent.push_back(c->index());
            engine.apply(*c);
        }
    }
    std::size_t count(std::size_t index) const { return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), index)); }
    // The index is taken from an empty command of the wanted kind, so reordering the list of
    // commands cannot break the counts.
    static std::size_t pattern_index() { return commands::EngineCommand(commands::cmd::SetClipPatternData{}).index(); }
    static std::size_t sampler_index() { return commands::EngineCommand(commands::cmd::SetClipSampler{}).index(); }
    static std::size_t whole_clip_index() { return commands::EngineCommand(commands::cmd::SetClip{}).index(); }
    // Pumps first, so commands still waiting in the channel count. Only the step pattern, the drum
    // rack and the sequencer mode are compared; other differences between the clips go unseen.
    bool engine_in_step() {
        pump();
        const auto& e = engine.clip(1);
        return e.step_sequencer == clip().step_sequencer && e.drum_rack == clip().drum_rack && e.sequencer_mode == clip().sequencer_mode;
    }

    ::plix::test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<PlixApp> app;
    commands::CommandReceiver commands_rx;
    ::plix::test::ScriptedFileDialogs* dialogs = nullptr;
    // The variant index of each command received, oldest first. Tests clear it to count from a
    // chosen moment.
    std::vector<std::size_t> sent;
    EngineCopy engine;
};

}  // namespace plix::app::test
