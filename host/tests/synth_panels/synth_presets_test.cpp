// Preset files and the preset row: what a file holds and how it reads back, the dialog's filter
// and the extension rule, the factory picks, and every way a save or load can fail, each of which
// must leave parameters and existing files as they were and say so in the row.

#include "../param_controls/fixture.hpp"
#include "synth_test_support.hpp"

#include "synth_panels/factory_presets.hpp"
#include "synth_panels/synth_preset.hpp"
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/polysynth/polysynth.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

namespace plix::synth_panels::test {
namespace {

namespace fs = std::filesystem;
using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;

// A scratch directory that lives as long as the object. mkdtemp overwrites the trailing XXXXXX in
// the buffer it is given, hence the named, mutable string; the path member then keeps its own copy
// of the result.
struct TempDir {
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "plix_presets_XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        // Rights come back before the removal: listing or emptying a directory needs the owner's
        // rights on it, and one test strips a file down to no permissions. The error code
        // overloads are used so that a failed cleanup step is ignored and does not throw out of
        // the destructor.
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::recursive_directory_iterator(path, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparisons rely on. A
// file that cannot be opened comes back as an empty string, not as an error.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What tells one instrument's preset row from another's. Descriptors and factory table are
// function pointers, so they are fetched when a Row is built or drawn, not when these constants
// are initialised.
struct Kind {
    const char* extension;
    const char* filter;
    const char* name;
    std::vector<devices::InstrumentParamDescriptor> (*descriptors)();
    std::span<const FactoryPreset> (*factory)();
};

// These three objects also serve as identities: Row keeps a reference to one, and the round-trip
// test compares their addresses to choose an engine. Pass them by reference or pointer, since a
// copy would match none of them.
const Kind polysynth{"psynth", "PolySynth Preset", "PolySynth", polysynth_descriptor_list, polysynth_factory_presets};
const Kind bass{"bsynth", "Bass Synth Preset", "Bass Synth", bass_descriptor_list, bass_synth_factory_presets};
const Kind iris{"iris", "Iris Preset", "Iris", iris_descriptor_list, iris_factory_presets};

// One track's preset row in a headless window, answered by a scripted dialog.
struct Row {
    explicit Row(const Kind& k) : kind(k), descriptors(k.descriptors()) {}
    // The closure captures this and is run once per frame, so the Row must stay in place while a
    // frame can still run it.
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    // Built anew in each frame from references and pointers to the Row's members,
                    // so state such as the overrides carries over from frame to frame. The 3 is
                    // the track index that the round-trip test expects in the sent commands.
                    PresetRowArgs args{overrides, descriptors, ch.tx,       3,           kind.extension,
                                       kind.filter, kind.name, kind.factory(), &dialogs, &picks, track_id};
                    preset_row(args);
                },
                ImVec2(1200, 400));
            // As the window's frame does: an open file chooser is polled.
            (void)picks.poll(&dialogs);
        };
    }
    // The click, then the frame that takes a dialog's answer.
    bool click(const std::string& label) {
        // False means the label could not be clicked, and then no second frame is drawn. Within a
        // frame the poll comes after the row, so checks on the outcome of a dialog belong after
        // this function returns.
        if (!ui.click(label, body())) return false;
        ui.frame(body());
        return true;
    }
    // Messages are looked up by extension and track id together, not held in the Row.
    std::string error() { return preset_row_error(kind.extension, track_id); }

    const Kind& kind;
    // A random id per Row keeps a message left by one Row from showing up in another with the same
    // extension, as in the loop over bad files.
    Uuid track_id = Uuid::new_v4();
    HeadlessUi ui{ImVec2(1200, 400)};
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    RecordingChannel ch;
    ScriptedDialogs dialogs;
    app::FilePicks picks;
};

