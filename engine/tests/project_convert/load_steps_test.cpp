// The conversion hands its senders the steps of a load as data: the marks where a sender does its
// own part sit at fixed places among the commands, and a return bus's own steps wait for the
// engine's index and then carry it everywhere.

#include "base/log.hpp"
#include "builtin_fx/convolution_reverb.hpp"
#include "export/wav_export.hpp"
#include "project_convert/project_commands.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <thread>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace plix::project_convert {
namespace {

namespace cmd = commands::cmd;

model::FxSlotData builtin_slot(std::string type) {
    model::FxSlotData s;
    s.fx_type = std::move(type);
    return s;
}

model::FxSlotData plugin_slot(std::string path) {
    model::FxSlotData s;
    s.fx_type = "Plugin";
    s.plugin_path = std::move(path);
    s.bypass = true;
    s.values = {0.25f, 0.5f};
    return s;
}

model::ModulatorData lfo() {
    model::ModulatorData m;
    m.id = "0b7c9a52-3f51-4b35-8f3e-6f0b6f8f1c2d";
    m.source_type = "lfo";
    m.name = "LFO 1";
    return m;
}

model::Project fixture() {
    model::Project p = model::Project::make_default();
    auto lead = model::Track::make_default();
    lead.name = "Lead";
    lead.midi_fx.push_back(model::MidiFxSlotData{});
    lead.modulation_rack = {lfo()};
    lead.fx_slots = {builtin_slot("Eq"), plugin_slot("/plugins/A.clap")};
    lead.send_levels = {0.0f, 0.5f};
    p.tracks.push_back(lead);
    p.tracks.push_back(model::Track::make_default());
    p.master_fx = {plugin_slot("/plugins/M.clap")};
    model::ReturnBusData verb;
    verb.name = "Verb";
    model::ReturnBusData echo;
    echo.name = "Echo";
    echo.volume = 0.5f;
    echo.fx = {builtin_slot("Delay"), plugin_slot("/plugins/E.clap")};
    echo.modulation_rack = {lfo()};
    p.return_buses = {verb, echo};
    return p;
}

std::string command_text(const commands::EngineCommand& c) {
    if (c.get_if<cmd::LoadProjectState>()) return "LoadProjectState";
    if (c.get_if<cmd::SetBpm>()) return "SetBpm";
    if (c.get_if<cmd::SetMasterVolume>()) return "SetMasterVolume";
    if (auto* x = c.get_if<cmd::SetMidiEffectChain>()) return fmt::format("SetMidiEffectChain track={}", x->track);
    if (auto* x = c.get_if<cmd::AddModulator>())
        return fmt::format("AddModulator rack={}/{}", x->rack.kind, x->rack.index);
    if (auto* x = c.get_if<cmd::SetTrackEffectChain>()) return fmt::format("SetTrackEffectChain track={}", x->track);
    if (c.get_if<cmd::SetMasterEffectChain>()) return "SetMasterEffectChain";
    if (auto* x = c.get_if<cmd::SetReturnBusEffectChain>())
        return fmt::format("SetReturnBusEffectChain bus={}", x->return_bus);
    if (auto* x = c.get_if<cmd::SetTrackTrim>()) return fmt::format("SetTrackTrim track={}", x->track);
    if (auto* x = c.get_if<cmd::AddReturnBus>()) return fmt::format("AddReturnBus {}", x->name);
    if (auto* x = c.get_if<cmd::SetReturnBusLevel>()) return fmt::format("SetReturnBusLevel bus={}", x->return_bus);
    if (auto* x = c.get_if<cmd::SetTrackSendLevel>())
        return fmt::format("SetTrackSendLevel track={} bus={}", x->track, x->return_bus);
    return "other";
}

// One line per step; the settings that close a load are left out.
std::vector<std::string> step_lines(const std::vector<LoadStep>& steps) {
    std::vector<std::string> out;
    for (const auto& step : steps) {
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, step::Send>) {
                    if (auto text = command_text(s.command); text != "other") out.push_back(text);
                } else if constexpr (std::is_same_v<S, step::PluginEffect>) {
                    out.push_back(fmt::format("PluginEffect owner={} index={} slot={} {} bypass={} values={}",
                                              static_cast<int>(s.owner), s.index, s.slot, s.path, s.bypass,
                                              s.values.size()));
                } else if constexpr (std::is_same_v<S, step::TrackBegins>) {
                    out.push_back(fmt::format("TrackBegins {} rack={}", s.track, s.rack.size()));
                } else if constexpr (std::is_same_v<S, step::TrackSources>) {
                    out.push_back(fmt::format("TrackSources {}", s.track));
                } else if constexpr (std::is_same_v<S, step::TrackQueries>) {
                    out.push_back(fmt::format("TrackQueries {}", s.track));
                } else if constexpr (std::is_same_v<S, step::TrackEnds>) {
                    out.push_back(fmt::format("TrackEnds {}", s.track));
                } else if constexpr (std::is_same_v<S, step::MasterRack>) {
                    out.push_back(fmt::format("MasterRack {}", s.rack.size()));
                } else if constexpr (std::is_same_v<S, step::AddReturnBus>) {
                    out.push_back(fmt::format("AddReturnBus position={} {}", s.position, command_text(s.command)));
                } else if constexpr (std::is_same_v<S, step::ReturnBusBegins>) {
                    out.push_back(fmt::format("ReturnBusBegins position={} index={} rack={}", s.position, s.index,
                                              s.rack.size()));
                } else {
                    out.push_back("record");
                }
            },
            step);
    }
    return out;
}

