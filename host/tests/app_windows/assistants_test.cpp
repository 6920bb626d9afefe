// The AI assistants' plumbing: replies applied to the target clip, progressions fitted to the
// clip's length, vanished targets, and the worker round trip through the one-slot channel.

#include "../piano_roll/engine_rig.hpp"

#include "app/ai_assistants.hpp"
#include "commands/engine_command.hpp"
#include "document/project_document.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace plix {
namespace {

using namespace std::chrono_literals;

// Note names as "C4" or "D#3" only: enough to tell parsed from skipped entries.
class SimpleNoteTools final : public app::ai::NoteTools {
public:
    // The whole string must be a pitch name plus one digit, so "C4" gives a note while "nonsense"
    // and "H9" fall through to nullopt. Tests rely on that to get entries the assistant has to
    // skip.
    std::optional<model::Note> parse_note_name(const app::ai::AiGeneratedNote& e) override {
        static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        for (int pc = 11; pc >= 0; --pc) {
            const std::string n = names[pc];
            // The exact length check keeps "C#3" from matching plain "C": with n = "C" the text
            // would have to be two characters long. A negative or two-digit octave therefore never
            // parses.
            if (e.note.size() == n.size() + 1 && e.note.compare(0, n.size(), n) == 0 && std::isdigit(e.note.back())) {
                model::Note note;
                // Octave 4 starts at key 60, so "E4" becomes (4 + 1) * 12 + 4 = 64 and "G4"
                // becomes 67, the keys the tests below expect.
                note.key = static_cast<std::uint8_t>((e.note.back() - '0' + 1) * 12 + pc);
                note.start = e.start_beats;
                note.duration = e.duration_beats;
                note.velocity = e.velocity;
                return note;
            }
        }
        return std::nullopt;
    }
    // One note per step at the step's start, so the step lengths can be read back.
    std::vector<model::Note> build_progression_notes(std::span<const theory::ChordStep> steps,
                                                     const app::ai::ProgressionAiRequest& rq) override {
        std::vector<model::Note> out;
        // Running position in beats. Steps are laid end to end, so no two notes share a start as
        // long as the step lengths are above zero.
        double at = 0;
        for (const auto& s : steps) {
            model::Note n;
            n.key = static_cast<std::uint8_t>(48 + rq.root + s.degree);
            n.start = at;
            // Bars become beats here: a step of 0.5 bars with a numerator of 4 lasts 2 beats. The
            // stretching test divides nothing back but compares against its expected bars times 4.
            n.duration = s.bars * rq.numerator;
            at += n.duration;
            out.push_back(n);
        }
        return out;
    }
};

// A one-beat note; everything not set here, velocity included, keeps the model's default.
model::Note note_at(double start, std::uint8_t key) {
    model::Note n;
    n.start = start;
    n.duration = 1;
    n.key = key;
    return n;
}

// Holds both sides of an edit: the document's clip as the window sees it and the engine rig's
// copy, joined only by the command channel. Tests apply a reply to the document, then drain the
// channel into the rig and compare the two.
class Assistants : public ::testing::Test {
protected:
    void SetUp() override {
        tools = std::make_shared<SimpleNoteTools>();
        services.note_tools = tools;
        project::TrackState t;
        t.id = Uuid::new_v4();
        t.slots.resize(2);
        // Slot 1 is the target of both requests. Its two notes let a test tell replacing from
        // adding, and show that a rejected reply left the clip alone.
        t.slots[1].clip.notes = {note_at(0, 60), note_at(1, 62)};
        tracks.push_back(std::move(t));
        // The engine's copy as a load gives it.
        engine.project.tracks[0].clips.resize(2);
        // Both copies must start equal, because later commands carry only changes; a difference
        // here would still show after the edits were applied.
        engine_clip() = tracks[0].slots[1].clip;
        request.track = 0;
        request.clip = 1;
        request.bars = 2;
        request.beats_per_bar = 4;
        chords_request.clip = 1;
        chords_request.bars = 2;
        chords_request.numerator = 4;
        // Open and busy is the state of a window waiting for its reply, so a test can see whether
        // applying one closes the window and ends the busy status.
        melody.open = progression.open = true;
        melody.status = progression.status = app::ai::AiStatus::busy();
    }
    document::EditTarget target() { return document::EditTarget{document, tx}; }
    // The edit inlet gets a callable that builds a target on demand, and the dirty callback only
    // counts its calls. Both capture the fixture, so a host must not outlive the test.
    app::ai::AssistantHost host() {
        return app::ai::AssistantHost{tracks, tx, settings, services, document::EditInlet{document, [this] { return target(); }},
                                      [this] { ++dirty_marks; }, {}};
    }
    // What the engine was sent since the last call, each command also applied to the engine's
    // own copy of the clips as the audio thread applies it.
    std::vector<commands::EngineCommand> sent() {
        // Draining also updates the rig, so the engine's copy is current only after this has run.
        // A second call returns just what was sent in between.
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) {
            // A clip sent whole was given its room before it left; any other growth of the
            // engine's note list happens on the audio thread.
            const auto room = engine_clip().notes.capacity();
            engine.apply(*c);
            // A vector that outgrows its storage reallocates and changes its capacity, so
            // comparing capacity before and after the command reveals an allocation. SetClip is
            // exempt since it brings its own storage.
            if (!c->is<commands::cmd::SetClip>() && engine_clip().notes.capacity() != room) ++grown_on_audio_thread;
            out.push_back(std::move(*c));
        }
        return out;
    }
    model::Clip& engine_clip() { return engine.project.tracks[0].clips[1]; }
    const model::Clip& clip() const { return tracks[0].slots[1].clip; }
    // The same notes, in any order, as the clip the window holds.
    bool engine_holds_clip() {
        (void)sent();
        // Only start and key identify a note here; a difference in duration or velocity goes
        // unnoticed. Both lists are sorted below because the engine may keep another order.
        const auto key = [](const model::Note& n) { return std::pair{n.start, n.key}; };
        std::vector<std::pair<double, std::uint8_t>> a, b;
        for (const auto& n : clip().notes) a.push_back(key(n));
        for (const auto& n : engine_clip().notes) b.push_back(key(n));
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a == b && engine_clip().length == clip().length;
    }

