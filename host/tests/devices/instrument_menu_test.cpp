// The instrument creation menu: what it offers, what a pick sends and changes, and the plug-in
// paths it hands to the loader.

#include "../support/answering_chooser.hpp"
#include "../ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "nodes/instrument_factory.hpp"
#include "project/project_state.hpp"
#include "devices/instrument_menu.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

namespace plix::synths {
namespace {

namespace cmd = commands::cmd;

class InstrumentMenu : public ::testing::Test {
protected:
    void SetUp() override {
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        this->tx = std::move(tx);
        this->rx = std::move(rx);
        track = project::new_track_state();
        track.data.name = "Track 1";
        track.data.parameters = {{3, 0.5f}};
        track.data.plugin_state = std::vector<std::uint8_t>{1, 2};
        track.data.volume = 0.7f;
        services.sample_rate = 44100.0f;
        services.scanned = &scanned;
        services.pick_plugin_file = plix::test::answering_chooser([this] { return picked; });
        services.load_plugin = [this](std::uint64_t t, const std::string& path, const std::optional<std::string>& name) {
            loads.push_back({t, path, name});
        };
        // The application hands a pick to the document, which writes the record and sends the node.
        services.builtin_placed = [this](std::uint64_t t, const devices::BuiltinMenuEntry& e) {
            picks.emplace_back(t, e.uri);
            project::take_builtin_instrument(track, e.label, e.uri);
        };
    }
    // One frame with the menu's content drawn in a window of its own.
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 880));
            ImGui::Begin("menu");
            devices::instrument_creation_menu(2, services);
            // As the menu's callers do, outside the menu: a chosen plug-in file loads.
            devices::instrument_menu_answers(2, services);
            ImGui::End();
        };
    }
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& w : ui.window().widgets.last_frame()) out.push_back(w.label);
        return out;
    }
    struct Load {
        std::uint64_t track;
        std::string path;
        std::optional<std::string> name;
    };

    ui::test::HeadlessUi ui{ImVec2(1200, 900)};
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    project::TrackState track;
    std::vector<settings::ScannedPlugin> scanned;
    devices::InstrumentMenuServices services;
    std::optional<std::string> picked;
    std::vector<Load> loads;
    std::vector<std::pair<std::uint64_t, std::string>> picks;
};

// The swap is one step of the history only when the document makes it: the menu hands the pick
// over and sends the engine nothing of its own.
TEST_F(InstrumentMenu, APickGoesToTheDocumentAndChangesOnlyTheInstrumentFields) {
    const auto polysynth = devices::builtin_menu_label(devices::builtin_menu_entries()[1]);
    ASSERT_TRUE(ui.click(polysynth, body()));
    EXPECT_TRUE(sent().empty()) << "the menu sent the engine a command itself";
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].first, 2u);
    EXPECT_EQ(picks[0].second, "builtin://polysynth");
    EXPECT_EQ(track.data.plugin_path, "builtin://polysynth");
    EXPECT_EQ(track.data.name, "Polysynth");
    EXPECT_TRUE(track.data.parameters.empty());
    EXPECT_FALSE(track.data.plugin_state);
    EXPECT_EQ(track.data.volume, 0.7f) << "the rest of the track stays";
}

TEST_F(InstrumentMenu, EntriesThisBuildCannotMakeAreShownButSendNothing) {
    ui.frame(body());
    ui.frame(body());
    const auto l = labels();
    for (const auto& e : devices::builtin_menu_entries())
        EXPECT_NE(std::find(l.begin(), l.end(), devices::builtin_menu_label(e)), l.end()) << e.label;
    // The tenth entry is the modal synthesizer; without it in this build nothing happens.
    const auto& modal = devices::builtin_menu_entries()[9];
    EXPECT_STREQ(modal.uri, "builtin://modal-synth");
    if (!nodes::instrument_constructors().builtins.contains(modal.uri)) {
        ui.click(devices::builtin_menu_label(modal), body());
        EXPECT_TRUE(sent().empty());
        EXPECT_EQ(track.data.name, "Track 1");
    }
}

// The browser and the device chain call the modal synthesizer "Modal"; the menu and the track it
// names must not call it anything else.
TEST_F(InstrumentMenu, TheModalSynthIsOfferedAndNamedModal) {
    const auto& entries = devices::builtin_menu_entries();
    const auto modal = std::find_if(entries.begin(), entries.end(),
                                    [](const devices::BuiltinMenuEntry& e) { return std::string_view(e.uri) == "builtin://modal-synth"; });
    ASSERT_NE(modal, entries.end());
    EXPECT_STREQ(modal->label, "Modal");
    if (!nodes::instrument_constructors().builtins.contains(modal->uri)) GTEST_SKIP() << "no modal synthesizer in this build";
    ASSERT_TRUE(ui.click(devices::builtin_menu_label(*modal), body()));
    EXPECT_EQ(track.data.plugin_path, "builtin://modal-synth");
    EXPECT_EQ(track.data.name, "Modal");
}

TEST_F(InstrumentMenu, TheScannedSubmenuShowsOnlyInstrumentsAndThePickedFileReachesTheLoader) {
    ui.frame(body());
    ui.frame(body());
    auto l = labels();
    EXPECT_EQ(std::find(l.begin(), l.end(), (ui::icons::text(ui::icons::magnifying_glass) + " Scanned Instruments")), l.end()) << "nothing scanned";
    const auto tail = std::vector<std::string>(l.end() - 1, l.end());
    EXPECT_EQ(tail.back(), (ui::icons::text(ui::icons::folder) + " Load CLAP/VST3..."));

    scanned = {{"Verb", "", "/p/verb.clap", "CLAP", settings::PluginCategory::Effect, false},
               {"Keys", "", "/p/keys.vst3", "VST3", settings::PluginCategory::Instrument, false}};
    ui.frame(body());
    ui.frame(body());
    l = labels();
    EXPECT_NE(std::find(l.begin(), l.end(), (ui::icons::text(ui::icons::magnifying_glass) + " Scanned Instruments")), l.end());

    // A cancelled dialog loads nothing; a chosen file loads with no display name.
    ui.click((ui::icons::text(ui::icons::folder) + " Load CLAP/VST3..."), body());
    EXPECT_TRUE(loads.empty());
    picked = "/p/lead.clap";
    ui.click((ui::icons::text(ui::icons::folder) + " Load CLAP/VST3..."), body());
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].track, 2u);
    EXPECT_EQ(loads[0].path, "/p/lead.clap");
    EXPECT_FALSE(loads[0].name);
}

TEST(InstrumentMenuSubmenu, AScannedEntryLoadsWithItsName) {
    ui::test::HeadlessUi ui{ImVec2(800, 600)};
    std::vector<std::pair<std::string, std::optional<std::string>>> loads;
    devices::InstrumentMenuServices services;
    services.load_plugin = [&](std::uint64_t, const std::string& path, const std::optional<std::string>& name) {
        loads.emplace_back(path, name);
    };
    const settings::ScannedPlugin keys{"Keys", "", "/p/keys.vst3", "VST3", settings::PluginCategory::Instrument, false};
    const auto body = [&] { scanned_instruments_menu({&keys}, 0, services); };
    ASSERT_TRUE(ui.click("Keys  [VST3]", body));
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].first, "/p/keys.vst3");
    EXPECT_EQ(loads[0].second, "Keys");
}

}  // namespace
}  // namespace plix::synths
