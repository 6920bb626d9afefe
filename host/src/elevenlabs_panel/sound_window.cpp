/*
 * Runs the sound window for one frame and looks after its background jobs. `run_sound_window`
 * polls the channels, takes in open requests, draws the form and hands the chosen action to
 * `act_on`. `start` and `poll` are the two ends of a job's life: one puts a receiver into the slot
 * for that kind, the other clears the slot when a message or an early end comes. Each kind has one
 * slot, so only its newest job can still answer.
 */
#include "elevenlabs_panel/sound_window.hpp"

#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "rt/thread.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace plix::elevenlabs_panel {

namespace {

using view_state::CreateSoundModal;
using view_state::GenerationStatus;
using view_state::VoiceListState;
using namespace std::chrono_literals;

// A source path without an id still counts as content, so such a slot is not offered for a new
// sound.
bool slot_empty(const project::ClipState& s) {
    return s.clip.notes.empty() && s.clip.sampler.source_id == 0 && s.clip.sampler.source_path.empty();
}

// Takes what one channel holds: the message, or the news that its job ended without one.
template <class Message, class Take, class Ended>
void poll(std::optional<rt::Receiver<Message>>& rx, Take take, Ended ended) {
    if (!rx) return;
    rt::RecvError why{};
    auto message = rx->try_recv(&why);
    // Empty means the job is still running, so the receiver stays for the next frame. Any other
    // reason without a message counts as an ended job.
    if (!message && why == rt::RecvError::empty) return;
    // Cleared before the callbacks run, so a callback that started another job of this kind would
    // not have its new receiver wiped.
    rx.reset();
    if (message) take(std::move(*message));
    else ended();
}

// A generation job that ended without its message (its thread died): the form must not wait
// for it any longer.
void generation_ended(CreateSoundModal& modal) {
    // Only a busy status is replaced, so a window that is no longer waiting does not suddenly show
    // a failure.
    if (modal.status.is_busy()) modal.status = GenerationStatus::failed(ended_unexpectedly);
}

// Gives the job the sending end of a fresh one-slot channel, keeps the receiving end in `slot` and
// runs `body` on a named registry job. The receiver is in place before the job starts, so even an
// instant answer is found by the next poll.
template <class Message, class Job, class Body>
void start(std::optional<rt::Receiver<Message>>& slot, const char* name, const char* fatal, Job job, Body body,
           std::chrono::milliseconds repaint_after) {
    auto [tx, rx] = rt::bounded<Message>(1);
    job.tx = std::move(tx);
    slot = std::move(rx);  // an older job of this kind loses its answer
    // Behind a shared pointer the lambda can be copied without copying the job. The body moves the
    // job out, so the lambda must run only once.
    auto shared = std::make_shared<Job>(std::move(job));
    if (!jobs::program_jobs().start(name, [shared, body]() mutable { body(std::move(*shared)); })) {
        log::error("{}", fatal);
        std::abort();
    }
    // The answer is found only when a frame polls for it, so one is requested even if the user
    // does nothing.
    if (ui::has_current_window()) ui::repaint().request_repaint_after(repaint_after);
}

// Draws only: what the user chose comes back through `action` and `close`, and the caller acts on
// it after the window is finished.
void draw(CreateSoundModal& modal, const WindowServices& services, CreateSoundAction& action, bool& close,
          const std::vector<TrackSlotChoice>& slots) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Set on every frame with a centre pivot, so the window stays centred while its automatic
    // height follows the form.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(480, 0), ImVec2(100000, 100000));
    // ImGui also derives the window's identity from the title, so each mode counts as a window of
    // its own.
    const std::string title = window_title(modal);
    if (ImGui::Begin(title.c_str(), nullptr,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar)) {
        FormInputs in{services.settings.api_key, modal, action, close, slots, services.open_address};
        show_form(in);
    }
    // ImGui wants `End` after every `Begin`, even one that returned false, so it stands outside
    // the condition.
    ImGui::End();
}

}  // namespace

std::string window_title(const CreateSoundModal& modal) {
    // Tested first, so the impulse response title wins if both mode flags are set.
    if (modal.ir_mode) return ui::icons::text(ui::icons::sliders) + " Create IR \u2014 Sound Generation";
    // The service's maker is not named in the title: the window says what it makes.
    const std::string sparkle = ui::icons::text(ui::icons::sparkle);
    if (modal.scratch_deck_mode) return sparkle + " Create for ScratchDeck \u2014 Sound Generation";
    return sparkle + " Create Sound \u2014 Sound Generation";
}

// The result has one entry per track in track order. Group tracks are kept in the list but marked
// ineligible.
std::vector<TrackSlotChoice> slot_choices(const std::vector<project::TrackState>& tracks) {
    std::vector<TrackSlotChoice> out;
    out.reserve(tracks.size());
    for (const auto& t : tracks) {
        TrackSlotChoice c;
        c.track = t.id;
        c.eligible = !t.data.is_group;
        // The first empty slot wins: with slots 0 and 1 filled and 2 empty the choice is 2. With
        // none empty, `slot` keeps its default.
        for (std::size_t i = 0; i < t.slots.size(); ++i)
            if (slot_empty(t.slots[i])) {
                c.slot = i;
                break;
            }
        out.push_back(c);
    }
    return out;
}