TEST(SynthPresets, SaveLoadSaveIsByteIdenticalAndTheEngineReceivesTheSavedValues) {
    // One Row saves, a second with no overrides loads that file and saves again. Matching bytes
    // show that neither the number formatting nor the parsing loses anything, and that the id
    // without a descriptor survives the trip.
    for (const Kind* kind : {&polysynth, &bass, &iris}) {
        SCOPED_TRACE(kind->extension);
        TempDir dir;
        const fs::path first = dir.path / (std::string("a.") + kind->extension);
        const fs::path second = dir.path / (std::string("b.") + kind->extension);
        Row saver(*kind);
        // Values the shortest-text rule must carry exactly, and an id no descriptor has.
        saver.overrides = {{16, 1234.5677f}, {17, 0.1f}, {23, 1.0f / 3.0f}, {9, 1e-7f}, {200, -2.5f}};
        saver.dialogs.answers = {first.string()};
        ASSERT_TRUE(saver.click("Save\u2026"));
        ASSERT_TRUE(fs::exists(first)) << saver.error();

        Row loader(*kind);
        loader.dialogs.answers = {first.string()};
        ASSERT_TRUE(loader.click("Load\u2026"));
        // Taken before the second save, so the list holds what the load sent.
        const auto sent = params_sent(loader.ch);
        loader.dialogs.answers = {second.string()};
        ASSERT_TRUE(loader.click("Save\u2026"));
        EXPECT_EQ(read_all(first), read_all(second));
        EXPECT_EQ(loader.error(), "");
        for (const auto& f : {first, second})
            EXPECT_EQ(std::system(("jq -e '.version == 1 and .name == \"\" and (.params | type) == \"object\"' '" +
                                   f.string() + "' > /dev/null")
                                      .c_str()),
                      0)
                << f;

        // Every descriptor and the extra id were sent, each once, with the saved value.
        auto saved = parse_preset(read_all(first));
        ASSERT_TRUE(saved.ok()) << saved.error();
        ASSERT_EQ(sent.size(), saved->params.size());
        for (const auto& s : sent) {
            EXPECT_EQ(s.track, 3u);
            EXPECT_EQ(s.value, saved->params.at(s.param_id)) << s.param_id;
        }
        // Exact float equality is intended: the text written for 0.1f has to parse back to the
        // same float, not to a near one.
        EXPECT_EQ(saved->params.at(17), 0.1f);
        EXPECT_EQ(saved->params.at(200), -2.5f);

        // The instrument that receives those commands ends with the saved values.
        std::unique_ptr<nodes::InstrumentNode> node;
        if (kind == &polysynth) node = std::make_unique<synths::polysynth::PolySynth>(48000.0f);
        if (kind == &bass) node = std::make_unique<synths::bass_synth::BassSynth>(48000.0f);
        // Iris has no engine built here, so for it the test ends with the file and the commands.
        if (!node) continue;
        for (const auto& s : sent) node->set_param(s.param_id, s.value);
        for (const auto& d : loader.descriptors) {
            if (d.max <= d.min) continue;  // no parameter behind the id
            EXPECT_EQ(node->get_param(d.id), saved->params.at(d.id)) << d.id;
        }
    }
}

