// The interface's modulation racks against the engine's: random series of the edits a user makes
// on a track's rack, a return bus's and the master's (adding a modulator from the menu or by
// pasting a copy, removing it, switching it off and on, turning its knobs, drawing an LFO's table,
// routing it from the picker or with the cable, and switching, turning and removing routings),
// each sent as the interface sends it and applied through the engine's command processor on its
// test back end, leave the engine's racks equal to the interface's copies after every step. And a
// script modulator, added or loaded, reaches the engine with its script compiled.

#include "../../../engine/tests/commands/command_rig.hpp"

#include "app/modulation_cable.hpp"
#include "app/update_logic/modulator_requests.hpp"
#include "base/log.hpp"
#include "commands/modulation_rack_commands.hpp"
#include "device_chain/mod_routing.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "project/project_state.hpp"
#include "project_convert/modulation_records.hpp"
#include "devices/param_owners.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace plix::device_chain {
namespace {

using Kind = model::LiveModTarget::Kind;

commands::EditableRack& engine_rack(test::CommandRig& rig, const commands::RackLocation& at) {
    mixbus::ModulationRack* rack = at.kind == 0   ? rig.bus().track_racks[at.index].get()
                                   : at.kind == 1 ? rig.bus().return_racks[at.index].get()
                                                  : rig.bus().master_rack.get();
    auto* editable = dynamic_cast<commands::EditableRack*>(rack);
    if (!editable) throw std::runtime_error("the engine's rack takes no edits");
    return *editable;
}

// The values a new modulator of the kind holds.
std::vector<float> kind_defaults(model::ModSourceKind kind) {
    auto fresh = nodes::ModulatorSource::from_type(static_cast<std::size_t>(kind)).value();
    std::vector<float> out;
    for (const auto& r : nodes::ModulatorSource::param_ranges(static_cast<std::size_t>(kind)))
        out.push_back(fresh.get_param(r.index));
    return out;
}

// The engine's rack holds the interface's modulators in the same order with the same identity,
// owner, name, switch, routings and values. A value is compared with what a new source of the
// kind holds once given the interface's list, as the source rounds its steps and switches.
void expect_same(const std::vector<model::LiveModulator>& ui, test::CommandRig& rig, const commands::RackLocation& at,
                 const std::string& step) {
    const auto& slots = engine_rack(rig, at).slots();
    const std::string where = fmt::format("{} rack {}/{}", step, at.kind, at.index);
    ASSERT_EQ(slots.size(), ui.size()) << where;
    for (std::size_t i = 0; i < ui.size(); ++i) {
        const auto& m = ui[i];
        const auto& s = slots[i];
        const std::string what = fmt::format("{} modulator {} ({})", where, i, m.name);
        ASSERT_EQ(s.uuid, m.id) << what;
        EXPECT_EQ(s.owner, m.owner) << what;
        EXPECT_EQ(s.name, m.name) << what;
        EXPECT_EQ(s.enabled, m.enabled) << what;
        ASSERT_EQ(s.source.kind(), static_cast<std::size_t>(m.source_kind)) << what;
        auto expected = nodes::ModulatorSource::from_type(s.source.kind()).value();
        for (std::size_t k = 0; k < m.params.size(); ++k) expected.set_param(static_cast<std::uint32_t>(k), m.params[k]);
        for (const auto& r : nodes::ModulatorSource::param_ranges(s.source.kind()))
            EXPECT_EQ(s.source.get_param(r.index), expected.get_param(r.index)) << what << " value " << r.index;
        if (const auto* lfo = std::get_if<nodes::LfoState>(&s.source); lfo && m.handmade_table) {
            EXPECT_TRUE(std::equal(lfo->table.begin(), lfo->table.end(), m.handmade_table->begin(), m.handmade_table->end()))
                << what << " table";
        }
        ASSERT_EQ(s.routes.size(), m.routings.size()) << what;
        for (std::size_t k = 0; k < m.routings.size(); ++k) {
            EXPECT_EQ(s.routes[k].target, project_convert::engine_target(m.routings[k].target)) << what << " routing " << k;
            EXPECT_EQ(s.routes[k].amount, m.routings[k].amount) << what << " routing " << k;
            EXPECT_EQ(s.routes[k].enabled, m.routings[k].enabled) << what << " routing " << k;
        }
    }
    // A track's records of its modulators follow the rack.
    if (at.kind == 0) {
        const auto& records = rig.project().tracks[at.index].modulation_rack;
        ASSERT_EQ(records.size(), ui.size()) << where << " records";
        for (std::size_t i = 0; i < ui.size(); ++i) EXPECT_EQ(records[i].id, ui[i].id.to_string()) << where << " record " << i;
    }
}

// A track with an instrument, a return bus and the master, one effect in each chain, so that
// effect routings have a real parameter to measure.
void set_up(test::CommandRig& rig) {
    rig.add_track(std::make_unique<test::RecordingInstrument>());
    rig.bus().add_return_bus("A");
    rig.bus().track_fx_chains[0].effects.push_back(std::make_unique<test::GainFx>());
    rig.bus().return_buses[0].chain.effects.push_back(std::make_unique<test::GainFx>());
    rig.bus().master_chain.effects.push_back(std::make_unique<test::GainFx>());
}

// After the series, the racks are sent whole to a new engine, as a load or an engine restart
// sends them: that engine holds the same racks too, switches included.
TEST(ModulatorRackReplay, RandomEditsLeaveTheEnginesRacksEqualToTheInterfacesAfterEveryStep) {
    // How often a modulator that held as many routings as the engine keeps was offered one more,
    // from the picker and with the cable.
    std::size_t most_modulators = 0, full_offers[2] = {0, 0};
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        test::CommandRig rig;
        set_up(rig);

        project::ProjectState state;
        state.tracks.emplace_back();
        state.return_buses.emplace_back();
        const commands::RackLocation places[] = {{0, 0}, {1, 0}, {2, 0}};
        const auto rack_at = [&](const commands::RackLocation& at) -> std::vector<model::LiveModulator>& {
            return at.kind == 0 ? state.tracks[0].modulators : at.kind == 1 ? state.return_buses[0].modulators
                                                                              : state.master_modulators;
        };

        std::mt19937 rng(seed);
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
        const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        // What the picker and the cable offer the rack's modulators: the track's instrument,
        // effects, volume and pan on a track; the buses' effects everywhere.
        const auto any_target = [&](const commands::RackLocation& at) {
            model::LiveModTarget t;
            const std::size_t n = at.kind == 0 ? 7 : 2;
            switch (pick(n) + (at.kind == 0 ? 0 : 5)) {
                case 0: t.kind = Kind::SynthParam; t.param_id = static_cast<std::uint32_t>(pick(4)); break;
                case 1: t.kind = Kind::PluginParam; t.param_id = static_cast<std::uint32_t>(pick(2)); break;
                case 2: t.kind = Kind::FxParam; t.param_index = pick(3); break;
                case 3: t.kind = Kind::TrackVolume; break;
                case 4: t.kind = Kind::TrackPan; break;
                case 5: t.kind = Kind::MasterFxParam; t.param_index = pick(3); break;
                default: t.kind = Kind::ReturnFxParam; t.param_index = pick(3); break;
            }
            return t;
        };
        const auto any_owner = [&](const commands::RackLocation& at) -> model::ModulatorOwner {
            if (at.kind != 0) return model::OwnerFx{pick(2)};
            switch (pick(3)) {
                case 0: return model::OwnerInstrument{};
                case 1: return model::OwnerFx{0};
                default: return model::OwnerMidiFx{0};
            }
        };

        for (int step = 0; step < 400; ++step) {
            // The track's rack, which has the most to route to, takes half the edits.
            const auto at = places[pick(2) == 0 ? 0 : pick(std::size(places))];
            auto& rack = rack_at(at);
            const ModDrawerHost host{at, "instrument", rack, {}, rig.tx, {}, {}, nullptr};
            std::string what;
            // Adds outweigh removals so that racks fill up; a full rack (sixteen modulators) loses
            // one instead.
            static constexpr std::size_t weights[] = {3, 1, 1, 1, 1, 1, 1, 3, 3, 2};
            std::size_t op = std::discrete_distribution<std::size_t>(std::begin(weights), std::end(weights))(rng);
            if (rack.empty()) op = 0;
            if (op <= 1 && rack.size() >= commands::modulator_room) op = 2;
            // Routings mostly go to the modulator the user is working on, so that one fills up.
            model::LiveModulator* m = rack.empty() ? nullptr : &rack[op >= 7 && pick(4) != 0 ? 0 : pick(rack.size())];
            if ((op == 7 || op == 8) && m->routings.size() >= commands::max_routes_per_modulator) ++full_offers[op - 7];
            switch (op) {
                case 0: {
                    std::vector<ModulatorKind> offered;
                    for (const auto& k : modulator_kinds())
                        if (k.kind != 2 || at.kind == 0) offered.push_back(k);
                    const auto& k = offered[pick(offered.size())];
                    what = fmt::format("add {}", k.name);
                    app::update_logic::add_modulator(rack, at, k.kind, std::string(k.name), any_owner(at), rig.tx);
                    break;
                }
                case 1: {
                    what = fmt::format("paste {}", m->name);
                    const ModulatorClipboard copy{m->name, static_cast<std::uint8_t>(m->source_kind), m->params,
                                                  m->handmade_table, m->script_path};
                    paste_modulator(host, any_owner(at), copy);
                    break;
                }
                case 2: {
                    what = fmt::format("remove {}", m->name);
                    const Uuid id = m->id;
                    std::erase_if(rack, [&](const model::LiveModulator& x) { return x.id == id; });
                    (void)rig.tx.try_send(commands::EngineCommand(commands::cmd::RemoveModulator{at, id, std::nullopt, std::nullopt}));
                    break;
                }
                case 3: {
                    m->enabled = !m->enabled;
                    what = fmt::format("power {} {}", m->name, m->enabled);
                    (void)rig.tx.try_send(
                        commands::EngineCommand(commands::cmd::SetModulatorEnabled{at, m->id, m->enabled}));
                    break;
                }
                case 4:
                case 5: {
                    // The editor first completes a short list with the kind's defaults, sending nothing.
                    const auto defaults = kind_defaults(m->source_kind);
                    for (std::size_t k = m->params.size(); k < defaults.size(); ++k) m->params.push_back(defaults[k]);
                    const auto ranges = nodes::ModulatorSource::param_ranges(static_cast<std::size_t>(m->source_kind));
                    const auto& r = ranges[pick(ranges.size())];
                    const float v = pick(4) == 0 ? std::round(uniform(r.min, r.max)) : uniform(r.min, r.max);
                    what = fmt::format("set {}.{} = {}", m->name, r.index, v);
                    devices::ModulatorParamContext owner{at, m->params, rig.tx, m->id};
                    devices::write_value(owner, r.index, v);
                    break;
                }
                case 6: {
                    if (m->source_kind != model::ModSourceKind::Lfo) continue;
                    what = fmt::format("draw the table of {}", m->name);
                    std::vector<float> table(256);
                    for (auto& v : table) v = uniform(-1.0f, 1.0f);
                    m->handmade_table = table;
                    (void)rig.tx.try_send(commands::EngineCommand(commands::cmd::SetModulatorTable{at, table, m->id}));
                    break;
                }
                case 7: {
                    const auto target = any_target(at);
                    what = fmt::format("route {} from the picker", m->name);
                    app::update_logic::add_mod_routing(m->routings, m->id, at, target, rig.tx);
                    break;
                }
                case 8: {
                    what = fmt::format("route {} with the cable", m->name);
                    devices::PendingModConnection c;
                    c.drag.rack = at;
                    c.drag.modulator = m->id;
                    c.target.target = project_convert::engine_target(any_target(at));
                    app::add_mod_routing(state, c, rig.tx);
                    break;
                }
                default: {
                    if (m->routings.empty()) continue;
                    const std::size_t k = pick(m->routings.size());
                    auto& routing = m->routings[k];
                    switch (pick(3)) {
                        case 0:
                            what = fmt::format("remove routing {} of {}", k, m->name);
                            device_chain::remove_routing(*m, k, at, rig.tx);
                            break;
                        case 1:
                            // As a routing row sends its switch.
                            routing.enabled = !routing.enabled;
                            what = fmt::format("switch routing {} of {} {}", k, m->name, routing.enabled);
                            (void)rig.tx.try_send(commands::EngineCommand(
                                commands::cmd::SetModRoutingEnabled{at, m->id, k, routing.enabled}));
                            break;
                        default:
                            // As a routing row sends its depth knob, clamped to ±1.
                            routing.amount = std::clamp(uniform(-1.5f, 1.5f), -1.0f, 1.0f);
                            what = fmt::format("depth of routing {} of {} = {}", k, m->name, routing.amount);
                            (void)rig.tx.try_send(commands::EngineCommand(
                                commands::cmd::SetModRoutingAmount{at, m->id, k, routing.amount}));
                            break;
                    }
                    break;
                }
            }
            rig.backend.pump(test::CommandRig::block);
            for (const auto& p : places) {
                expect_same(rack_at(p), rig, p, fmt::format("step {}: {}", step, what));
                most_modulators = std::max(most_modulators, rack_at(p).size());
            }
            if (::testing::Test::HasFailure()) return;
        }
        rig.collect();

        test::CommandRig reloaded;
        set_up(reloaded);
        std::size_t switched_off = 0;
        for (const auto& p : places) {
            project_convert::send_modulation_rack([&](commands::EngineCommand c) { reloaded.send(std::move(c)); }, p,
                                                  rack_at(p));
            for (const auto& m : rack_at(p))
                switched_off += (m.enabled ? 0 : 1) + std::count_if(m.routings.begin(), m.routings.end(),
                                                                    [](const auto& r) { return !r.enabled; });
        }
        EXPECT_GT(switched_off, 0u);
        // A whole rack may take more than one buffer's share of commands.
        for (int i = 0; i < 8; ++i) reloaded.backend.pump(test::CommandRig::block);
        for (const auto& p : places) expect_same(rack_at(p), reloaded, p, "sent whole");
        reloaded.collect();
    }
    // The series reached the limits both sides keep: a full rack, and routings offered to a
    // modulator that had as many as the engine keeps.
    EXPECT_EQ(most_modulators, commands::modulator_room);
    EXPECT_GT(full_offers[0], 0u);
    EXPECT_GT(full_offers[1], 0u);
}

}  // namespace
}  // namespace plix::device_chain

