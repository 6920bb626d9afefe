// The master chain as a whole: ".plmc" files (writing, reading with its checks, the failures
// shown in the header, the save that keeps the old file), the A and B slots, and the
// replacement of the chain that keeps the nodes of the effects on both sides, with its one undo
// step. The last tests run the commands through the engine's command processor.

#include "master_fixture.hpp"

#include "../../../engine/tests/commands/command_rig.hpp"

#include "base/file_read.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/areas/effect_chain.hpp"
#include "master_panel/chain_io.hpp"
#include "project/fx_loading.hpp"
#include "devices/add_fx_menu.hpp"
#include "devices/fx_chain_view.hpp"
#include "document/master_chain.hpp"
#include "ui/fonts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <variant>

namespace plix::master_panel::test {
namespace {

namespace cmd = commands::cmd;
namespace fs = std::filesystem;

// Checks the master chain's preset files, its A and B slots, and the replacement of one chain by
// another. Chains go out as preset text and come back through the reader into the document, with
// commands, notices and undo steps showing what a change caused. The slot tests share the
// console's two stored chains and its active index, which decide whether a press stores or recalls
// and which slot follows live edits. Tests that count commands empty the sent queue before the
// step they examine. The replay test sends the same kind of replacement through a real command
// processor and compares the engine's nodes.
model::FxSlotData plugin_slot(const char* name, const char* path) {
    model::FxSlotData s;
    s.fx_type = name;
    s.plugin_path = path;
    return s;
}

// Gives each test a folder of its own for real preset files, on top of the shared master fixture.
class MasterChain : public MasterFixture {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart, and the counter does
        // so for tests within one process.
        dir = fs::temp_directory_path() / fmt::format("plix_master_chain_{}_{}", ::getpid(), ++counter);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        // One test takes write permission away from the folder, and without it the files inside
        // could not be removed. The error code forms keep a failed cleanup from throwing.
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    fs::path file(const std::string& name, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of its statement and
        // the file is complete when the path is returned.
        const auto p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Covers the optional parts of a slot record in one chain: bypass, a sidechain source, a
    // sequenced grid, an impulse response path and a plug-in path. A field that the writer or
    // reader dropped would show up as an unequal chain.
    std::vector<model::FxSlotData> rich_chain() {
        auto eq = devices::fx::builtin_slot(row("EQ"));
        auto comp = devices::fx::builtin_slot(row("Compressor"));
        comp.bypass = true;
        comp.sidechain_source = model::SidechainTrack{2};
        auto seq = devices::fx::builtin_slot(row("Sequenced FX"));
        auto verb = devices::fx::builtin_slot(row("Reverb"));
        verb.ir_path = "/irs/hall.wav";
        return {eq, comp, seq, verb, plugin_slot("Glue", "/p/glue.clap")};
    }
    fs::path dir;
    // Static because the test framework makes a new fixture object for each test, so an ordinary
    // member would start again at zero.
    static inline int counter = 0;
};

TEST_F(MasterChain, SaveLoadSaveIsByteIdentical) {
    const auto first = dir / "Warm Glue.plmc";
    ASSERT_TRUE(save_master_chain(first, rich_chain()));
    const std::string text = read(first);
    EXPECT_NE(text.find("\"name\": \"Warm Glue\""), std::string::npos) << text;
    // The order of the keys is part of the format being kept, so it is checked by position and not
    // only by presence.
    EXPECT_LT(text.find("\"schema_version\""), text.find("\"name\""));
    EXPECT_LT(text.find("\"name\""), text.find("\"slots\""));
    auto slots = read_chain_preset(text);
    ASSERT_TRUE(slots) << slots.error();
    EXPECT_EQ(*slots, rich_chain());
    // The second copy has the same file name in another folder, because the preset's name is taken
    // from the file name and written into the text. With another stem the bytes could not be
    // equal.
    const auto second = dir / "again" / "Warm Glue.plmc";
    fs::create_directories(second.parent_path());
    ASSERT_TRUE(save_master_chain(second, *slots));
    EXPECT_EQ(read(second), text);
}

TEST_F(MasterChain, EveryBuiltInEffectsStartingValuesReadBackUnchanged) {
    std::vector<model::FxSlotData> chain;
    // Runs over the table of built-in effects, so a newly added one is covered without a change
    // here. Since reading takes values into their ranges, a starting value outside its own range
    // would come back changed and fail.
    for (const auto& r : devices::fx::builtin_fx_rows()) chain.push_back(devices::fx::builtin_slot(r));
    auto back = read_chain_preset(write_chain_preset("all", chain));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, chain);
}

TEST_F(MasterChain, PresetNamesAreTheFileStem) {
    // Only the last extension is cut, so "chain.final.plmc" keeps "chain.final". A name that is
    // nothing but ".plmc" has no extension by the standard library's rules and stays whole. Two
    // dots, or bytes that are not valid UTF-8, give the fallback name.
    const std::pair<const char*, const char*> cases[] = {
        {"/x/Warm Glue.plmc", "Warm Glue"}, {"/x/.plmc", ".plmc"},           {"/x/chain.final.plmc", "chain.final"},
        {"/x/plain", "plain"},              {"/x/..", "master_chain"},      {"/x/\xff\xfe.plmc", "master_chain"},
    };
    for (auto [path, name] : cases) EXPECT_EQ(preset_name_for(path), name) << path;
}

TEST_F(MasterChain, ValuesOutsideTheirRangesAreTakenIntoThem) {
    const auto table = builtin_fx::value_table_for_name("Limiter");
    ASSERT_FALSE(table.empty());
    auto limiter = devices::fx::builtin_slot(row("Limiter"));
    // Goes far past the upper end of the first value's range, so the expected result is that
    // range's maximum and not a refusal of the file.
    limiter.values[0] = table[0].max + 1000.0f;
    auto back = read_chain_preset(write_chain_preset("x", {limiter}));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ((*back)[0].values[0], table[0].max);
}

TEST_F(MasterChain, AnEightBandEqKeepsEveryBandAndItsQ) {
    auto eq = devices::fx::builtin_slot(row("EQ"));
    eq.values = {8};
    // The value list is the band count followed by four numbers per band, here 1 + 8 * 4 = 33
    // values. The first number of each band runs from 200 to 1600, so swapped or lost bands would
    // be noticed. The third is the Q, and a range that ended below 15 would alter it.
    for (int b = 0; b < 8; ++b) eq.values.insert(eq.values.end(), {200.0f * (b + 1), -3.0f, 15.0f, 0.0f});
    auto back = read_chain_preset(write_chain_preset("x", {eq}));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ((*back)[0].values, eq.values) << "the EQ plays Q up to 20";
}

TEST_F(MasterChain, BadFilesShowTheirMessageAndChangeNothing) {
    // Spaces after the object are legal JSON, so this text can be refused only for its size: 13
    // bytes of preset plus 2097152 of padding.
    const std::string two_mib(std::size_t{2} << 20, ' ');
    struct Case {
        const char* what;
        std::string text;
        const char* message;  // empty: the file loads
        std::size_t slots_after;
    };
    // The first three rows load: the reader takes a positional array as well as an object, passes
    // over unknown keys and accepts an empty chain. The others must be refused as a whole, so
    // their slot count stays at the two effects each case starts with.
    const Case cases[] = {
        {"array form", R"([1, "n", [{"fx_type": "Limiter", "bypass": false, "values": [-0.3, 100, 0]}]])", "", 1},
        {"extra keys", R"({"slots": [], "colour": "red"})", "", 0},
        {"empty slots", R"({"slots": []})", "", 0},
        {"duplicate key", R"({"slots": [], "slots": []})", "duplicate field", 2},
        {"trailing text", R"({"slots": []} {})", "trailing characters", 2},
        {"no slots", R"({"schema_version": 1, "name": "x"})", "missing field `slots`", 2},
        {"too large", "{\"slots\": []}" + two_mib, "too large", 2},
        {"wrong value count", R"({"slots": [{"fx_type": "Limiter", "bypass": false, "values": [1]}]})", "holds 1 values, the effect takes 3", 2},
        {"unknown kind", R"({"slots": [{"fx_type": "Wobbler", "bypass": false, "values": []}]})", "not a built-in effect", 2},
        {"not json", "<plmc/>", "parse failed", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case begins from the same two effects with no pending undo, no old error and no
        // queued commands. Anything left from the case before could hide a load that changed
        // something.
        document.state.master_fx = {devices::fx::builtin_slot(row("EQ")), devices::fx::builtin_slot(row("Compressor"))};
        document.pending_undo.clear();
        console.chain_file_error.reset();
        (void)sent();
        dialogs->answers = {file("case.plmc", c.text).string()};
        const auto bar = in_window([this] { chain_slot_bar(ctx()); }, ImVec2(400, 40));
        ASSERT_TRUE(ui.click("load master chain", bar));
        ui.frame(bar);  // the bar takes the dialog's answer when it is next drawn
        ASSERT_FALSE(dialogs->file_open);
        EXPECT_EQ(document.state.master_fx.size(), c.slots_after);
        // An empty message means that the first character is the terminator, so this branch takes
        // the cases that must fail.
        if (*c.message) {
            ASSERT_TRUE(console.chain_file_error);
            EXPECT_NE(console.chain_file_error->find(c.message), std::string::npos) << *console.chain_file_error;
            // A refused file must be found out before anything is applied: no command reaches the
            // engine and no undo step is made.
            EXPECT_TRUE(sent().empty());
            EXPECT_TRUE(document.pending_undo.empty());
            ui.frame(in_window([this] { chain_file_error_line(ctx()); }, ImVec2(400, 40)));
            EXPECT_TRUE(drawn(*console.chain_file_error)) << "shown, not only logged";
        } else {
            EXPECT_FALSE(console.chain_file_error) << *console.chain_file_error;
            EXPECT_EQ(document.pending_undo.size(), 1u) << "a load is one undo step";
        }
    }
}

// The dialog stays open across frames: the chain is loaded in the frame after its answer, not
// before; a cancelled dialog loads nothing.
TEST_F(MasterChain, ALoadWaitsForTheDialogsAnswerAndACancelLoadsNothing) {
    const auto before = std::vector<model::FxSlotData>{devices::fx::builtin_slot(row("EQ"))};
    document.state.master_fx = before;
    const std::vector<model::FxSlotData> chosen = {devices::fx::builtin_slot(row("Compressor")), devices::fx::builtin_slot(row("Reverb"))};
    const auto saved = dir / "two.plmc";
    ASSERT_TRUE(save_master_chain(saved, chosen));
    const auto bar = in_window([this] { chain_slot_bar(ctx()); }, ImVec2(400, 40));
    dialogs->answers = {saved.string()};
    // The answer comes only after six polls, so the frames run by the click end with the dialog
    // still open. That makes the check for an unchanged chain meaningful.
    dialogs->file_polls_before_answer = 6;
    ASSERT_TRUE(ui.click("load master chain", bar));
    ASSERT_TRUE(dialogs->file_open);
    EXPECT_EQ(document.state.master_fx, before) << "nothing before the answer";
    // The limit of 20 frames turns a dialog that never closes into a failed test instead of an
    // endless loop. The extra frame afterwards is needed because the bar picks the answer up when
    // it is next drawn.
    for (int i = 0; i < 20 && dialogs->file_open; ++i) ui.frame(bar);
    ui.frame(bar);
    EXPECT_EQ(document.state.master_fx, chosen);

    // The chain is put back first, so a load by mistake would be visible. No new answer is queued
    // this time, and the dialog ends as a cancel.
    document.state.master_fx = before;
    dialogs->file_polls_before_answer = 2;
    ASSERT_TRUE(ui.click("load master chain", bar));
    for (int i = 0; i < 5; ++i) ui.frame(bar);
    EXPECT_FALSE(dialogs->file_open);
    EXPECT_EQ(document.state.master_fx, before) << "cancelled";
    // Both clicks opened a dialog, so the unchanged chain comes from the cancel and not from a
    // click that did nothing.
    EXPECT_EQ(dialogs->file_requests.size(), 2u);
}

TEST_F(MasterChain, AFailedSaveKeepsTheOldFile) {
    const auto target = file("old.plmc", "old preset");
    // The folder can still be read but takes no new entries. The old file itself stays writable,
    // so a save that wrote straight into it would succeed; the expected failure shows that the
    // save needs a new file in the folder first.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    // Tries to create a file to learn whether the permissions bind this user. If it works, the
    // save would work too and the test could show nothing.
    if (std::ofstream(dir / "probe")) GTEST_SKIP() << "this user writes into read-only folders (root does): run as another "
                                                          "user to see a failed save keep the old file";
    auto saved = save_master_chain(target, rich_chain());
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("save_master_chain: write failed"), std::string::npos) << saved.error();
    EXPECT_EQ(read(target), "old preset");
}

TEST_F(MasterChain, ASaveThatCannotReplaceItsTargetLeavesItAndNoTemporaryFile) {
    const auto target = dir / "taken.plmc";
    // The target is a folder with something in it, so a finished file cannot be moved over it. The
    // save gets as far as its last step and fails there.
    fs::create_directories(target / "inside");
    auto saved = save_master_chain(target, rich_chain());
    ASSERT_FALSE(saved);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // Counts the direct entries of the folder without going deeper, so the target alone gives 1. A
    // temporary file left behind would make it 2.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(MasterChain, TheActiveSlotFollowsTheLiveChainAndARecallBringsItBack) {
    auto& chain = document.state.master_fx;
    chain = {devices::fx::builtin_slot(row("EQ")), devices::fx::builtin_slot(row("Limiter"))};
    store_chain_slot(ctx(), ChainSlot::A);
    // The limiter's first value shows which slot took which edit. It is -1.0 while A is active,
    // and following the live chain writes that into A. Storing B then makes B active, so the later
    // -2.0 goes to B and leaves A alone.
    chain[1].values[0] = -1.0f;  // an edit while A is active ends up in A
    follow_live_chain(console, chain);
    // This copy is also what A must hold, since A followed the chain up to this point.
    const auto when_b_stored = chain;
    store_chain_slot(ctx(), ChainSlot::B);
    chain[1].values[0] = -2.0f;
    follow_live_chain(console, chain);
    EXPECT_EQ(console.active_chain_slot, 1u);
    (void)sent();
    const auto bar = in_window([this] { chain_slot_bar(ctx()); }, ImVec2(400, 40));
    ASSERT_TRUE(ui.click("chain slot A", bar));
    EXPECT_EQ(chain, when_b_stored);
    ASSERT_TRUE(console.chain_slot_b);
    // Going back to A must not lose the last edit made under B, so B still holds -2.0.
    EXPECT_EQ((*console.chain_slot_b)[1].values[0], -2.0f);
    EXPECT_EQ(console.active_chain_slot, 0u);
    ui.frame(bar);
    EXPECT_TRUE(ui.has_colour(IM_COL32(76, 217, 100, 255))) << "A is green again";
    auto all = sent();
    // Both chains have an EQ and a limiter, so the recall keeps the two nodes and loads new state
    // into each. No slot goes or changes its number, which is why there are no notices either, and
    // the whole recall is one undo step.
    EXPECT_TRUE(sent_of<cmd::RemoveMasterEffect>(all).empty()) << "both effects stay";
    auto loads = sent_of<cmd::LoadMasterEffectState>(all);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1]->state.values, when_b_stored[1].values);
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(document.pending_undo.size(), 1u);
}