TEST(SynthPresets, TheFileIsPrettyJsonInAscendingIdOrderThatJqReads) {
    TempDir dir;
    const fs::path file = dir.path / "p.bsynth";
    const auto descriptors = bass_descriptor_list();
    // Two overrides are given, out of id order; the file must still hold the remaining descriptors
    // at their defaults and be sorted by number, with 3 ahead of 16, where a sort by text would
    // put "16" first.
    ASSERT_TRUE(save_preset_file(file, {{16, 2000.0f}, {3, -7.0f}}, descriptors).ok());
    const std::string text = read_all(file);
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test. It also pins whole numbers to the form 1.0, not 1.
    EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"name\": \"\",\n  \"params\": {\n    \"0\": 1.0,\n    \"1\": 0.0,", 0),
              0u)
        << text.substr(0, 120);
    EXPECT_NE(text.find("\n    \"16\": 2000.0,\n"), std::string::npos);
    EXPECT_NE(text.find("\n    \"3\": -7.0,\n"), std::string::npos);
    std::size_t last = 0;
    for (const auto& d : descriptors) {
        // The search text includes the line's indentation and both quotes, so looking for id 1
        // cannot stop at "11" or at a value. Each offset must lie beyond the previous one, which
        // makes this a check of order as well as of presence.
        const auto at = text.find("\n    \"" + std::to_string(d.id) + "\": ");
        ASSERT_NE(at, std::string::npos) << d.id;
        EXPECT_GT(at, last) << d.id;
        last = at;
    }
    // With -e, jq exits with a non-zero status when the result is false or null, so a status of 0
    // means that the file parsed and that the count is 114.
    const std::string command = "jq -e '.params | length == 114' " + file.string() + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(SynthPresets, ANonFiniteValueIsSavedAsItsDefault) {
    const auto descriptors = polysynth_descriptor_list();
    // Ids 16 and 17 have a descriptor to fall back on; 300 has none and becomes 0. JSON has no
    // notation for NaN or infinity, so the replacement must happen before serialising for the
    // result to parse again, as the last check confirms.
    const auto values = preset_values({{16, std::numeric_limits<float>::quiet_NaN()},
                                       {17, std::numeric_limits<float>::infinity()},
                                       {300, -std::numeric_limits<float>::infinity()}},
                                      descriptors);
    float cutoff_default = 0, reso_default = 0;
    for (const auto& d : descriptors) {
        if (d.id == 16) cutoff_default = static_cast<float>(d.default_value);
        if (d.id == 17) reso_default = static_cast<float>(d.default_value);
    }
    EXPECT_EQ(values.at(16), cutoff_default);
    EXPECT_EQ(values.at(17), reso_default);
    EXPECT_EQ(values.at(300), 0.0f);
    EXPECT_TRUE(parse_preset(serialize_preset({1, "", values})).ok());
}

TEST(SynthPresets, AHandMadeFileChangesOnlyWhatItNames) {
    // A version left out reads as 1, an unknown field is skipped whatever it nests, whitespace
    // around the object is accepted, and an integer such as 440 is a valid value.
    auto p = parse_preset("  {\"params\": {\"16\": 440}, \"other\": [1, {\"x\": null}]}\n");
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->version, 1u);
    EXPECT_EQ(p->params, (std::map<std::uint32_t, float>{{16, 440.0f}}));
    // The same data may come as an array, read by position: version, name, params.
    auto positional = parse_preset("[7, \"x\", {\"2\": 0.5}]");
    ASSERT_TRUE(positional.ok()) << positional.error();
    EXPECT_EQ(positional->version, 7u);
    EXPECT_EQ(positional->params.at(2), 0.5f);

    TempDir dir;
    const fs::path file = dir.path / "one.psynth";
    std::ofstream(file) << "{\"params\": {\"16\": 440}}";
    Row row(polysynth);
    // Loading merges and does not reset: the file names 16 alone, so one command goes out and the
    // override on 17 stays. A factory pick behaves differently and resets first.
    row.overrides = {{17, 0.9f}};
    row.dialogs.answers = {file.string()};
    ASSERT_TRUE(row.click("Load\u2026"));
    const auto sent = params_sent(row.ch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param_id, 16u);
    EXPECT_EQ(sent[0].value, 440.0f);
    EXPECT_EQ(row.overrides, (std::map<std::uint32_t, float>{{16, 440.0f}, {17, 0.9f}}));
}

