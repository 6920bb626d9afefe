/*
 * Judges the numbers in a command before its handler runs: a value that has a sensible limit is
 * pulled into range in place, and one that has none gets the command refused.
 * `admit_command_values` picks the `check` overload for the command's type, and a filled `Drop`
 * means refusal. Refusals are counted per command kind in one process-wide `DropLog`, and the
 * first of each kind is also logged. The audio thread leaves text pointers and sends off a token,
 * and the token's destructor does the formatting and allocating on the collector's thread.
 */
#include "commands/value_checks.hpp"

#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "commands/engine_parts.hpp"
#include "mixbus/mix_bus.hpp"
#include "model/value_bounds.hpp"
#include "rt/garbage.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace plix::commands {

namespace bounds = model::value_bounds;

namespace {

// Why a command was dropped: static texts, so that the audio thread only stores pointers.
struct Drop {
    // Also the mark of a refusal: a `Drop` without a command name counts as admitted, whatever its
    // reason says.
    const char* command = nullptr;
    const char* reason = nullptr;
    explicit operator bool() const { return command != nullptr; }
};

constexpr const char* kNotFinite = "a value is not a finite number";

bool bad(double v) { return !std::isfinite(v); }

// ---- the log, once per command kind ----

// The first drop of a kind leaves its texts in that kind's cell and sends the parked token to the
// collector; the token's destruction, on the collector's thread, writes the lines and parks the
// next token. The first token is made before main runs, so the audio thread never allocates one
// (only when the collector is gone is a token destroyed, and its successor made, in place).
struct DropLog {
    // Never reset, because a count of zero is also what lets a kind's first drop through to the
    // log.
    std::array<std::atomic<std::uint64_t>, engine_command_count> counts{};
    std::array<std::atomic<const char*>, engine_command_count> command{};
    std::array<std::atomic<const char*>, engine_command_count> reason{};
    std::atomic<std::uint64_t> total{0};
    struct Token;
    // Owns the waiting token as a raw pointer. It is null from the moment a drop sends the token
    // until that token's destructor parks the next one.
    std::atomic<Token*> parked{nullptr};
    DropLog();
    void flush();
};

DropLog& drop_log();

struct DropLog::Token {
    ~Token() {
        auto& log = drop_log();
        // Parked before reading: a drop noted after this read finds the token and sends it.
        log.parked.store(new Token, std::memory_order_release);
        log.flush();
    }
};

// Parks its token directly and must not call `drop_log()`, because `the_drop_log` is not yet set
// while this constructor runs.
DropLog::DropLog() { parked.store(new Token, std::memory_order_release); }

void DropLog::flush() {
    for (std::size_t i = 0; i < engine_command_count; ++i) {
        // Taking the reason out by exchange makes each text print once, even if two flushes
        // overlap. A null covers both a kind that never dropped and one already logged.
        const char* why = reason[i].exchange(nullptr, std::memory_order_acq_rel);
        if (!why) continue;
        log::warn("[AudioEngine] Dropped {}: {} (further drops of it are counted, not logged)",
                  command[i].load(std::memory_order_acquire), why);
    }
}

// Made before main and never destroyed: a token may still reach the collector while the process
// ends.
DropLog* const the_drop_log = new DropLog;
DropLog& drop_log() { return *the_drop_log; }

// `index` goes into the arrays unchecked, so it must be below `engine_command_count`; it comes
// from the command's own `index()`.
void note_drop(EngineContext& ctx, std::size_t index, Drop d) {
    auto& log = drop_log();
    log.total.fetch_add(1, std::memory_order_relaxed);
    // `fetch_add` returns the count before this drop, so only the first of a kind sees 0 and goes
    // on. Later ones cost two relaxed increments.
    if (log.counts[index].fetch_add(1, std::memory_order_relaxed) != 0) return;
    // The command name is stored before the reason. `flush` reads the reason first, so once it
    // sees one, the matching name is visible too.
    log.command[index].store(d.command, std::memory_order_release);
    log.reason[index].store(d.reason, std::memory_order_release);
    // A null here means a token is already on its way, and no second one is sent. The exchange
    // also ensures that two callers cannot retire the same token.
    if (DropLog::Token* token = log.parked.exchange(nullptr, std::memory_order_acq_rel))
        (void)rt::retire(ctx.links.gc_tx, std::unique_ptr<DropLog::Token>(token));
}

// ---- the checks, one per command that carries numbers ----

template <class C>
Drop check(EngineContext&, C&) {
    // The fallback admits every command without an overload of its own. An overload must take its
    // command by non-const reference and stand above `admit_command_values`; otherwise this
    // template is chosen without any compiler message and the values go unchecked.
    return {};
}

Drop gain(const char* name, float& v) {
    // Tested before the bounding, because comparisons with NaN are false and a plain clamp would
    // let it through. The bounded value is written back through the reference, so the handler sees
    // it.
    if (bad(v)) return {name, kNotFinite};
    v = bounds::bound_gain(v);
    return {};
}

// For values without a common range here: large finite numbers pass unchanged. Widening a float to
// double keeps infinities and NaN as they are, so one function serves both types.
Drop finite_only(const char* name, double v) { return bad(v) ? Drop{name, kNotFinite} : Drop{}; }

Drop check(EngineContext&, cmd::SetMasterVolume& c) { return gain("SetMasterVolume", c.volume); }
Drop check(EngineContext&, cmd::SetMasterGain& c) { return gain("SetMasterGain", c.gain); }
Drop check(EngineContext&, cmd::SetTrackVolume& c) { return gain("SetTrackVolume", c.volume); }
Drop check(EngineContext&, cmd::SetTrackTrim& c) { return gain("SetTrackTrim", c.trim); }
Drop check(EngineContext&, cmd::SetTrackSendLevel& c) { return gain("SetTrackSendLevel", c.level); }
Drop check(EngineContext&, cmd::SetReturnBusLevel& c) { return gain("SetReturnBusLevel", c.level); }
Drop check(EngineContext&, cmd::SetArrangementClipGain& c) { return gain("SetArrangementClipGain", c.gain); }

Drop check(EngineContext&, cmd::SetTrackPan& c) {
    if (bad(c.pan)) return {"SetTrackPan", kNotFinite};
    c.pan = bounds::bound_pan(c.pan);
    return {};
}

Drop check(EngineContext&, cmd::SetBpm& c) {
    // The order gives each fault its own text: NaN and the infinities stop here, -5 stops at the
    // next test, and only positive finite tempos reach the bounding.
    if (bad(c.bpm)) return {"SetBpm", kNotFinite};
    // A tempo of zero or below has no clamp that means anything: the timeline would divide by it.
    if (!(c.bpm > 0.0f)) return {"SetBpm", "the tempo is not positive"};
    c.bpm = bounds::bound_bpm(c.bpm);
    return {};
}

// An infinite gain in decibels is an infinite factor; a NaN is taken as silence by the handler.
Drop check(EngineContext&, cmd::SetReferenceGainDb& c) {
    return std::isinf(c.gain_db) ? Drop{"SetReferenceGainDb", kNotFinite} : Drop{};
}

Drop check(EngineContext&, cmd::SetTrackHeight& c) { return finite_only("SetTrackHeight", c.height); }
Drop check(EngineContext&, cmd::SetInstrumentParam& c) { return finite_only("SetInstrumentParam", c.value); }
Drop check(EngineContext&, cmd::SetMidiEffectParam& c) { return finite_only("SetMidiEffectParam", c.value); }
Drop check(EngineContext&, cmd::SetModulatorParam& c) { return finite_only("SetModulatorParam", c.value); }
Drop check(EngineContext&, cmd::StretchArrangementClip& c) { return finite_only("StretchArrangementClip", c.target_bpm); }
Drop check(EngineContext&, cmd::PitchArrangementClip& c) { return finite_only("PitchArrangementClip", c.semitones); }
Drop check(EngineContext&, cmd::DetectArrangementClipWarpMarkers& c) {
    return finite_only("DetectArrangementClipWarpMarkers", c.sensitivity);
}
Drop check(EngineContext&, cmd::SetSequencedFxRowBaseValue& c) { return finite_only("SetSequencedFxRowBaseValue", c.value); }
Drop check(EngineContext&, cmd::SetSequencedMidiRowParam& c) { return finite_only("SetSequencedMidiRowParam", c.value); }
Drop check(EngineContext&, cmd::RandomizeSequencedFxRow& c) { return finite_only("RandomizeSequencedFxRow", c.density); }
Drop check(EngineContext&, cmd::RandomizeSequencedFxGrid& c) { return finite_only("RandomizeSequencedFxGrid", c.density); }
Drop check(EngineContext&, cmd::RandomizeSequencedMidiRow& c) { return finite_only("RandomizeSequencedMidiRow", c.density); }
Drop check(EngineContext&, cmd::RandomizeSequencedMidiGrid& c) { return finite_only("RandomizeSequencedMidiGrid", c.density); }
Drop check(EngineContext&, cmd::SetSwing& c) { return finite_only("SetSwing", c.amount); }

Drop check(EngineContext&, cmd::SetSequencedFxStepLength& c) {
    if (bad(c.beats) || c.beats > bounds::kMaxBeats) return {"SetSequencedFxStepLength", kNotFinite};
    return {};
}

Drop check(EngineContext&, cmd::SetModRoutingAmount& c) {
    if (bad(c.amount)) return {"SetModRoutingAmount", kNotFinite};
    // An amount outside the range is kept at its nearest end rather than refused: 1.5 becomes 1
    // and -3 becomes -1.
    c.amount = std::clamp(c.amount, -1.0f, 1.0f);
    return {};
}

Drop check(EngineContext&, cmd::AddModRouting& c) {
    if (bad(c.amount)) return {"AddModRouting", kNotFinite};
    c.amount = std::clamp(c.amount, -1.0f, 1.0f);
    return {};
}

// True for an empty span, so a command with an empty table or value list is admitted.
bool all_finite(std::span<const float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

Drop check(EngineContext&, cmd::SetModulatorTable& c) {
    return all_finite(c.table) ? Drop{} : Drop{"SetModulatorTable", kNotFinite};
}
Drop check(EngineContext&, cmd::AddSequencedFxRow& c) {
    return all_finite(c.values) ? Drop{} : Drop{"AddSequencedFxRow", kNotFinite};
}
Drop check(EngineContext&, cmd::AddSequencedMidiFxRow& c) {
    return all_finite(c.values) ? Drop{} : Drop{"AddSequencedMidiFxRow", kNotFinite};
}
Drop check(EngineContext&, cmd::SetSequencedFxRowValues& c) {
    return all_finite(c.state.values) ? Drop{} : Drop{"SetSequencedFxRowValues", kNotFinite};
}
Drop check(EngineContext&, cmd::SetSequencedFxCellParams& c) {
    // Absent parameters hold no numbers and are admitted. The null test comes first because the
    // right side dereferences them.
    return !c.params || all_finite(*c.params) ? Drop{} : Drop{"SetSequencedFxCellParams", kNotFinite};
}
Drop check(EngineContext&, cmd::SetSequencedMidiRowValues& c) {
    return all_finite(c.values) ? Drop{} : Drop{"SetSequencedMidiRowValues", kNotFinite};
}
Drop check(EngineContext&, cmd::SetGroove& c) {
    const auto& g = c.groove;
    return bad(g.swing_amount) || !all_finite(g.offsets) || !all_finite(g.velocity_scale) ? Drop{"SetGroove", kNotFinite}
                                                                                           : Drop{};
}

// An edited value goes into the range its panel offers for it: 1e30 as a cutoff or a feedback
// is finite, and still overflows the effect's state.
void clamp_to_descriptor(const nodes::EffectNode* fx, std::uint64_t index, float& value) {
    if (!fx) return;
    for (const auto& d : fx->value_descriptors()) {
        // Descriptors are matched by their own index, not by their position in the list. A
        // parameter without a descriptor keeps its value.
        if (d.index != index) continue;
        // A range whose maximum is not above its minimum is taken as no range. This also keeps
        // `std::clamp` within its precondition that the low end is not above the high one. With a
        // range of 0 to 1, 1e30 becomes 1.
        if (d.max > d.min) value = std::clamp(value, d.min, d.max);
        return;
    }
}

// Null for a missing chain, a slot past the end or an empty slot alike; `clamp_to_descriptor` then
// leaves the value alone.
const nodes::EffectNode* effect_in(const mixbus::EffectChain* chain, std::uint64_t slot) {
    return chain && slot < chain->effects.size() ? chain->effects[slot].get() : nullptr;
}

Drop check(EngineContext& ctx, cmd::SetTrackEffectParam& c) {
    if (bad(c.value)) return {"SetTrackEffectParam", kNotFinite};
    auto* bus = concrete_bus(ctx);
    // A missing bus or a track without a strip is no reason to refuse here: the command is
    // admitted with its value unclamped. These tests keep the lookup within bounds and do not
    // judge the address.
    if (bus && c.track < bus->strips.size()) clamp_to_descriptor(effect_in(&bus->strips[c.track].chain, c.slot), c.param, c.value);
    return {};
}

Drop check(EngineContext& ctx, cmd::SetReturnBusEffectParam& c) {
    if (bad(c.value)) return {"SetReturnBusEffectParam", kNotFinite};
    auto* bus = concrete_bus(ctx);
    if (bus && c.return_bus < bus->return_buses.size())
        clamp_to_descriptor(effect_in(&bus->return_buses[c.return_bus].chain, c.slot), c.param, c.value);
    return {};
}

Drop check(EngineContext& ctx, cmd::SetMasterEffectParam& c) {
    if (bad(c.value)) return {"SetMasterEffectParam", kNotFinite};
    // Unlike the track and return versions, no index needs testing, as the bus has a single master
    // chain.
    if (auto* bus = concrete_bus(ctx)) clamp_to_descriptor(effect_in(&bus->master_chain, c.slot), c.param, c.value);
    return {};
}

Drop check(EngineContext&, cmd::LoadTrackEffectState& c) {
    return all_finite(c.state.values) ? Drop{} : Drop{"LoadTrackEffectState", kNotFinite};
}
Drop check(EngineContext&, cmd::LoadReturnBusEffectState& c) {
    return all_finite(c.state.values) ? Drop{} : Drop{"LoadReturnBusEffectState", kNotFinite};
}
Drop check(EngineContext&, cmd::LoadMasterEffectState& c) {
    return all_finite(c.state.values) ? Drop{} : Drop{"LoadMasterEffectState", kNotFinite};
}

// ---- notes, clips and positions ----

constexpr const char* kBeyond = "a position or length lies beyond the timeline";

// The limit applies to the absolute value, so negative beats are admitted down to `-kMaxBeats`.
// Such a position is refused rather than clamped, so the event is not moved to another time.
Drop beats(const char* name, double v) {
    if (bad(v)) return {name, kNotFinite};
    if (std::fabs(v) > bounds::kMaxBeats) return {name, kBeyond};
    return {};
}

// The fault text is kept as a bare pointer and read later on the collector's thread. Whatever
// `note_fault` returns must therefore be null-terminated and outlive the command; the same holds
// for the other `_fault` functions used below.
Drop note(const char* name, const model::Note& n) {
    auto fault = bounds::note_fault(n);
    return fault.empty() ? Drop{} : Drop{name, fault.data()};
}

Drop check(EngineContext&, cmd::AddNote& c) { return note("AddNote", c.note); }
Drop check(EngineContext&, cmd::RemoveNote& c) { return finite_only("RemoveNote", c.start); }
Drop check(EngineContext&, cmd::UpdateNote& c) {
    if (bad(c.old_start)) return {"UpdateNote", kNotFinite};
    return note("UpdateNote", c.note);
}

Drop check(EngineContext&, cmd::SetClipLength& c) {
    if (bad(c.length)) return {"SetClipLength", kNotFinite};
    c.length = bounds::bound_clip_length(c.length, c.length);
    return {};
}

Drop check(EngineContext&, cmd::SetCcPoint& c) { return beats("SetCcPoint", c.time_beats); }
Drop check(EngineContext&, cmd::RemoveCcPoint& c) {
    if (bad(c.time_beats) || bad(c.tolerance)) return {"RemoveCcPoint", kNotFinite};
    return {};
}

Drop check(EngineContext&, cmd::SetLoopRegion& c) {
    if (bad(c.start_beats) || bad(c.end_beats)) return {"SetLoopRegion", kNotFinite};
    // Each end is clamped by itself: a start of -2 becomes 0, and an end past the limit becomes
    // the limit. The order of the two ends is not examined.
    c.start_beats = std::clamp(c.start_beats, 0.0, bounds::kMaxBeats);
    c.end_beats = std::clamp(c.end_beats, 0.0, bounds::kMaxBeats);
    return {};
}

Drop check(EngineContext&, cmd::AddMarker& c) { return beats("AddMarker", c.marker.time_beats); }
Drop check(EngineContext&, cmd::UpdateMarker& c) { return beats("UpdateMarker", c.marker.time_beats); }

// Takes the clip as non-const because, once its contents pass, the length is bounded in place.
// `arrangement_clip` below only judges and changes nothing. A null clip has no numbers to check
// and is admitted.
Drop session_clip(const char* name, model::Clip* clip) {
    if (!clip) return {};
    auto fault = bounds::clip_fault(*clip);
    if (!fault.empty()) return {name, fault.data()};
    clip->length = bounds::bound_clip_length(clip->length, clip->length);
    return {};
}

Drop check(EngineContext&, cmd::SetClip& c) { return session_clip("SetClip", c.clip.get()); }
Drop check(EngineContext&, cmd::CopyClip& c) { return session_clip("CopyClip", c.copy.get()); }

Drop arrangement_clip(const char* name, const model::ArrangementClip* clip) {
    if (!clip) return {};
    auto fault = bounds::arrangement_clip_fault(*clip);
    return fault.empty() ? Drop{} : Drop{name, fault.data()};
}

Drop check(EngineContext&, cmd::AddArrangementClip& c) { return arrangement_clip("AddArrangementClip", c.clip.get()); }
Drop check(EngineContext&, cmd::ReplaceArrangementClip& c) {
    return arrangement_clip("ReplaceArrangementClip", c.clip.get());
}
Drop check(EngineContext&, cmd::SetArrangementClips& c) {
    // The first faulty clip refuses the whole command, so a list is never applied in part.
    for (const auto& clip : c.clips)
        if (auto d = arrangement_clip("SetArrangementClips", &clip)) return d;
    return {};
}
Drop check(EngineContext&, cmd::AddRecordedArrangementClips& c) {
    for (const auto& [track, clip] : c.clips)
        if (auto d = arrangement_clip("AddRecordedArrangementClips", &clip)) return d;
    return {};
}

Drop sample_position(const char* name, std::uint64_t v) {
    // The value is unsigned, so the upper limit is the only one to test; the limit itself is still
    // admitted.
    return v > bounds::kMaxTimelineSamples ? Drop{name, kBeyond} : Drop{};
}

Drop check(EngineContext&, cmd::SetArrangementClipStart& c) {
    return sample_position("SetArrangementClipStart", c.start_sample);
}
Drop check(EngineContext&, cmd::MoveArrangementClip& c) { return sample_position("MoveArrangementClip", c.new_start); }
Drop check(EngineContext&, cmd::SetArrangementClipBounds& c) {
    constexpr std::uint64_t limit = bounds::kMaxTimelineSamples;
    // The length is compared with the space left after the start, because `start + length` could
    // wrap around to a small number. The start is tested first so that `limit - c.start` cannot
    // wrap either. With a limit of 100, a start of 90 and a length of 20, 20 exceeds the 10 left
    // and the command is refused.
    if (c.start > limit || c.length > limit - c.start || c.start_offset > limit || c.loop_length > limit)
        return {"SetArrangementClipBounds", kBeyond};
    return {};
}
Drop check(EngineContext&, cmd::SetPlayheadPosition& c) {
    // A playhead too far out is brought back to the limit, whereas a clip start beyond it is
    // refused above.
    c.position = std::min(c.position, bounds::kMaxTimelineSamples);
    return {};
}

// ---- automation ----

constexpr const char* kPoints = "an automation point is not a finite number or out of time order";

Drop check(EngineContext&, cmd::SetArrangementClipAutomation& c) {
    // Starting at minus infinity lets any finite first time pass.
    double last = -INFINITY;
    for (const auto& [time, value] : c.points) {
        // Equal times are allowed, so two points can form a step: times 1, 1, 2 pass, while 1, 2,
        // 1.5 are refused. NaN needs its own test because `time < last` is false for it.
        if (bad(time) || bad(value) || time < last) return {"SetArrangementClipAutomation", kPoints};
        last = time;
    }
    return {};
}

Drop check(EngineContext&, cmd::AddArrangementClipAutomationLane& c) {
    auto fault = bounds::lane_fault(c.lane);
    return fault.empty() ? Drop{} : Drop{"AddArrangementClipAutomationLane", fault.data()};
}

Drop check(EngineContext&, cmd::SetTrackAutomationLane& c) {
    // The range is optional, and its ends are tested only for being finite. The segments are
    // checked with or without it.
    if (c.range && (bad(c.range->first) || bad(c.range->second))) return {"SetTrackAutomationLane", kNotFinite};
    for (const auto& s : c.segments)
        if (auto fault = bounds::segment_fault(s); !fault.empty()) return {"SetTrackAutomationLane", fault.data()};
    return {};
}

Drop check(EngineContext&, cmd::SetLaneList& c) {
    for (const auto& lane : c.lanes)
        if (auto fault = bounds::lane_fault(lane); !fault.empty()) return {"SetLaneList", fault.data()};
    return {};
}

Drop check(EngineContext&, cmd::SetTrackAutomationSegment& c) {
    auto fault = bounds::segment_fault(c.segment);
    return fault.empty() ? Drop{} : Drop{"SetTrackAutomationSegment", fault.data()};
}

// The handler drops the points without a finite tempo; a finite one keeps to the tempo range.
Drop check(EngineContext&, cmd::SetTempoMap& c) {
    for (auto& p : c.points)
        if (std::isfinite(p.bpm) && p.bpm > 0.0)
            p.bpm = std::clamp(p.bpm, static_cast<double>(bounds::kMinBpm), static_cast<double>(bounds::kMaxBpm));
    return {};
}

}  // namespace

// May change the command even when it admits it, so the handler must be given this same object and
// not a copy made earlier. On false the drop has already been counted, and the caller's part is to
// leave the command unhandled.
bool admit_command_values(EngineContext& ctx, EngineCommand& command) {
    Drop drop;
    command.visit([&](auto& c) { drop = check(ctx, c); });
    if (!drop) return true;
    note_drop(ctx, command.index(), drop);
    return false;
}

// Counts every refusal, including the repeats that were not logged. The total and the per-kind
// counts are separate relaxed atomics, so a reader on another thread may briefly see one ahead of
// the other.
std::uint64_t dropped_command_count() { return drop_log().total.load(std::memory_order_relaxed); }

std::uint64_t dropped_command_count(std::size_t command_index) {
    // An index outside the command kinds gives 0 instead of reading past the array.
    return command_index < engine_command_count ? drop_log().counts[command_index].load(std::memory_order_relaxed) : 0;
}

}  // namespace plix::commands
