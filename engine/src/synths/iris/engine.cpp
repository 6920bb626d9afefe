/*
 * Plays a picture as sound: each voice sweeps up to two scan heads across baked frames and feeds
 * the partials under them to a kernel. Commands and parameter changes alter patch_ and, where the
 * tables depend on them, queue a bake; process later takes the finished set from the baker and
 * installs it. Replaced sets and pictures go through retire to the collector thread, with held_ as
 * the waiting room when that queue is full. process does the housekeeping first, then parameters,
 * then splits the block at controllers and notes and renders the voices between them.
 */
#include "synths/iris/engine.hpp"

#include "commands/engine_command.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace plix::synths::iris {

namespace {

using model::IrisYMapping;
using model::ScanHeadMode;

struct ParamRow {
    std::string_view name;
    float min, max, def;
};

// The row index is the parameter id, used alike by raw_, rebuild_raw and set_param, so a new row
// must go into all of them at the same place. The ranges are what the host is told; set_param
// applies limits of its own, which can be wider: Freq Min is listed as 20..2000 but is only kept
// at 1 or above.
constexpr std::array<ParamRow, kParamCount> kParams = {{
    {"Freq Min", 20, 2000, 55},          {"Freq Max", 200, 20000, 8000},   {"Y Mapping", 0, 2, 0},
    {"Scale", 0, 23, 0},                 {"Scale Root", 0, 11, 0},         {"Partial Count", 1, 256, 96},
    {"Amplitude Gamma", 0.01f, 10, 1},   {"Noise Floor", 0, 1, 0.02f},     {"Green Tilt Amount", 0, 1, 0},
    {"Green Tilt Polarity", -1, 1, 1},   {"Blue Width Amount", 0, 1, 0},   {"Blue Width Base", 0, 1, 0.5f},
    {"Head A Enabled", 0, 1, 1},         {"Head A Rate", 0, 20, 1},        {"Head A Offset", 0, 1, 0},
    {"Head A Mode", 0, 2, 0},            {"Head A Loop", 0, 1, 1},         {"Head A Level", 0, 1, 1},
    {"Head B Enabled", 0, 1, 0},         {"Head B Rate", 0, 20, 1},        {"Head B Offset", 0, 1, 0.5f},
    {"Head B Mode", 0, 2, 0},            {"Head B Loop", 0, 1, 1},         {"Head B Level", 0, 1, 0.7f},
    {"Head Mix", 0, 1, 0},               {"Amp Attack", 0.1f, 5000, 5},    {"Amp Decay", 0.1f, 10000, 200},
    {"Amp Sustain", 0, 1, 0.7f},         {"Amp Release", 0.1f, 10000, 300}, {"Polyphony", 1, 16, 8},
    {"Master Gain", 0, 1.5f, 0.8f},
}};

// A value that is not a number takes the lower bound: passed on, it would silence every voice.
float limit(float v, float lo, float hi) { return std::isnan(v) ? lo : std::min(std::max(v, lo), hi); }
float at_least(float v, float lo) { return std::isnan(v) ? lo : std::max(v, lo); }
// The nearest whole number, halves away from zero, limited to lo..hi.
long whole(float v, long lo, long hi) {
    if (std::isnan(v)) return lo;
    // The first clamp keeps huge or infinite values inside what lround can return as a long; the
    // second applies the wanted limits.
    return std::clamp(std::lround(std::clamp(v, -1e9f, 1e9f)), lo, hi);
}
// Numbers other than 1 and 2 fall back to Linear, so 3 gives Linear and is not pulled down to
// Spiral.
ScanHeadMode head_mode(float v) {
    const long n = whole(v, -1000, 1000);
    return n == 1 ? ScanHeadMode::PingPong : n == 2 ? ScanHeadMode::Spiral : ScanHeadMode::Linear;
}

// A rational soft limiter. k is 1 / 0.85, which undoes the 0.85 that process multiplies in, so
// quiet signals pass at unchanged level. Loud ones level off near 1.18, not 1.
float clip(float x) {
    constexpr float k = 1.1764705f;
    if (x > 3.5f) return k;
    if (x < -3.5f) return -k;
    return (x * x + 27.0f) * x / (9.0f * x * x + 27.0f) * k;
}

// Bends a 0..1 phase into a 0..1 curve. At phase 0.5, a curve of 2 gives 0.25 (slow start), -2
// gives 0.75 (fast start) and values near 0 give a straight line. Limiting the phase to 1 keeps
// the base of the second power from going negative.
float envelope_shape(double phase, float c) {
    const float x = static_cast<float>(std::min(phase, 1.0));
    if (std::fabs(c) < 0.01f) return x;
    if (c > 0.0f) return std::pow(x, std::max(c, 0.1f));
    return 1.0f - std::pow(1.0f - x, std::max(-c, 0.1f));
}

}  // namespace