TEST(SynthPresets, ABadFileShowsItsErrorAndAppliesNothing) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string content;  // empty: `make` builds the path
        std::string expected;
    };
    // The expected text is a prefix, so the parser's wording may vary where just "Parse error: "
    // is given. Two cases sit past a numeric limit: 1e39 exceeds the largest float, about 3.4e38,
    // and 4294967296 is 2^32, one more than 32 unsigned bits can hold.
    const std::vector<Case> cases = {
        {"negative key", R"({"params": {"-1": 0.5}})", "Parse error: "},
        {"text key", R"({"params": {"cutoff": 0.5}})", "Parse error: "},
        {"duplicate field", R"({"params": {}, "params": {}})", "Parse error: duplicate field `params`"},
        {"missing params", R"({"version": 1, "name": ""})", "Parse error: missing field `params`"},
        {"trailing text", R"({"params": {"16": 1}} x)", "Parse error: trailing characters"},
        {"beyond a float", R"({"params": {"16": 1e39}})", "Parse error: "},
        {"text value", R"({"params": {"16": "1"}})", "Parse error: "},
        {"version too big", R"({"version": 4294967296, "params": {}})", "Parse error: "},
        {"two MiB", "", "Read error: "},
        {"a directory", "", "Read error: "},
        {"unreadable", "", "Read error: "},
        {"missing", "", "Read error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.path / (std::string(c.what) + ".psynth");
        if (!c.content.empty()) std::ofstream(file) << c.content;
        if (std::string(c.what) == "two MiB") {
            std::ofstream out(file);
            // Valid JSON followed by 2 << 20 = 2097152 spaces. Trailing whitespace is legal, so
            // the content gives no cause for a parse error and the refusal has to come from the
            // size, as a read error.
            out << "{\"params\": {\"16\": 1}}" << std::string(2 << 20, ' ');
        }
        if (std::string(c.what) == "a directory") fs::create_directory(file);
        if (std::string(c.what) == "unreadable") {
            std::ofstream(file) << R"({"params": {"16": 1}})";
            fs::permissions(file, fs::perms::none);
            // Root can read a file with no permission bits, so the case proves nothing there and
            // is skipped.
            if (::access(file.c_str(), R_OK) == 0) continue;  // running with privileges that read anything
        }
        Row row(polysynth);
        row.overrides = {{16, 500.0f}};
        row.dialogs.answers = {file.string()};
        ASSERT_TRUE(row.click("Load\u2026"));
        // A refused load must leave both sides alone: no command to the engine and no change to
        // the overrides the interface shows.
        EXPECT_TRUE(params_sent(row.ch).empty());
        EXPECT_EQ(row.overrides, (std::map<std::uint32_t, float>{{16, 500.0f}}));
        const std::string error = row.error();
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
        if (error.starts_with("Parse error")) {
            EXPECT_NE(error.find("line"), std::string::npos) << error;
        }
        // The row says it, not only the log.
        row.ui.frame(row.body());
        // The message may be part of a longer label, hence a substring search over the widgets of
        // the frame just drawn.
        bool shown = false;
        for (const auto& w : row.ui.window().widgets.last_frame())
            if (w.label.find(error) != std::string::npos) shown = true;
        EXPECT_TRUE(shown);
    }
}

// A write that fails part way (here: the file size limit, which holds for every user) must leave
// the preset that stood there, and tell the user in the row.
TEST(SynthPresets, AFailedSaveLeavesTheExistingPresetAndSaysSo) {
    TempDir dir;
    const fs::path file = dir.path / "keep.psynth";
    std::ofstream(file) << "old preset";
    Row row(polysynth);
    row.overrides = {{16, 900.0f}};
    row.dialogs.answers = {file.string()};
    {
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over the file size limit raises SIGXFSZ, which by default kills the process. It is
        // ignored before the limit drops, so that the write returns an error instead, and its old
        // handling comes back after the limit is lifted.
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
        struct rlimit small = old;
        // Just the soft limit is lowered, because an unprivileged process may raise that again up
        // to the hard one. 256 bytes is less than the preset needs, so the save fails part way.
        small.rlim_cur = 256;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is stored and asserted after the restore. A failing ASSERT returns from the
        // test at once, and here it would leave the tiny limit in force for the rest of the
        // process.
        const bool clicked = row.click("Save\u2026");
        setrlimit(RLIMIT_FSIZE, &old);
        sigaction(SIGXFSZ, &previous, nullptr);
        ASSERT_TRUE(clicked);
    }
    EXPECT_EQ(read_all(file), "old preset");
    EXPECT_EQ(row.error().rfind("Write error: ", 0), 0u) << row.error();
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";

    // A parent folder that cannot be made: a file stands where it would go.
    row.dialogs.answers = {(file / "sub" / "x.psynth").string()};
    ASSERT_TRUE(row.click("Save\u2026"));
    EXPECT_EQ(row.error().rfind("Cannot create dir: ", 0), 0u) << row.error();
    EXPECT_EQ(read_all(file), "old preset");

    // The next successful operation clears the message.
    row.dialogs.answers = {file.string()};
    ASSERT_TRUE(row.click("Save\u2026"));
    EXPECT_EQ(row.error(), "");
    // The file held "old preset" until now, which is not JSON, so a successful parse shows that
    // this save replaced it.
    EXPECT_TRUE(parse_preset(read_all(file)).ok());
}

