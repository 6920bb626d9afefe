// The AI assistants' plumbing: replies applied to the target clip, progressions fitted to the
// clip's length, vanished targets, and the worker round trip through the one-slot channel.

#include "app/ai_assistants.hpp"
#include "commands/engine_command.hpp"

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
    std::optional<model::Note> parse_note_name(const app::ai::AiGeneratedNote& e) override {
        static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        for (int pc = 11; pc >= 0; --pc) {
            const std::string n = names[pc];
            if (e.note.size() == n.size() + 1 && e.note.compare(0, n.size(), n) == 0 && std::isdigit(e.note.back())) {
                model::Note note;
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
        double at = 0;
        for (const auto& s : steps) {
            model::Note n;
            n.key = static_cast<std::uint8_t>(48 + rq.root + s.degree);
            n.start = at;
            n.duration = s.bars * rq.numerator;
            at += n.duration;
            out.push_back(n);
        }
        return out;
    }
    void push_undo_snapshot(std::size_t track, std::size_t clip, const std::vector<model::Note>& notes, double length) override {
        snapshots.push_back(notes);
        snapshot_clips.emplace_back(track, clip);
        snapshot_lengths.push_back(length);
    }
    std::vector<std::vector<model::Note>> snapshots;
    std::vector<double> snapshot_lengths;
    std::vector<std::pair<std::size_t, std::size_t>> snapshot_clips;
};

model::Note note_at(double start, std::uint8_t key) {
    model::Note n;
    n.start = start;
    n.duration = 1;
    n.key = key;
    return n;
}

class Assistants : public ::testing::Test {
protected:
    void SetUp() override {
        tools = std::make_shared<SimpleNoteTools>();
        services.note_tools = tools;
        project::TrackState t;
        t.slots.resize(2);
        t.slots[1].clip.notes = {note_at(0, 60), note_at(1, 62)};
        tracks.push_back(std::move(t));
        request.track = 0;
        request.clip = 1;
        request.bars = 2;
        request.beats_per_bar = 4;
        chords_request.clip = 1;
        chords_request.bars = 2;
        chords_request.numerator = 4;
        melody.open = progression.open = true;
        melody.status = progression.status = app::ai::AiStatus::busy();
    }
    app::ai::AssistantHost host() { return app::ai::AssistantHost{tracks, tx, settings, services, [this] { ++dirty_marks; }, {}}; }
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    const model::Clip& clip() const { return tracks[0].slots[1].clip; }

    std::shared_ptr<SimpleNoteTools> tools;
    app::ai::AiServices services;
    std::vector<project::TrackState> tracks;
    std::pair<commands::CommandSender, commands::CommandReceiver> channel = rt::unbounded<commands::EngineCommand>();
    commands::CommandSender& tx = channel.first;
    commands::CommandReceiver& rx = channel.second;
    settings::ai_midi::AiMidiSettings settings;
    app::ai::MelodyAiRequest request;
    app::ai::ProgressionAiRequest chords_request;
    app::ai::MelodyAssistant melody;
    app::ai::ProgressionAssistant progression;
    int dirty_marks = 0;
};

TEST_F(Assistants, AMelodyReplacesTheClipsNotesAndTellsTheEngine) {
    auto h = host();
    const double length_before = clip().length;
    app::ai::apply_melody(melody, app::ai::MelodyReply{{{"E4", 0, 1, 90}, {"nonsense", 1, 1, 90}, {"G4", 2, 1, 90}}, request}, h);
    ASSERT_EQ(clip().notes.size(), 2u) << "the unparsable entry is skipped";
    EXPECT_EQ(clip().notes[0].key, 64);
    EXPECT_EQ(clip().notes[1].key, 67);
    EXPECT_DOUBLE_EQ(clip().length, 8.0);
    ASSERT_EQ(tools->snapshots.size(), 1u);
    EXPECT_EQ(tools->snapshots[0].size(), 2u) << "the old notes went to the undo history";
    EXPECT_EQ(tools->snapshot_clips[0], (std::pair<std::size_t, std::size_t>{0, 1})) << "named by the request's clip";
    EXPECT_EQ(tools->snapshot_lengths[0], length_before) << "the length before the reply, for undo to give back";
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 5u);
    EXPECT_TRUE(cmds[0].is<commands::cmd::RemoveNote>());
    EXPECT_EQ(cmds[1].get_if<commands::cmd::RemoveNote>()->key, 62);
    EXPECT_DOUBLE_EQ(cmds[2].get_if<commands::cmd::SetClipLength>()->length, 8.0);
    EXPECT_EQ(cmds[4].get_if<commands::cmd::AddNote>()->note.key, 67);
    EXPECT_FALSE(melody.open);
    EXPECT_EQ(melody.status, app::ai::AiStatus::none());
    EXPECT_EQ(dirty_marks, 1);
}

TEST_F(Assistants, AddModeKeepsTheClipsOwnNotes) {
    request.clear_first = false;
    auto h = host();
    app::ai::apply_melody(melody, app::ai::MelodyReply{{{"A4", 3, 1, 90}}, request}, h);
    EXPECT_EQ(clip().notes.size(), 3u);
    for (const auto& c : sent()) EXPECT_FALSE(c.is<commands::cmd::RemoveNote>());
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
    app::ai::apply_melody(melody, std::string("quota exceeded"), h);
    EXPECT_EQ(melody.status, app::ai::AiStatus::failed("quota exceeded"));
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bars);
        app::ai::ProgressionAiRequest rq = chords_request;
        rq.bars = c.bars;
        std::vector<theory::AiGeneratedChordStep> steps;
        for (float b : c.steps) steps.push_back({0, "Major", b});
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
    app::ai::apply_progression(progression, app::ai::ProgressionReply{{{0, "Weird", 1}, {2, "None", 1}}, chords_request}, h);
    EXPECT_EQ(progression.status, app::ai::AiStatus::failed("Model returned no usable chords."));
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
        cv.wait(lock, [&] { return released.count(prompt) > 0; });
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
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::set<std::string> released;
};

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
    client->release("first");
    client->release("second");
    ASSERT_TRUE(eventually([&] {
        app::ai::poll_melody(melody, h);
        return !melody.result_rx.has_value();
    }));
    ASSERT_EQ(clip().notes.size(), 1u);
    EXPECT_EQ(clip().notes[0].key, 62) << "the newer reply is the one applied";
    EXPECT_FALSE(melody.open);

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
    app::ai::start_melody(melody, "anything", h);
    ASSERT_TRUE(eventually([&] {
        app::ai::poll_melody(melody, h);
        return !melody.result_rx.has_value();
    }));
    EXPECT_EQ(melody.status.kind, app::ai::AiStatus::Kind::Error);
}

}  // namespace
}  // namespace plix