TEST_F(MasterChain, AClickOnAnEmptySlotStoresTheChainWithoutChangingIt) {
    document.state.master_fx = {devices::fx::builtin_slot(row("Delay"))};
    const auto bar = in_window([this] { chain_slot_bar(ctx()); }, ImVec2(400, 40));
    // The slot is empty, so the press has nothing to recall. It stores the live chain and makes B
    // active, and because the chain itself stays the same, no command is sent and no undo step is
    // made.
    ASSERT_TRUE(ui.click("chain slot B", bar));
    ASSERT_TRUE(console.chain_slot_b);
    EXPECT_EQ(*console.chain_slot_b, document.state.master_fx);
    EXPECT_EQ(console.active_chain_slot, 1u);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(document.pending_undo.empty());
}

TEST_F(MasterChain, ARecallRemovesOnlyTheEffectsThatGoAndMovesTheOthers) {
    auto& chain = document.state.master_fx;
    // The EQ is in slot 0, the plug-in in 1, the limiter in 2 and the delay in 3. Once the EQ is
    // removed the others close up to 0, 1 and 2, which is already the wanted order, and the
    // compressor is added as slot 3. One removal and one addition are therefore enough.
    chain = {devices::fx::builtin_slot(row("EQ")), plugin_slot("Glue", "/p/glue.clap"), devices::fx::builtin_slot(row("Limiter")),
             devices::fx::builtin_slot(row("Delay"))};
    // The plug-in first, the EQ gone, a new compressor last.
    replace_master_chain(ctx(), {plugin_slot("Glue", "/p/glue.clap"), devices::fx::builtin_slot(row("Limiter")),
                                 devices::fx::builtin_slot(row("Delay")), devices::fx::builtin_slot(row("Compressor"))}, true);
    ASSERT_EQ(chain.size(), 4u);
    auto all = sent();
    auto removals = sent_of<cmd::RemoveMasterEffect>(all);
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0]->slot, 0u);
    EXPECT_EQ(sent_of<cmd::AddMasterEffect>(all).size(), 1u);
    auto edits = notices();
    ASSERT_EQ(edits.size(), 1u) << "the kept effects were already in order once the EQ went";
    EXPECT_TRUE(std::holds_alternative<devices::chain_edit::RemoveSlot>(edits[0]));

    // A plug-in that is not live cannot be made from its record: it is left out and named.
    std::vector<model::FxSlotData> other = {plugin_slot("Other", "/p/other.clap"), devices::fx::builtin_slot(row("EQ"))};
    // Calls the replacement directly, without the undo step and error display around it. The
    // result lists the paths of the plug-ins left out, and the EQ that follows moves up, so the
    // chain ends with one effect.
    const auto skipped = document::master_chain::apply(chain, other, link.command_tx, 48000.0f);
    ASSERT_EQ(skipped, (std::vector<std::string>{"/p/other.clap"}));
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].fx_type, "EQ");
}