TEST(LoadSteps, EachSendersPartSitsAtItsPlaceAmongTheCommands) {
    const auto p = fixture();
    std::vector<nodes::InstrumentNodePtr> instruments(p.tracks.size());
    const auto steps = project_steps(p, std::move(instruments), {});
    const std::vector<std::string> expected = {
        "LoadProjectState",
        "SetBpm",
        "SetMasterVolume",
        // The track's record begins before its first command, with the rack the engine receives.
        "TrackBegins 0 rack=1",
        "SetMidiEffectChain track=0",
        "AddModulator rack=0/0",
        "TrackSources 0",
        "SetTrackEffectChain track=0",
        "PluginEffect owner=0 index=0 slot=1 /plugins/A.clap bypass=true values=2",
        "TrackQueries 0",
        "SetTrackTrim track=0",
        "TrackEnds 0",
        "TrackBegins 1 rack=0",
        "TrackSources 1",
        "TrackQueries 1",
        "SetTrackTrim track=1",
        "TrackEnds 1",
        "SetMasterEffectChain",
        "PluginEffect owner=2 index=0 slot=0 /plugins/M.clap bypass=true values=2",
        "MasterRack 0",
        // Each bus stands for its own steps, which need the engine's index; the sends follow all
        // of them.
        "AddReturnBus position=0 AddReturnBus Verb",
        "AddReturnBus position=1 AddReturnBus Echo",
        "SetTrackSendLevel track=0 bus=1",
    };
    EXPECT_EQ(step_lines(steps), expected);
}

TEST(LoadSteps, AReturnBusStepsCarryTheIndexTheSenderSettledOn) {
    const auto p = fixture();
    const std::vector<std::string> expected = {
        "SetReturnBusLevel bus=7",
        "ReturnBusBegins position=1 index=7 rack=1",
        "SetReturnBusEffectChain bus=7",
        "PluginEffect owner=1 index=7 slot=1 /plugins/E.clap bypass=true values=2",
        "AddModulator rack=1/7",
    };
    EXPECT_EQ(step_lines(return_bus_steps(p, 1, 7, {})), expected);
    EXPECT_EQ(step_lines(return_bus_steps(p, 0, 0, {})),
              (std::vector<std::string>{"SetReturnBusLevel bus=0", "ReturnBusBegins position=0 index=0 rack=0"}));
    EXPECT_TRUE(return_bus_steps(p, 2, 2, {}).empty()) << "no bus at that place";
}