IrisSynth::IrisSynth(float sample_rate, BakeFunction bake)
    : baker_(start_baker(std::move(bake))),
      empty_(std::make_shared<const IrisTables>(IrisTables::empty())),
      tables_(empty_),
      cells_{std::make_shared<HeadCell>(0.0f), std::make_shared<HeadCell>(0.0f)},
      sample_rate_(sample_rate) {
    kernel_ = partial_kernel();
    // One-pole smoothing with a 5 ms time constant: at 48 kHz that is 240 samples, after which
    // about 37% of a gain change is still to come.
    gain_coefficient_ = std::exp(-1.0f / (std::max(sample_rate, 1.0f) * 0.005f));
    rebuild_raw();
}

void IrisSynth::restart() {
    // Every voice free and the output gain where a new synth's starts; the picture, its tables
    // and the patch stay.
    voices_.fill(IrisVoice{});
    last_voice_.reset();
    note_counter_ = 0;
    gain_ = 0.8f;
    for (auto& cell : cells_) cell->store(0.0f, std::memory_order_relaxed);
}

// stop joins both threads before any member is destroyed, so a bake function that refers to its
// owner's state cannot still be running afterwards.
IrisSynth::~IrisSynth() {
    for (auto& h : held_) h = {};
    baker_.stop();
}

// Refreshes the raw values from patch_ after the whole patch was replaced. It mirrors the id
// mapping of set_param, so the two must change together. The enum casts expect the same numbers
// that set_param reads back: 1 for PingPong and 2 for Spiral, for instance.
void IrisSynth::rebuild_raw() {
    const auto& p = patch_;
    auto head = [](const model::IrisScanHeadParams& h, float* out) {
        out[0] = h.enabled ? 1.0f : 0.0f;
        out[1] = h.rate_hz;
        out[2] = h.offset;
        out[3] = static_cast<float>(static_cast<int>(h.mode));
        out[4] = h.loop_enabled ? 1.0f : 0.0f;
        out[5] = h.level;
    };
    raw_[0] = p.freq_min_hz;
    raw_[1] = p.freq_max_hz;
    raw_[2] = static_cast<float>(static_cast<int>(p.y_mapping_mode));
    raw_[3] = p.scale_index;
    raw_[4] = p.scale_root;
    raw_[5] = p.partial_count;
    raw_[6] = p.amplitude_gamma;
    raw_[7] = p.noise_floor;
    raw_[8] = p.green_tilt_amount;
    raw_[9] = p.green_tilt_polarity;
    raw_[10] = p.blue_width_amount;
    raw_[11] = p.blue_width_base;
    head(p.head_a, &raw_[12]);
    head(p.head_b, &raw_[18]);
    raw_[24] = p.head_mix;
    raw_[25] = p.amp_attack_ms;
    raw_[26] = p.amp_decay_ms;
    raw_[27] = p.amp_sustain;
    raw_[28] = p.amp_release_ms;
    raw_[29] = p.polyphony;
    raw_[30] = p.master_gain;
}

std::vector<nodes::InstrumentParameter> IrisSynth::build_parameters() const {
    std::vector<nodes::InstrumentParameter> out;
    out.reserve(kParamCount);
    for (uint32_t i = 0; i < kParamCount; ++i)
        out.push_back({std::string(kParams[i].name), kParams[i].min, kParams[i].max, kParams[i].def, i, 0});
    return out;
}

