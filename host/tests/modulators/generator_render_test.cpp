// The generator modulators as they sound: each kind added to a synthesizer's track and routed to
// its filter cutoff as the drawer does, edited through its own section, and the commands all that
// sent applied to an engine on its test back end with the real synthesizer holding a note. The
// render is compared with the same synthesizer unmodulated by how bright it is over time, and the
// LFO's sweep of the cutoff keeps the division chosen in its panel.

#include "../../../engine/tests/commands/command_rig.hpp"
#include "../ui/headless_ui.hpp"

#include "app/update_logic/modulator_requests.hpp"
#include "commands/engine_command.hpp"
#include "rt/channel.hpp"
#include "synths/polysynth/polysynth.hpp"
#include "devices/modulators/detail_editor.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace plix::devices::modulators {
namespace {

namespace cmd = commands::cmd;
using K = model::ModSourceKind;

constexpr std::uint32_t kCutoff = 16;  // the synthesizer's "Filter Cutoff", 20 to 20000 Hz
constexpr std::size_t kBlock = 512;    // the offline render's block: modulation moves once a block
constexpr double kRate = 48000.0;
constexpr std::size_t kBlocks = 300;  // 3.2 s
constexpr std::size_t kSettled = 60;  // the note's attack and filter envelope are over by then

// One modulator of track 0's instrument drawn by the detail editor, as the card's body hands it
// the region, with what it sends landing in a channel the test reads.
class PanelRig {
public:
    PanelRig() : ui(ImVec2(500, 760)) {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        body = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::set_panel_zoom(1.0f);
            ImGui::BeginChild("editor", ImVec2(320, 720), false, ImGuiWindowFlags_NoBackground);
            modulator_detail_editor(rack[0], owner, 0, {}, tx);
            ImGui::EndChild();
            ImGui::End();
        };
    }

    void frame() { ui.frame(body); }
    const ui::WidgetRecord* widget(const std::string& label, std::size_t nth = 0) {
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.label == label && nth-- == 0) return &w;
        return nullptr;
    }
    // Presses the widget, moves the pointer by `move` (none: a click), releases.
    bool gesture(const std::string& label, ImVec2 move, std::size_t nth = 0) {
        frame();
        frame();
        const auto* w = widget(label, nth);
        if (!w) return false;
        const ImVec2 c = w->center();
        ui.move_pointer(c);
        frame();
        ui.press(true);
        frame();
        if (move.x != 0 || move.y != 0) {
            ui.move_pointer(ImVec2(c.x + move.x, c.y + move.y));
            frame();
        }
        ui.press(false);
        frame();
        ui.move_pointer(ImVec2(490, 750));
        frame();
        return true;
    }
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }

    ui::test::HeadlessUi ui;
    commands::RackLocation owner{0, 0};
    std::vector<model::LiveModulator> rack;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    std::function<void()> body;
};

// How bright the sound is in each block: the mean frequency of its spectrum by its second moment,
// sqrt(sum dx^2 / sum x^2), over the block and the one before it. The synthesizer's voices start
// with other phases in every instance; this reading does not depend on them.
std::vector<double> brightness(const std::vector<float>& left) {
    std::vector<double> out;
    for (std::size_t b = 1; (b + 1) * kBlock <= left.size(); ++b) {
        double d2 = 0.0, x2 = 0.0;
        for (std::size_t i = (b - 1) * kBlock + 1; i < (b + 1) * kBlock; ++i) {
            const double d = static_cast<double>(left[i]) - left[i - 1];
            d2 += d * d;
            x2 += static_cast<double>(left[i]) * left[i];
        }
        out.push_back(x2 > 0.0 ? std::sqrt(d2 / x2) : 0.0);
    }
    return out;
}

// The synthesizer on track 0 at 120 BPM after `edits` (then `inspect` looks at the engine), the
// transport playing and middle C held: the left channel of kBlocks blocks.
std::vector<float> render(std::vector<commands::EngineCommand> edits,
                          const std::function<void(plix::test::CommandRig&)>& inspect = {}) {
    plix::test::CommandRig engine;
    engine.add_track(std::make_unique<synths::polysynth::PolySynth>(static_cast<float>(kRate)));
    engine.run(cmd::SetBpm{120.0f});
    for (auto& c : edits) engine.send(std::move(c));
    engine.backend.pump(kBlock);
    if (inspect) inspect(engine);
    engine.send(cmd::Play{});
    engine.send(cmd::LiveNoteOn{0, 60, 100});
    std::vector<float> left;
    for (std::size_t b = 0; b < kBlocks; ++b) {
        const auto out = engine.backend.pump(kBlock);
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) left.push_back(out[i]);
    }
    return left;
}

double mean_distance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = kSettled; i < a.size() && i < b.size(); ++i, ++n) sum += std::fabs(a[i] - b[i]);
    return n ? sum / static_cast<double>(n) : 0.0;
}

// The mean distance in samples between the upward crossings of a series through its mean, read
// between blocks; a crossing counts only after the series has been well below the mean, so that
// noise near the mean makes no extra crossings. 0 with fewer than two crossings.
double crossing_period(const std::vector<double>& series) {
    const std::vector<double> s(series.begin() + kSettled, series.end());
    const double mean = std::accumulate(s.begin(), s.end(), 0.0) / static_cast<double>(s.size());
    double spread = 0.0;
    for (double v : s) spread += (v - mean) * (v - mean);
    spread = std::sqrt(spread / static_cast<double>(s.size()));
    std::vector<double> crossings;
    bool armed = false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i] < mean - 0.3 * spread) armed = true;
        if (armed && s[i - 1] < mean && s[i] >= mean) {
            crossings.push_back(static_cast<double>(i - 1) + (mean - s[i - 1]) / (s[i] - s[i - 1]));
            armed = false;
        }
    }
    if (crossings.size() < 2) return 0.0;
    return (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1) * kBlock;
}

