/*
 * Plays notes from a recipe that recipe::evaluate derives from the patch's ingredients, and sends
 * them through reverb, grains and an output stage. For each block, process applies parameters and
 * cuts the buffer where controllers and notes act; render_segment then writes voices and reverb,
 * and run_clouds and output_stage finish each stretch in place. Parameters land in patch_, in raw_
 * or in smoother targets, and matrix slots add the random generator's output to them at render
 * time. A structural change of recipe starts a fade in soft_reset, which output_stage ends with
 * hard_reset. Meanwhile a state thread serialises published patch fields, so that save_state can
 * usually move out finished bytes.
 */
#include "synths/alchemy/alchemy_synth.hpp"

#include "modulation/sources/random_voltage.hpp"
#include "rt/futex.hpp"
#include "rt/thread.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cfloat>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <limits>
#include <numbers>

namespace plix::synths::alchemy {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// NaN becomes the lower bound, so a bad host value cannot reach a filter or a feedback path: a NaN
// cutoff offset turns into -24 semitones.
float clampf(float v, float lo, float hi) { return std::isnan(v) ? lo : std::min(std::max(v, lo), hi); }
float clamp01(float v) { return clampf(v, 0.0f, 1.0f); }

// The id is what set_param and get_param switch on; a row's place in the table decides just its
// place in the list shown to the host.
struct ParamRow {
    uint32_t id;
    std::string_view name;
    float min, max, def;
};

// In descriptor order.
constexpr ParamRow kParams[] = {
    {0, "Temperature", 0, 1, 0.5f},          {1, "Pressure", 0, 1, 0.5f},
    {2, "Magic", 0, 1, 0.3f},                {3, "LFO 1 Rate", 0, 20, 0.5f},
    {4, "LFO 1 Depth", 0, 1, 0.5f},          {5, "LFO 2 Rate", 0, 20, 1.7f},
    {6, "LFO 2 Depth", 0, 1, 0.5f},          {7, "Env Depth", 0, 1, 0.5f},
    {8, "Width", 0, 1, 1.0f},                {9, "Tension", 0, 1, 0},
    {10, "Master Gain", 0, 2, 1.0f},         {11, "Reverb Mix", 0, 1, 0.2f},
    {12, "Filter Cutoff (st)", -24, 24, 0},  {14, "Filter Resonance", 0, 1, 0},
    {13, "Osc Shape", 0, 30, 0},             {15, "Filter Model", 0, 11, 0},
    {16, "Filter Curve", 0, 7, 0},           {17, "Distortion Drive", 0, 2, 1.0f},
    {18, "Osc Color", -0.5f, 0.5f, 0},       {19, "Osc Timbre", -0.5f, 0.5f, 0},
    {20, "Marbles Rate", 0.05f, 20, 1.0f},   {21, "Marbles Depth", 0, 1, 0},
    {22, "Marbles Spread", 0, 1, 0.5f},      {26, "Marbles Bias", 0, 1, 0.5f},
    {27, "Marbles Smooth", 0, 1, 0.65f},     {28, "Marbles Deja Vu", 0, 1, 0},
    {29, "Marbles Jitter", 0, 1, 0},         {23, "Grain Mix", 0, 1, 0},
    {24, "Cloud Size (s)", 0.01f, 0.5f, 0.08f}, {25, "Grain Pitch (st)", -24, 24, 12},
    {30, "Cloud Position", 0, 1, 0.5f},      {31, "Cloud Density", 0, 1, 0.35f},
    {32, "Cloud Texture", 0, 1, 0.75f},      {33, "Cloud Spread", 0, 1, 0.55f},
    {34, "Cloud Feedback", 0, 0.85f, 0},     {35, "Cloud Reverb", 0, 1, 0.2f},
    {36, "Cloud Freeze", 0, 1, 0},           {37, "Reverb Damp", 0, 1, 0.5f},
};

// Ids 1000 to 1015 address eight matrix slots, two ids per slot: the even one is the target and
// the odd one the amount. Id 1005 is therefore the amount of slot 2, counted from 0.
constexpr uint32_t kSlotBase = 1000;

// The range a modulation slot moves parameter `id` across; none for ids that cannot be modulated.
bool modulation_range(uint32_t id, float& lo, float& hi) {
    switch (id) {
        // The floor here is 0.05 although set_param lets an LFO rate go down to 0, so an LFO
        // stopped at 0 starts creeping as soon as a slot with a non-zero amount targets it.
        case 3: case 5: case 20: lo = 0.05f, hi = 20.0f; return true;
        case 10: case 17: lo = 0.0f, hi = 2.0f; return true;
        case 12: case 25: lo = -24.0f, hi = 24.0f; return true;
        case 18: case 19: lo = -0.5f, hi = 0.5f; return true;
        case 24: lo = 0.01f, hi = 0.5f; return true;
        case 34: lo = 0.0f, hi = 0.85f; return true;
        case 4: case 6: case 7: case 8: case 9: case 11: case 14: case 21: case 22: case 23:
        case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 33: case 35:
            lo = 0.0f, hi = 1.0f;
            return true;
        default: return false;
    }
}

// Must accept the same ids as modulation_range knows. An id accepted here and absent there would
// be stored and shown but move nothing. The stepped choices 13, 15 and 16, the recipe inputs 0 to
// 2, and 36 and 37 stay out.
bool valid_slot_target(long t) { return (t >= 3 && t <= 12) || t == 14 || (t >= 17 && t <= 35); }

// integer part of max(v, 0), capped at 255, then at `cap`.
uint8_t override_value(float v, uint8_t cap) {
    // Converting a float beyond the range of uint8_t is undefined, so the value is bounded before
    // the cast. With a cap of 30, 7.9 gives 7 and 300 gives 255, then 30.
    const float c = std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 255.0f);
    return std::min<uint8_t>(static_cast<uint8_t>(c), cap);
}

// Maps a rate to the generator's 0 to 1 control on a logarithmic scale, one sixth per doubling:
// 0.5 gives 0, 1 gives 1/6 and 20 gives about 0.89. Rates below 0.5 also give 0.
float marbles_rate_control(float r) { return clamp01(std::log2(2.0f * std::max(r, 0.5f)) / 6.0f); }

constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull, kFnvPrime = 0x100000001B3ull;
// Takes in a whole 64-bit word per step instead of a byte, and depends on the order of the words.
// The results are compared with each other inside the running synth.
void fnv(uint64_t& h, uint64_t v) { h = (h ^ v) * kFnvPrime; }