// Keeps the value as given in raw_ and a limited one in patch_, from which the sound is made.
// Unknown ids are ignored before anything is written.
void IrisSynth::set_param(uint32_t id, float v) {
    if (id >= kParamCount) return;
    raw_[id] = v;
    auto& p = patch_;
    auto head = [&](model::IrisScanHeadParams& h, uint32_t field) {
        switch (field) {
            case 0: h.enabled = v >= 0.5f; break;
            case 1: h.rate_hz = at_least(v, 0.0f); break;
            case 2: h.offset = limit(v, 0.0f, 1.0f); break;
            case 3: h.mode = head_mode(v); break;
            case 4: h.loop_enabled = v >= 0.5f; break;
            default: h.level = limit(v, 0.0f, 1.0f); break;
        }
    };
    switch (id) {
        case 0: p.freq_min_hz = at_least(v, 1.0f); break;
        case 1: p.freq_max_hz = at_least(v, 1.0f); break;
        case 2: {
            const long n = whole(v, -1000, 1000);
            p.y_mapping_mode = n == 1 ? IrisYMapping::Linear : n == 2 ? IrisYMapping::HarmonicSnap : IrisYMapping::Log;
            break;
        }
        // Indices from 24 to 255 are kept rather than limited, and scale_pitch_classes treats them
        // as the chromatic scale.
        case 3: p.scale_index = static_cast<uint8_t>(whole(v, 0, 255)); break;
        case 4: p.scale_root = static_cast<uint8_t>(whole(v, 0, 11)); break;
        case 5: p.partial_count = static_cast<uint16_t>(whole(v, 1, 256)); break;
        case 6: p.amplitude_gamma = at_least(v, 0.01f); break;
        case 7: p.noise_floor = limit(v, 0.0f, 1.0f); break;
        case 8: p.green_tilt_amount = limit(v, 0.0f, 1.0f); break;
        case 9: p.green_tilt_polarity = limit(v, -1.0f, 1.0f); break;
        case 10: p.blue_width_amount = limit(v, 0.0f, 1.0f); break;
        case 11: p.blue_width_base = limit(v, 0.0f, 1.0f); break;
        case 24: p.head_mix = limit(v, 0.0f, 1.0f); break;
        case 25: p.amp_attack_ms = at_least(v, 0.1f); break;
        case 26: p.amp_decay_ms = at_least(v, 0.1f); break;
        case 27: p.amp_sustain = limit(v, 0.0f, 1.0f); break;
        case 28: p.amp_release_ms = at_least(v, 0.1f); break;
        case 29: p.polyphony = static_cast<uint8_t>(whole(v, 1, 16)); break;
        case 30: p.master_gain = limit(v, 0.0f, 1.5f); break;
        default:
            // Six consecutive ids per head, in the order of the lambda's cases: id 20 is field 2
            // of head B, its offset.
            if (id >= 12 && id < 18) head(p.head_a, id - 12);
            else if (id >= 18 && id < 24) head(p.head_b, id - 18);
            break;
    }
    // One job per block however many settings change: the block asks for it after its changes.
    if (id <= 11 && picture_) bake_pending_ = true;
}

// The flag is cleared first and set again only when the queue is full, so process retries in the
// next block. The retry reads the patch anew and thus carries the newest settings.
void IrisSynth::request_bake() {
    bake_pending_ = false;
    if (!picture_) return;
    auto refused = baker_.bake.try_send(IrisBakeJob{BakeSettings::of(patch_), picture_});
    // The picture stays referenced here, so the refused job's copy never frees it.
    if (refused && refused->error == rt::SendError::full) bake_pending_ = true;
}

// Hands held objects to the collector, oldest first, until one is refused. That one goes back to
// its slot and the rest move to the front: with three held and two accepted, slot 2 becomes slot 0
// and the count becomes 1.
void IrisSynth::flush_retired() {
    size_t sent = 0;
    while (sent < held_count_) {
        auto refused = baker_.retire.try_send(std::move(held_[sent]));
        if (refused) {
            held_[sent] = std::move(refused->value);
            break;
        }
        ++sent;
    }
    if (sent == 0) return;
    for (size_t i = sent; i < held_count_; ++i) held_[i - sent] = std::move(held_[i]);
    held_count_ -= sent;
}

// Passes an object on to the collector, or parks it in held_ when the queue is full. On false the
// item has found no place and is dropped with the parameter, possibly freeing its memory on the
// calling thread, so callers check for room beforehand.
bool IrisSynth::retire(Retired item) {
    if (!item.tables && !item.image) return true;
    flush_retired();
    // Direct sending is tried only when nothing older waits, which keeps the order of retirement.
    if (held_count_ == 0) {
        auto refused = baker_.retire.try_send(std::move(item));
        if (!refused) return true;
        item = std::move(refused->value);
    }
    if (held_count_ == held_.size()) return false;
    held_[held_count_++] = std::move(item);
    return true;
}

