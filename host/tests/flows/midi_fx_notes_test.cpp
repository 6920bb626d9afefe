// MIDI effects as a new user meets them in the real program, on a virtual display with a window
// manager and a JACK server of the test's own. First: four notes on the timeline, an Arpeggiator
// and a Chord added in the device chain, the Chord's preset and the Arpeggiator's rate changed,
// the song saved after each step and played. Each saved stage is rendered offline through the
// track's MIDI-effect chain, as a freeze renders it, and the notes its instrument is handed must
// change with each edit in the way the edit says. Second: one card of every kind added and the row
// pictured (PNG files beside the run's screenshots when ImageMagick is there); the song saved,
// quit, opened again and saved once more holds the same chain with the same values.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_run.hpp"

#include "nodes/instrument_node.hpp"
#include "offline_render/freeze_render.hpp"
#include "project_io/project_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace plix::flows {
namespace {

using K = model::MidiFxKind;

struct Note {
    std::uint64_t frame = 0;
    std::uint8_t key = 0;
    bool on = false;
    auto operator<=>(const Note&) const = default;
};

// Writes nothing; keeps every note event it is handed, at its frame from the render's start.
class NoteRecorder final : public nodes::InstrumentNode {
public:
    std::vector<Note> notes;
    void process(const nodes::ProcessArgs& a) override {
        for (const auto& e : a.events)
            if (e.kind != core::block_event_not_a_note) notes.push_back({position_ + e.offset, e.key, e.velocity > 0});
        position_ += a.buffer.size() / 2;
    }
    void set_param(std::uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<std::uint8_t>> save_state() override { return std::vector<std::uint8_t>{}; }
    Status load_state(std::vector<std::uint8_t>) override { return {}; }

private:
    std::uint64_t position_ = 0;
};

constexpr float kRate = 48000.0f;

// The notes the first track's instrument is handed over the song, in frame order.
std::vector<Note> rendered_notes(const model::Project& song) {
    const auto& track = song.tracks.at(0);
    const auto end = freeze_render::compute_render_range(track, kRate);
    if (!end) return {};
    NoteRecorder recorder;
    (void)freeze_render::render_track(track, song.bpm, kRate, &recorder, nullptr, *end);
    std::stable_sort(recorder.notes.begin(), recorder.notes.end(),
                     [](const Note& a, const Note& b) { return a.frame < b.frame; });
    return recorder.notes;
}

std::vector<Note> onsets(const std::vector<Note>& notes) {
    std::vector<Note> out;
    for (const auto& n : notes)
        if (n.on) out.push_back(n);
    return out;
}

// The chord shapes struck: for each frame with note-ons, the keys above the lowest one.
std::set<std::vector<int>> shapes(const std::vector<Note>& notes) {
    std::map<std::uint64_t, std::vector<int>> at;
    for (const auto& n : onsets(notes)) at[n.frame].push_back(n.key);
    std::set<std::vector<int>> out;
    for (auto& [frame, keys] : at) {
        std::sort(keys.begin(), keys.end());
        std::vector<int> shape;
        for (int k : keys) shape.push_back(k - keys.front());
        out.insert(shape);
    }
    return out;
}

std::size_t strikes(const std::vector<Note>& notes) {
    std::set<std::uint64_t> frames;
    for (const auto& n : onsets(notes)) frames.insert(n.frame);
    return frames.size();
}

// How long each struck note is held, in frames, in the order of the strikes.
std::vector<std::uint64_t> held_lengths(const std::vector<Note>& notes) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!notes[i].on) continue;
        for (std::size_t j = i + 1; j < notes.size(); ++j)
            if (!notes[j].on && notes[j].key == notes[i].key) {
                out.push_back(notes[j].frame - notes[i].frame);
                break;
            }
    }
    return out;
}

// The notes as lines of text beside the run, for whoever reads a failure.
void write_notes(const fs::path& file, const std::vector<Note>& notes) {
    std::ofstream f(file);
    for (const auto& n : notes) f << n.frame << (n.on ? " on " : " off ") << int(n.key) << "\n";
}