enum class Act { Click, Up, Down };

struct Edit {
    const char* label;
    Act act;
    std::uint32_t index;  // the parameter it changes, checked in the engine; kNone: none
};
constexpr std::uint32_t kNone = ~0u;

struct KindCase {
    K kind;
    const char* name;
    std::vector<Edit> edits;
};

TEST(GeneratorSectionsEngine, EachKindEditedInItsPanelMovesTheCutoffAndTheLfoKeepsItsDivision) {
    const auto plain = brightness(render({}));
    const auto plain_again = brightness(render({}));
    // What two unmodulated instances differ by: their voices' phases.
    const double noise = mean_distance(plain, plain_again);
    const double level = std::accumulate(plain.begin() + kSettled, plain.end(), 0.0) /
                         static_cast<double>(plain.size() - kSettled);
    ASSERT_GT(level, 0.0) << "the held note sounds";

    const std::vector<KindCase> cases = {
        // Synced to an eighth: a cycle of 0.25 s at 120 BPM.
        {K::Lfo, "LFO", {{"Sync", Act::Click, 2}, {"Depth", Act::Down, 7}}},
        {K::StepSeq, "Step Seq", {{"randomize_steps", Act::Click, 0}}},
        {K::Granular, "Granular", {{"Density", Act::Up, 0}}},
        {K::Marbles, "Random Steps", {{"Rate", Act::Up, 0}}},
        {K::Cellular, "Cellular", {{"90", Act::Click, 0}}},
        {K::Markov, "Markov", {{"Entropy", Act::Up, 3}}},
        {K::Lorenz, "Lorenz Chaos", {{"Rate", Act::Up, 0}}},
        {K::Orbital, "Orbital Physics", {{"Gravity", Act::Up, 0}, {"\u25cf Kick", Act::Click, kNone}}},
        {K::Chladni, "Chladni Field", {{"Freq A", Act::Up, 0}}},
        {K::Tidal, "Tidal Drift", {{"Rate", Act::Up, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelRig rig;
        app::update_logic::add_modulator(rig.rack, rig.owner, static_cast<std::uint8_t>(c.kind), c.name,
                                    model::OwnerInstrument{}, rig.tx);
        ASSERT_EQ(rig.rack.size(), 1u);
        model::LiveModTarget cutoff;
        cutoff.kind = model::LiveModTarget::Kind::SynthParam;
        cutoff.param_id = kCutoff;
        ASSERT_TRUE(app::update_logic::add_mod_routing(rig.rack[0].routings, rig.rack[0].id, rig.owner, cutoff, rig.tx));
        for (const auto& e : c.edits) {
            const ImVec2 move = e.act == Act::Up ? ImVec2(0, -60) : e.act == Act::Down ? ImVec2(0, 20) : ImVec2(0, 0);
            ASSERT_TRUE(rig.gesture(e.label, move)) << "no control " << e.label;
        }
        if (c.kind == K::Lfo) {
            rig.frame();
            rig.frame();
            ASSERT_TRUE(rig.gesture("1/4", ImVec2(0, 0))) << "the division's drop-down";
            ASSERT_TRUE(rig.gesture("1/8", ImVec2(0, 0)));
            ASSERT_EQ(rig.rack[0].params.at(3), 9.0f) << "an eighth";
            ASSERT_EQ(rig.rack[0].params.at(2), 1.0f) << "synced";
            ASSERT_GT(rig.rack[0].params.at(7), 0.2f) << "some depth is left";
            ASSERT_LT(rig.rack[0].params.at(7), 1.0f) << "the depth was turned down";
        }
        auto edits = rig.sent();

        // The edits reach the engine's modulator as the panel shows them, before the note starts.
        const auto check = [&](plix::test::CommandRig& engine) {
            auto* rack = dynamic_cast<commands::EditableRack*>(engine.bus().track_racks[0].get());
            ASSERT_NE(rack, nullptr);
            ASSERT_EQ(rack->slots().size(), 1u);
            const auto& slot = rack->slots()[0];
            ASSERT_EQ(slot.routes.size(), 1u) << "routed to the cutoff";
            const auto& shown = rig.rack[0].params;
            for (const auto& e : c.edits)
                if (e.index != kNone && e.index < shown.size())
                    EXPECT_NEAR(slot.source.get_param(e.index), shown[e.index], 1e-3f) << e.label;
        };
        const auto modulated = brightness(render(std::move(edits), check));
        const double moved = mean_distance(modulated, plain);
        EXPECT_GT(moved, 4.0 * noise + 0.01 * level) << "the cutoff moves: " << moved << " against " << noise
                                                      << " between two plain renders";
        if (c.kind == K::Lfo) {
            const double period = crossing_period(modulated);
            EXPECT_NEAR(period, 0.5 * kRate * 60.0 / 120.0, static_cast<double>(kBlock)) << "an eighth at 120 BPM";
        }
    }
}

}  // namespace
}  // namespace plix::devices::modulators