// Needs a free slot in held_, which process and wait_for_tables check first. The shared empty_ set
// is never retired, because the instrument keeps it for its whole life.
void IrisSynth::install(TablesPtr tables) {
    TablesPtr old = std::exchange(tables_, std::move(tables));
    if (old != empty_) (void)retire(Retired{std::move(old), nullptr});  // room was checked
}

bool IrisSynth::clear_picture() {
    // A clear can retire two objects, the tables and the picture. Room for both is checked before
    // anything changes, so a refused clear leaves picture and patch untouched and can simply be
    // tried again.
    const size_t needed = (tables_ != empty_ ? 1 : 0) + (picture_ ? 1 : 0);
    flush_retired();
    if (held_count_ + needed > held_.size()) return false;
    patch_.image_path.clear();
    patch_.image_content_hash.clear();
    patch_.image_width = patch_.image_height = 0;
    // A bake still waiting belonged to the picture being removed.
    bake_pending_ = false;
    (void)retire(Retired{nullptr, std::move(picture_)});
    picture_ = nullptr;
    if (tables_ != empty_) (void)retire(Retired{std::exchange(tables_, empty_), nullptr});
    return true;
}

void IrisSynth::handle_command(commands::EngineCommand&& command) {
    if (auto* c = command.get_if<commands::cmd::SetImageSynthImage>()) {
        auto* msg = dynamic_cast<IrisPictureMessage*>(c->image.get());
        if (!msg) return;
        // A newer picture overrides a clear that was still waiting; otherwise the next block would
        // remove it again.
        clear_deferred_ = false;
        // The texts and the picture replaced leave with the message, off the audio thread.
        std::swap(patch_.image_path, msg->path);
        std::swap(patch_.image_content_hash, msg->content_hash);
        std::swap(picture_, msg->image);
        patch_.image_width = picture_ ? picture_->width : 0;
        patch_.image_height = picture_ ? picture_->height : 0;
        // The tables in use keep sounding until the new set arrives in a later block.
        request_bake();
        return;
    }
    if (command.is<commands::cmd::ClearImageSynthImage>()) {
        // With no room for the retired objects the clear is remembered, and process repeats it
        // each block until it succeeds.
        clear_deferred_ = !clear_picture();
        return;
    }
}

std::optional<std::pair<nodes::SharedUiState, nodes::SharedUiState>> IrisSynth::shared_ui_state() const {
    return std::pair<nodes::SharedUiState, nodes::SharedUiState>{cells_[0], cells_[1]};
}

// Blocks for up to the timeout, unlike the try_recv in process. Without a free slot for the
// replaced set it returns at once and leaves the results in the queue.
void IrisSynth::wait_for_tables(std::chrono::nanoseconds timeout) {
    if (held_count_ == held_.size()) flush_retired();
    if (held_count_ == held_.size()) return;
    if (auto t = baker_.results.recv_timeout(timeout)) install(std::move(*t));
}

void IrisSynth::timed_wait(uint64_t seconds, uint32_t nanoseconds) {
    wait_for_tables(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds));
}