TEST(SynthPresets, TheDialogsFilterAndTheExtensionRule) {
    TempDir dir;
    Row row(bass);
    // Two empty answers, one per click, stand for a user who cancels both dialogs; the requests
    // are still recorded and can be inspected.
    row.dialogs.answers = {std::nullopt, std::nullopt};
    ASSERT_TRUE(row.click("Save\u2026"));
    ASSERT_TRUE(row.click("Load\u2026"));
    ASSERT_EQ(row.dialogs.asked.size(), 2u);
    EXPECT_EQ(row.dialogs.asked[0].title, "Save Synth Preset");
    EXPECT_EQ(row.dialogs.asked[0].suggested_name, "preset.bsynth");
    EXPECT_EQ(row.dialogs.asked[1].title, "Load Synth Preset");
    EXPECT_EQ(row.dialogs.asked[1].suggested_name, "");
    for (const auto& f : row.dialogs.asked) {
        EXPECT_EQ(f.name, "Bass Synth Preset");
        EXPECT_EQ(f.extension, "bsynth");
        EXPECT_TRUE(f.more_extensions.empty());
    }
    EXPECT_TRUE(params_sent(row.ch).empty()) << "a cancelled dialog does nothing";
    EXPECT_EQ(row.error(), "");

    // The last extension is replaced unless it already matches exactly, case included, so
    // "bass.PSYNTH" becomes "bass.psynth". A name such as ".psynth" counts as a stem without
    // extension in std::filesystem and gets one appended, while the bare dot of "bass." is an
    // empty extension and is replaced.
    const struct {
        const char* chosen;
        const char* saved;
    } names[] = {
        {"bass", "bass.psynth"},       {"bass.txt", "bass.psynth"}, {"bass.PSYNTH", "bass.psynth"},
        {".psynth", ".psynth.psynth"}, {"a.b.psynth", "a.b.psynth"}, {"bass.", "bass.psynth"},
    };
    for (const auto& n : names)
        EXPECT_EQ(with_preset_extension(dir.path / n.chosen, "psynth"), dir.path / n.saved) << n.chosen;
}