// Quantises a level to sixteenths, so that small drifts leave the hash alone: 0.50 and 0.56 both
// give 8, while 0.57 gives 9. Without this, turning a knob that moves oscillator levels slightly
// would restart the sound at each step.
uint64_t level_word(float level) {
    const float v = level * 16.0f;
    // Written as a negated comparison so that NaN also ends up at 0, along with negative levels.
    if (!(v > 0.0f)) return 0;
    // As a float this constant rounds up to 2^64, the first value that a uint64_t cannot hold, so
    // larger levels saturate before the cast.
    if (v >= 18446744073709551615.0f) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

// Covers the choices that cannot change under a sounding voice without a cut: routing, filter and
// oscillator make-up. Values such as cutoff, resonance and fold are left out on purpose of the
// comparison in detect_changes, because render_segment hands them to the voices as new targets.
uint64_t recipe_hash(const Recipe& r) {
    uint64_t h = kFnvBasis;
    fnv(h, r.routing);
    fnv(h, r.filter_model);
    fnv(h, r.filter_mode);
    fnv(h, r.filter_curve);
    for (const auto& o : r.osc) {
        fnv(h, o.model);
        fnv(h, level_word(o.level));
        fnv(h, o.blend);
    }
    return h;
}

uint64_t ingredient_hash(const model::AlchemyData& p) {
    uint64_t h = kFnvBasis;
    // The count goes in first, then number and amount per ingredient in list order. Water listed
    // as hydrogen, oxygen feeds 2, 1, 2, 8, 1; the same ingredients in another order give a
    // different sequence and so count as a change.
    fnv(h, p.ingredients.size());
    for (const auto& i : p.ingredients) {
        fnv(h, i.atomic_number);
        fnv(h, i.stoichiometry);
    }
    return h;
}

// Mixes the clock's nanoseconds through three xorshift steps so that nearby start times give seeds
// that look unrelated. If the clock cannot be read, the fixed start value is used.
uint32_t start_up_seed() {
    timespec now{};
    uint32_t x = 0x94136413u;
    if (clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec >= 0) x = static_cast<uint32_t>(now.tv_nsec) ^ 0xCAFEDEADu;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Zero maps to itself under xorshift, so it is never handed out as a seed.
    return x == 0 ? 1u : x;
}

// Per-sample coefficient of a one-pole glide with time constant tau_s. For 8 ms at 48 kHz that is
// 384 samples and a coefficient of about 0.0026. The floor of one sample limits it to about 0.63,
// and keeps a zero time or rate from dividing by zero.
float smoothing(float tau_s, float sr) { return 1.0f - std::exp(-1.0f / std::max(tau_s * sr, 1.0f)); }

}  // namespace

// ---- the state thread: the patch serialised away from the audio thread ----