Result<std::vector<uint8_t>> IrisSynth::save_state() {
    const std::string text = model::IrisParams::serialize(patch_);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A text that cannot be decoded leaves the current patch as it was. On success the gain jumps to
// the loaded value instead of gliding there from the old one.
Status IrisSynth::load_state(std::vector<uint8_t> state) {
    auto decoded = model::IrisParams::deserialize(std::string_view(reinterpret_cast<const char*>(state.data()), state.size()));
    if (!decoded.ok()) return std::move(decoded).take_error();
    patch_ = std::move(decoded.value());
    rebuild_raw();
    gain_ = gain_target_ = patch_.master_gain;
    return {};
}

// Does the decoding and allocating ahead of time without touching the instrument; adopt_state then
// only has to swap the result in.
Result<nodes::PreparedStatePtr> IrisSynth::prepare(std::span<const uint8_t> bytes) {
    auto decoded = model::IrisParams::deserialize(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!decoded.ok()) return std::move(decoded).take_error();
    auto prepared = std::make_unique<PreparedParams>();
    prepared->patch = std::move(decoded.value());
    return nodes::PreparedStatePtr(std::move(prepared));
}

// A prepared object of another type is refused and changes nothing.
bool IrisSynth::adopt_state(nodes::PreparedStatePtr& prepared) {
    auto* p = dynamic_cast<PreparedParams*>(prepared.get());
    if (!p) return false;
    std::swap(patch_, p->patch);  // the replaced patch leaves with the message
    rebuild_raw();
    gain_ = gain_target_ = patch_.master_gain;
    return true;
}

namespace {
// floor for a value known to be at least 0, without the library call the baseline instruction
// set needs for it.
double floor_nonnegative(double x) { return x < 4.5e15 ? static_cast<double>(static_cast<int64_t>(x)) : std::floor(x); }
}  // namespace

// Derives the position from the sample count instead of adding up steps, so rounding does not
// build up; a rate changed during a note moves the head at once. For example, offset 0.5 and rate
// 1 after 36000 samples at 48 kHz give 1.25: Spiral and looped Linear read 0.25, unlooped Linear
// stays at 1, and PingPong turns back to 0.75.
double IrisSynth::head_position(const model::IrisScanHeadParams& h, uint64_t samples) const {
    // Never below 0: the offset lies in 0..1 and the rate is at least 0.
    const double pos = static_cast<double>(h.offset) +
                       static_cast<double>(std::max(h.rate_hz, 0.0f)) * static_cast<double>(samples) / std::max(static_cast<double>(sample_rate_), 1.0);
    switch (h.mode) {
        case ScanHeadMode::Spiral: return pos - floor_nonnegative(pos);
        case ScanHeadMode::PingPong: {
            const double y = pos - 2.0 * floor_nonnegative(pos / 2.0);
            return y <= 1.0 ? y : 2.0 - y;
        }
        default: return h.loop_enabled ? pos - floor_nonnegative(pos) : std::clamp(pos, 0.0, 1.0);
    }
}

// Starts the fall from the level reached so far, so a note let go during its attack does not jump.
void IrisSynth::release(IrisVoice& v) {
    v.release_start = v.level;
    v.state = 4;
    v.env_phase = 0.0;
    v.env_step = 1.0 / v.release_len;
}

void IrisSynth::note_on(uint8_t note, uint8_t velocity, size_t V) {
    // V doubles as the mark for no voice found yet, since valid indices end at V - 1.
    size_t chosen = V;
    for (size_t i = 0; i < V && chosen == V; ++i)
        if (!voices_[i].active) chosen = i;
    if (chosen == V) {
        chosen = 0;
        for (size_t i = 1; i < V; ++i) {
            const IrisVoice &a = voices_[i], &b = voices_[chosen];
            // With no free voice the quietest one is taken. Levels closer than float precision
            // count as equal, and then the lowest serial, the oldest note, loses its voice.
            if (std::fabs(a.level - b.level) <= 1.1920929e-7f ? a.serial < b.serial : a.level < b.level) chosen = i;
        }
    }
    IrisVoice& v = voices_[chosen];
    // A voice taken while sounding has its phases reset, so its new sound is faded in over 256
    // samples.
    v.declick = v.active ? 256 : 0;
    for (auto& head : v.phases) head.fill(0.0f);
    v.samples = 0;
    v.serial = ++note_counter_;
    v.active = true;
    v.note = note;
    // Transposes the picture's frequencies relative to note 60: 60 gives 1, 72 gives 2 and 48
    // gives 0.5.
    v.ratio = std::exp2((static_cast<float>(note) - 60.0f) / 12.0f);
    v.velocity_gain = std::min(velocity / 127.0f, 1.0f);
    v.state = 1;
    v.env_phase = 0.0;
    v.env_step = 1.0 / v.attack_len;
    // The attack climbs from the level the voice still has: a stolen voice at 0.4 rises from 0.4
    // to 1.
    v.attack_start = v.level;
    last_voice_ = chosen;
}

void IrisSynth::note_off(uint8_t note) {
    for (auto& v : voices_)
        if (v.active && v.note == note && v.state != 0) release(v);
}

// Advances one sample through state 1 attack, 2 decay, 3 sustain and 4 release; 0 is a finished
// voice. The step is fixed when a stage begins, so a changed time applies from the next stage on,
// while sustain is read afresh and can move under a held note.
float IrisSynth::step_envelope(IrisVoice& v) {
    switch (v.state) {
        case 1:
            v.level = v.attack_start + (1.0f - v.attack_start) * envelope_shape(v.env_phase, IrisVoice::attack_curve);
            v.env_phase += v.env_step;
            if (v.env_phase >= 1.0) {
                // Sets the exact target, as the last phase step seldom lands on 1.
                v.level = 1.0f;
                v.state = 2;
                v.env_phase = 0.0;
                v.env_step = 1.0 / v.decay_len;
            }
            break;
        case 2:
            v.level = 1.0f + (v.sustain - 1.0f) * envelope_shape(v.env_phase, IrisVoice::decay_curve);
            v.env_phase += v.env_step;
            if (v.env_phase >= 1.0) {
                v.level = v.sustain;
                v.state = 3;
            }
            break;
        case 3: v.level = v.sustain; break;
        case 4:
            v.level = v.release_start * (1.0f - envelope_shape(v.env_phase, IrisVoice::release_curve));
            v.env_phase += v.env_step;
            // Falling below 0.0001 ends the voice early, so inaudible tails cost nothing.
            if (v.env_phase >= 1.0 || v.level < 0.0001f) {
                v.state = 0;
                v.level = 0.0f;
                v.active = false;
            }
            break;
        default: v.active = false; break;
    }
    return v.level;
}

// Adds one head's partials for n samples into hl and hr. It finds the frame pair and the blend for
// each sample, then calls the kernel once per stretch that stays on the same pair.
void IrisSynth::render_head(IrisVoice& v, size_t h, const model::IrisScanHeadParams& p, size_t n, float* hl, float* hr) {
    const IrisTables& t = *tables_;
    const size_t F = t.n_frames, P = t.n_partials, N = std::min<size_t>(P, kMaxPartials);
    if (F == 0 || P == 0) return;
    // The ramp spreads partials evenly over -0.5..0.5 and is rebuilt only when their number
    // changes: three partials give -0.5, 0 and 0.5, a single one gives 0.
    if (ramp_n_ != N) {
        ramp_n_ = N;
        for (size_t i = 0; i < N; ++i) ramp_[i] = N > 1 ? static_cast<float>(i) / static_cast<float>(N - 1) - 0.5f : 0.0f;
    }
    std::array<double, kMaxRun> J;
    // Position 1 falls exactly on the last frame. With 101 frames, position 0.253 gives 25.3:
    // frame 25 blended 0.3 of the way towards frame 26.
    for (size_t j = 0; j < n; ++j) J[j] = F > 1 ? head_position(p, v.samples + j) * static_cast<double>(F - 1) : 0.0;
    const bool spiral = p.mode == ScanHeadMode::Spiral && F > 1;
    PartialRun run{};
    run.ratio = v.ratio;
    run.rate = std::max(sample_rate_, 1.0f);
    run.nyquist = 0.5f * sample_rate_;
    std::array<size_t, kMaxRun> frame;
    std::array<float, kMaxRun> u, tilt;
    // In a spiral the partials form eight bands by index and the odd ones scan backwards; any
    // other mode reads every partial from one frame pair per sample.
    const size_t bands = spiral ? 8 : 1;
    for (size_t band = 0; band < bands; ++band) {
        // Bounds are rounded up, so the bands cover every partial once: 96 partials give bands of
        // 12. With fewer than eight partials some bands are empty and are skipped.
        const size_t i0 = spiral ? (band * N + 7) / 8 : 0, i1 = spiral ? ((band + 1) * N + 7) / 8 : N;
        if (i0 >= i1) continue;
        const bool backwards = spiral && (band & 1);
        for (size_t j = 0; j < n; ++j) {
            const double Jb = backwards ? std::max(static_cast<double>(F - 1) - J[j], 0.0) : J[j];
            // The upper neighbour stops at the last frame, which then blends with itself instead
            // of reading past the table.
            const size_t L = std::min(static_cast<size_t>(Jb), F - 1), K = std::min(L + 1, F - 1);  // Jb >= 0
            frame[j] = L;
            u[j] = static_cast<float>(std::clamp(Jb - static_cast<double>(L), 0.0, 1.0));
            tilt[j] = t.tilt[L] + (t.tilt[K] - t.tilt[L]) * u[j];
        }
        // Runs of samples that read one frame pair.
        for (size_t j0 = 0; j0 < n;) {
            const size_t L = frame[j0], K = std::min(L + 1, F - 1);
            size_t j1 = j0 + 1;
            while (j1 < n && frame[j1] == L) ++j1;
            run.amp_a = &t.amps[L * P + i0];
            run.amp_b = &t.amps[K * P + i0];
            run.freq_a = &t.freqs[L * P + i0];
            run.freq_b = &t.freqs[K * P + i0];
            run.pan_a = &t.pans[L * P + i0];
            run.pan_b = &t.pans[K * P + i0];
            run.ramp = &ramp_[i0];
            // Phases belong to voice and head and outlive the call, so the oscillators carry on
            // smoothly from one stretch to the next.
            run.phase = &v.phases[h][i0];
            run.count = i1 - i0;
            run.u = &u[j0];
            run.tilt = &tilt[j0];
            run.samples = j1 - j0;
            run.left = hl + j0;
            run.right = hr + j0;
            // All bands share the same output samples, so the kernel has to add to them, not
            // overwrite them.
            kernel_(run);
            j0 = j1;
        }
    }
}

// Computes the envelope first to learn how many samples the voice still sounds, then renders only
// those and returns their number. n must not exceed kMaxRun, the size of the local arrays.
size_t IrisSynth::render_voice(IrisVoice& v, size_t n, float* left, float* right) {
    std::array<float, kMaxRun> env;
    size_t m = 0;
    for (; m < n; ++m) {
        step_envelope(v);
        if (!v.active) break;
        env[m] = v.level;
    }
    if (m == 0) return 0;
    const float w = limit(patch_.head_mix, 0.0f, 1.0f);
    // Both heads are at full weight in the middle and one fades towards each end: mix 0 gives 1
    // and 0, 0.25 gives 1 and 0.5, 0.5 gives 1 and 1, and 1 gives 0 and 1.
    const float wa = w <= 0.5f ? 1.0f : 2.0f * (1.0f - w);
    const float wb = w <= 0.5f ? 2.0f * w : 1.0f;
    std::array<float, kMaxRun> sl{}, sr{};
    const std::array<std::pair<const model::IrisScanHeadParams*, float>, 2> heads = {{{&patch_.head_a, wa}, {&patch_.head_b, wb}}};
    for (size_t h = 0; h < 2; ++h) {
        const auto& [p, weight] = heads[h];
        // A silent head skips its rendering, but its scan position still moves on, since that
        // follows the voice's sample count.
        if (!p->enabled || p->level <= 0.0f || weight <= 0.0f) continue;
        std::array<float, kMaxRun> hl{}, hr{};
        render_head(v, h, *p, m, hl.data(), hr.data());
        const float scale = p->level * weight;
        for (size_t j = 0; j < m; ++j) {
            sl[j] += hl[j] * scale;
            sr[j] += hr[j] * scale;
        }
    }
    // Counted only after both heads have rendered, so that they start from the same moment.
    v.samples += m;
    for (size_t j = 0; j < m; ++j) {
        float d = 1.0f;
        if (v.declick > 0) {
            d = 1.0f - static_cast<float>(v.declick) / 256.0f;
            --v.declick;
        }
        const float g = env[j] * v.velocity_gain * d;
        float l = sl[j] * g, r = sr[j] * g;
        // Flushes denormal values to zero, which can be very slow to compute with on some
        // processors.
        if (std::fabs(l) < FLT_MIN) l = 0.0f;
        if (std::fabs(r) < FLT_MIN) r = 0.0f;
        left[j] += l;
        right[j] += r;
    }
    return m;
}

// Shows the most recently started voice while it sounds. Without one, with a disabled head or with
// a single frame, the cell reads 0.
void IrisSynth::report_heads() {
    const bool show = last_voice_ && voices_[*last_voice_].active && tables_->n_frames > 1;
    for (size_t h = 0; h < 2; ++h) {
        const auto& p = h == 0 ? patch_.head_a : patch_.head_b;
        float value = 0.0f;
        if (show && p.enabled) value = static_cast<float>(std::clamp(head_position(p, voices_[*last_voice_].samples), 0.0, 1.0));
        // Relaxed order is enough because each cell is a lone value for display and guards no
        // other data.
        cells_[h]->store(value, std::memory_order_relaxed);
    }
}

void IrisSynth::process(const nodes::ProcessArgs& a) {
    // 1.
    if (std::fabs(a.sample_rate - sample_rate_) > 0.5f) {
        sample_rate_ = a.sample_rate;
        gain_coefficient_ = std::exp(-1.0f / (std::max(sample_rate_, 1.0f) * 0.005f));
    }
    // What earlier blocks could not hand on: retired objects, a clear and a refused bake.
    flush_retired();
    if (clear_deferred_) clear_deferred_ = !clear_picture();
    // 2. At most one new table set, and only when what it replaces can be retired.
    if (held_count_ < held_.size())
        if (auto t = baker_.results.try_recv()) install(std::move(*t));
    // 3.
    for (const auto& p : a.param_changes) set_param(p.id, static_cast<float>(p.value));
    // Modulated values come after the plain changes, so they win when both name the same
    // parameter.
    for (const auto& p : a.modulated) set_param(p.id, p.value);
    if (bake_pending_) request_bake();
    // 5, 6.
    std::fill(a.buffer.begin(), a.buffer.end(), 0.0f);
    gain_target_ = patch_.master_gain;
    const size_t V = std::clamp<size_t>(patch_.polyphony, 1, kVoices);
    const double rate = sample_rate_;
    for (size_t i = 0; i < V; ++i) {
        IrisVoice& v = voices_[i];
        // Lengths are in samples and at least 1 ms, 48 samples at 48 kHz, so the divisions in
        // note_on, release and step_envelope stay finite. They must be set before the notes below
        // are handled.
        v.attack_len = std::max(static_cast<double>(patch_.amp_attack_ms) * rate / 1000.0, 0.001 * rate);
        v.decay_len = std::max(static_cast<double>(patch_.amp_decay_ms) * rate / 1000.0, 0.001 * rate);
        v.release_len = std::max(static_cast<double>(patch_.amp_release_ms) * rate / 1000.0, 0.001 * rate);
        v.sustain = limit(patch_.amp_sustain, 0.0f, 1.0f);
    }
    // 7.
    const size_t frames = a.buffer.size() / 2;
    size_t s = 0;
    size_t cc = 0;
    const size_t last = frames == 0 ? 0 : frames - 1;
    // Each pass handles what falls on frame s, then renders up to the next event. In a block of
    // 256 frames with notes at 0 and 100 the stretches are 0..99 and 100..255.
    while (s < frames) {
        size_t next = frames;
        // 4. Controllers at their own frames, before the notes of the frame (one past the block
        // is the last frame's): a release sounds from the same frame whatever the block it falls in.
        while (cc < a.controllers.size() && std::min<size_t>(a.controllers[cc].offset, last) <= s) {
            const auto& c = a.controllers[cc++];
            // MIDI's All Sound Off (120) and All Notes Off (123) are treated alike: sounding
            // voices go through their normal release.
            if (c.cc == 120 || c.cc == 123)
                for (auto& v : voices_)
                    if (v.active && v.state != 0) release(v);
        }
        // Controllers up to s have been consumed, so this one lies later and the loop always moves
        // forward. The single cursor needs controllers sorted by offset.
        if (cc < a.controllers.size()) next = std::min(next, std::min<size_t>(a.controllers[cc].offset, last));
        // The whole event list is scanned at each stop, so notes need not be sorted by offset;
        // those sharing a frame are played in list order.
        for (const auto& e : a.events) {
            if (e.kind == core::block_event_not_a_note) continue;
            if (e.offset == s) {
                // A note with velocity 0 counts as a note-off, as MIDI allows.
                if (e.velocity > 0) note_on(e.key, e.velocity, V);
                else note_off(e.key);
            } else if (e.offset > s) {
                next = std::min<size_t>(next, e.offset);
            }
        }
        // Each voice renders a stretch of samples at a time, added in voice order per sample.
        for (size_t f0 = s; f0 < next; f0 += kMaxRun) {
            const size_t n = std::min(kMaxRun, next - f0);
            std::array<float, kMaxRun> left{}, right{};
            for (size_t i = 0; i < V; ++i)
                if (voices_[i].active) render_voice(voices_[i], n, left.data(), right.data());
            for (size_t j = 0; j < n; ++j) {
                // The gain moves a little towards its target on each sample, so a changed master
                // gain makes no audible step.
                gain_ = (gain_ - gain_target_) * gain_coefficient_ + gain_target_;
                a.buffer[2 * (f0 + j)] = clip(left[j] * gain_ * 0.85f);
                a.buffer[2 * (f0 + j) + 1] = clip(right[j] * gain_ * 0.85f);
            }
        }
        s = next;
    }
    // 8.
    report_heads();
}

}  // namespace plix::synths::iris