    std::shared_ptr<SimpleNoteTools> tools;
    app::ai::AiServices services;
    document::Document document;
    // A reference into the document, so it must be declared after it: members are initialised in
    // declaration order. The same holds for tx and rx, which refer into channel.
    std::vector<project::TrackState>& tracks = document.state.tracks;
    piano_roll::test::EngineRig engine;
    std::pair<commands::CommandSender, commands::CommandReceiver> channel = rt::unbounded<commands::EngineCommand>();
    commands::CommandSender& tx = channel.first;
    commands::CommandReceiver& rx = channel.second;
    settings::ai_midi::AiMidiSettings settings;
    app::ai::MelodyAiRequest request;
    app::ai::ProgressionAiRequest chords_request;
    app::ai::MelodyAssistant melody;
    app::ai::ProgressionAssistant progression;
    int dirty_marks = 0;
    // Counted by sent(), so it means something only once the pending commands have been drained.
    int grown_on_audio_thread = 0;
};

TEST_F(Assistants, AMelodyReplacesTheClipsNotesAndTellsTheEngine) {
    auto h = host();
    const auto notes_before = clip().notes;
    const double length_before = clip().length;
    // Three entries of which the middle one does not parse. The request asks for 2 bars of 4
    // beats, hence the length of 8 checked below even though the last note ends at beat 3.
    app::ai::apply_melody(melody, app::ai::MelodyReply{{{"E4", 0, 1, 90}, {"nonsense", 1, 1, 90}, {"G4", 2, 1, 90}}, request}, h);
    ASSERT_EQ(clip().notes.size(), 2u) << "the unparsable entry is skipped";
    EXPECT_EQ(clip().notes[0].key, 64);
    EXPECT_EQ(clip().notes[1].key, 67);
    EXPECT_DOUBLE_EQ(clip().length, 8.0);
    EXPECT_TRUE(engine_holds_clip()) << "the engine holds the reply's notes and the length";
    EXPECT_FALSE(melody.open);
    EXPECT_EQ(melody.status, app::ai::AiStatus::none());
    EXPECT_TRUE(document.dirty());
    ASSERT_EQ(document.history.undo_count(), 1u) << "the old notes went to the undo history";
    auto t = target();
    // One undo has to bring back the notes and the length together, since the reply was recorded
    // as a single step.
    ASSERT_TRUE(document.history.undo(t));
    EXPECT_EQ(clip().notes, notes_before) << "of the request's clip";
    EXPECT_EQ(clip().length, length_before) << "with the length before the reply";
    EXPECT_TRUE(engine_holds_clip()) << "and the engine told of both";
}

