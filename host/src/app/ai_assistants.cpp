/*
 * Carries AI requests to worker threads and their replies back into the project. A start function
 * copies the request's inputs into a worker and keeps the receiving end of its channel in the
 * assistant; the matching poll function later hands the reply to an apply function. Notes pass
 * through a shared edit step, while images go through a staged file to the image loader. Project
 * state is touched only when a reply is applied, not by the workers, which own copies of what they
 * need.
 */
#include "app/ai_assistants.hpp"

#include "app/staging_folder.hpp"
#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "document/note_sends.hpp"
#include "rt/thread.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>

namespace plix::app::ai {

namespace {

// Where a reply lands and how: the clip, its new length in beats, and whether the clip's own
// notes go first.
struct NoteTarget {
    // Both are indexes, the clip's into its track's slots, not lasting ids.
    std::uint64_t track = 0, clip = 0;
    double length = 0;
    bool replace = true;
};

// The checks and the edit shared by both note assistants: the new notes replace or join the
// clip's own, and the clip takes the request's length, in one step. Two notes of one key on one
// start are one note to the engine: they are merged as the piano roll's edits merge them.
template <class State>
bool write_notes(State& a, const NoteTarget& rq, std::vector<model::Note> notes, AssistantHost& host) {
    const double length = rq.length;
    // The indexes date from the request, and the project may have shrunk while the worker ran, so
    // they are checked again before use.
    if (rq.track >= host.tracks.size()) {
        a.status = AiStatus::failed("Target track no longer exists.");
        return false;
    }
    // The interface keeps a track's clips in its slots; `data` holds every other stored field.
    auto& slots = host.tracks[rq.track].slots;
    if (rq.clip >= slots.size()) {
        a.status = AiStatus::failed("Target clip no longer exists.");
        return false;
    }
    // Borrowed from the slot: the edit below copies its notes and length as the state to return
    // to, before anything is changed.
    const model::Clip& clip = slots[rq.clip].clip;
    std::vector<model::Note> after;
    if (!rq.replace) after = clip.notes;
    after.insert(after.end(), notes.begin(), notes.end());
    document::merge_same_key_start(after);
    (void)host.edits.apply({host.tracks[rq.track].id,
                            {.notes = {{rq.clip, clip.notes}}, .clip_lengths = {{rq.clip, clip.length}}},
                            {.notes = {{rq.clip, std::move(after)}}, .clip_lengths = {{rq.clip, length}}}});
    // Reached only after the edit; the early returns above leave the window open with their error
    // showing.
    a.open = false;
    a.status = AiStatus::none();
    return true;
}

// A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
// number; it becomes 0 instead.
std::uint64_t epoch_nanos_now() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// No receiver means no worker is pending, and an empty channel means it is still running, so the
// receiver is kept for the next frame. Otherwise the receiver is dropped before the reply is
// applied, so one reply cannot be handled twice.
template <class State, class Apply>
void poll(State& a, AssistantHost& host, Apply apply) {
    if (!a.result_rx) return;
    rt::RecvError why{};
    auto message = a.result_rx->try_recv(&why);
    if (!message && why == rt::RecvError::empty) return;
    a.result_rx.reset();
    if (message) apply(a, std::move(*message), host);
}

// The work runs on another thread after this function has returned, so it must own all it uses.
// One slot is enough for its single reply, and try_send never waits; if the receiver has been
// replaced meanwhile, the failed send is ignored.
template <class Message, class Work>
rt::Receiver<Message> spawn_worker(const char* thread_name, const char* fatal, Work work) {
    auto [tx, rx] = rt::bounded<Message>(1);
    const bool started = jobs::program_jobs().start(thread_name, [tx = std::move(tx), work = std::move(work)]() mutable {
        (void)tx.try_send(work());
    });
    if (!started) {
        log::error("{}", fatal);
        std::abort();
    }
    return std::move(rx);
}


}  // namespace

void apply_melody(MelodyAssistant& a, MelodyMessage message, AssistantHost& host) {
    if (auto* err = std::get_if<std::string>(&message)) {
        a.status = AiStatus::failed(*err);
        return;
    }
    auto& reply = std::get<MelodyReply>(message);
    // Length in beats: 4 bars of 4 beats make 16.
    const double length = static_cast<double>(reply.request.bars) * reply.request.beats_per_bar;
    std::vector<model::Note> notes;
    // A note starting outside the clip is dropped and one running past its end is cut there.
    if (host.services.note_tools)
        for (const auto& entry : reply.notes)
            if (auto n = host.services.note_tools->parse_note_name(entry); n && n->start < length) {
                // In a clip of 16 beats, a note at 15 lasting 2 is cut to 1, while one at 16 has
                // already been dropped.
                n->duration = std::min(n->duration, length - n->start);
                notes.push_back(*n);
            }
    // Also reached when no note tools are present, since then nothing was parsed.
    if (notes.empty()) {
        a.status = AiStatus::failed("Model returned no usable notes.");
        return;
    }
    // The return value can be ignored: the call sets the assistant's status itself on either
    // outcome.
    write_notes(a, NoteTarget{reply.request.track, reply.request.clip, length, reply.request.clear_first}, std::move(notes), host);
}

void apply_progression(ProgressionAssistant& a, ProgressionMessage message, AssistantHost& host) {
    if (auto* err = std::get_if<std::string>(&message)) {
        a.status = AiStatus::failed(*err);
        return;
    }
    auto& reply = std::get<ProgressionReply>(message);
    // Filtering comes before scaling, so rejected steps take no share of the requested bars.
    std::vector<theory::ChordStep> steps = theory::usable_chord_steps(reply.steps);
    if (steps.empty()) {
        a.status = AiStatus::failed("Model returned no usable chords.");
        return;
    }
    double sum = 0;
    for (const auto& s : steps) sum += s.bars;
    // Stretches the steps to fill the requested bars: lengths 1, 1 and 2 with 8 bars requested
    // scale by 8 / 4 = 2 to 2, 2 and 4. The check on the sum prevents a division by zero.
    if (reply.request.bars != 0 && sum > 0) {
        const double scale = static_cast<double>(reply.request.bars) / sum;
        for (auto& s : steps) s.bars = static_cast<float>(s.bars * scale);
    }
    std::vector<model::Note> notes;
    if (host.services.note_tools) notes = host.services.note_tools->build_progression_notes(steps, reply.request);
    if (notes.empty()) {
        a.status = AiStatus::failed("Generated progression produced no notes.");
        return;
    }
    // Bars times the numerator: 4 bars with a numerator of 3 give 12 beats.
    const double length = static_cast<double>(reply.request.bars) * static_cast<double>(reply.request.numerator);
    write_notes(a, NoteTarget{reply.request.track, reply.request.clip, length, reply.request.clear_first}, std::move(notes), host);
}

// Any media type other than JPEG gets the png ending. Target 2 at time 5 with "image/png" gives
// "plix_iris_ai_2_5.png".
std::string staged_image_name(std::uint64_t target, std::uint64_t epoch_nanos, const std::string& media_type) {
    return fmt::format("plix_iris_ai_{}_{}.{}", target, epoch_nanos, media_type == "image/jpeg" ? "jpg" : "png");
}

void apply_image(ImageAssistant& a, ImageMessage message, AssistantHost& host) {
    if (auto* err = std::get_if<std::string>(&message)) {
        a.status = AiStatus::failed(*err);
        return;
    }
    auto& reply = std::get<ImageReply>(message);
    auto folder = host.staging_parent.empty() ? app::staging::private_folder() : app::staging::private_folder(host.staging_parent);
    // A folder failure is passed on as the write's own error, so both are reported by the one
    // check below.
    Result<std::filesystem::path> written = folder ? app::staging::write_new_file(
        *folder, staged_image_name(reply.target, epoch_nanos_now(), reply.image.media_type), reply.image.bytes)
                                                   : Result<std::filesystem::path>(fail(folder.error()));
    if (!written) {
        a.status = AiStatus::failed(fmt::format("Failed to stage generated image: {}", written.error()));
        return;
    }
    // The staged copy is gone once the loader returns, loaded or not.
    const app::staging::StagedFile staged(*written);
    // A track index that is no longer valid yields the nil id; the loader is still called and its
    // answer decides the outcome.
    const Uuid track_id = reply.target < host.tracks.size() ? host.tracks[reply.target].id : Uuid::nil();
    Status loaded = host.services.image_loader
                        ? host.services.image_loader->load_iris_image_texture(reply.target, track_id, staged.path(),
                                                                              reply.image.bytes)
                        : Status(fail("the image synthesizer cannot load images yet"));
    if (!loaded) {
        a.status = AiStatus::failed(loaded.error());
        return;
    }
    // Image loading does not pass through the edit inlet used for notes, so the project is marked
    // as changed here, and only after a successful load.
    if (host.mark_dirty) host.mark_dirty();
    a.open = false;
    a.status = AiStatus::none();
}

void poll_melody(MelodyAssistant& a, AssistantHost& host) { poll(a, host, apply_melody); }
void poll_progression(ProgressionAssistant& a, AssistantHost& host) { poll(a, host, apply_progression); }
void poll_image(ImageAssistant& a, AssistantHost& host) { poll(a, host, apply_image); }

void start_melody(MelodyAssistant& a, const std::string& prompt, AssistantHost& host) {
    host.settings.last_provider = a.provider;
    a.status = AiStatus::busy();
    // Assigning the new receiver drops an earlier one, so a late reply from a previous worker is
    // never applied.
    a.result_rx = spawn_worker<MelodyMessage>(
        "ai-midi-gen", "spawn ai-midi generation worker",
        [client = host.services.client, settings = host.settings, provider = a.provider, request = a.request,
         prompt]() -> MelodyMessage {
            // A missing client is answered through the channel like any other failure, so the next
            // poll shows it.
            if (!client) return std::string("No AI client is available.");
            auto r = client->melody(settings, provider, request, prompt);
            if (!r) return r.error();
            // The request travels back with the notes, so they land in the clip they were asked
            // for even if the assistant has since taken another request.
            return MelodyReply{std::move(*r), request};
        });
}

// Follows the melody start step for step; the captured request supplies the bars and numerator
// used when the reply is applied.
void start_progression(ProgressionAssistant& a, const std::string& prompt, AssistantHost& host) {
    host.settings.last_provider = a.provider;
    a.status = AiStatus::busy();
    a.result_rx = spawn_worker<ProgressionMessage>(
        "ai-progression-gen", "spawn ai-progression generation worker",
        [client = host.services.client, settings = host.settings, provider = a.provider, request = a.request,
         prompt]() -> ProgressionMessage {
            if (!client) return std::string("No AI client is available.");
            auto r = client->progression(settings, provider, request, prompt);
            if (!r) return r.error();
            return ProgressionReply{std::move(*r), request};
        });
}

// Only the target index is captured from the request, as the reply needs nothing else from it; the
// prompt goes to the client separately.
void start_image(ImageAssistant& a, const std::string& prompt, AssistantHost& host) {
    host.settings.last_provider = a.provider;
    a.status = AiStatus::busy();
    a.result_rx = spawn_worker<ImageMessage>(
        "iris-ai-image-gen", "spawn iris ai-image generation worker",
        [client = host.services.client, settings = host.settings, provider = a.provider, target = a.request.target,
         prompt]() -> ImageMessage {
            if (!client) return std::string("No AI client is available.");
            auto r = client->image(settings, provider, prompt);
            if (!r) return r.error();
            return ImageReply{std::move(*r), target};
        });
}

}  // namespace plix::app::ai