namespace plix::device_chain {
namespace {

std::string write_modulator_script(const std::string& text) {
    static int counter = 0;
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("plix_mod_scripts_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / ("script" + std::to_string(counter++) + ".plfx");
    std::ofstream(path) << text;
    return path.string();
}

// A script modulator reaches the engine compiled, whether added from the window or sent with a
// saved rack: its output moves the parameter it is routed to. One that does not compile is logged
// and stays in both racks as a silent modulator with its path, and the rack's other modulators
// still load.
TEST(ScriptModulatorToEngine, AddedOrLoadedItRunsItsScriptAndABrokenOneStaysSilent) {
    struct Case {
        const char* name;
        std::string script;
        float output;  // what the engine's slot puts out
    };
    const Case cases[] = {{"constant", "@mode: modulator\n@modulate\noutput = 0.75\n", 0.75f},
                          {"syntax error", "@mode: modulator\n@modulate\noutput = (0.75 +\n", 0.0f}};
    const commands::RackLocation at{0, 0};
    model::LiveModTarget volume;
    volume.kind = Kind::TrackVolume;
    for (const auto& c : cases) {
        const auto path = write_modulator_script(c.script);
        for (const bool from_project : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {}", c.name, from_project ? "loaded" : "added"));
            test::CommandRig rig;
            set_up(rig);
            log::Capture capture;
            std::vector<model::LiveModulator> rack;
            if (from_project) {
                model::ModulatorData script;
                script.id = Uuid::new_v4().to_string();
                script.source_type = "script";
                script.name = "Wobble";
                script.script_path = path;
                model::ModRoutingData to_volume;
                to_volume.target_type = "track_volume";
                to_volume.amount = 0.5f;
                script.routings.push_back(to_volume);
                model::ModulatorData lfo;
                lfo.id = Uuid::new_v4().to_string();
                lfo.source_type = "lfo";
                lfo.name = "LFO";
                rack = project_convert::modulators_to_engine({script, lfo});
                project_convert::send_modulation_rack([&](commands::EngineCommand e) { rig.send(std::move(e)); }, at,
                                                      rack);
            } else {
                const Uuid id = app::update_logic::add_script_modulator(rack, at, path, model::OwnerInstrument{}, rig.tx);
                ASSERT_FALSE(id.is_nil());
                ASSERT_TRUE(app::update_logic::add_mod_routing(rack[0].routings, id, at, volume, rig.tx));
            }
            for (int i = 0; i < 4; ++i) rig.backend.pump(test::CommandRig::block);

            const auto& slots = engine_rack(rig, at).slots();
            ASSERT_EQ(slots.size(), rack.size());
            EXPECT_EQ(slots[0].source.kind(), nodes::script_modulator_kind);
            EXPECT_EQ(std::get<nodes::ScriptModulatorState>(slots[0].source).path, path);
            ASSERT_EQ(slots[0].routes.size(), 1u);
            EXPECT_FLOAT_EQ(slots[0].last_value, c.output);
            EXPECT_FLOAT_EQ(rig.bus().strips[0].volume_offset, 0.5f * c.output);
            ASSERT_EQ(rig.project().tracks[0].modulation_rack.size(), rack.size());
            EXPECT_EQ(rig.project().tracks[0].modulation_rack[0].source_type, "script");
            EXPECT_EQ(rig.project().tracks[0].modulation_rack[0].script_path, path);
            EXPECT_EQ(rack[0].script_path, path);
            if (from_project) EXPECT_EQ(slots[1].source.kind(), 0u);
            const bool logged = capture.contains("[ScriptModulator] Failed to load '" + path + "'");
            EXPECT_EQ(logged, c.output == 0.0f);
            rig.collect();
        }
    }
}

}  // namespace
}  // namespace plix::device_chain