// A preset's row played as audio is held as an audio row, without a MIDI effect type.
TEST_F(MasterChain, ALoadedPresetsSequencedRowsAreHeldAsTheKindTheyPlayAs) {
    auto seq = devices::fx::builtin_slot(row("Sequenced FX"));
    model::SequencedFxRowData shouted;
    shouted.row_kind = "MIDI";  // not the MIDI kind
    shouted.fx_type_str = "Filter";
    // A row that plays as audio must not carry this on, so it is set here to show that loading
    // drops it.
    shouted.midi_fx_type = model::MidiFxType::of(model::MidiFxKind::Velocity);
    shouted.grid.resize(4);
    seq.sequenced_grid = model::SequencedFxGridData{4, 0.25, {shouted}};
    // Goes through a file, so the correction is checked on the path a user's preset takes and not
    // only in memory.
    ASSERT_TRUE(load_master_chain(ctx(), file("seq.plmc", write_chain_preset("seq", {seq}))));
    ASSERT_EQ(document.state.master_fx.size(), 1u);
    ASSERT_TRUE(document.state.master_fx[0].sequenced_grid);
    const auto& held = document.state.master_fx[0].sequenced_grid->rows;
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].row_kind, "audio");
    EXPECT_FALSE(held[0].midi_fx_type);
}