// The three generation jobs share `modal.status`, while the voice job touches only the lists and
// `voice_list`, so a failed fetch leaves a running generation's status alone.
void poll_jobs(CreateSoundModal& modal, view_state::SoundJobs& jobs, SoundHost& host) {
    poll(jobs.sfx, [&](view_state::SfxJobResult m) { deliver_sound_effect(modal, host, std::move(m)); }, [&] { generation_ended(modal); });
    poll(jobs.tts, [&](view_state::TtsJobResult m) { deliver_speech(modal, host, std::move(m)); }, [&] { generation_ended(modal); });
    poll(
        jobs.voices,
        [&](view_state::VoicesJobResult m) {
            if (auto* lists = std::get_if<view_state::VoicesAndModels>(&m)) {
                modal.voices = std::move(lists->voices);
                modal.models = std::move(lists->models);
                modal.voice_list = {VoiceListState::Kind::Loaded, {}};
            } else {
                // Only the state changes here: voices and models loaded earlier stay in the modal.
                modal.voice_list = {VoiceListState::Kind::Error, std::get<std::string>(m)};
            }
        },
        [&] { modal.voice_list = {VoiceListState::Kind::Error, "Fetch disconnected."}; });
    poll(jobs.ir, [&](view_state::IrJobResult m) { deliver_impulse_response(modal, host, std::move(m)); }, [&] { generation_ended(modal); });
}

void close_window(CreateSoundModal& modal) { view_state::close(modal); }

void act_on(CreateSoundAction action, CreateSoundModal& modal, view_state::SoundJobs& jobs, const WindowServices& services) {
    // A copy, which each lambda copies again, so no job thread refers back to `jobs`.
    const auto options = jobs.options;
    if (auto* a = std::get_if<SoundEffectAction>(&action)) {
        // The empty braces hold the place of the sender, which `start` fills in. `IrJob` declares
        // its sender first, so there they lead.
        SfxJob job{a->target, {}, services.settings, a->request, a->prompt};
        start(jobs.sfx, "elevenlabs-sfx", "spawn elevenlabs sfx worker", std::move(job),
              [options](SfxJob j) { run_sfx_job(std::move(j), options); }, 100ms);
    } else if (auto* a = std::get_if<SpeechAction>(&action)) {
        TtsJob job{a->target, {}, services.settings, a->request, a->voice_name};
        start(jobs.tts, "elevenlabs-tts", "spawn elevenlabs tts worker", std::move(job),
              [options](TtsJob j) { run_tts_job(std::move(j), options); }, 100ms);
    } else if (auto* a = std::get_if<ImpulseResponseAction>(&action)) {
        IrJob job{{}, a->target, services.settings, a->request, a->prompt};
        start(jobs.ir, "elevenlabs-ir", "spawn elevenlabs IR worker", std::move(job),
              [options](IrJob j) { run_ir_job(std::move(j), options); }, 100ms);
    } else if (std::holds_alternative<ReloadVoicesAction>(action)) {
        modal.voice_list = {VoiceListState::Kind::Loading, {}};
        // The list calls get just the key and the base address; the other settings stay at their
        // defaults.
        settings::elevenlabs::ElevenLabsSettings keys;
        keys.api_key = services.settings.api_key;
        keys.base_url = services.settings.base_url;
        start(jobs.voices, "elevenlabs-voices", "spawn elevenlabs voices worker", VoicesJob{{}, std::move(keys)},
              [options](VoicesJob j) { run_voices_job(std::move(j), options); }, 300ms);
    } else if (std::holds_alternative<OpenSettingsAction>(action)) {
        if (services.open_settings) services.open_settings();
    }
}

// Polling comes first so that the form drawn below already shows this frame's results, and the
// open requests come before the `open` test so that a request opens the window in the same frame.
void run_sound_window(CreateSoundModal& modal, view_state::SoundJobs& jobs, SoundHost& host, const WindowServices& services) {
    poll_jobs(modal, jobs, host);
    if (services.take_ir_request)
        if (auto target = services.take_ir_request()) view_state::open_create_ir(modal, *target, services.settings);
    // A deck whose track went before the window took its request opens nothing.
    if (services.take_deck_request)
        if (auto track = services.take_deck_request(); track && project::track_index(host.tracks, *track))
            view_state::open_create_for_deck(modal, *track, services.settings);
    // Built after polling, so changes a delivery made to the tracks are seen in the choices.
    const std::vector<TrackSlotChoice> slots = slot_choices(host.tracks);
    if (modal.open) {
        CreateSoundAction action;
        bool close = false;
        draw(modal, services, action, close, slots);
        // Closing and acting are independent: an action set in the same frame as `close` is still
        // carried out, after the window state has been closed.
        if (close) close_window(modal);
        act_on(std::move(action), modal, jobs, services);
    }
    // `start` asks for a single repaint, so a longer generation needs this renewed request to keep
    // the polling going.
    if (modal.status.is_busy() && ui::has_current_window()) ui::repaint().request_repaint_after(120ms);
}

std::optional<view_state::IrTarget> take_generated_ir_request() {
    return ui::memory().take_temp<view_state::IrTarget>(ui::memory_id(view_state::ir_request_key));
}

}  // namespace plix::elevenlabs_panel
