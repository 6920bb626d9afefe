#pragma once
// Plays one step-sequencer pattern over one buffer: every lane on its own loop, with the groove,
// humanize, conditions, probabilities, randomised steps, chords, rolls, ratchets, bends and
// parameter lanes. Used for step clips, the pads of drum-machine clips and drum-lane clips.

#include "sequencing/session/generator_context.hpp"
#include "sequencing/session/note_emission.hpp"
#include "model/step_rule.hpp"

#include <limits>

namespace plix::model {
struct Clip;
struct StepSequencerData;
}

namespace plix::sequencing {

// Kind of a parameter event of a step pattern, carried in bits 32-39 of ParamChange::word
// (the low 32 bits hold the frame offset).
inline constexpr uint64_t param_kind_scaled = 0;
inline constexpr uint64_t param_kind_raw = 1;

inline uint64_t param_word(uint32_t offset, uint64_t kind) { return (kind << 32) | offset; }

// The seed of a pattern's steps as the session plays it: the context's seed (one per launch), its
// track, and `salt` for the patterns that share a track (drum pad or drum-lane slot p + 1).
StepSeed step_seed(const GeneratorContext& ctx, uint64_t salt = 0);

// The clip beats [from, to) whose steps a pattern decides: a step belongs to the span that holds
// its place on the grid, wherever groove or nudge move it.
struct StepSpan {
    double from = 0.0;
    double to = std::numeric_limits<double>::infinity();
};

// Each step's decision is the step rule's (see step_rule.hpp), the same in every buffer that
// looks at it.
void render_step_clip(const model::StepSequencerData& seq, const ClipWindow& window, const GeneratorContext& ctx,
                      const TrackEvents& out, uint64_t salt = 0, StepSpan span = {});

// A step clip: with a running bank chain, each cycle's steps come from the chain's bank for that
// cycle (model/pattern_chain.hpp), counted from the clip's own position; otherwise its pattern.
void render_step_sequencer_clip(const model::Clip& clip, const ClipWindow& window, const GeneratorContext& ctx,
                                const TrackEvents& out);

}  // namespace plix::sequencing