// However a chain slot takes the live chain, a sequenced row played as audio is kept as an audio
// row without a MIDI effect type.
TEST_F(MasterChain, AChainSlotKeepsSequencedRowsAsTheKindTheyPlayAs) {
    model::SequencedFxRowData shouted;
    shouted.row_kind = "MIDI";  // not the MIDI kind
    shouted.fx_type_str = "Filter";
    shouted.midi_fx_type = model::MidiFxType::of(model::MidiFxKind::Velocity);
    shouted.grid.resize(4);
    auto seq = devices::fx::builtin_slot(row("Sequenced FX"));
    seq.sequenced_grid = model::SequencedFxGridData{4, 0.25, {shouted}};
    // Three ways in which a slot can receive the live chain: an explicit store, the following of
    // edits, and the first press on an empty slot. Each must apply the same correction to the
    // rows.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"stored", [&] { store_chain_slot(ctx(), ChainSlot::A); }},
        {"followed", [&] {
             console.active_chain_slot = 0;
             // The slot is active and holds an empty chain, so it differs from the live one and
             // following has something to take over.
             console.chain_slot_a = std::vector<model::FxSlotData>{};
             follow_live_chain(console, document.state.master_fx);
         }},
        {"first press", [&] { press_chain_slot(ctx(), ChainSlot::A); }},
    };
    for (const auto& [way, take] : ways) {
        // Emptying the slot keeps one way's result from passing for the next one's. It also
        // matters to the press, which would recall a filled slot instead of storing into it.
        console.chain_slot_a.reset();
        document.state.master_fx = {seq};
        take();
        ASSERT_TRUE(console.chain_slot_a) << way;
        ASSERT_EQ(console.chain_slot_a->size(), 1u) << way;
        const auto& rows = (*console.chain_slot_a)[0].sequenced_grid.value().rows;
        ASSERT_EQ(rows.size(), 1u) << way;
        EXPECT_EQ(rows[0].row_kind, "audio") << way;
        EXPECT_FALSE(rows[0].midi_fx_type) << way;
    }
}