namespace {

// The patch's fields that live inside the record (the ingredients, the name and the ampoules do
// not), with the count of whole-patch changes. Compared byte for byte: built on zeroed storage.
struct PatchFields {
    // Ties the fields to one whole patch. Ingredients are not in the record, so two patches that
    // differ just there are told apart by this count alone.
    uint64_t generation;
    uint32_t schema_version;
    float temperature, pressure, magic, lfo1_rate_hz, lfo1_depth, lfo2_rate_hz, lfo2_depth, width, tension,
        env_depth, master_gain;
    uint8_t osc_shape_override, filter_model_override, filter_curve_override, unused;
    std::array<uint32_t, 8> marbles_matrix_targets;
    std::array<float, 8> marbles_matrix_amounts;
    uint32_t weather_seed;
    float reverb_mix_user, reverb_damp;
    uint32_t unused_tail;
};
// The record is published as 32-bit words; a size that is not a multiple of four would lose its
// last bytes in StateCopies.
static_assert(sizeof(PatchFields) % sizeof(uint32_t) == 0);

// A patch field that is saved and can change by itself must be listed both here and in
// apply_fields. Missing here, a change would leave an outdated serialised copy looking current;
// missing there, the state thread would write the old value.
PatchFields fields_of(const model::AlchemyData& p, uint64_t generation) {
    PatchFields f;
    // Clears the padding and the unused members too, since same compares them along with the rest.
    // Without it, two equal patches could look different and be serialised again and again.
    std::memset(&f, 0, sizeof f);
    f.generation = generation;
    f.schema_version = p.schema_version;
    f.temperature = p.temperature;
    f.pressure = p.pressure;
    f.magic = p.magic;
    f.lfo1_rate_hz = p.lfo1_rate_hz;
    f.lfo1_depth = p.lfo1_depth;
    f.lfo2_rate_hz = p.lfo2_rate_hz;
    f.lfo2_depth = p.lfo2_depth;
    f.width = p.width;
    f.tension = p.tension;
    f.env_depth = p.env_depth;
    f.master_gain = p.master_gain;
    f.osc_shape_override = p.osc_shape_override;
    f.filter_model_override = p.filter_model_override;
    f.filter_curve_override = p.filter_curve_override;
    f.marbles_matrix_targets = p.marbles_matrix_targets;
    f.marbles_matrix_amounts = p.marbles_matrix_amounts;
    f.weather_seed = p.weather_seed;
    f.reverb_mix_user = p.reverb_mix_user;
    f.reverb_damp = p.reverb_damp;
    return f;
}

// Lays published fields over the state thread's own copy of the patch, which supplies what the
// record leaves out. The generation is not copied, as it is no part of the patch.
void apply_fields(const PatchFields& f, model::AlchemyData& p) {
    p.schema_version = f.schema_version;
    p.temperature = f.temperature;
    p.pressure = f.pressure;
    p.magic = f.magic;
    p.lfo1_rate_hz = f.lfo1_rate_hz;
    p.lfo1_depth = f.lfo1_depth;
    p.lfo2_rate_hz = f.lfo2_rate_hz;
    p.lfo2_depth = f.lfo2_depth;
    p.width = f.width;
    p.tension = f.tension;
    p.env_depth = f.env_depth;
    p.master_gain = f.master_gain;
    p.osc_shape_override = f.osc_shape_override;
    p.filter_model_override = f.filter_model_override;
    p.filter_curve_override = f.filter_curve_override;
    p.marbles_matrix_targets = f.marbles_matrix_targets;
    p.marbles_matrix_amounts = f.marbles_matrix_amounts;
    p.weather_seed = f.weather_seed;
    p.reverb_mix_user = f.reverb_mix_user;
    p.reverb_damp = f.reverb_damp;
}

// Comparing bytes lets NaN equal itself, where a float comparison would report a change on each
// block. The price is that 0 and -0 differ, which costs one extra serialisation at most.
bool same(const PatchFields& a, const PatchFields& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// The audio thread publishes the fields (a sequence lock it never waits on) and hands over a copy
// of every whole patch it takes; the state thread serialises the two together into a few copies
// that a save moves out. A copy answers only a save whose patch is the one it was made from.
struct StateCopies {
    static constexpr size_t words = sizeof(PatchFields) / sizeof(uint32_t);
    static constexpr int empty = 0, ready = 1, taking = 2;
    struct Slot {
        // A slot goes from empty to ready when the state thread fills it. Either thread may move
        // it from ready to taking with a compare-exchange, and the winner alone may then change
        // its contents until it stores the next state.
        std::atomic<int> state{empty};
        std::vector<uint8_t> bytes;
        PatchFields fields{};
    };

    std::atomic<uint32_t> sequence{0};
    // The words are atomics because the reader may load them while they are being written. A torn
    // set is detected through the sequence and thrown away.
    std::array<std::atomic<uint32_t>, words> published{};
    PatchFields last_published{};  // the publishing thread's own
    bool published_once = false;
    // A raw pointer that owns its copy: whoever exchanges it out must delete it or hold on to it.
    // The destructor takes care of one that was never collected.
    std::atomic<PatchCopy*> incoming{nullptr};
    std::array<Slot, 2> slots;
    std::atomic<bool> shutdown{false};
    std::atomic<uint32_t> wake{0};
    std::optional<rt::NamedThread> thread;

    ~StateCopies() { delete incoming.exchange(nullptr); }

    void publish(const PatchFields& f) {
        // An unchanged patch costs one comparison per block and leaves the sequence alone, so it
        // does not disturb a reader.
        if (published_once && same(f, last_published)) return;
        last_published = f;
        published_once = true;
        std::array<uint32_t, words> w;
        std::memcpy(w.data(), &f, sizeof f);
        const uint32_t s = sequence.load(std::memory_order_relaxed);
        // An odd sequence marks a write in progress: 4 becomes 5, the words change, then it
        // becomes 6. The release fence makes a reader that sees any new word also see at least the
        // 5, so its second check fails. There may be just one writer at a time, because the
        // increments are separate loads and stores.
        sequence.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (size_t i = 0; i < words; ++i) published[i].store(w[i], std::memory_order_relaxed);
        sequence.store(s + 2, std::memory_order_release);
    }

    // Returns false when a write is under way or came in between, and leaves out untouched. The
    // caller tries again on its next round instead of spinning.
    bool read(PatchFields& out) const {
        const uint32_t before = sequence.load(std::memory_order_acquire);
        if (before & 1u) return false;
        std::array<uint32_t, words> w;
        for (size_t i = 0; i < words; ++i) w[i] = published[i].load(std::memory_order_relaxed);
        // Keeps the word loads above from moving below the second look at the sequence, which
        // would make that check worthless.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) != before) return false;
        std::memcpy(&out, w.data(), sizeof out);
        return true;
    }

    // Audio thread: moves out a copy made from `now`; `out` must be empty.
    bool take(std::vector<uint8_t>& out, const PatchFields& now) {
        for (auto& slot : slots) {
            int expected = ready;
            // The slot must be claimed before its fields are read, as the state thread could
            // otherwise replace them during the comparison. A failed claim moves on to the next
            // slot and never waits.
            if (!slot.state.compare_exchange_strong(expected, taking, std::memory_order_acq_rel)) continue;
            if (!same(slot.fields, now)) {
                // The copy belongs to another patch state, so it goes back untouched for the state
                // thread to replace.
                slot.state.store(ready, std::memory_order_release);
                continue;
            }
            // A move hands over the buffer without allocating. Because out is empty beforehand,
            // the assignment has no old buffer to free on the audio thread.
            out = std::move(slot.bytes);
            slot.bytes = std::vector<uint8_t>();
            slot.state.store(empty, std::memory_order_release);
            return true;
        }
        return false;
    }

    // Whether a copy made from `now` waits; read by the thread that would take it.
    bool holds(const PatchFields& now) const {
        for (const auto& slot : slots)
            if (slot.state.load(std::memory_order_acquire) == ready && same(slot.fields, now)) return true;
        return false;
    }

    // State thread: fills the empty copies; with `replace`, older copies go first.
    void fill(const std::vector<uint8_t>& bytes, const PatchFields& f, bool replace) {
        for (auto& slot : slots) {
            int expected = ready;
            if (replace && slot.state.compare_exchange_strong(expected, taking, std::memory_order_acq_rel)) {
                // The outdated bytes are moved into a local so that they are freed on this thread.
                std::vector<uint8_t> old = std::move(slot.bytes);
                slot.bytes = std::vector<uint8_t>();
                slot.state.store(empty, std::memory_order_release);
            }
            // Skips a slot that still holds a copy or is claimed by the other side right now. One
            // that becomes empty later is filled on a following round of run.
            if (slot.state.load(std::memory_order_acquire) != empty) continue;
            slot.bytes = bytes;
            slot.fields = f;
            // The release store comes last: a thread that sees ready also sees the complete bytes
            // and fields.
            slot.state.store(ready, std::memory_order_release);
        }
    }

    void run() {
        using namespace std::chrono_literals;
        std::unique_ptr<PatchCopy> copy;
        std::vector<uint8_t> bytes;
        PatchFields made{};
        bool have = false;
        while (!shutdown.load(std::memory_order_acquire)) {
            // A newer whole patch replaces the one held here, and the old one is freed on this
            // thread.
            if (PatchCopy* got = incoming.exchange(nullptr, std::memory_order_acq_rel)) copy.reset(got);
            PatchFields now{};
            // The generations must agree, or the fields of a new patch would be written over the
            // ingredients of the previous one. If the fields are at 3 and the held copy is at 2,
            // this round is skipped until the copy for 3 arrives. Fields equal to those last
            // serialised need no new text.
            if (copy && read(now) && now.generation == copy->generation && (!have || !same(now, made))) {
                apply_fields(now, copy->patch);
                const std::string text = model::AlchemyData::serialize(copy->patch);
                bytes.assign(text.begin(), text.end());
                made = now;
                have = true;
                fill(bytes, made, true);
            } else if (have) {
                fill(bytes, made, false);  // copies taken since are made again
            }
            // Publishing does not wake this thread, so the timeout is what makes it look again,
            // and it also bounds how long a missed wake can delay shutdown.
            rt::futex_wait(wake, 0, 10ms);
        }
    }
};


AlchemySynth::AlchemySynth(float sample_rate) : patch_(model::AlchemyData::make_default()), sample_rate_(sample_rate) {
    (void)braids_osc::wavetable_bank();  // built here, never on the audio thread
    // Everything below that reads recipe_ needs this first: the hash, the reverb mix and feedback,
    // and the copy of the starting values. Storing both hashes now keeps the first block from
    // seeing a change and fading out.
    evaluate_recipe();
    ingredient_hash_ = ingredient_hash(patch_);
    recipe_hash_ = recipe_hash(recipe_);
    const AlchemyVoice prototype;
    voices_.fill(prototype);
    tails_.fill(prototype);
    fdn_.set_sample_rate(sample_rate);
    fdn_.set_damping(0.5f);
    fdn_.feedback = 0.6f;
    fdn_.mix = 0.2f;
    // A negative reverb_mix_user means that the user has not chosen a mix, and the recipe's own is
    // used.
    pair_mix_ = patch_.reverb_mix_user >= 0.0f ? patch_.reverb_mix_user : recipe_.reverb_mix;
    copies_ = std::make_unique<StateCopies>();
    auto first = std::make_unique<PatchCopy>(PatchCopy{patch_, patch_generation_});
    // The patch copy and its fields are in place before the thread starts, so its first round can
    // already serialise them.
    hand_over_patch(first);
    publish_fields();
    // Without the thread every save serialises where it is asked.
    auto thread = rt::NamedThread::spawn("alchemy-state", 256 * 1024, [c = copies_.get()] { c->run(); });
    // The thread runs on a plain pointer to copies_, which stays valid because the destructor
    // joins the thread before copies_ is destroyed.
    if (thread.ok()) copies_->thread.emplace(std::move(thread).value());
    pair_feedback_ = recipe_.reverb_feedback;
    builtin_fx::clouds::init_buffers(clouds_);
    // Pole of the DC blocker in output_stage, with a corner near 8 Hz; at 48 kHz it is about
    // 0.99895.
    dc_r_ = std::exp(-kTwoPi * 8.0f / std::max(sample_rate, 1.0f));

    marbles_.rate = 1.0f / 6.0f;
    marbles_.bias = 0.5f;
    marbles_.spread = 0.5f;
    marbles_.smooth = 0.65f;
    marbles_.depth = 1.0f;
    marbles_.deja_vu = 0.0f;
    marbles_.jitter = 0.0f;
    marbles_.loop_length = 8;
    marbles_.sync = false;
    marbles_.polarity = 0;
    marbles_.rate_range = 1;
    marbles_.rng = start_up_seed();

    const float sr = sample_rate;
    // Each pair is a time constant in seconds and a starting value, in the order of the smoother
    // indices such as kGain. Value and target start out equal, so nothing glides until a parameter
    // is set.
    const std::array<std::pair<float, float>, 8> init = {{{0.008f, 1.0f}, {0.004f, 0.0f}, {0.006f, 0.0f}, {0.010f, 1.0f},
                                                          {0.008f, 0.0f}, {0.008f, 0.0f}, {0.030f, 0.0f}, {0.030f, 0.0f}}};
    for (size_t i = 0; i < smoothers_.size(); ++i)
        smoothers_[i] = {init[i].second, init[i].second, smoothing(init[i].first, sr)};
    // Where `restart` takes them back to.
    marbles_.start_rng = marbles_.rng;
    for (size_t i = 0; i < smoothers_.size(); ++i) made_smoothers_[i] = smoothers_[i].value;
    made_pair_ = {pair_mix_, pair_feedback_};
}

// Takes the sound-making state back to the start while patch_, raw_ and the smoother targets stay
// as they are. A smoother whose target was moved therefore sets out for it again from its starting
// value. Any reset still pending is dropped, since the reverb and grains are cleared here.
void AlchemySynth::restart() {
    // A copy over voices whose comb lines are as long as the blank's allocates nothing.
    voices_.fill(blank_voice_);
    tails_.fill(blank_voice_);
    fdn_.clear();
    builtin_fx::clouds::restart(clouds_);
    marbles_.restart();
    lfo_phase_ = {0.0, 0.0};
    lfo_rate_ = {0.5f, 0.5f};
    for (size_t i = 0; i < smoothers_.size(); ++i) smoothers_[i].value = made_smoothers_[i];
    dc_x_ = {0.0f, 0.0f};
    dc_y_ = {0.0f, 0.0f};
    pair_mix_ = made_pair_[0];
    pair_feedback_ = made_pair_[1];
    out_gain_ = out_gain_target_ = 1.0f;
    reset_pending_ = false;
    note_counter_ = 0;
    seg_ = SegmentValues{};
}

// Must run again after a change to the ingredients or to any other argument passed here, because
// voices and effects read recipe_ and not the patch.
void AlchemySynth::evaluate_recipe() {
    recipe_ = recipe::evaluate(patch_.ingredients, patch_.osc_shape_override, patch_.weather_seed, patch_.temperature,
                               patch_.pressure, patch_.magic);
    // Override 0 leaves the recipe's choice, and n picks entry n - 1: a filter model parameter of
    // 3 selects model 2. The overrides are applied after the evaluation, which would otherwise
    // overwrite them.
    if (patch_.filter_model_override >= 1) recipe_.filter_model = patch_.filter_model_override - 1;
    if (patch_.filter_curve_override >= 1) recipe_.filter_curve = patch_.filter_curve_override - 1;
}

// Slots that share a target add up before the limit applies, so 0.8 and 0.6 give 1 while 0.8 and
// -0.6 give 0.2.
float AlchemySynth::slot_sum(uint32_t id) const {
    float s = 0.0f;
    for (size_t k = 0; k < 8; ++k)
        if (patch_.marbles_matrix_targets[k] == id) s += patch_.marbles_matrix_amounts[k];
    return clampf(s, -1.0f, 1.0f);
}

// Moves base by x times the slot sum times the width of the range. For cutoff, whose range spans
// 48 semitones, x = 0.5 and a sum of 0.25 add 6 semitones. Without an effective slot base comes
// back as it is, not even clamped, so callers that need a bound apply their own.
float AlchemySynth::modulated(uint32_t id, float base, float x) const {
    float lo, hi;
    if (!modulation_range(id, lo, hi)) return base;
    const float s = slot_sum(id);
    if (std::fabs(s) <= 1e-6f) return base;
    return clampf(base + x * s * (hi - lo), lo, hi);
}

void AlchemySynth::set_param(uint32_t id, float v) {
    if (id >= kSlotBase && id < kSlotBase + 16) {
        const size_t slot = (id - kSlotBase) / 2;
        if ((id - kSlotBase) % 2 == 0) {
            // The clamp comes before lround, whose result is unspecified for values that do not
            // fit a long. NaN and negative values become 0, which is no valid target; the next
            // line turns any such number into 12, the filter cutoff.
            const long t = std::isnan(v) ? 0 : std::max(std::lround(std::clamp(v, -1e6f, 1e6f)), 0L);
            patch_.marbles_matrix_targets[slot] = valid_slot_target(t) ? static_cast<uint32_t>(t) : 12u;
        } else {
            patch_.marbles_matrix_amounts[slot] = clampf(v, -1.0f, 1.0f);
        }
        return;
    }
    switch (id) {
        // A recipe input needs a fresh evaluation. In process, parameters are applied after
        // detect_changes, so a structural change that results from this starts its fade in the
        // following block.
        case 0: patch_.temperature = clamp01(v); evaluate_recipe(); break;
        case 1: patch_.pressure = clamp01(v); evaluate_recipe(); break;
        case 2: patch_.magic = clamp01(v); evaluate_recipe(); break;
        case 3: patch_.lfo1_rate_hz = clampf(v, 0.0f, 20.0f); break;
        case 4: patch_.lfo1_depth = clamp01(v); break;
        case 5: patch_.lfo2_rate_hz = clampf(v, 0.0f, 20.0f); break;
        case 6: patch_.lfo2_depth = clamp01(v); break;
        case 7: patch_.env_depth = clamp01(v); break;
        case 8: patch_.width = clamp01(v); break;
        case 9: patch_.tension = clamp01(v); break;
        case 10:
            patch_.master_gain = clampf(v, 0.0f, 2.0f);
            // The patch keeps the exact value for saving, while the smoother carries the audible
            // gain there without a click.
            smoothers_[kGain].target = patch_.master_gain;
            break;
        // From here on the user's value wins over the recipe's mix. The clamp never yields a
        // negative number, so just loading a patch can bring back the recipe's own.
        case 11: patch_.reverb_mix_user = clamp01(v); break;
        case 12: smoothers_[kCutoff].target = clampf(v, -24.0f, 24.0f); break;
        case 14: smoothers_[kResonance].target = clamp01(v); break;
        case 13: patch_.osc_shape_override = override_value(v, 30); evaluate_recipe(); break;
        case 15: patch_.filter_model_override = override_value(v, 11); evaluate_recipe(); break;
        case 16: patch_.filter_curve_override = override_value(v, 7); evaluate_recipe(); break;
        case 17: smoothers_[kDrive].target = clampf(v, 0.0f, 2.0f); break;
        case 18: smoothers_[kColor].target = clampf(v, -0.5f, 0.5f); break;
        case 19: smoothers_[kTimbre].target = clampf(v, -0.5f, 0.5f); break;
        case 20:
            raw_.marbles_rate = clampf(v, 0.05f, 20.0f);
            // The raw value is kept next to the converted one because render_segment modulates the
            // raw one and overwrites the generator's control with the result.
            marbles_.rate = marbles_rate_control(raw_.marbles_rate);
            break;
        case 21: smoothers_[kDepth].target = clamp01(v); break;
        case 22: marbles_.spread = raw_.marbles_spread = clamp01(v); break;
        case 26: marbles_.bias = raw_.marbles_bias = clamp01(v); break;
        case 27: marbles_.smooth = raw_.marbles_smooth = clamp01(v); break;
        case 28: marbles_.deja_vu = raw_.marbles_deja_vu = clamp01(v); break;
        case 29: marbles_.jitter = raw_.marbles_jitter = clamp01(v); break;
        case 23: smoothers_[kGrainMix].target = clamp01(v); break;
        case 24: raw_.cloud_size = clampf(v, 0.01f, 0.5f); break;
        case 25: raw_.grain_pitch = clampf(v, -24.0f, 24.0f); break;
        case 30: raw_.cloud_position = clamp01(v); break;
        case 31: raw_.cloud_density = clamp01(v); break;
        case 32: raw_.cloud_texture = clamp01(v); break;
        case 33: raw_.cloud_spread = clamp01(v); break;
        case 34: raw_.cloud_feedback = std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 0.85f); break;
        case 35: raw_.cloud_reverb = clamp01(v); break;
        // Acts as a switch at one half. NaN fails the comparison and gives 0.
        case 36: raw_.cloud_freeze = v >= 0.5f ? 1.0f : 0.0f; break;
        case 37:
            patch_.reverb_damp = clamp01(v);
            fdn_.set_damping(patch_.reverb_damp);
            break;
        default: break;
    }
}

float AlchemySynth::get_param(uint32_t id) const {
    if (id >= kSlotBase && id < kSlotBase + 16) {
        const size_t slot = (id - kSlotBase) / 2;
        return (id - kSlotBase) % 2 == 0 ? static_cast<float>(patch_.marbles_matrix_targets[slot])
                                         : patch_.marbles_matrix_amounts[slot];
    }
    switch (id) {
        case 0: return patch_.temperature;
        case 1: return patch_.pressure;
        case 2: return patch_.magic;
        case 3: return patch_.lfo1_rate_hz;
        case 4: return patch_.lfo1_depth;
        case 5: return patch_.lfo2_rate_hz;
        case 6: return patch_.lfo2_depth;
        case 7: return patch_.env_depth;
        case 8: return patch_.width;
        case 9: return patch_.tension;
        case 10: return patch_.master_gain;
        case 11: return patch_.reverb_mix_user >= 0.0f ? patch_.reverb_mix_user : recipe_.reverb_mix;
        // Smoothed parameters report where the glide is now and not where it is heading, so a read
        // right after set_param can still return the old value.
        case 12: return smoothers_[kCutoff].value;
        case 14: return smoothers_[kResonance].value;
        case 13: return patch_.osc_shape_override;
        case 15: return patch_.filter_model_override;
        case 16: return patch_.filter_curve_override;
        case 17: return smoothers_[kDrive].value;
        case 18: return smoothers_[kColor].value;
        case 19: return smoothers_[kTimbre].value;
        // Generator settings are read from raw_, as the fields of marbles_ hold modulated values
        // once a segment has been rendered.
        case 20: return raw_.marbles_rate;
        case 21: return smoothers_[kDepth].value;
        case 22: return raw_.marbles_spread;
        case 26: return raw_.marbles_bias;
        case 27: return raw_.marbles_smooth;
        case 28: return raw_.marbles_deja_vu;
        case 29: return raw_.marbles_jitter;
        case 23: return smoothers_[kGrainMix].value;
        case 24: return raw_.cloud_size;
        case 25: return raw_.grain_pitch;
        case 30: return raw_.cloud_position;
        case 31: return raw_.cloud_density;
        case 32: return raw_.cloud_texture;
        case 33: return raw_.cloud_spread;
        case 34: return raw_.cloud_feedback;
        case 35: return raw_.cloud_reverb;
        case 36: return raw_.cloud_freeze;
        case 37: return patch_.reverb_damp;
        default: return 0.0f;
    }
}

std::vector<nodes::InstrumentParameter> AlchemySynth::build_parameters() const {
    std::vector<nodes::InstrumentParameter> out;
    out.reserve(std::size(kParams) + 16);
    for (const auto& p : kParams) out.push_back({std::string(p.name), p.min, p.max, p.def, p.id, 0});
    for (uint32_t k = 1; k <= 8; ++k) {
        // For k = 1 the two ids are 1000 and 1001. Target goes before amount, and the table rows
        // go before both, which is the layout parameters() counts on when it finds a target by
        // position.
        out.push_back({fmt::format("Marbles Matrix {} Target", k), 0.0, 36.0, 0.0, 998 + 2 * k, 0});
        out.push_back({fmt::format("Marbles Matrix {} Amount", k), -1.0, 1.0, 0.0, 999 + 2 * k, 0});
    }
    return out;
}

// A matrix target's default is the patch's target as it is now.
std::span<const nodes::InstrumentParameter> AlchemySynth::parameters() const {
    // Writes into storage that the returned span views, so a later call also changes the defaults
    // seen through an earlier span.
    for (size_t k = 0; k < 8; ++k)
        parameters_[std::size(kParams) + 2 * k].default_value = static_cast<double>(patch_.marbles_matrix_targets[k]);
    return parameters_;
}

AlchemySynth::~AlchemySynth() {
    if (!copies_) return;
    // The flag is set before the wake so that the woken thread finds it. The join has to finish
    // before the members go, as the thread works inside copies_.
    copies_->shutdown.store(true, std::memory_order_release);
    rt::futex_wake_all(copies_->wake);
    if (copies_->thread && copies_->thread->joinable()) (void)copies_->thread->join();
}

void AlchemySynth::hand_over_patch(std::unique_ptr<PatchCopy>& copy) {
    // Callers must raise patch_generation_ first; whatever number the copy was made with is
    // overwritten here.
    copy->generation = patch_generation_;
    // The copy it replaces (never taken) leaves with the caller's message.
    copy.reset(copies_->incoming.exchange(copy.release(), std::memory_order_acq_rel));
}

void AlchemySynth::publish_fields() { copies_->publish(fields_of(patch_, patch_generation_)); }

bool AlchemySynth::state_copy_ready() const { return copies_->holds(fields_of(patch_, patch_generation_)); }

Result<std::vector<uint8_t>> AlchemySynth::save_state() {
    const PatchFields now = fields_of(patch_, patch_generation_);
    // Publishing first lets the state thread start on the current fields even if no matching copy
    // exists yet.
    copies_->publish(now);
    std::vector<uint8_t> bytes;
    // Fails when the patch changed since the last copies were made or when both have been taken.
    // The text is then made here from the same patch, so the caller gets the same state, just with
    // more work on this thread.
    if (copies_->take(bytes, now)) return bytes;
    const std::string text = model::AlchemyData::serialize(patch_);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A patch that arrives whole has not gone through set_param, so the values derived from it are
// brought up to date here. The new recipe is what lets detect_changes notice the patch in the next
// block.
void AlchemySynth::adopt_patch_effects() {
    patch_.reverb_damp = clamp01(patch_.reverb_damp);
    fdn_.set_damping(patch_.reverb_damp);
    evaluate_recipe();
}

Status AlchemySynth::load_state(std::vector<uint8_t> state) {
    auto decoded = model::AlchemyData::deserialize(std::string_view(reinterpret_cast<const char*>(state.data()), state.size()));
    // Decoding comes before any change, so a failed load leaves the current patch and sound as
    // they were.
    if (!decoded.ok()) return std::move(decoded).take_error();
    patch_ = std::move(decoded.value());
    adopt_patch_effects();
    // Raised even when the published fields happen to be equal, since the ingredients may differ.
    // Copies made from the earlier patch no longer match from this point.
    ++patch_generation_;
    auto copy = std::make_unique<PatchCopy>(PatchCopy{patch_, 0});
    hand_over_patch(copy);
    publish_fields();
    return {};
}

// Does the decoding and allocating ahead of time, so that adopt_state has just to swap and
// exchange pointers. It leaves the playing patch alone.
Result<nodes::PreparedStatePtr> AlchemySynth::prepare(std::span<const uint8_t> bytes) {
    auto decoded = model::AlchemyData::deserialize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!decoded.ok()) return std::move(decoded).take_error();
    auto prepared = std::make_unique<PreparedPatch>();
    prepared->patch = std::move(decoded.value());
    prepared->copy = std::make_unique<PatchCopy>(PatchCopy{prepared->patch, 0});
    return nodes::PreparedStatePtr(std::move(prepared));
}

bool AlchemySynth::adopt_state(nodes::PreparedStatePtr& prepared) {
    // A null pointer or a state of some other type gives null here, and the synth is left
    // unchanged.
    auto* p = dynamic_cast<PreparedPatch*>(prepared.get());
    if (!p) return false;
    std::swap(patch_, p->patch);  // the old patch leaves with the message, freed off this thread
    adopt_patch_effects();
    // Without a copy no earlier copy matches any more, and a save serialises where it is asked.
    ++patch_generation_;
    // Afterwards p->copy holds the earlier copy that was never collected, if there was one, so
    // that it too is released along with the message.
    if (p->copy) hand_over_patch(p->copy);
    publish_fields();
    return true;
}

// Compares with the hashes of the last change acted upon. A new patch with the same ingredients
// and recipe structure therefore plays on without a break, and its other values glide in.
void AlchemySynth::detect_changes() {
    const uint64_t ih = ingredient_hash(patch_), rh = recipe_hash(recipe_);
    if (ih == ingredient_hash_ && rh == recipe_hash_) return;
    ingredient_hash_ = ih;
    recipe_hash_ = rh;
    soft_reset();
}

// First half of a reset: voices begin to fade and the output gain heads for 0. Voices already
// fading are left to finish, so a second call does not start them over. output_stage runs
// hard_reset once the gain arrives.
void AlchemySynth::soft_reset() {
    for (auto& v : voices_)
        if (v.active && v.fade == 0) v.begin_fade();
    out_gain_target_ = 0.0f;
    reset_pending_ = true;
}

// Second half of a reset, run when the output is silent so that emptying the reverb and the grains
// makes no click. The new target of 1 lets the gain climb back. Voices are not stopped here, so a
// note started during the fade goes on.
void AlchemySynth::hard_reset() {
    fdn_.clear();
    builtin_fx::clouds::reset(clouds_);
    dc_x_ = {0.0f, 0.0f};
    dc_y_ = {0.0f, 0.0f};
    reset_pending_ = false;
    out_gain_target_ = 1.0f;
}

void AlchemySynth::note_off(uint8_t note) {
    for (auto& v : voices_)
        if (v.active && !v.released && v.note == note) v.release();
}

// Picks a voice in three steps: one already playing this key, then an idle one, then one to steal.
// kVoices is one past the last index and stands for no choice yet.
void AlchemySynth::note_on(uint8_t note, uint8_t velocity) {
    size_t chosen = kVoices;
    for (size_t i = 0; i < kVoices && chosen == kVoices; ++i)
        if (voices_[i].active && voices_[i].note == note && voices_[i].fade == 0) chosen = i;
    for (size_t i = 0; i < kVoices && chosen == kVoices; ++i)
        if (!voices_[i].active) chosen = i;
    if (chosen == kVoices) {
        // The longest-held released note, else the oldest note.
        size_t best = kVoices;
        // Start stamps grow with each note, so the smallest belongs to the oldest. Released voices
        // are preferred because losing them is less noticeable than losing a held key.
        for (size_t i = 0; i < kVoices; ++i)
            if (voices_[i].released && (best == kVoices || voices_[i].start_stamp < voices_[best].start_stamp)) best = i;
        if (best == kVoices) {
            best = 0;
            for (size_t i = 1; i < kVoices; ++i)
                if (voices_[i].start_stamp < voices_[best].start_stamp) best = i;
        }
        chosen = best;
    }
    AlchemyVoice& v = voices_[chosen];
    if (v.active) {
        // A voice that still sounds is copied to a tail and fades there, so that the new note can
        // start at once without a click. If no tail is idle, the one with the smallest fade value
        // is given up.
        size_t t = kTailVoices;
        for (size_t i = 0; i < kTailVoices && t == kTailVoices; ++i)
            if (!tails_[i].active) t = i;
        if (t == kTailVoices) {
            t = 0;
            for (size_t i = 1; i < kTailVoices; ++i)
                if (tails_[i].fade < tails_[t].fade) t = i;
        }
        tails_[t] = v;  // same-sized buffers: the copy reuses the tail's storage
        tails_[t].fade = 0;
        tails_[t].begin_fade();
        v.active = false;
    }
    ++note_counter_;
    // Velocity scales a level that never drops below 0.42 for a quiet recipe. With loudness 0.5
    // and velocity 64 this is (0.42 + 0.29) * 0.504, or about 0.36. Velocities above 127 count as
    // full.
    const float amp = clamp01((0.42f + 0.58f * clamp01(recipe_.loudness)) * std::min(velocity / 127.0f, 1.0f));
    v.start(recipe_, note, amp, sample_rate_, note_counter_);
}

void AlchemySynth::render_segment(std::span<float> out, size_t frames) {
    const float sr = sample_rate_;
    // (a) The generator's controls, modulated with its last output.
    float x = marbles_.last_output;
    // The generator can modulate its own controls, so the output of the previous segment is used
    // to break the circle. Starting from raw_ each time keeps the modulation from piling up over
    // segments.
    marbles_.rate = marbles_rate_control(modulated(20, raw_.marbles_rate, x));
    marbles_.bias = clamp01(modulated(26, raw_.marbles_bias, x));
    marbles_.spread = clamp01(modulated(22, raw_.marbles_spread, x));
    marbles_.smooth = clamp01(modulated(27, raw_.marbles_smooth, x));
    marbles_.deja_vu = clamp01(modulated(28, raw_.marbles_deja_vu, x));
    marbles_.jitter = clamp01(modulated(29, raw_.marbles_jitter, x));
    // (b) Stepped through the segment.
    for (size_t i = 0; i < frames; ++i) modulation::shape_eval(marbles_, sr, 120.0);
    // From here one value of x serves the whole segment, voices included, so modulation moves in
    // steps at segment borders.
    x = marbles_.last_output;
    // (c) This segment's modulated values.
    const float cutoff_st = modulated(12, smoothers_[kCutoff].value, x);
    const float res = modulated(14, smoothers_[kResonance].value, x);
    const float drive = modulated(17, smoothers_[kDrive].value, x);
    const float env_depth = modulated(7, patch_.env_depth, x);
    const float color = modulated(18, smoothers_[kColor].value, x);
    const float timbre = modulated(19, smoothers_[kTimbre].value, x);
    const float depth = modulated(21, smoothers_[kDepth].value, x);
    fdn_.mix = clamp01(modulated(11, pair_mix_, x));
    // The recipe's stereo value sets how much of the width is available: at 0 just half of the
    // user's setting is left.
    seg_.width = clamp01(modulated(8, patch_.width, x) * (0.5f + 0.5f * recipe_.stereo));
    seg_.tension = modulated(9, patch_.tension, x);
    lfo_rate_[0] = std::min(std::max(modulated(3, patch_.lfo1_rate_hz, x), 0.0f), 200.0f);
    lfo_rate_[1] = std::min(std::max(modulated(5, patch_.lfo2_rate_hz, x), 0.0f), 200.0f);
    seg_.d1 = modulated(4, patch_.lfo1_depth, x);
    seg_.d2 = modulated(6, patch_.lfo2_depth, x);
    // The same offset that modulated would add for id 10, whose range is 2 wide. It is kept apart
    // because the base gain still glides per frame; the sum is clamped in the loop below.
    seg_.gain_offset = 2.0f * x * slot_sum(10);

    // Semitones scaled by the recipe's tracking: 1000 Hz with +12 gives 2000 Hz at tracking 1 and
    // about 1414 Hz at 0.5. The ceiling keeps the filter just below half the sample rate.
    const float cutoff_target = clampf(recipe_.cutoff_hz * std::exp2(cutoff_st * recipe_.cutoff_tracking / 12.0f), 20.0f, 0.49f * sr);
    const float r0 = recipe_.resonance;
    // Travels from the recipe's resonance towards 0.95: with r0 = 0.25, a setting of 0.5 gives
    // 0.25 + 0.5 * 0.7 = 0.6.
    const float res_target = std::min(std::max(r0 + res * (0.95f - r0), 0.0f), 0.95f);
    const float fold_target = std::min(std::max((1.0f + 1.25f * recipe_.grit) * recipe_.fold, 0.0f), 3.2f);
    const float drive_target = std::min(std::max(drive * recipe_.dist_amount, 0.0f), 0.85f);
    for (auto& v : voices_) {
        // A fading voice keeps its last settings, and tails are not visited at all, so a new patch
        // does not bend the end of the old sound.
        if (!v.active || v.fade > 0) continue;
        v.cutoff.target = cutoff_target;
        v.resonance.target = res_target;
        v.fold.target = fold_target;
        v.drive.target = drive_target;
        v.marbles_depth = clamp01(depth);
        v.env_depth = clamp01(env_depth);
        v.color_offset = clampf(color, -0.5f, 0.5f);
        v.timbre_offset = clampf(timbre, -0.5f, 0.5f);
        v.x = clampf(x, -1.0f, 1.0f);
    }

    // Per frame: LFOs, smoothers, voices and the master chain.
    const float T = seg_.tension;
    for (size_t f = 0; f < frames; ++f) {
        for (size_t l = 0; l < 2; ++l) {
            lfo_phase_[l] += kTwoPi * lfo_rate_[l] / std::max(sr, 1.0f);
            // One subtraction suffices as long as a step is shorter than a full turn; at 20 Hz and
            // 48 kHz it is about 0.0026 radians.
            if (lfo_phase_[l] > kTwoPi) lfo_phase_[l] -= kTwoPi;
        }
        const float L1 = static_cast<float>(std::sin(lfo_phase_[0])), L2 = static_cast<float>(std::sin(lfo_phase_[1]));
        for (auto& s : smoothers_) s.step();
        float sum = 0.0f;
        int n = 0;
        for (auto& v : voices_)
            if (v.active) sum += v.render(), ++n;
        for (auto& v : tails_)
            if (v.active) sum += v.render(), ++n;
        // Indexed by the number of sounding voices, tails included, to hold the level back as more
        // of them add up. Five or more share 0.72.
        static constexpr float kNorm[] = {1.18f, 1.18f, 0.98f, 0.84f, 0.84f};
        const float norm = n <= 4 ? kNorm[n] : 0.72f;
        // Slow level movement from both LFOs, with tension deepening the second. With depths and
        // tension at 1 the peak is 0.035 + 0.053 = 0.088, inside the limit.
        const float wobble = clampf(0.035f * L1 * seg_.d1 + (0.018f + 0.035f * T) * L2 * seg_.d2, -0.1f, 0.1f);
        const float gain = clampf(smoothers_[kGain].value + seg_.gain_offset, 0.0f, 2.0f);
        float dry = sum * (1.0f + wobble) * gain * 0.52f * norm;
        // A non-finite sample would circulate in the reverb's feedback from then on, so it is
        // silenced before it gets in.
        if (!std::isfinite(dry)) dry = 0.0f;
        const auto [left, right] = fdn_.tick(dry);
        const float mid = 0.5f * (left + right);
        const float side = 0.5f * (left - right) *
                           clamp01(clampf(1.0f + 0.1f * L2 * seg_.d2 + 0.08f * L1 * seg_.d1 * T, 0.78f, 1.22f) * seg_.width);
        out[2 * f] = mid + side;
        out[2 * f + 1] = mid - side;
    }
}

void AlchemySynth::run_clouds(std::span<float> buffer, size_t frames, float x) {
    using namespace builtin_fx::clouds;
    const float T = modulated(9, patch_.tension, x);
    const float M = patch_.magic, a = recipe_.reverb_mix, g = recipe_.grit;
    // Tension, recipe reverb and grit add grain mix of their own, up to 0.22, so some grains can
    // be heard even with the parameter at 0.
    const float extra = clampf(0.05f * T + 0.08f * a + 0.1f * g, 0.0f, 0.22f);
    auto& P = clouds_.params;
    P[DryWet].target = std::min(std::max(modulated(23, smoothers_[kGrainMix].value, x) + extra, 0.0f), 0.72f);
    P[Position].target = clamp01(modulated(30, raw_.cloud_position, x) + 0.12f * T * x);
    P[Density].target = clamp01(modulated(31, raw_.cloud_density, x) + 0.22f * g);
    P[Texture].target = clamp01(modulated(32, raw_.cloud_texture, x) + 0.12f * M);
    // Width 0 still leaves 55 percent of the spread.
    P[Spread].target = clamp01(modulated(33, raw_.cloud_spread, x) * (0.45f * modulated(8, patch_.width, x) + 0.55f));
    P[Reverb].target = clamp01(modulated(35, raw_.cloud_reverb, x) + 0.25f * a);
    // Converts seconds to the effect's 0 to 1 scale: 0.01 s gives 0, 0.08 s gives about 0.14 and
    // 0.5 s gives 1.
    P[Size].target = clamp01((clampf(modulated(24, raw_.cloud_size, x), 0.01f, 0.5f) * 1000.0f - 10.0f) / 490.0f);
    P[Pitch].target = modulated(25, raw_.grain_pitch, x);
    P[Feedback].target = modulated(34, raw_.cloud_feedback, x);
    P[Freeze].target = raw_.cloud_freeze;
    builtin_fx::clouds::process(clouds_, buffer, frames, sample_rate_);
}

void AlchemySynth::output_stage(std::span<float> buffer, size_t frames) {
    for (size_t f = 0; f < frames; ++f) {
        // Skipped while the gain rests at 1. The step 1/512 is exact in binary, so a full ramp
        // takes 512 frames and lands exactly on 0 or 1, with no residue that would keep this
        // branch busy.
        if (out_gain_ < 1.0f || out_gain_target_ < 1.0f) {
            constexpr float step = 1.0f / 512.0f;
            if (out_gain_ < out_gain_target_) out_gain_ = std::min(out_gain_ + step, out_gain_target_);
            else out_gain_ = std::max(out_gain_ - step, out_gain_target_);
            buffer[2 * f] *= out_gain_;
            buffer[2 * f + 1] *= out_gain_;
            // This frame has just been multiplied by 0, so the clearing cannot be heard. process
            // ends its stretch here to let the next one start on empty effects.
            if (out_gain_ <= 0.0f && reset_pending_) hard_reset();
        }
        for (size_t c = 0; c < 2; ++c) {
            float in = buffer[2 * f + c];
            if (!std::isfinite(in)) in = 0.0f;
            // DC blocker: the difference to the previous input plus a decaying share of the
            // previous output. Non-finite input is replaced above, since it would stay in this
            // memory.
            float y = in - dc_x_[c] + dc_r_ * dc_y_[c];
            // Flushes denormal values, which are slow to compute on many processors and would
            // linger as the filter decays.
            if (std::fabs(y) < FLT_MIN) y = 0.0f;
            dc_x_[c] = in;
            // Stored ahead of the limiter below, so that its bending does not feed back into the
            // filter.
            dc_y_[c] = y;
            if (std::fabs(y) > 1.0f) {
                const float e = std::min(std::fabs(y) - 1.0f, 16.0f);
                // Soft limit that leaves samples up to 1 unchanged and meets them with the same
                // slope. A magnitude of 2 gives 1 + 1/3, and the cap of 16 on the excess holds the
                // result to about 1.485.
                y = (y < 0.0f ? -1.0f : 1.0f) * (1.0f + e / (2.0f * e + 1.0f));
            }
            buffer[2 * f + c] = y;
        }
    }
}

// Steps depend on their order: the rate and the reset check come before the parameters, and the
// parameters before any frame is rendered. Changes made by the parameters are published at the
// start of the next block or by a save.
void AlchemySynth::process(const nodes::ProcessArgs& a) {
    publish_fields();  // what the state thread serialises next
    // 1. Rate.
    if (std::fabs(a.sample_rate - sample_rate_) > 0.5f) {
        sample_rate_ = a.sample_rate;
        fdn_.set_sample_rate(sample_rate_);
        dc_r_ = std::exp(-kTwoPi * 8.0f / std::max(sample_rate_, 1.0f));
        dc_x_ = {0.0f, 0.0f};
        dc_y_ = {0.0f, 0.0f};
    }
    // 2. Formula or recipe structure changed since the last block: fade out and restart.
    detect_changes();
    // 3. The reverb settings glide once per block.
    const float mix_target = patch_.reverb_mix_user >= 0.0f ? patch_.reverb_mix_user : recipe_.reverb_mix;
    // Covers 5 percent of the remaining distance per block: from 0.2 towards 0.4, the first block
    // reaches 0.21. The glide thus takes a number of blocks and not a fixed time.
    pair_mix_ += 0.05f * (mix_target - pair_mix_);
    pair_feedback_ += 0.05f * (recipe_.reverb_feedback - pair_feedback_);
    fdn_.feedback = clampf(pair_feedback_, 0.0f, 0.96f);
    // The unmodulated mix; render_segment replaces it with the modulated one for each segment.
    fdn_.mix = clamp01(pair_mix_);
    // 4.
    for (const auto& p : a.param_changes) set_param(p.id, static_cast<float>(p.value));
    // Applied second, so a modulated value wins over a plain change to the same id.
    for (const auto& p : a.modulated) set_param(p.id, p.value);
    // 6.
    std::fill(a.buffer.begin(), a.buffer.end(), 0.0f);
    const size_t frames = a.buffer.size() / 2;
    // Frames are interleaved stereo pairs. Leaving here also protects the next step, where frames
    // - 1 would wrap around for an empty buffer.
    if (frames == 0) return;
    // 5, 7. Stretches from one frame the synth must act on to the next: a controller that
    // releases or resets, and the frame at which a reset's fade reaches silence and the reverb and
    // grains are cleared. Each stretch runs the whole chain, so that these sound from the same
    // frame whatever the block they fall in. An event at or past the block's end acts on the last
    // frame, so that no note-off is ever lost.
    const size_t last = frames - 1;
    auto at = [&](uint32_t offset) { return std::min<size_t>(offset, last); };
    // Controllers 120 (all sound off) and 123 (all notes off) are the ones that cut the block;
    // others are passed over without ending a stretch.
    auto acts = [](const core::CcEvent& c) { return c.cc == 120 || c.cc == 123; };
    size_t cc = 0;
    size_t from = 0;
    while (from < frames) {
        // Takes the controllers due at this frame. The scan goes forward once and so relies on the
        // list being in order of offset.
        for (; cc < a.controllers.size() && at(a.controllers[cc].offset) <= from; ++cc) {
            const auto& c = a.controllers[cc];
            if (c.cc == 120) soft_reset();
            else if (c.cc == 123)
                for (auto& v : voices_)
                    if (v.active) v.release();
        }
        size_t to = frames;
        for (size_t k = cc; k < a.controllers.size(); ++k)
            if (acts(a.controllers[k])) {
                to = std::min(to, at(a.controllers[k].offset));
                break;
            }
        // Ends the stretch on the frame where the fade reaches 0, counting with the same 512 steps
        // as output_stage: a gain of 0.25 leaves 128 frames. At least one frame is taken, so the
        // loop moves on even if the gain is already 0.
        if (reset_pending_ && out_gain_target_ <= 0.0f)
            to = std::min(to, from + std::max<size_t>(1, static_cast<size_t>(std::ceil(out_gain_ * 512.0f))));
        size_t f = from;
        while (f < to) {
            size_t next = to;
            // Splits the stretch at note events: in a stretch of 256 frames, a note at 100 gives
            // segments of 100 and 156. An event on the stretch's end waits for the next stretch,
            // and because f always grows, none acts twice.
            for (const auto& e : a.events) {
                if (e.kind == core::block_event_not_a_note) continue;
                const size_t o = at(e.offset);
                if (o == f && e.velocity == 0) note_off(e.key);
                if (o > f) next = std::min(next, o);
            }
            // Note-ons come in a second pass after the note-offs of the same frame. If a key is
            // released and struck on one frame, the off ends the old note and the new one keeps
            // sounding, whatever their order in the list.
            for (const auto& e : a.events)
                if (e.kind != core::block_event_not_a_note && at(e.offset) == f && e.velocity > 0) note_on(e.key, e.velocity);
            render_segment(a.buffer.subspan(2 * f, 2 * (next - f)), next - f);
            f = next;
        }
        // 10, 11.
        const auto stretch = a.buffer.subspan(2 * from, 2 * (to - from));
        // Grains and output stage run over the whole stretch after its segments are written, and
        // the modulation value is the one its last segment ended on.
        run_clouds(stretch, to - from, marbles_.last_output);
        output_stage(stretch, to - from);
        from = to;
    }
}

}  // namespace plix::synths::alchemy
