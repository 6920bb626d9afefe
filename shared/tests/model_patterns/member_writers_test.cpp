// The member writers that records of other areas call.

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "model/cc_lane.hpp"
#include "model/chains.hpp"
#include "model/note.hpp"
#include "model/step_sequencer.hpp"

namespace plix::model {
namespace {

TEST(MemberWriters, WriteTheirKeysAndValues) {
    json::Writer w(json::Layout::compact);
    // The member writers add a key and value to an object that is already open, so begin_object()
    // must come before them and end_object() after the last.
    w.begin_object();
    write_direction_field(w, LaneDirection::Pingpong);
    write_scale_field(w, Scale::InSen);
    write_step_resolution_field(w, StepResolution::SixtyFourth);
    write_humanize(w, HumanizeSettings{0.5f, 3, 1.0f});
    // The caller supplies the key here. Step conditions name their numbers numerator and
    // denominator, unlike the expected and cycle of note conditions.
    write_step_conditions(w, "step_cond_mod", {StepCondition{}, StepCondition::iteration(1, 4)});
    write_notes(w, "midi_notes", {});
    write_cc_lanes(w, {});
    // Only the settings are written; the playback state of the chain does not appear in the text.
    write_clip_chain(w, ClipChain::make_default());
    // write_random_from_step writes a value without a key, so the key is set first. It fills the
    // array up to eight slots, with null for the empty ones.
    w.key("step");
    write_random_from_step(w, chain_step::RandomFrom{{std::nullopt, std::uint64_t{9}}});
    w.end_object();
    EXPECT_EQ(w.take(),
              R"({"direction":"Pingpong","scale":"InSen","step_resolution":"SixtyFourth",)"
              R"("humanize":{"timing_amount":0.5,"velocity_amount":3,"gate_amount":1.0},)"
              R"("step_cond_mod":["Always",{"Iteration":{"numerator":1,"denominator":4}}],"midi_notes":[],"cc_lanes":[],)"
              R"("clip_chain":{"steps":[],"mode":"Sequential","enabled":false,"repeat_each":1,"per_step_repeats":[],)"
              R"("per_step_probability":[]},"step":{"RandomFrom":[null,9,null,null,null,null,null,null]}})");

    json::Reader r(R"(["Coin", {"Iteration": [2, 3]}])");
    std::vector<StepCondition> conditions;
    // The positional form [2, 3] reads as numerator 2, denominator 3.
    ASSERT_TRUE(read_step_conditions(r, conditions)) << r.error();
    EXPECT_EQ(conditions, (std::vector<StepCondition>{{StepCondition::Kind::Coin}, StepCondition::iteration(2, 3)}));
}

}  // namespace
}  // namespace plix::model