TEST_F(MasterChain, UndoOfALoadBringsBackTheChainBefore) {
    const auto before = std::vector<model::FxSlotData>{devices::fx::builtin_slot(row("EQ")), devices::fx::builtin_slot(row("Chorus"))};
    document.state.master_fx = before;
    ASSERT_TRUE(load_master_chain(ctx(), file("one.plmc", write_chain_preset("one", {devices::fx::builtin_slot(row("Limiter"))}))));
    ASSERT_EQ(document.state.master_fx.size(), 1u);
    ASSERT_EQ(document.pending_undo.size(), 1u);
    // Edits wait in the pending list until they are drained into the history, so without this step
    // undo would have nothing to take back.
    document.history.drain(document.pending_undo, [] {});
    document::LoaderPort port;
    // Undo goes through the same replacement as a load, so it needs the command queue and the
    // sample rate. The rate is read from the port here, before the port is moved into the target
    // below. No store of held plug-ins is passed, as these chains have none.
    port.replace_master_chain = document::master_chain::replacer(link.command_tx, port.sample_rate, nullptr);
    document::EditTarget target{document, link.command_tx, std::move(port)};
    ASSERT_TRUE(document.history.undo(target));
    EXPECT_EQ(document.state.master_fx, before);
    ASSERT_TRUE(document.history.redo(target));
    EXPECT_EQ(document.state.master_fx.size(), 1u);
}