model::Project read_song(const fs::path& p) {
    auto song = project_io::read_project_file(p);
    EXPECT_TRUE(song) << p << ": " << song.error();
    return song ? std::move(song).value() : model::Project{};
}

// The run's screenshots as PNG files too, to look at with any viewer.
void keep_pictures_as_png(const fs::path& run) {
    if (!have("convert") || !fs::is_directory(run)) return;
    for (const auto& e : fs::directory_iterator(run))
        if (e.path().extension() == ".xwd") {
            const std::string png = fs::path(e.path()).replace_extension(".png").string();
            (void)std::system(("convert '" + e.path().string() + "' '" + png + "' 2>/dev/null").c_str());
        }
}

std::vector<K> kinds_of(const std::vector<model::MidiFxSlotData>& chain) {
    std::vector<K> out;
    for (const auto& s : chain) out.push_back(s.fx_type.kind);
    return out;
}

TEST(MidiFxNotesFlow, EachEditOfTheChainChangesTheNotesTheInstrumentPlays) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("midifxnotes");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("midi-fx-notes");

    const FlowRun run = run_flow(out, "midi_fx_notes_steps.txt", 280);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved song quits at once";

    // The stages as saved.
    const auto plain = read_song(out / "plain.plix");
    const auto arp_chord = read_song(out / "arp_chord.plix");
    const auto min7 = read_song(out / "min7.plix");
    const auto eighths = read_song(out / "eighths.plix");
    for (const auto* song : {&plain, &arp_chord, &min7, &eighths}) {
        ASSERT_EQ(song->tracks.size(), 1u);
        EXPECT_EQ(song->tracks[0].plugin_path, "builtin://polysynth");
        ASSERT_EQ(song->tracks[0].arrangement.clips.size(), 1u);
        EXPECT_EQ(song->tracks[0].arrangement.clips[0].midi_notes.size(), 4u) << "the four notes drawn";
    }
    EXPECT_TRUE(plain.tracks[0].midi_fx.empty());
    for (const auto* song : {&arp_chord, &min7, &eighths})
        ASSERT_EQ(kinds_of(song->tracks[0].midi_fx), (std::vector<K>{K::Arpeggiator, K::Chord}));
    const auto& chord = min7.tracks[0].midi_fx[1].parameters;
    ASSERT_GE(chord.size(), 7u);
    EXPECT_EQ(chord[0], 8.0f) << "the Min7 preset";
    EXPECT_EQ(std::vector<float>(chord.begin() + 1, chord.begin() + 7), (std::vector<float>{3, 7, 10, 0, 0, 0}));
    EXPECT_EQ(arp_chord.tracks[0].midi_fx[0].parameters.at(0), 0.25f) << "sixteenths to begin with";
    EXPECT_EQ(eighths.tracks[0].midi_fx[0].parameters.at(0), 0.5f) << "eighths after the rate box";
    EXPECT_EQ(eighths.tracks[0].midi_fx[1].parameters, min7.tracks[0].midi_fx[1].parameters);

    // What each stage plays.
    const auto as_drawn = rendered_notes(plain);
    const auto arpeggiated = rendered_notes(arp_chord);
    const auto minor = rendered_notes(min7);
    const auto slower = rendered_notes(eighths);
    write_notes(out / "plain.notes.txt", as_drawn);
    write_notes(out / "arp_chord.notes.txt", arpeggiated);
    write_notes(out / "min7.notes.txt", minor);
    write_notes(out / "eighths.notes.txt", slower);
    EXPECT_EQ(onsets(as_drawn).size(), 4u);
    EXPECT_EQ(shapes(as_drawn), (std::set<std::vector<int>>{{0}}));
    EXPECT_EQ(shapes(arpeggiated), (std::set<std::vector<int>>{{0, 4, 7}})) << "every step a major triad";
    EXPECT_EQ(shapes(minor), (std::set<std::vector<int>>{{0, 3, 7, 10}})) << "every step a minor seventh";
    EXPECT_EQ(strikes(minor), strikes(arpeggiated)) << "the preset changes the chords, not the steps";
    // Each note drawn is a sixteenth long: one step each, held for the gate's 0.8 of a sixteenth
    // (at 120 beats a minute, 4800 frames); a step of eighths lasts until the drawn note ends.
    EXPECT_EQ(strikes(arpeggiated), 4u);
    EXPECT_EQ(strikes(slower), strikes(minor));
    EXPECT_EQ(shapes(slower), shapes(minor));
    const auto sixteenth_gates = held_lengths(minor);
    const auto eighth_gates = held_lengths(slower);
    ASSERT_EQ(sixteenth_gates.size(), 16u);
    ASSERT_EQ(eighth_gates.size(), sixteenth_gates.size());
    for (std::size_t i = 0; i < eighth_gates.size(); ++i) {
        EXPECT_EQ(sixteenth_gates[i], 4800u) << i;
        EXPECT_GT(eighth_gates[i], sixteenth_gates[i]) << i;
    }
    EXPECT_NE(arpeggiated, as_drawn);
    EXPECT_NE(minor, arpeggiated);
    EXPECT_NE(slower, minor);
}

