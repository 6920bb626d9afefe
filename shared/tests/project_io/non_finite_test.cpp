#include "project_io/non_finite.hpp"

#include "project_io/member_access.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace plix::project_io {
namespace {

// The member access must see every member of the records that hold floats.
static_assert(detail::member_count<model::Project>() == 25);
static_assert(detail::member_count<model::Track>() == 42);
static_assert(detail::member_count<model::AutomationPoint>() == 5);
static_assert(detail::member_count<model::GrooveTemplate>() == 4);
static_assert(detail::member_count<model::MasterConsoleSettings>() == 20);

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(NonFinite, ReplacedByTheFieldDefault) {
    auto p = model::Project::make_default();
    p.bpm = nan;
    p.master_volume = inf;
    p.groove.swing_amount = inf;
    p.groove.offsets = {0.1f, -inf, 0.3f};
    p.master_console.custom_target_lufs = nan;
    p.master_console.export_target_lufs = -inf;
    model::Track t = model::Track::make_default();
    t.volume = nan;
    t.height = inf;
    t.parameters[3] = nan;
    model::SamplerData s = model::SamplerData::make_default();
    s.transient_sensitivity = nan;
    t.sampler = s;
    model::AutomationLane lane = model::AutomationLane::make_default();
    lane.points.push_back({std::numeric_limits<double>::quiet_NaN(), nan, 0.5f, model::CurveKind::Linear, false});
    t.automation.lanes.push_back(lane);
    p.tracks.push_back(t);
    model::ArrangementMarker m;
    m.end_beats = std::numeric_limits<double>::infinity();
    p.markers.push_back(m);

    EXPECT_EQ(replace_non_finite(p), 13u);
    EXPECT_EQ(p.bpm, 120.0f);
    EXPECT_EQ(p.master_volume, 0.8f);
    EXPECT_EQ(p.groove.swing_amount, 0.0f);
    EXPECT_EQ(p.groove.offsets, (std::vector<float>{0.1f, 0.0f, 0.3f}));
    EXPECT_EQ(p.master_console.custom_target_lufs, -14.0f);
    EXPECT_EQ(p.master_console.export_target_lufs, 0.0f);
    EXPECT_EQ(p.tracks[0].volume, model::Track::make_default().volume);
    EXPECT_EQ(p.tracks[0].height, 80.0f);
    EXPECT_EQ(p.tracks[0].parameters[3], 0.0f);
    EXPECT_EQ(p.tracks[0].sampler->transient_sensitivity, 0.5f);
    EXPECT_EQ(p.tracks[0].automation.lanes[0].points[0].time_beats, 0.0);
    EXPECT_EQ(p.tracks[0].automation.lanes[0].points[0].value, 0.0f);
    EXPECT_EQ(p.tracks[0].automation.lanes[0].points[0].curve, 0.5f);
    EXPECT_EQ(p.markers[0].end_beats, 0.0);
    EXPECT_EQ(replace_non_finite(p), 0u);
}

}  // namespace
}  // namespace plix::project_io