TEST(MasterChainReplay, ABAKeepsThePluginNodeItsValuesAndTheChainsEqual) {
    plix::test::CommandRig rig;
    ui::test::HeadlessUi ui;
    project::PluginFactories factories = project::PluginFactories::make_default();
    // Every plug-in load gets a built-in chorus, so the test needs no plug-in file, and the node's
    // kind tells which one came from the loader.
    factories.native_fx = [](std::string_view, double rate) -> Result<nodes::EffectNodePtr> {
        return builtin_fx::create(builtin_fx::FxKind(model::FxKind::Chorus), static_cast<float>(rate));
    };
    // Runs the load at once on the calling thread, so the order of commands is the same in every
    // run and no waiting for a loader is needed.
    factories.run_job = [](std::function<void()> job) { job(); };
    devices::fx::AddFxServices services;
    services.factories = &factories;
    std::vector<model::FxSlotData> chain;
    const devices::fx::FxTarget master{devices::fx::FxTarget::Kind::Master, 0};
    ui.frame([&] {
        // The plug-in goes between two built-in effects, so a replacement that rebuilt the chain
        // or shifted its slots would be noticed in the middle.
        devices::fx::add_builtin(master, row("EQ"), chain, rig.tx, services);
        devices::fx::start_plugin_fx_load(master, chain, rig.tx, "/p/glue.clap", std::nullopt, services);
        devices::fx::add_builtin(master, row("Limiter"), chain, rig.tx, services);
    });
    for (int i = 0; i < 4; ++i) rig.backend.pump(plix::test::CommandRig::block);
    expect_engine_follows(chain, rig.bus().master_chain, model::FxKind::Chorus, "built");
    // Kept only to compare addresses later: the engine owns the node. An equal address means that
    // the effect stayed and was not made again.
    const nodes::EffectNode* plugin = rig.bus().master_chain.effects[1].get();
    // The plug-in's own state, set in the engine.
    rig.bus().master_chain.effects[1]->set_value(0, 0.25f);

    const auto a = chain;
    // B differs from A in three ways that leave the plug-in alone: a changed limiter value, a
    // bypassed EQ and a delay added as slot 3.
    auto b = chain;
    b[2].values[0] = -3.0f;
    b[0].bypass = true;
    b.push_back(devices::fx::builtin_slot(row("Delay")));
    ui.frame([&] {
        (void)document::master_chain::apply(chain, b, rig.tx, 48000.0f);
    });
    for (int i = 0; i < 4; ++i) rig.backend.pump(plix::test::CommandRig::block);
    expect_engine_follows(chain, rig.bus().master_chain, model::FxKind::Chorus, "B");
    EXPECT_EQ(rig.bus().master_chain.effects[1].get(), plugin);

    std::vector<devices::ChainEdit> edits;
    // Collects the slot changes of the way back. Only the delay is missing from A, so the one
    // entry is the removal of slot 3, and the plug-in's slot is neither removed nor renumbered.
    ui.frame([&] { (void)document::master_chain::apply(chain, a, rig.tx, 48000.0f, nullptr, nullptr, &edits); });
    for (int i = 0; i < 4; ++i) rig.backend.pump(plix::test::CommandRig::block);
    EXPECT_EQ(chain, a);
    expect_engine_follows(chain, rig.bus().master_chain, model::FxKind::Chorus, "A again");
    EXPECT_EQ(rig.bus().master_chain.effects[1].get(), plugin) << "the same node";
    EXPECT_EQ(rig.bus().master_chain.effects[1]->get_state().values.at(0), 0.25f) << "with its state";
    ASSERT_EQ(edits.size(), 1u) << "only the delay went";
    auto* gone = std::get_if<devices::chain_edit::RemoveSlot>(&edits[0]);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->slot, 3u);
    rig.collect();
}