TEST(MidiFxNotesFlow, OneCardOfEveryKindIsPicturedAndComesBackAfterARestart) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("midifxkinds");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("midi-fx-every-kind");
    std::ofstream(out / "twin.plfx") << "@name: Twin\n@desc: Two knobs\n"
                                        "@param[0] name=\"Depth\" min=0 max=1 default=0.5\n"
                                        "@param[1] name=\"Spread\" min=-12 max=12 default=3 unit=\"st\"\n"
                                        "@midi_note_on\n";

    // Eighteen cards added one by one, the row scrolled after each: the longest of the flows.
    const FlowRun run = run_flow(out, "midi_fx_every_kind_steps.txt", 400);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved song quits at once";

    const auto every = read_song(out / "every_kind.plix");
    const auto resaved = read_song(out / "song.plix");
    ASSERT_EQ(every.tracks.size(), 1u);
    ASSERT_EQ(resaved.tracks.size(), 1u);
    std::error_code ec;
    EXPECT_GT(fs::last_write_time(out / "song.plix", ec), fs::last_write_time(out / "every_kind.plix", ec))
        << "the reopened song was saved again";
    const std::vector<K> all = {K::Arpeggiator, K::Chord,     K::Velocity, K::ScaleQuantize, K::NoteLength,
                                K::Random,      K::NoteDelay, K::Marbles,  K::Markov,        K::LSystem,
                                K::Cellular,    K::ThueMorse, K::Recaman,  K::Sequence,      K::Shepard,
                                K::Walks,       K::Ornaments, K::Tuplets,  K::Script};
    const auto& chain = every.tracks[0].midi_fx;
    EXPECT_EQ(kinds_of(chain), all);
    ASSERT_EQ(chain.size(), all.size());
    EXPECT_EQ(chain.back().fx_type.script_path, (out / "twin.plfx").string());
    EXPECT_EQ(chain[0].parameters.at(0), 0.5f) << "the Arpeggiator's rate set to eighths";
    EXPECT_EQ(chain[1].parameters.at(0), 8.0f) << "the Chord's Min7 preset";
    const auto& again = resaved.tracks[0].midi_fx;
    ASSERT_EQ(again.size(), chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again[i].fx_type, chain[i].fx_type);
        EXPECT_EQ(again[i].bypassed, chain[i].bypassed);
        EXPECT_EQ(again[i].parameters, chain[i].parameters);
    }
    // The reopened window drew every card.
    const std::string widgets = read_file(out / "run" / "reopened.widgets.txt");
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_NE(widgets.find(fmt::format("midi_fx_card_{}\t", i)), std::string::npos) << i;
}

}  // namespace
}  // namespace plix::flows
