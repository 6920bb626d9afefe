// The commands by which the engine hears a clip's controller lanes change: applied by the engine's
// own command processor to its copy, they leave it playing the lanes the window holds, or the
// change goes as the whole clip where single commands cannot say it exactly.

#include "../piano_roll/engine_rig.hpp"

#include "document/cc_lane_sends.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace plix {
namespace {

using Points = std::vector<std::pair<int, int>>;  // ticks of 1/960 beat, value

model::MidiCCLane lane(std::uint8_t cc, Points points, bool enabled = true,
                       model::CcInterpolation curve = model::CcInterpolation::Step) {
    model::MidiCCLane l;
    l.cc_number = cc;
    l.name = "lane " + std::to_string(cc);
    for (const auto& [tick, value] : points) l.points.push_back({tick / 960.0, static_cast<std::uint8_t>(value)});
    l.enabled = enabled;
    l.interpolation = curve;
    return l;
}

TEST(CcLaneSends, TheEnginesOwnCommandsTurnItsLanesIntoTheClipsOrTheWholeClipGoes) {
    using Lanes = std::vector<model::MidiCCLane>;
    Points many;
    for (int i = 0; i < 40; ++i) many.emplace_back(i * 96, i);
    auto renamed = lane(1, {{960, 20}});
    renamed.name = "Mod Wheel";
    renamed.height_px = 150;
    auto off_grid = lane(1, {});
    off_grid.points = {{1.0001, 5}};  // as a file may hold it
    struct Case {
        const char* name;
        Lanes was, now;
        bool whole;              // only the whole clip says it
        std::size_t commands;    // when not: how many lane commands do
    };
    const Case cases[] = {
        {"a point drawn", {lane(1, {{960, 20}})}, {lane(1, {{960, 20}, {1920, 90}})}, false, 1},
        {"a point's value changed", {lane(1, {{960, 20}, {1920, 90}})}, {lane(1, {{960, 64}, {1920, 90}})}, false, 1},
        {"a point erased", {lane(1, {{960, 20}, {1920, 90}})}, {lane(1, {{1920, 90}})}, false, 1},
        {"a point erased beside one set a tick from it", {lane(1, {{960, 20}, {963, 5}})}, {lane(1, {{960, 20}, {964, 7}})}, false, 2},
        {"every point cleared", {lane(1, many)}, {lane(1, {})}, false, 1},
        {"a lane switched off and made linear", {lane(1, {{0, 1}})}, {lane(1, {{0, 1}}, false, model::CcInterpolation::Linear)}, false, 2},
        {"a lane added with a point", {lane(1, {})}, {lane(1, {}), lane(7, {{480, 100}}, false)}, false, 3},
        {"a lane removed", {lane(1, {}), lane(7, {{0, 3}})}, {lane(7, {{0, 3}})}, false, 1},
        {"the first lane put back before the other", {lane(7, {{0, 3}})}, {lane(1, {{960, 20}}), lane(7, {{0, 3}})}, false, 5},
        {"two points of one time made one", {lane(1, {{960, 10}, {960, 20}})}, {lane(1, {{960, 20}})}, false, 2},
        {"a name and a height alone", {lane(1, {{960, 20}})}, {renamed}, false, 0},
        {"two lanes of one controller", {lane(1, {}), lane(1, {})}, {lane(1, {{0, 5}}), lane(1, {})}, true, 0},
        {"a point off the tick grid", {lane(1, {})}, {off_grid}, true, 0},
        {"points closer than two ticks", {lane(1, {})}, {lane(1, {{960, 5}, {961, 6}})}, true, 0},
        {"a change too large for single commands", {lane(1, {})}, {lane(1, many)}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto commands = document::lane_commands(0, 0, c.was, c.now);
        ASSERT_EQ(!commands, c.whole);
        if (!commands) continue;
        EXPECT_EQ(commands->size(), c.commands);
        piano_roll::test::EngineRig engine;
        engine.clip().cc_lanes = c.was;
        for (const auto& one : *commands) {
            commands::EngineCommand command = std::visit([](const auto& r) { return commands::EngineCommand{r}; }, one);
            engine.apply(command);
        }
        EXPECT_TRUE(document::same_to_engine(engine.clip().cc_lanes, c.now)) << "the engine plays the window's lanes";
    }
}

}  // namespace
}  // namespace plix