// The slot letters are strong text: the ink of each letter spans the strong face's glyph.
TEST_F(MasterChain, TheSlotLettersAreStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    const auto bar = in_window([this] { chain_slot_bar(ctx()); }, ImVec2(400, 40));
    ui.frame(bar);
    ui.frame(bar);
    // Measures how wide a letter is really drawn, from the triangles in its ink colour whose
    // centres lie inside the button. A missing button gives 0, and a button without such ink gives
    // a large negative width, so both fail the check for a positive width below.
    const auto ink_width = [&](const char* widget, ImU32 ink) {
        const auto* w = ui.window().widgets.find(widget);
        EXPECT_NE(w, nullptr) << widget;
        if (!w) return 0.0f;
        float lo = 1e9f, hi = -1e9f;
        for (const auto& t : ui.triangles()) {
            if (t.colour != ink || !t.uniform) continue;
            const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            if (centre.x < w->min.x || centre.x > w->max.x || centre.y < w->min.y || centre.y > w->max.y) continue;
            for (const ImVec2 v : {t.a, t.b, t.c}) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
        }
        return hi - lo;
    };
    // The letter's inked extent in a face at 10 points.
    const auto width = [](const ImFont* f, const char* t) {
        // Uses the glyph's own edges and not its advance, since the drawn triangles have no side
        // spacing. The extent is scaled to 10 points: a glyph 14 units wide in a face of size 20
        // counts as 7.
        const ImFontGlyph* g = f->FindGlyph(static_cast<ImWchar>(t[0]));
        return (g->X1 - g->X0) * 10.0f / f->FontSize;
    };
    // The two letters have different inks, dark on A's button and light on B's, so each one is
    // looked up by its own colour.
    const struct {
        const char* widget;
        const char* letter;
        ImU32 ink;
    } cases[] = {{"chain slot A", "A", IM_COL32(16, 17, 20, 255)}, {"chain slot B", "B", IM_COL32(235, 235, 240, 255)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget);
        const float ink = ink_width(c.widget, c.ink);
        const float strong = width(ui.shared().fonts.font(10, ui::FontFamily::Bold), c.letter);
        const float regular = width(ui.shared().fonts.font(10), c.letter);
        ASSERT_GT(ink, 0.0f);
        // The ink has to lie nearer to the strong glyph's width than to the regular one's. A fixed
        // tolerance in pixels would be hard to choose at this small size.
        EXPECT_LT(std::fabs(ink - strong), std::fabs(ink - regular)) << "ink " << ink << " strong " << strong << " regular " << regular;
    }
}

}  // namespace
}  // namespace plix::master_panel::test
