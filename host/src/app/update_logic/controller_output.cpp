// Steps 24 and 25: the controllers' queued actions, their feedback and the mixer values they
// moved; the tracks' notes to their hardware MIDI output ports.

#include "app/plix_app.hpp"
#include "app/update_logic/midi_steps.hpp"
#include "commands/areas/clip_launch.hpp"
#include "document/edit_inlet.hpp"

#include <fmt/core.h>

#include <array>
#include <cstdio>

namespace plix::app::update_logic {

namespace {

template <class C>
void send(app::PlixApp& app, C&& c) { (void)app.engine_link.command_tx.try_send(std::forward<C>(c)); }
void print(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

void stop_track(app::PlixApp& app, std::uint64_t t) {
    if (t >= app.document.state.tracks.size()) return;
    auto& d = app.document.state.tracks[t].data;
    d.active_clip_index.reset();
    d.queued_clip_index.reset();
    d.queued_stop = true;
    send(app, commands::cmd::StopTrack{t});
}

void run_action(app::PlixApp& app, const midi_learn::LearnTrigger& a) {
    using K = midi_learn::LearnTrigger::Kind;
    switch (a.kind) {
        case K::Play:
            if (!app.transport.playing) toggle_play(app);
            break;
        case K::Stop:
            if (app.transport.playing) toggle_play(app);
            break;
        // The top bar's own start and stop: a bare engine command would leave the stop's takes
        // in a reply nobody reads, and the recording lost.
        case K::Record:
            if (!app.transport.recording) app.windows.frame_logic.steps->start_recording(app);
            break;
        case K::RecordStop:
            if (app.transport.recording) app.windows.frame_logic.steps->stop_recording(app);
            break;
        case K::StopTrack: stop_track(app, a.a); break;
        case K::LaunchScene: launch_scene(app, a.a); break;
        case K::LaunchClip: launch_clip(app, a.a, a.b); break;
        case K::StopAllClips:
            for (std::uint64_t t = 0; t < app.document.state.tracks.size(); ++t) stop_track(app, t);
            break;
    }
}

// What a controller moved, as the window shows it. The document wrote each value as it came, so
// an update finds the record holding it already and changes nothing; one that does not is
// handed over as the controller's value is: the levels kept out of the history, a switch one step.
void apply_mirror(app::PlixApp& app, const midi_learn::LearnMirrorUpdate& u) {
    using K = midi_learn::LearnMirrorUpdate::Kind;
    const document::EditInlet edits{app.document, [&app] { return edit_target(app); }};
    auto& song = app.document.state;
    if (u.kind == K::MasterVolume) {
        (void)edits.apply_unstepped({{}, {.master_volume = song.master_volume}, {.master_volume = u.value}});
        return;
    }
    if (u.track >= song.tracks.size()) return;
    const auto& track = song.tracks[u.track];
    const auto& d = track.data;
    switch (u.kind) {
        case K::Volume: (void)edits.apply_unstepped({track.id, {.volume = d.volume}, {.volume = u.value}}); break;
        case K::Pan: (void)edits.apply_unstepped({track.id, {.pan = d.pan}, {.pan = u.value}}); break;
        case K::Mute: (void)edits.apply(document::action::RecordChange{track.id, {.mute = d.mute}, {.mute = u.flag}}); break;
        case K::Solo: (void)edits.apply(document::action::RecordChange{track.id, {.solo = d.solo}, {.solo = u.flag}}); break;
        case K::Arm: (void)edits.apply(document::action::RecordChange{track.id, {.record_armed = d.record_armed}, {.record_armed = u.flag}}); break;
        case K::MasterVolume: break;
    }
}

// The connection of a track's port: opened on the first note for it, shared by every track that
// names it; a port that failed to open is not tried again in this run.
MidiOutConnection* play_out_port(app::PlixApp& app, const std::string& name) {
    auto& f = app.windows.frame_logic;
    if (auto it = f.midi_play_out_ports.find(name); it != f.midi_play_out_ports.end()) return it->second.get();
    if (f.midi_play_out_failed.count(name)) return nullptr;
    auto opened = f.shared.midi_output ? f.shared.midi_output->open(name, "plix-play-out", "plix-play-out-conn")
                                : Result<std::unique_ptr<MidiOutConnection>>(fail(std::string("MIDI support could not be initialized")));
    if (!opened) {
        print(fmt::format("[midi_play_out] open '{}' failed: {}", name, opened.error()));
        f.midi_play_out_failed.insert(name);
        return nullptr;
    }
    auto* c = opened.value().get();
    f.midi_play_out_ports.emplace(name, std::move(opened).value());
    return c;
}

}  // namespace

std::array<std::uint8_t, 3> feedback_bytes(const midi_learn::FeedbackItem& item) {
    return {static_cast<std::uint8_t>(0xB0 | (item.channel & 0x0F)), static_cast<std::uint8_t>(item.controller & 0x7F),
            static_cast<std::uint8_t>(item.value & 0x7F)};
}

void send_midi_feedback(MidiFeedbackOutput& out, std::deque<midi_learn::FeedbackItem>& queue) {
    // Taken whether or not a port is open: what was produced without one is never sent later.
    const auto feedback = std::exchange(queue, {});
    if (!out.connection) return;
    for (const auto& item : feedback) {
        const auto bytes = feedback_bytes(item);
        if (auto st = out.connection->send(bytes); !st) print(fmt::format("[midi_out] send_cc failed: {}", st.error()));
    }
}

void run_controller_queues(app::PlixApp& app) {
    auto& learn = app.windows.frame_logic.shared.midi_learn;
    const auto actions = std::exchange(learn.action_queue, {});
    for (const auto& a : actions) run_action(app, a);
    send_midi_feedback(app.windows.frame_logic.midi_feedback_out, learn.feedback_queue);
    const auto mirror = std::exchange(learn.ui_updates, {});
    for (const auto& u : mirror) apply_mirror(app, u);
}

void run_midi_play_out(app::PlixApp& app, EngineReadout* view) {
    auto& f = app.windows.frame_logic;
    auto events = std::move(f.midi_play_out_scratch);
    events.clear();
    if (view) view->take_midi_out(events);
    for (const auto& e : events) {
        if (e.status() == 0xFF) {
            for (auto& [name, c] : f.midi_play_out_ports)
                for (std::uint8_t ch = 0; ch < 16; ++ch) {
                    const std::array<std::uint8_t, 3> off = {static_cast<std::uint8_t>(0xB0 | ch), 123, 0};
                    (void)c->send(off);
                }
            continue;
        }
        if (e.track() >= app.document.state.tracks.size()) continue;
        const auto& out = app.document.state.tracks[e.track()].data.midi_output;
        if (!out || out->port_name.empty()) continue;
        MidiOutConnection* c = play_out_port(app, out->port_name);
        if (!c) continue;
        const std::array<std::uint8_t, 3> bytes = {e.status(), e.data1(), e.data2()};
        if (auto st = c->send(bytes); !st) print(fmt::format("[midi_play_out] send to '{}' failed: {}", out->port_name, st.error()));
    }
    f.midi_play_out_scratch = std::move(events);
}

}  // namespace plix::app::update_logic