TEST(SynthPresets, FactoryPicksResetFirstAndInitEqualsTheInitEntry) {
    Row row(polysynth);
    // 110 has to give way to the reset, while 500 belongs to no descriptor and has to outlive both
    // picks.
    row.overrides = {{110, 0.9f}, {500, 3.0f}};
    const auto body = row.body();
    ASSERT_TRUE(row.click("Factory\u2026"));
    ASSERT_TRUE(row.click("Glass Bells"));
    EXPECT_EQ(row.overrides.at(112), 0.3f);
    // Called for its effect: it empties the record, so the next call returns the commands of the
    // second pick alone.
    params_sent(row.ch);
    ASSERT_TRUE(row.click("Factory\u2026"));
    ASSERT_TRUE(row.click("Warm Pad"));
    const auto sent = params_sent(row.ch);
    // Every descriptor's default first, in list order, then the pairs in table order.
    ASSERT_EQ(sent.size(), row.descriptors.size() + polysynth_factory_presets()[1].pairs.size());
    for (std::size_t i = 0; i < row.descriptors.size(); ++i) {
        EXPECT_EQ(sent[i].param_id, row.descriptors[i].id);
        EXPECT_EQ(sent[i].value, static_cast<float>(row.descriptors[i].default_value));
    }
    // Index 1 has to be the entry clicked above, "Warm Pad"; reordering the table breaks this
    // test. With N descriptors, sent[N] is the first pair.
    const auto pairs = polysynth_factory_presets()[1].pairs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(sent[row.descriptors.size() + i].param_id, pairs[i].first);
        EXPECT_EQ(sent[row.descriptors.size() + i].value, pairs[i].second);
    }
    // -1 is a marker: if no descriptor had id 112, the comparison below would fail instead of
    // passing by accident.
    float delay_mix_default = -1;
    for (const auto& d : row.descriptors)
        if (d.id == 112) delay_mix_default = static_cast<float>(d.default_value);
    EXPECT_EQ(row.overrides.at(112), delay_mix_default) << "no trace of the earlier preset";
    EXPECT_EQ(row.overrides.at(500), 3.0f) << "ids without a descriptor are not reset";

    Row a(polysynth), b(polysynth);
    // Both rows start from the same changed value, so that there is something to reset. The
    // table's Init entry carries no pairs, so picking it amounts to the reset alone, and the
    // button must produce the same overrides and as many commands.
    a.overrides = b.overrides = {{16, 100.0f}};
    ASSERT_TRUE(a.click("Init"));
    ASSERT_TRUE(b.click("Factory\u2026"));
    ASSERT_TRUE(b.click("Init"));
    EXPECT_EQ(a.overrides, b.overrides);
    EXPECT_EQ(params_sent(a.ch).size(), params_sent(b.ch).size());
}

TEST(SynthPresets, TheRowShowsFactoryOnlyWithATableAndEveryTableNamesRealParameters) {
    Row row(polysynth);
    row.ui.frame(row.body());
    row.ui.frame(row.body());
    EXPECT_NE(row.ui.window().widgets.find("Factory\u2026"), nullptr);
    {
        HeadlessUi ui;
        std::map<std::uint32_t, float> overrides;
        RecordingChannel ch;
        const auto descriptors = polysynth_descriptor_list();
        const auto body = [&] {
            in_window([&] {
                // An empty factory table is what hides the Factory button. The dialogs pointer is
                // null and the later fields keep their defaults, which is enough here because the
                // row is drawn and not clicked.
                PresetRowArgs args{overrides, descriptors, ch.tx, 0, "psynth", "PolySynth Preset", "PolySynth", {}, nullptr};
                preset_row(args);
            });
        };
        ui.frame(body);
        ui.frame(body);
        EXPECT_EQ(ui.window().widgets.find("Factory\u2026"), nullptr);
        EXPECT_NE(ui.window().widgets.find("Save\u2026"), nullptr);
        EXPECT_NE(ui.window().widgets.find("Init"), nullptr);
    }
    for (const Kind* kind : {&polysynth, &bass, &iris}) {
        const auto descriptors = kind->descriptors();
        const auto table = kind->factory();
        EXPECT_EQ(table[0].name, "Init");
        EXPECT_TRUE(table[0].pairs.empty());
        for (const auto& preset : table)
            for (const auto& [id, value] : preset.pairs) {
                const auto d = std::find_if(descriptors.begin(), descriptors.end(), [&](auto& x) { return x.id == id; });
                // An ASSERT and not an EXPECT, because the next lines dereference the iterator.
                // The range check includes both ends, so a preset may sit exactly on a parameter's
                // minimum or maximum.
                ASSERT_NE(d, descriptors.end()) << preset.name << " " << id;
                EXPECT_GE(value, d->min) << preset.name << " " << id;
                EXPECT_LE(value, d->max) << preset.name << " " << id;
            }
    }
    // The table sizes are pinned: adding or removing a factory preset means changing the number
    // here too.
    EXPECT_EQ(polysynth_factory_presets().size(), 12u);
    EXPECT_EQ(bass_synth_factory_presets().size(), 12u);
    EXPECT_EQ(iris_factory_presets().size(), 6u);
}

}  // namespace
}  // namespace plix::synth_panels::test
