/*
 * Plays a bank of drum channels from a step pattern and from incoming notes, and mixes their
 * voices into interleaved stereo. The block render applies parameter and expression changes first,
 * then for each frame starts the due notes, advances the sequencer and sums one frame from each
 * voice. The sequencer turns steps into timed entries in a pending list; `fire` takes each due
 * entry, records an outgoing note and starts the voice. Both routes end in `trigger_channel`,
 * which picks or blends the patch from kits A and B by the morph value. Patterns are immutable and
 * shared by pointer, so commands replace them by swapping.
 */
#include "synths/zirka/zirka_synth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "engine_base/block_events.hpp"
#include "synths/zirka/morph.hpp"
#include "synths/zirka/params.hpp"
#include "synths/zirka/storage.hpp"

namespace plix::synths::zirka {

namespace {

// Channel c answers to, and sends, key 36 + c; keys outside that range are ignored on input.
constexpr std::uint8_t kFirstNote = 36;
// Step boundaries of the triplet rates are not exact in binary; this keeps a boundary that
// falls on a frame from slipping to the next one through rounding (1e-9 beats is far below a
// sample at any tempo).
constexpr double kEps = 1e-9;

// Casting a negative, NaN or too large double to an integer is undefined, so the ends are handled
// first. The negated test also catches NaN, which would slip past `v <= 0.0`.
std::uint64_t sat_u64(double v) noexcept {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// Number of the step holding beat position p at s steps per beat: p = 1.5 and s = 4 give step 6.
// Negative positions count as step 0.
std::uint64_t step_count(double p, double s) noexcept { return sat_u64(std::floor(p * s + kEps)); }

// Truncation rounds toward zero, so the sign is kept: -1.25 gives -0.25.
float frac(float z) noexcept { return z - std::trunc(z); }
float hash(float y) noexcept { return frac(std::sin(y) * 43758.546875f); }

}  // namespace

ZirkaSynth::ZirkaSynth(float sample_rate) : sample_rate_(sample_rate) { build(sample_rate, thread_drum_rng()); }

// The starting sounds follow the caller's generator, so a generator in a known state gives a
// repeatable kit.
ZirkaSynth::ZirkaSynth(float sample_rate, DrumRng& rng) : sample_rate_(sample_rate) { build(sample_rate, rng); }

// Makes the storage that playing relies on later: the pending and outgoing lists have a fixed size
// and are never grown. Only kit A is randomised; kit B stays at the default patch.
void ZirkaSynth::build(float sample_rate, DrumRng& rng) {
    voices_.reserve(kChannels);
    for (std::size_t c = 0; c < kChannels; ++c) voices_.emplace_back(sample_rate);
    kit_a_.fill(DrumPatch::make_default());
    kit_b_.fill(DrumPatch::make_default());
    pattern_ = std::make_shared<const zirkan::Pattern>(zirkan::Pattern::make_default());
    // The capacity reserved here is also the limit that `handle_command` checks before it keeps a
    // pattern for a new clip.
    clip_patterns_.reserve(commands::drum_synth_clip_pattern_room);
    last_step_.fill(-1);
    pending_ = std::make_unique<PendingTrigger[]>(kPendingCapacity);
    outgoing_ = std::make_unique<core::BlockEvent[]>(kPendingCapacity);
    for (std::size_t c = 0; c < kChannels; ++c) randomise_sound(kit_a_[c], static_cast<std::uint8_t>(c), 1, rng);
    for (std::size_t c = 0; c < kChannels; ++c) voices_[c].apply_patch(kit_a_[c]);
    // One last draw seeds the synth's own generator, so later randomising leaves the caller's
    // generator alone.
    rng_ = DrumRng(rng.next());
}

// Draws in the same order as `build`, channel by channel and then once for `rng_`. Kit A starts
// again from defaults, so nothing of the earlier sounds carries over; kit B, the morph and the
// pattern stay as they are.
void ZirkaSynth::seed_random(std::uint64_t seed) {
    DrumRng rng(seed);
    for (std::size_t c = 0; c < kChannels; ++c) {
        kit_a_[c] = DrumPatch::make_default();
        randomise_sound(kit_a_[c], static_cast<std::uint8_t>(c), 1, rng);
        voices_[c].apply_patch(kit_a_[c]);
    }
    rng_ = DrumRng(rng.next());
}

// ---- parameters -------------------------------------------------------------------------------

void ZirkaSynth::set_param(std::uint32_t id, float value) {
    // The morph belongs to the whole synth, so its id is tested before the split into channel and
    // field. It is only stored here and reaches a voice at its next trigger. NaN needs its own
    // case because `std::clamp` would let it through.
    if (id == kMorphParam) {
        morph_ = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        return;
    }
    // An id is channel * 1000 + field: 3042 is field 42 of channel 3. Ids past the last channel
    // land on the last channel.
    const std::size_t c = std::min<std::uint32_t>(id / 1000, kChannels - 1);
    const std::uint32_t k = id % 1000;
    if (k == kMuteField) {
        mutes_[c] = value > 0.5f;
        return;
    }
    if (k == kSoloField) {
        solos_[c] = value > 0.5f;
        return;
    }
    // The edit goes to the voice at once, without waiting for a trigger. A field with no row
    // changes nothing in the patch.
    DrumPatch& p = edited(c);
    if (const ParamRow* row = param_row(k)) write_field(p, *row, value);
    voices_[c].apply_patch(p);
}

std::vector<nodes::InstrumentParameter> ZirkaSynth::build_parameters() const {
    std::vector<nodes::InstrumentParameter> out;
    out.reserve(kChannels * kDescriptorsPerChannel);
    for (std::size_t c = 0; c < kChannels; ++c) {
        for (std::uint16_t k : descriptor_order()) {
            // Each field in `descriptor_order` must have a row, since the pointer is used
            // unchecked. The default of 0.0 is a placeholder that `parameters` overwrites.
            const ParamRow& row = *param_row(k);
            out.push_back({row.name, row.min, row.max, 0.0, static_cast<std::uint32_t>(c * 1000 + k), 0});
        }
    }
    return out;
}

// A channel's defaults are its kit A values as they are now.
std::span<const nodes::InstrumentParameter> ZirkaSynth::parameters() const {
    // The loops must run in the same order as in `build_parameters`, because the iterator moves on
    // without comparing ids. The returned span views the member itself, so a later call changes
    // the defaults seen through an earlier span.
    auto entry = parameters_.begin();
    for (std::size_t c = 0; c < kChannels; ++c) {
        for (std::uint16_t k : descriptor_order()) {
            entry->default_value = k == kMuteField   ? (mutes_[c] ? 1.0 : 0.0)
                                   : k == kSoloField ? (solos_[c] ? 1.0 : 0.0)
                                                     : read_field(kit_a_[c], *param_row(k));
            ++entry;
        }
    }
    return parameters_;
}

// Appends id and value pairs with the numbering that `set_param` reads. The callers here reserve
// room beforehand, so the list need not grow.
void ZirkaSynth::append_values(ParamValues& out, std::size_t channel, const DrumPatch& p) {
    for (std::uint16_t k : value_list_order())
        out.emplace_back(static_cast<std::uint32_t>(channel * 1000 + k), static_cast<float>(read_field(p, *param_row(k))));
}

// ---- triggering -------------------------------------------------------------------------------

void ZirkaSynth::trigger_channel(std::size_t c, const TriggerValues& t) {
    // The patch goes in before the choke step because the choke group is read from the voice's
    // applied patch. At morph 0 or 1 a kit is used directly with no blending, and a NaN morph
    // plays kit A.
    ChannelVoice& v = voices_[c];
    if (morph_ == 0.0f || std::isnan(morph_)) v.apply_patch(kit_a_[c]);
    else if (morph_ == 1.0f) v.apply_patch(kit_b_[c]);
    else v.apply_patch(morph(kit_a_[c], kit_b_[c], morph_));
    const ChokeGroup group = v.patch().choke_group;
    // Other channels are matched by the patch their voice last received, not by the kits. The
    // triggered channel is left out so that its new hit is not faded by its own group.
    if (group != ChokeGroup::Off)
        for (std::size_t o = 0; o < kChannels; ++o)
            if (o != c && voices_[o].patch().choke_group == group) voices_[o].choke();
    v.trig = t;
    v.trigger(t.velocity);
}

// Starts one due pending entry at `frame`, both as a note for the output and as a sound.
void ZirkaSynth::fire(const PendingTrigger& t, std::uint32_t frame) noexcept {
    const float scaled = t.velocity * 127.0f;
    // Rounding a non-finite number has no defined result, so positive infinity becomes 127 and NaN
    // or negative infinity becomes 1.
    const long vel = std::isfinite(scaled) ? std::lround(scaled) : (scaled > 0 ? 127 : 1);
    // When the list is full the note is left out of the output, but the channel still sounds.
    // Velocity is held to at least 1 because a MIDI note with velocity 0 means note off.
    if (outgoing_count_ < kPendingCapacity)
        outgoing_[outgoing_count_++] = core::BlockEvent{
            static_cast<std::uint8_t>(kFirstNote + t.channel), static_cast<std::uint8_t>(std::clamp(vel, 1L, 127L)), 0,
            frame, 0};
    const std::size_t c = t.channel;
    // The pan and mutation depend on the patch the trigger will apply.
    const DrumPatch& next = morph_ == 1.0f ? kit_b_[c] : kit_a_[c];
    float patch_pan = next.pan;
    // Only the pan is blended here, ahead of the full morph in `trigger_channel`: pans of 0 and
    // 0.8 at morph 0.25 give 0.2.
    if (morph_ > 0.0f && morph_ < 1.0f) patch_pan = next.pan + (kit_b_[c].pan - kit_a_[c].pan) * morph_;
    TriggerValues tv;
    // Semitones become a frequency ratio: 12 gives 2, -12 gives 0.5.
    tv.pitch_ratio = std::exp2(t.pitch / 12.0f);
    tv.pan = std::clamp(t.pan + patch_pan, -1.0f, 1.0f);
    tv.reverse = t.reverse;
    tv.velocity = t.velocity;
    tv.gate = t.gate.value_or(1.0f);
    // The offsets come from a hash and not from the generator, so mutated hits take no draws from
    // the sequence that coins and probabilities use.
    if (t.mutation > 0.001f) {
        const float m = t.mutation;
        const float s = m * 10.0f + static_cast<float>(voices_[c].chunk_index()) + t.velocity;
        const float s1 = s - std::trunc(s);
        const float a = hash(s1), cc = hash(s1 + 0.25f), d = 50.0f * hash(s1 + 0.1f), e = hash(s1 + 0.6f),
                    f = hash(s1 + 0.9f);
        tv.m1 = (2 * a - 1) * 24 * m;
        // Working in the exponent keeps the multiplier positive: cc = 0.5 leaves the decay alone,
        // and cc = 0.75 with m = 1 gives 2^0.75, about 1.68.
        tv.m3 = std::exp2((2 * cc - 1) * 1.5f * m);
        tv.m4 = d * m;
        tv.m5 = (2 * e - 1) * 0.8f * m;
        tv.m6 = (2 * f - 1) * 0.5f * m;
    }
    trigger_channel(c, tv);
    voices_[c].trig.pan = tv.pan;
}

// ---- sequencer --------------------------------------------------------------------------------

void ZirkaSynth::reset_sequencer(double anchor) noexcept {
    // Positions count in beats from this anchor. A last step of -1 means the channel has evaluated
    // nothing yet, and the pending first tick makes the next running block evaluate its step even
    // when it starts between boundaries.
    anchor_ = anchor;
    position_ = 0.0;
    iterations_.fill(0);
    previous_played_.fill(false);
    pending_count_ = 0;
    last_step_.fill(-1);
    first_tick_pending_ = true;
}

// Uses the upper half of one 64-bit draw. When `seq_rng_` is set, sequencer draws stay apart from
// `rng_`, which channel randomising also advances.
std::uint32_t ZirkaSynth::draw32() noexcept {
    return static_cast<std::uint32_t>((seq_rng_ ? *seq_rng_ : rng_).next() >> 32);
}
std::uint64_t ZirkaSynth::draw64() noexcept { return (seq_rng_ ? *seq_rng_ : rng_).next(); }

// Decides whether step j of channel k plays and queues its hits. j counts from the anchor and does
// not wrap, which is what lets lanes of different lengths drift against each other. The channel
// length must not be 0; the caller skips such channels. `evaluated` is set even for a silent step,
// while `played` is set only once condition and probability have passed.
void ZirkaSynth::evaluate_channel(std::size_t k, std::uint64_t j, double step_beats,
                                  std::array<bool, kChannels>& played,
                                  std::array<bool, kChannels>& evaluated) noexcept {
    const zirkan::ChannelPattern& ch = pattern_->channels[k];
    const std::uint64_t len = ch.length;
    const std::int64_t last = last_step_[k];
    if (last != -1) {
        const std::uint64_t now_pass = j / len, then_pass = static_cast<std::uint64_t>(last) / len;
        // Passes are counted by difference, so skipped ones count too: with length 16, going from
        // step 15 to 16 adds 1 and from 15 to 48 adds 3. The sum stops at the 32-bit maximum so
        // that it cannot wrap back to the first pass.
        if (now_pass > then_pass) {
            const std::uint64_t sum = static_cast<std::uint64_t>(iterations_[k]) + (now_pass - then_pass);
            iterations_[k] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
        }
    }
    last_step_[k] = static_cast<std::int64_t>(std::min<std::uint64_t>(j, INT64_MAX));
    evaluated[k] = true;
    const std::size_t n = ch.steps.size();
    const std::uint64_t i = j % len;
    // Positions past the stored steps are silent. This return also guarantees n > 0 for the modulo
    // in `lane`.
    if (i >= n) return;
    const zirkan::Step& main = ch.steps[i];
    if (!main.trigger) return;
    // A stored lane length of 0 would divide by zero; it plays as a lane of one step.
    auto lane = [&](std::size_t l) -> const zirkan::Step& {
        // With 16 stored steps, j = 17 reads step 2 in a lane of length 5 while a channel of
        // length 16 is at step 1.
        const std::uint64_t ll = std::max<std::uint64_t>(ch.lane_lengths[l], 1);
        return ch.steps[(j % ll) % n];
    };
    const zirkan::StepCondition cond = lane(4).condition;
    bool ok = true;
    const std::uint32_t it = iterations_[k];
    switch (cond.kind) {
    case zirkan::ConditionKind::Always: break;
    // Looks at the last step this channel evaluated; a step without a trigger counts as not
    // played.
    case zirkan::ConditionKind::Pre: ok = previous_played_[k]; break;
    case zirkan::ConditionKind::NotPre: ok = !previous_played_[k]; break;
    case zirkan::ConditionKind::Fill: ok = fill_; break;
    case zirkan::ConditionKind::NotFill: ok = !fill_; break;
    case zirkan::ConditionKind::Coin: ok = (draw64() >> 63) == 0; break;
    case zirkan::ConditionKind::First: ok = it == 0; break;
    case zirkan::ConditionKind::NotFirst: ok = it != 0; break;
    case zirkan::ConditionKind::Iteration: {
        // The numerator counts from 1, so 2 of 4 plays on passes 1, 5, 9 counted from 0. A
        // numerator of 0 wraps to a huge number and, like one above the denominator, is held to
        // the last pass of the cycle. A denominator of 0 always plays.
        const std::uint32_t d = cond.denominator;
        if (d == 0) break;
        const std::uint32_t n1 = static_cast<std::uint32_t>(cond.numerator) - 1u;
        ok = it % d == std::min(d - 1, n1);
        break;
    }
    }
    if (!ok) return;
    const float q = lane(1).probability;
    // The draw happens only below full probability, so certain steps do not advance the generator.
    // The top 24 bits of the draw give a value from 0 up to but not including 1.
    if (q < 1.0f) {
        const double r = static_cast<double>(draw32() >> 8) * (1.0 / 16777216.0);
        if (r > q) return;
    }
    played[k] = true;

    const double s = 1.0 / step_beats;
    // Swing delays odd steps: 50 at 4 steps per beat gives 0.33 * 0.5 / 4 = 0.04125 beats. Parity
    // follows the unwrapped j, so with an odd length the delayed steps alternate from pass to
    // pass.
    const double swing = (j % 2 == 1 && ch.swing > 0.001f) ? 0.33 * (ch.swing / 100.0) / s : 0.0;
    // The micro offset is a percentage of one step. A negative total gives a time already past, so
    // the hit fires on the very frame that evaluates the step.
    const double offset = swing + (lane(6).micro_offset / 100.0) / s;
    std::optional<float> gate;
    if (const auto& g = lane(7).gate) gate = *g / 100.0f;
    const zirkan::Step& rs = lane(3);
    const unsigned c = rs.ratchet_count;
    const double base = static_cast<double>(j) * step_beats + offset;
    PendingTrigger t;
    t.channel = static_cast<std::uint8_t>(k);
    t.pan = lane(5).pan;
    t.pitch = lane(2).pitch_offset;
    t.mutation = main.mutation;
    t.reverse = main.reverse;
    t.gate = gate;
    const float volume = lane(0).volume;
    // Ratchet counts of 0 and 1 both mean a single hit, which also keeps `hits - 1` from being a
    // zero divisor below.
    const unsigned hits = c < 2 ? 1 : c;
    for (unsigned r = 0; r < hits; ++r) {
        float factor = 1.0f;
        if (hits > 1) {
            // x runs from 0 at the first hit to 1 at the last: four hits on curve 1 scale by 1,
            // 0.77, 0.53 and 0.3. Curve 3 takes one draw per hit.
            const float x = static_cast<float>(r) / static_cast<float>(hits - 1);
            switch (rs.ratchet_velocity_curve) {
            case 1: factor = 1.0f - 0.7f * x; break;
            case 2: factor = 0.3f + 0.7f * x; break;
            case 3: factor = 0.3f + 0.7f * static_cast<float>(static_cast<double>(draw32() >> 8) * (1.0 / 16777216.0)); break;
            default: break;
            }
        }
        // The hits share one step evenly: four hits in a step of 0.25 beats are 0.0625 beats
        // apart. Hits that find the list full are dropped.
        t.time = base + static_cast<double>(r) * step_beats / hits;
        t.velocity = volume * factor;
        if (pending_count_ < kPendingCapacity) pending_[pending_count_++] = t;
    }
}

// Runs one frame at p beats from the anchor, with e beats per frame. Steps are evaluated for the
// channels first, then the played flags are updated, then due entries fire, so a hit queued on
// this frame can also sound on it.
void ZirkaSynth::sequencer_frame(std::size_t frame, double p, double e, bool first) noexcept {
    std::array<bool, kChannels> played{}, evaluated{};
    // True during the first eighth of a beat from the anchor, where the repeat guard below does
    // not apply.
    const bool tick_zero = sat_u64(std::floor(p * 8.0 + kEps)) == 0;
    for (std::size_t k = 0; k < kChannels; ++k) {
        const auto& ch = pattern_->channels[k];
        if (ch.length == 0) continue;
        const double s = zirkan::steps_per_beat(ch.step_rate);
        // Each channel moves on its own step grid, so triplet steps land on their own time.
        const std::uint64_t j = step_count(p, s);
        // A step is new when the previous frame was still in an earlier one. At p = 0 the previous
        // position is negative and counts as step 0 as well, so `first` is what starts that step.
        const bool new_step = first || j > step_count(p - e, s);
        if (!new_step) continue;
        // Rounding can make one boundary show up on two neighbouring frames; this keeps the step
        // from playing twice.
        if (last_step_[k] >= 0 && static_cast<std::uint64_t>(last_step_[k]) == j && !tick_zero) continue;
        evaluate_channel(k, j, 1.0 / s, played, evaluated);
    }
    for (std::size_t k = 0; k < kChannels; ++k)
        if (evaluated[k]) previous_played_[k] = played[k];
    // Removal moves the last entry into the freed slot, so i stays put to test that entry too. The
    // entry is copied before it is overwritten. Hits due on the same frame therefore need not fire
    // in the order they were queued.
    for (std::size_t i = 0; i < pending_count_;) {
        if (pending_[i].time <= p + kEps) {
            const PendingTrigger t = pending_[i];
            pending_[i] = pending_[--pending_count_];
            fire(t, static_cast<std::uint32_t>(frame));
        } else {
            ++i;
        }
    }
}

// ---- block render -----------------------------------------------------------------------------

void ZirkaSynth::process(const nodes::ProcessArgs& args) {
    if (args.sample_rate != sample_rate_) {
        sample_rate_ = args.sample_rate;
        for (auto& v : voices_) v.set_sample_rate(sample_rate_);
    }
    // Parameter changes all apply before the first frame, so the whole block hears them and the
    // last change to an id wins.
    for (const auto& pc : args.param_changes) set_param(pc.id, static_cast<float>(pc.value));
    // Only targets are written here, so a sounding hit glides to the new value. Tuning is in
    // semitones and is not clamped.
    for (const auto& ex : args.expressions) {
        if (ex.key < kFirstNote || ex.key >= kFirstNote + kChannels) continue;
        ChannelVoice& v = voices_[ex.key - kFirstNote];
        switch (ex.kind) {
        case 0: v.volume.target = std::clamp(ex.value, 0.0f, 1.0f); break;
        case 1: v.pan.target = std::clamp(ex.value, -1.0f, 1.0f); break;
        case 2: v.tuning.target = ex.value; break;
        case 6: v.pressure.target = std::clamp(ex.value, 0.0f, 1.0f); break;
        default: break;
        }
    }

    auto& ts = core::transport_snapshot();
    // Playing state, tempo and position are read once, so the whole block works with the same
    // values.
    const bool playing = ts.playing.load(std::memory_order_relaxed) != 0;
    const double tempo = ts.tempo.load(std::memory_order_relaxed);
    const double beat = ts.beat_position.load(std::memory_order_relaxed);
    std::fill(args.buffer.begin(), args.buffer.end(), 0.0f);
    bool any_solo = false;
    for (bool s : solos_) any_solo = any_solo || s;

    // Without an active clip the sequencer rests even while the transport plays; incoming notes
    // still sound.
    const bool running = playing && active_clip_.has_value();
    double e = 0.0;
    if (!running) {
        pending_count_ = 0;
        first_tick_pending_ = true;
    } else {
        const double d = beat - anchor_;
        // Moving back before the anchor restarts the pattern from the current beat with its pass
        // counts cleared.
        if (d < -0.001) {
            anchor_ = beat;
            position_ = 0.0;
            iterations_.fill(0);
            pending_count_ = 0;
            last_step_.fill(-1);
            first_tick_pending_ = true;
        } else if (std::abs(position_ - d) > 0.02) {
            position_ = d;
            pending_count_ = 0;
            last_step_.fill(-1);
            first_tick_pending_ = true;
        }
        // Beats per frame: 120 BPM at 48000 Hz gives 2 / 48000, about 0.0000417.
        e = (tempo / 60.0) / static_cast<double>(sample_rate_);
    }

    const std::size_t frames = args.buffer.size() / 2;
    const auto& events = args.events;
    // Events are taken in list order, so one with an early offset placed behind a later one waits
    // for it.
    std::size_t next_event = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        // Notes start at their own frame, not all at the buffer's start, which would put a hit up to
        // a buffer late; one past the end of the buffer plays at its last frame.
        while (next_event < events.size() &&
               std::min<std::size_t>(events[next_event].offset, frames - 1) <= f) {
            const auto& ev = events[next_event++];
            if (ev.kind == core::block_event_not_a_note || ev.velocity == 0 || ev.key < kFirstNote ||
                ev.key >= kFirstNote + kChannels)
                continue;
            const std::size_t c = ev.key - kFirstNote;
            // Each note starts from neutral values unless the block holds expressions for its key,
            // so nothing carries over from the previous note. The last matching expression wins.
            float vol = 1.0f, pan = 0.0f, tune = 0.0f, press = 0.0f;
            for (const auto& ex : args.expressions) {
                if (ex.key != ev.key) continue;
                if (ex.kind == 0) vol = std::clamp(ex.value, 0.0f, 1.0f);
                else if (ex.kind == 1) pan = std::clamp(ex.value, -1.0f, 1.0f);
                else if (ex.kind == 2) tune = ex.value;
                else if (ex.kind == 6) press = std::clamp(ex.value, 0.0f, 1.0f);
            }
            const DrumPatch& next = morph_ == 1.0f ? kit_b_[c] : kit_a_[c];
            float patch_pan = next.pan;
            if (morph_ > 0.0f && morph_ < 1.0f) patch_pan = next.pan + (kit_b_[c].pan - kit_a_[c].pan) * morph_;
            // A played note keeps the default pitch ratio, gate and mutation values, and is not
            // added to the outgoing notes.
            TriggerValues tv;
            tv.pan = std::clamp(patch_pan, -1.0f, 1.0f);
            tv.velocity = static_cast<float>(ev.velocity) / 127.0f;
            trigger_channel(c, tv);
            ChannelVoice& v = voices_[c];
            // Setting current along with target makes the hit start at these values instead of
            // gliding from those of the hit before.
            v.volume.current = v.volume.target = vol;
            v.pan.current = v.pan.target = pan;
            v.tuning.current = v.tuning.target = tune;
            v.pressure.current = v.pressure.target = press;
        }
        if (running) {
            // The position is worked out from the frame number, so rounding does not build up
            // inside the block. Notes come first, so a step on the same frame and channel
            // retriggers over the note.
            sequencer_frame(f, position_ + static_cast<double>(f) * e, e, first_tick_pending_ && f == 0);
            if (f == 0) first_tick_pending_ = false;
        }
        float l = 0.0f, r = 0.0f;
        for (std::size_t c = 0; c < kChannels; ++c) {
            // Silenced voices are rendered too, so their hits keep running and come back at the
            // right point when unmuted. Once a channel is soloed, the solo flags alone decide and
            // mutes are ignored.
            const auto [vl, vr] = voices_[c].render_frame();
            if (any_solo ? solos_[c] : !mutes_[c]) {
                l += vl;
                r += vr;
            }
        }
        args.buffer[2 * f] = l;
        args.buffer[2 * f + 1] = r;
    }
    // The next block compares this running position with the transport to detect a jump.
    if (running) position_ += e * static_cast<double>(frames);
}

// Fills only the room `events` already has, so the vector never reallocates. Notes that do not fit
// are dropped, because the count is cleared either way.
void ZirkaSynth::take_midi_output(std::vector<core::BlockEvent>& events) {
    const std::size_t room = events.capacity() - events.size();
    const std::size_t n = std::min(room, outgoing_count_);
    for (std::size_t i = 0; i < n; ++i) events.push_back(outgoing_[i]);
    outgoing_count_ = 0;
}

// ---- commands ---------------------------------------------------------------------------------

commands::DrumSynthSlotPatterns ZirkaSynth::clip_patterns() const {
    commands::DrumSynthSlotPatterns out;
    // Each pattern is copied out in full, so the result does not change with later edits. Stored
    // pointers must not be null.
    for (const auto& [key, p] : clip_patterns_) out.emplace_back(key, *p);
    return out;
}

namespace {

// The asker's storage when it is the node's own type with room for `values` pairs, else storage
// made here (a request not prepared by `randomise_request` or `prepare_preset_load`).
std::unique_ptr<ZirkaAnswer> answer_storage(commands::DrumSynthAnswerPtr& given, std::size_t values) {
    if (auto* a = dynamic_cast<ZirkaAnswer*>(given.get()); a && a->values.capacity() >= values) {
        // The given pointer lets go before the new one takes the same object, otherwise both would
        // delete it. Clearing keeps the capacity that was just checked.
        given.release();
        std::unique_ptr<ZirkaAnswer> out(a);
        out->values.clear();
        return out;
    }
    auto out = std::make_unique<ZirkaAnswer>();
    out->values.reserve(values);
    return out;
}

}  // namespace

commands::cmd::RandomizeDrumSynthChannel randomise_request(rt::ReplySender<commands::DrumSynthAnswerPtr> reply,
                                                           std::uint64_t track, std::uint64_t channel,
                                                           std::uint8_t style, std::uint8_t archetype) {
    // The answer is allocated while the request is made, so the handler only has to fill it.
    auto answer = std::make_unique<ZirkaAnswer>();
    answer->values.reserve(kValueListPerChannel);
    return {std::move(reply), track, channel, style, archetype, std::move(answer)};
}

commands::cmd::GetDrumSynthPreset preset_request(rt::ReplySender<commands::DrumSynthPresetPtr> reply,
                                                 std::uint64_t track) {
    return {commands::DrumPresetReply(std::move(reply), std::make_unique<ZirkaPresetBox>()), track};
}

commands::cmd::LoadDrumSynthPreset prepare_preset_load(rt::ReplySender<commands::DrumSynthAnswerPtr> reply,
                                                       ZirkanPreset preset, std::uint64_t track) {
    auto box = std::make_unique<ZirkaPresetBox>();
    box->preset = std::move(preset);
    // Moving the pattern into shared storage here leaves only a pointer swap for the load. The
    // optional is reset because it still counts as filled after its content has been moved out.
    if (box->preset.pattern) {
        box->shared_pattern = std::make_shared<const zirkan::Pattern>(std::move(*box->preset.pattern));
        box->preset.pattern.reset();
    }
    auto answer = std::make_unique<ZirkaAnswer>();
    answer->values.reserve(kChannels * kValueListPerChannel);
    return {std::move(reply), std::move(box), track, std::move(answer)};
}

// Every reply below fills storage the asker sent or shares a pattern the node holds; what the
// node replaces leaves with the command, so nothing here allocates or frees for a prepared
// request.
void ZirkaSynth::handle_command(commands::EngineCommand&& command) {
    namespace cmd = commands::cmd;
    if (auto* c = command.get_if<cmd::SetDrumSynthPattern>()) {
        if (!c->pattern) return;
        // While a clip is active, a new pattern also becomes that clip's own, so selecting the
        // clip later brings it back. The entry and `pattern_` then share one pattern.
        if (active_clip_) {
            auto it = std::find_if(clip_patterns_.begin(), clip_patterns_.end(),
                                   [&](const auto& e) { return e.first == *active_clip_; });
            if (it != clip_patterns_.end()) c->replaced = std::exchange(it->second, c->pattern);
            // A key seen for the first time takes reserved room; past it the pattern plays but is
            // not kept for the clip (the clip's own bytes still hold it).
            else if (clip_patterns_.size() < clip_patterns_.capacity())
                clip_patterns_.emplace_back(*active_clip_, c->pattern);
        }
        // The old pattern leaves with the message.
        std::swap(pattern_, c->pattern);
        return;
    }
    if (auto* c = command.get_if<cmd::SelectDrumSynthPatchSet>()) {
        edit_b_ = c->use_set_b;
        return;
    }
    if (auto* c = command.get_if<cmd::SetDrumSynthFillMode>()) {
        fill_ = c->fill;
        return;
    }
    if (auto* c = command.get_if<cmd::SetDrumSynthChannelMute>()) {
        if (c->channel < kChannels) mutes_[c->channel] = c->muted;
        return;
    }
    if (auto* c = command.get_if<cmd::SetDrumSynthChannelSolo>()) {
        if (c->channel < kChannels) solos_[c->channel] = c->solo;
        return;
    }
    if (auto* c = command.get_if<cmd::RandomizeDrumSynthChannel>()) {
        if (c->channel >= kChannels) return;
        DrumPatch& p = edited(c->channel);
        randomise_sound(p, c->archetype, c->variation, rng_);
        voices_[c->channel].apply_patch(p);
        auto answer = answer_storage(c->answer, kValueListPerChannel);
        append_values(answer->values, c->channel, p);
        c->reply.send(std::move(answer));
        return;
    }
    if (auto* c = command.get_if<cmd::GetDrumSynthPattern>()) {
        // Handing out the pointer is enough: the pattern is const, and a later change swaps in
        // another one.
        c->reply.snapshot = pattern_;
        return;
    }
    if (auto* c = command.get_if<cmd::GetDrumSynthSlotPatterns>()) {
        auto& snap = c->reply.snapshot;
        snap.clear();
        // Both reserve the same room, so an asker's snapshot never has to grow here.
        for (const auto& e : clip_patterns_)
            if (snap.size() < snap.capacity()) snap.push_back(e);
        // An empty list is a valid answer, so this flag and not the content marks the snapshot as
        // filled.
        c->reply.ready = true;
        return;
    }
    if (auto* c = command.get_if<cmd::PlayDrumSynthSlotPattern>()) {
        if (c->playing) {
            // Playing the clip that is already active does nothing, so a repeated command does not
            // restart its steps.
            if (active_clip_ && *active_clip_ == c->slot) return;
            active_clip_ = c->slot;
            reset_sequencer(c->start_beats);
            auto it = std::find_if(clip_patterns_.begin(), clip_patterns_.end(),
                                   [&](const auto& e) { return e.first == c->slot; });
            // A clip with no stored pattern goes on with the current one. The pattern it displaces
            // leaves with the command.
            if (it != clip_patterns_.end()) c->replaced = std::exchange(pattern_, it->second);
        } else {
            if (!active_clip_) return;
            active_clip_.reset();
            reset_sequencer(c->start_beats);
        }
        return;
    }
    if (auto* c = command.get_if<cmd::GetDrumSynthPreset>()) {
        auto& reply = c->reply;
        // The type check comes first, which makes the `static_cast` below valid for both a given
        // box and a new one.
        if (!dynamic_cast<ZirkaPresetBox*>(reply.box.get())) reply.box = std::make_unique<ZirkaPresetBox>();
        auto* box = static_cast<ZirkaPresetBox*>(reply.box.get());
        box->preset.patches = kit_a_;
        box->preset.patches_b = kit_b_;
        box->preset.morph = morph_;
        box->preset.mutes = mutes_;
        box->preset.solos = solos_;
        reply.pattern = pattern_;
        reply.ready = true;
        return;
    }
    if (auto* c = command.get_if<cmd::LoadDrumSynthPreset>()) {
        auto* box = dynamic_cast<ZirkaPresetBox*>(c->preset.get());
        if (!box) return;
        ZirkanPreset& p = box->preset;
        kit_a_ = p.patches;
        kit_b_ = p.patches_b;
        morph_ = p.morph;
        mutes_ = p.mutes;
        solos_ = p.solos;
        if (!box->shared_pattern && p.pattern)  // not prepared by `prepare_preset_load`
            box->shared_pattern = std::make_shared<const zirkan::Pattern>(std::move(*p.pattern));
        // After the swap the box holds the old pattern and carries it away. The patterns stored
        // for clips are not changed by a preset.
        if (box->shared_pattern) std::swap(pattern_, box->shared_pattern);
        for (std::size_t ch = 0; ch < kChannels; ++ch) voices_[ch].apply_patch(morph(kit_a_[ch], kit_b_[ch], morph_));
        auto answer = answer_storage(c->answer, kChannels * kValueListPerChannel);
        // The answer lists the patches being edited, not the blend the voices have just received.
        for (std::size_t ch = 0; ch < kChannels; ++ch) append_values(answer->values, ch, edited(ch));
        c->reply.send(std::move(answer));
        return;
    }
}

// ---- state ------------------------------------------------------------------------------------

Result<std::vector<std::uint8_t>> ZirkaSynth::save_state() {
    // Kits, mutes, solos, morph, the current pattern and the clips' patterns are saved; the fill
    // mode, the edited kit and the sequencer position are not.
    ZirkaState s{kit_a_, kit_b_, mutes_, solos_, morph_, *pattern_, clip_patterns(), {}};
    return encode_state(s);
}

Status ZirkaSynth::load_state(std::vector<std::uint8_t> bytes) {
    // Everything is decoded before the first member is assigned, so a failed load leaves the synth
    // as it was.
    auto decoded = decode_state(bytes);
    if (!decoded) return Error{decoded.error()};
    ZirkaState& s = *decoded;
    if (!s.warning.empty()) log::warn("[ZIRKAN] {}", s.warning);
    kit_a_ = s.patches;
    kit_b_ = s.patches_b;
    mutes_ = s.mutes;
    solos_ = s.solos;
    morph_ = s.morph;
    pattern_ = std::make_shared<const zirkan::Pattern>(std::move(s.pattern));
    commands::DrumSynthSlotSnapshot kept;
    // Replacing the list also replaces its capacity, so the usual room is reserved again; without
    // it new clips could not be kept. A state with more clips than that gets room for all of them.
    kept.reserve(std::max(commands::drum_synth_clip_pattern_room, s.clip_patterns.size()));
    for (auto& [key, p] : s.clip_patterns) kept.emplace_back(key, std::make_shared<const zirkan::Pattern>(std::move(p)));
    clip_patterns_ = std::move(kept);
    // Voices start on kit A whatever the morph; the next trigger of each channel applies kit B or
    // the blend.
    for (std::size_t c = 0; c < kChannels; ++c) voices_[c].apply_patch(kit_a_[c]);
    return {};
}

}  // namespace plix::synths::zirka