// A deck's sample saved from a file at another rate than the engine's comes back converted to the
// engine's rate, as the panel loaded it: left at the file's rate it would play slower and lower.
TEST(LoadSteps, AScratchDeckSampleIsRestoredAtTheEnginesRate) {
    const auto dir = std::filesystem::temp_directory_path() / ("plix_deck_restore_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<float> second(2 * 44100, 0.25f);
    wav_export::WavExportOptions format;
    format.sample_rate = 44100;
    ASSERT_TRUE(wav_export::write_wav((dir / "deck.wav").string(), second, format).ok());

    model::Project p = model::Project::make_default();
    auto track = model::Track::make_default();
    track.plugin_path = "builtin://scratch-deck";
    track.scratch_deck_sample = "deck.wav";
    p.tracks.push_back(track);
    for (const float rate : {48000.0f, 44100.0f}) {
        ConvertOptions options;
        options.sample_rate = rate;
        options.audio_dir = dir;
        std::size_t frames = 0, sent = 0;
        for (const auto& s : project_steps(p, std::vector<nodes::InstrumentNodePtr>(1), options))
            if (const auto* send = std::get_if<step::Send>(&s))
                if (const auto* c = send->command.get_if<cmd::SetScratchDeckSample>()) {
                    ++sent;
                    frames = c->sample->size() / 2;
                }
        EXPECT_EQ(sent, 1u) << rate;
        EXPECT_NEAR(static_cast<double>(frames), rate, 2.0) << "one second of sound at " << rate << " Hz";
    }
    std::filesystem::remove_all(dir);
}


// A sample whose header claims 1 Hz would become 48,000 frames of each channel for each frame it
// holds: it is refused before anything is converted, and the deck keeps its own sound.
TEST(LoadSteps, AScratchDeckSampleClaimingOneHertzIsRefusedBeforeItIsConverted) {
    const auto dir = std::filesystem::temp_directory_path() / ("plix_deck_1hz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    wav_export::WavExportOptions format;
    format.sample_rate = 1;
    ASSERT_TRUE(wav_export::write_wav((dir / "deck.wav").string(), std::vector<float>(2 * 200, 0.25f), format).ok());
    model::Project p = model::Project::make_default();
    auto track = model::Track::make_default();
    track.plugin_path = "builtin://scratch-deck";
    track.scratch_deck_sample = "deck.wav";
    p.tracks.push_back(track);
    ConvertOptions options;
    options.sample_rate = 48000.0f;
    options.audio_dir = dir;
    log::Capture logs;
    std::size_t sent = 0;
    for (const auto& s : project_steps(p, std::vector<nodes::InstrumentNodePtr>(1), options))
        if (const auto* send = std::get_if<step::Send>(&s))
            if (send->command.get_if<cmd::SetScratchDeckSample>()) ++sent;
    EXPECT_EQ(sent, 0u);
    EXPECT_TRUE(logs.contains("a sample rate of 1 Hz cannot be brought to 48000 Hz")) << "no word of why";
    std::filesystem::remove_all(dir);
}

// A sample that does not decode leaves the factory sound and says which file, in one line.
TEST(LoadSteps, AScratchDeckSampleThatDoesNotDecodeIsNamedInTheWarning) {
    const auto dir = std::filesystem::temp_directory_path() / ("plix_deck_bad_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    { std::FILE* f = std::fopen((dir / "deck.wav").string().c_str(), "wb"); std::fputs("not audio", f); std::fclose(f); }
    model::Project p = model::Project::make_default();
    auto track = model::Track::make_default();
    track.plugin_path = "builtin://scratch-deck";
    track.scratch_deck_sample = "deck.wav";
    p.tracks.push_back(track);
    ConvertOptions options;
    options.audio_dir = dir;
    log::Capture capture;
    (void)project_steps(p, std::vector<nodes::InstrumentNodePtr>(1), options);
    const std::string expected = "[ProjectIO] ScratchDeck sample decode failed for track 0: " + (dir / "deck.wav").string();
    bool found = false;
    for (const auto& line : capture.lines()) found = found || line.message == expected;
    EXPECT_TRUE(found) << expected;
    std::filesystem::remove_all(dir);
}

// A response saved with a project plays as long, in time, as the file it was recorded to: one
// recorded at another rate than the engine's is brought to the engine's on its way back.
TEST(LoadSteps, AnImpulseResponseIsRestoredAtTheEnginesRate) {
    const auto dir = std::filesystem::temp_directory_path() / ("plix_ir_restore_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    constexpr double tail_seconds = 0.25;
    constexpr float engine_rate = 48000.0f;
    for (const std::uint32_t file_rate : {44100u, 96000u}) {
        SCOPED_TRACE(file_rate);
        // An impulse, then a tail that falls from half to a quarter and stops, then as long silent.
        const auto tail = static_cast<std::size_t>(std::lround(tail_seconds * file_rate));
        std::vector<float> ir(2 * 2 * tail, 0.0f);
        ir[0] = ir[1] = 1.0f;
        for (std::size_t f = 1; f < tail; ++f)
            ir[2 * f] = ir[2 * f + 1] = 0.5f - 0.25f * static_cast<float>(f) / static_cast<float>(tail);
        const auto path = (dir / fmt::format("room_{}.wav", file_rate)).string();
        wav_export::WavExportOptions format;
        format.sample_rate = file_rate;
        ASSERT_TRUE(wav_export::write_wav(path, ir, format).ok());

        model::Project p = model::Project::make_default();
        auto track = model::Track::make_default();
        auto slot = builtin_slot("ConvolutionReverb");
        slot.ir_path = path;
        track.fx_slots = {slot};
        p.tracks.push_back(track);
        ConvertOptions options;
        options.sample_rate = engine_rate;
        std::shared_ptr<const std::vector<float>> restored;
        for (const auto& s : project_steps(p, std::vector<nodes::InstrumentNodePtr>(1), options))
            if (const auto* send = std::get_if<step::Send>(&s))
                if (const auto* c = send->command.get_if<cmd::SetEffectImpulseResponse>()) restored = c->impulse;
        ASSERT_TRUE(restored);

        // Fully wet, the reverb answers an impulse with the response, one partition late.
        builtin_fx::ConvolutionReverb fx;
        fx.load_state({builtin_fx::FxKind{model::FxKind::ConvolutionReverb}, {1.0f, 1.0f}, false});
        std::vector<float> none;
        fx.process(none, 0, 44100.0f);  // a rate change puts the smoothing at the loaded values
        fx.process(none, 0, engine_rate);
        fx.queue_impulse_response("room", restored);
        for (int i = 0; i < 20000 && fx.ir_name() != "room"; ++i) {  // the baker's thread takes its time
            fx.process(none, 0, engine_rate);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(fx.ir_name(), "room");
        const std::size_t lag = builtin_fx::ConvolutionReverb::kLatency;
        std::vector<float> out(2 * (lag + 24000), 0.0f);
        out[0] = out[1] = 1.0f;
        for (std::size_t at = 0; at < out.size() / 2; at += 512) {
            const std::size_t n = std::min<std::size_t>(512, out.size() / 2 - at);
            fx.process(std::span<float>(out.data() + 2 * at, 2 * n), n, engine_rate);
        }
        // The tail ends where the output last stands above a tenth of the tail's top.
        float top = 0.0f;
        for (std::size_t f = lag + 8; f < out.size() / 2; ++f) top = std::max(top, std::abs(out[2 * f]));
        ASSERT_GT(top, 0.0f);
        std::size_t last = 0;
        for (std::size_t f = lag + 1; f < out.size() / 2; ++f)
            if (std::abs(out[2 * f]) > 0.1f * top) last = f;
        EXPECT_NEAR(static_cast<double>(last + 1 - lag), tail_seconds * engine_rate, 16.0)
            << "the tail's frames at the engine's rate";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace plix::project_convert