// A reply reaches the engine as the piano roll's edits do: within the room its copy of the clip
// has (else as the whole clip, prepared off the audio thread), and with two notes of one key on
// one start merged, which the engine would take as one note added and taken away again.
TEST_F(Assistants, AReplyReachesTheEngineAsThePianoRollsEditsDo) {
    std::vector<app::ai::AiGeneratedNote> long_reply;
    // Twelve notes half a beat apart, from beat 0 to 5.5, all inside the eight-beat clip. Every
    // start differs, so none merge and all twelve must arrive.
    for (int i = 0; i < 12; ++i) long_reply.push_back({i % 2 ? "C4" : "E4", static_cast<float>(i) * 0.5f, 0.5f, 90});
    struct Case {
        const char* what;
        std::vector<app::ai::AiGeneratedNote> notes;
        bool replace;
        // Counts follow from merging: two equal E4 entries leave 1 note, and a C4 added at beat 0
        // falls on the clip's own key 60 there, leaving 2 rather than 3.
        std::size_t notes_after;
    } cases[] = {
        {"a reply longer than the engine's room", long_reply, true, 12},
        {"a reply with one note twice", {{"E4", 0, 1, 90}, {"E4", 0, 1, 90}}, true, 1},
        {"an added note on one of the clip's", {{"C4", 0, 2, 90}}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The clip as a load leaves it, in the window and the engine.
        (void)sent();
        tracks[0].slots[1].clip = model::Clip{};
        tracks[0].slots[1].clip.notes = {note_at(0, 60), note_at(1, 62)};
        engine_clip() = clip();
        // Room bookkeeping and undo history belong to the previous case's clip. Clearing the
        // history also lets each case expect exactly one undo step.
        document.note_rooms.clear();
        document.history.clear();
        grown_on_audio_thread = 0;
        app::ai::MelodyAiRequest rq = request;
        rq.clear_first = c.replace;
        auto h = host();
        app::ai::apply_melody(melody, app::ai::MelodyReply{c.notes, rq}, h);
        EXPECT_EQ(clip().notes.size(), c.notes_after);
        EXPECT_TRUE(engine_holds_clip()) << "the engine plays the notes the clip shows";
        // Must come after engine_holds_clip(), which drains the channel and so does the counting.
        EXPECT_EQ(grown_on_audio_thread, 0) << "the engine's note list never grew on the audio thread";
        EXPECT_EQ(document.history.undo_count(), 1u);
    }
}

TEST_F(Assistants, AddModeKeepsTheClipsOwnNotes) {
    request.clear_first = false;
    auto h = host();
    app::ai::apply_melody(melody, app::ai::MelodyReply{{{"A4", 3, 1, 90}}, request}, h);
    EXPECT_EQ(clip().notes.size(), 3u);
    // Adding must not be done by removing and re-adding the old notes. This drain already applies
    // the commands to the rig, so the comparison after it works on an up-to-date copy.
    for (const auto& c : sent()) EXPECT_FALSE(c.is<commands::cmd::RemoveNote>());
    EXPECT_TRUE(engine_holds_clip());
}

TEST_F(Assistants, RepliesThatCannotLandLeaveTheClipAndKeepTheWindowOpen) {
    struct Case {
        const char* what;
        std::uint64_t track, clip;
        std::vector<app::ai::AiGeneratedNote> notes;
        const char* status;
    } cases[] = {
        {"clip deleted meanwhile", 0, 5, {{"C4", 0, 1, 90}}, "Target clip no longer exists."},
        {"track deleted meanwhile", 3, 1, {{"C4", 0, 1, 90}}, "Target track no longer exists."},
        {"nothing parses", 0, 1, {{"H9", 0, 1, 90}}, "Model returned no usable notes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case aims a copy of the request elsewhere: the track has two slots, so clip 5 is
        // out of range, and there is one track, so index 3 is too. The third target is valid but
        // "H9" yields no note.
        app::ai::MelodyAiRequest rq = request;
        rq.track = c.track;
        rq.clip = c.clip;
        auto h = host();
        app::ai::apply_melody(melody, app::ai::MelodyReply{c.notes, rq}, h);
        EXPECT_EQ(melody.status, app::ai::AiStatus::failed(c.status));
        EXPECT_TRUE(melody.open);
        EXPECT_EQ(clip().notes.size(), 2u);
        EXPECT_TRUE(sent().empty());
    }
    auto h = host();
    // A reply can carry an error text in place of notes; that text becomes the status unchanged.
    // The checks after it cover this reply and all the cases above: nothing dirty, nothing to
    // undo.
    app::ai::apply_melody(melody, std::string("quota exceeded"), h);
    EXPECT_EQ(melody.status, app::ai::AiStatus::failed("quota exceeded"));
    EXPECT_FALSE(document.dirty());
    EXPECT_EQ(document.history.undo_count(), 0u);
    EXPECT_EQ(dirty_marks, 0);
}

TEST_F(Assistants, AProgressionIsStretchedToTheRequestedBars) {
    struct Case {
        std::uint32_t bars;
        std::vector<float> steps, expected;
    } cases[] = {
        {8, {1, 1, 2}, {2, 2, 4}},
        {0, {1, 1, 2}, {1, 1, 2}},  // no requested length: the steps as they come
        {2, {1, 3}, {0.5f, 1.5f}},
    };
    // The steps are scaled by requested bars over their sum: 1 + 1 + 2 = 4 bars asked to fill 8
    // double to 2, 2, 4, while 1 + 3 asked to fill 2 halve to 0.5, 1.5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bars);
        app::ai::ProgressionAiRequest rq = chords_request;
        rq.bars = c.bars;
        std::vector<theory::AiGeneratedChordStep> steps;
        for (float b : c.steps) steps.push_back({0, "Major", b});
        // A successful reply closes the window, so it is reopened for each case; otherwise the
        // check at the end would pass on the previous case's result.
        progression.open = true;
        auto h = host();
        app::ai::apply_progression(progression, app::ai::ProgressionReply{steps, rq}, h);
        ASSERT_EQ(clip().notes.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(clip().notes[i].duration, c.expected[i] * 4, 1e-5) << i;
        EXPECT_FALSE(progression.open);
    }
}

TEST_F(Assistants, AProgressionWithoutUsableChordsOrNotesSaysSo) {
    auto h = host();
    // Neither quality names a chord the assistant can use, so it gives up before asking for notes.
    app::ai::apply_progression(progression, app::ai::ProgressionReply{{{0, "Weird", 1}, {2, "None", 1}}, chords_request}, h);
    EXPECT_EQ(progression.status, app::ai::AiStatus::failed("Model returned no usable chords."));
    // With a valid chord but no note tools the failure moves one stage later, to a progression
    // without notes. The host is built anew so that it reflects the changed services.
    services.note_tools.reset();
    auto h2 = host();
    app::ai::apply_progression(progression, app::ai::ProgressionReply{{{0, "Minor", 1}}, chords_request}, h2);
    EXPECT_EQ(progression.status, app::ai::AiStatus::failed("Generated progression produced no notes."));
    EXPECT_EQ(clip().notes.size(), 2u);
}

TEST(AssistantRequest, TakingARequestOpensWithTheLastProvider) {
    settings::ai_midi::AiMidiSettings s;
    app::ai::MelodyAssistant a;
    a.status = app::ai::AiStatus::failed("old");
    s.last_provider = settings::ai_midi::AiProvider::DeepSeek;
    app::ai::MelodyAiRequest rq;
    rq.clip = 3;
    app::ai::take_request(a, rq, s);
    // Taking a request also clears the error left by an earlier one and picks the provider from
    // the settings, not the one the window held before.
    EXPECT_TRUE(a.open);
    EXPECT_EQ(a.status, app::ai::AiStatus::none());
    EXPECT_EQ(a.request.clip, 3u);
    EXPECT_EQ(a.provider, settings::ai_midi::AiProvider::DeepSeek);
}

// A model client that answers when the test lets it, so a reply can be overtaken by a newer one.
class GatedClient final : public app::ai::AiGenerationClient {
public:
    Result<std::vector<app::ai::AiGeneratedNote>> melody(const settings::ai_midi::AiMidiSettings&, settings::ai_midi::AiProvider,
                                                  const app::ai::MelodyAiRequest&, const std::string& prompt) override {
        std::unique_lock lock(mutex);
        // Blocks the calling worker until its prompt is released. Released prompts stay in the
        // set, so a release that comes before the wait is not lost.
        cv.wait(lock, [&] { return released.count(prompt) > 0; });
        // The prompt doubles as the script: "fail" gives an error, "first" a C4 and any other text
        // a D4, so the applied key tells which request was answered.
        if (prompt == "fail") return fail("model is overloaded");
        return std::vector<app::ai::AiGeneratedNote>{{prompt == "first" ? "C4" : "D4", 0, 1, 100}};
    }
    Result<std::vector<theory::AiGeneratedChordStep>> progression(const settings::ai_midi::AiMidiSettings&,
                                                                  settings::ai_midi::AiProvider, const app::ai::ProgressionAiRequest&,
                                                                  const std::string&) override {
        return fail("unused");
    }
    Result<app::ai::GeneratedImage> image(const settings::ai_midi::AiMidiSettings&, settings::ai_midi::AiProvider,
                                     const std::string&) override {
        return fail("unused");
    }
    void release(const std::string& prompt) {
        std::lock_guard lock(mutex);
        released.insert(prompt);
        // Several workers may be waiting on different prompts, so all are woken and each rechecks
        // its own.
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::set<std::string> released;
};

// Repeats the predicate every 2 ms for up to 20 s. Callers do their polling inside it, so it must
// be fit to run many times and is not called again once it has returned true.
template <class Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

TEST_F(Assistants, GenerateRunsAWorkerWhoseOneReplyIsPolledAndANewerGenerateWins) {
    auto client = std::make_shared<GatedClient>();
    services.client = client;
    melody.request = request;
    melody.provider = settings::ai_midi::AiProvider::OpenAi;
    auto h = host();
    app::ai::start_melody(melody, "first", h);
    EXPECT_EQ(settings.last_provider, settings::ai_midi::AiProvider::OpenAi) << "the window's provider is remembered";
    EXPECT_TRUE(melody.status.is_busy());
    app::ai::start_melody(melody, "second", h);  // replaces the channel: the first reply has nowhere to go
    // The overtaken request is released first, giving its worker the chance to finish before the
    // newer one; its reply must still not reach the clip.
    client->release("first");
    client->release("second");
    ASSERT_TRUE(eventually([&] {
        app::ai::poll_melody(melody, h);
        // An emptied receiver means the reply was taken and applied, so the checks on the clip may
        // follow.
        return !melody.result_rx.has_value();
    }));
    ASSERT_EQ(clip().notes.size(), 1u);
    // "second" is answered with D4, key 62; the overtaken "first" would have left C4, key 60.
    EXPECT_EQ(clip().notes[0].key, 62) << "the newer reply is the one applied";
    EXPECT_FALSE(melody.open);

    // The successful reply closed the window, so it is opened again to show that a failed one
    // leaves it open.
    melody.open = true;
    app::ai::start_melody(melody, "fail", h);
    client->release("fail");
    ASSERT_TRUE(eventually([&] {
        app::ai::poll_melody(melody, h);
        return !melody.result_rx.has_value();
    }));
    EXPECT_EQ(melody.status, app::ai::AiStatus::failed("model is overloaded"));
    EXPECT_TRUE(melody.open);
}

TEST_F(Assistants, WithoutAClientTheWorkerAnswersWithAnError) {
    melody.request = request;
    auto h = host();
    // No client was set on the services, yet a reply still has to arrive through the channel;
    // without one the window would stay busy for good.
    app::ai::start_melody(melody, "anything", h);
    ASSERT_TRUE(eventually([&] {
        app::ai::poll_melody(melody, h);
        return !melody.result_rx.has_value();
    }));
    EXPECT_EQ(melody.status.kind, app::ai::AiStatus::Kind::Error);
}

}  // namespace
}  // namespace plix
