/*
 * Mixes a delayed dry signal with the input convolved by a stereo response, and changes that
 * response while audio runs. A queued request goes to the baker thread, which builds a convolver
 * pair and sends it back; process takes at most one pair per call and passes the old one to the
 * collector thread. process then feeds run_chunk in pieces, where wet level and pre-gain glide
 * from their current to their target values. Setters move only the targets, so a change is heard
 * as a glide.
 */
#include "builtin_fx/convolution_reverb.hpp"

#include "builtin_fx/fast_gain.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace plix::builtin_fx {

namespace {

float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }  // NaN gives lo
constexpr float kMaxWet = 1.0f, kMaxPreGain = 4.0f;

// Move-only channel ends for a thread body (std::function needs something copyable).
template <class T>
std::shared_ptr<T> shared(T value) {
    return std::make_shared<T>(std::move(value));
}

void run_baker(rt::Receiver<ConvolutionReverb::IrRequest> requests, rt::Sender<ConvolutionReverb::BakedIr> results) {
    while (auto request = requests.recv()) {
        // The destructor closes the results end first, so requests still queued are dropped here
        // without being baked.
        if (results.is_disconnected()) return;
        auto baked = ConvolutionReverb::bake(*request);
        // Lets go of the samples before the wait for room below, which can last as long as no
        // audio block runs.
        request.reset();
        // A request that gives no pair is skipped, and the effect keeps the response it has.
        if (!baked) continue;
        // The audio thread takes one response per block; wait for room while it catches up.
        while (auto refused = results.try_send(std::move(*baked))) {
            // A full queue hands the message back for another try; a closed one will never have
            // room, so waiting on would block the destructor's join.
            if (refused->error == rt::SendError::disconnected) return;
            *baked = std::move(refused->value);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void run_collector(rt::Receiver<ConvolutionReverb::Retired> retired) {
    while (auto r = retired.recv()) {
        // Dropping the message releases the convolvers, the name and the samples here.
    }
}

}  // namespace

// The starting coefficients are those of derive_rate at 48 kHz, 0.01 * 48000 = 480 and 0.005 *
// 48000 = 240, and match the initial coef_rate_, so a first block at that rate derives nothing.
ConvolutionReverb::ConvolutionReverb()
    : dry_delay_(2 * kLatency, 0.0f),
      wet_coef_(std::exp(-1.0f / 480.0f)),
      pre_gain_coef_(std::exp(-1.0f / 240.0f)) {
    for (auto& s : scratch_) s.assign(kScratch, 0.0f);
    auto [req_tx, req_rx] = rt::bounded<IrRequest>(kQueue);
    auto [res_tx, res_rx] = rt::bounded<BakedIr>(kQueue);
    // Unbounded, unlike the other two, so that the audio thread is not refused for lack of room
    // when it retires a pair.
    auto [ret_tx, ret_rx] = rt::unbounded<Retired>();
    requests_ = std::move(req_tx);
    results_ = std::move(res_rx);
    retired_ = std::move(ret_tx);
    auto collector_end = shared(std::move(ret_rx));
    if (auto t = rt::NamedThread::spawn("conv-reverb-gc", 256 * 1024,
                                        [end = collector_end] { run_collector(std::move(*end)); }))
        collector_.emplace(std::move(*t));
    struct BakerEnds {
        rt::Receiver<IrRequest> requests;
        rt::Sender<BakedIr> results;
    };
    auto baker_ends = std::make_shared<BakerEnds>(BakerEnds{std::move(req_rx), std::move(res_tx)});
    if (auto t = rt::NamedThread::spawn("conv-reverb-baker", 512 * 1024, [ends = baker_ends] {
            run_baker(std::move(ends->requests), std::move(ends->results));
        }))
        baker_.emplace(std::move(*t));
    // A thread that could not start leaves its ends here; they close with the effect.
}

ConvolutionReverb::~ConvolutionReverb() {
    // Results first, so that the baker skips what is still queued; then the request end, which
    // ends its wait; the collector ends once the retired pairs, ours included, are released.
    results_ = rt::Receiver<BakedIr>{};
    requests_ = rt::Sender<IrRequest>{};
    // Must come before retired_ is closed, or the collector could not receive the pair. Both joins
    // come last, since a thread still waiting on an open queue would not end.
    if (left_ || right_) retire({std::move(left_), std::move(right_), {}, {}});
    retired_ = rt::Sender<Retired>{};
    if (baker_ && baker_->joinable()) baker_->join();
    if (collector_ && collector_->joinable()) collector_->join();
}

std::optional<ConvolutionReverb::BakedIr> ConvolutionReverb::bake(const IrRequest& request) {
    if (!request.samples || request.samples->size() < 2) return std::nullopt;
    const auto& s = *request.samples;
    // An unpaired last sample is dropped: 5 samples make 2 frames. A response of the full 384000
    // frames becomes 750 partitions per channel.
    const std::size_t frames = std::min(s.size() / 2, kMaxFrames);
    std::vector<float> left(frames), right(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        left[f] = s[2 * f];
        right[f] = s[2 * f + 1];
    }
    auto l = PartitionedConvolver::build(left);
    auto r = PartitionedConvolver::build(right);
    if (!l || !r) return std::nullopt;
    return BakedIr{std::move(*l), std::move(*r), request.name, frames};
}

void ConvolutionReverb::queue_impulse_response(std::string name, std::shared_ptr<const std::vector<float>> samples) {
    if (auto refused = requests_.try_send({std::move(name), std::move(samples)})) {
        // Let the collector free what the baker could not take, not the audio thread.
        retire({nullptr, nullptr, std::move(refused->value.name), std::move(refused->value.samples)});
    }
}

void ConvolutionReverb::retire(Retired r) {
    if (auto refused = retired_.send(std::move(r))) {
        // The collector is gone: release here.
    }
}

// Coefficients for one-pole glides with time constants of 10 ms for wet and 5 ms for pre-gain; at
// 44.1 kHz the wet one is exp(-1/441). A glide under way ends at once on its set value.
void ConvolutionReverb::derive_rate(float sr) {
    wet_coef_ = std::exp(-1.0f / (0.01f * sr));
    pre_gain_coef_ = std::exp(-1.0f / (0.005f * sr));
    wet_current_ = wet_target_ = wet_;
    pre_gain_current_ = pre_gain_target_ = pre_gain_;
    coef_rate_ = sr;
}

void ConvolutionReverb::take_baked() {
    auto baked = results_.try_recv();
    if (!baked) return;
    // The swap puts the old name into the message, so its memory is released with the old pair by
    // the collector and not here.
    std::swap(ir_name_, baked->name);
    ir_frames_ = baked->frames;
    // The new pair starts with an empty input history, so the tail of the old response ends at
    // this block. On the first load the retired pair is null.
    Retired old{std::exchange(left_, std::move(baked->left)), std::exchange(right_, std::move(baked->right)),
                std::move(baked->name), {}};
    retire(std::move(old));
}

void ConvolutionReverb::run_chunk(float* buf, std::size_t n, bool wet_path) {
    float* in_l = scratch_[0].data();
    float* in_r = scratch_[1].data();
    float* out_l = scratch_[2].data();
    float* out_r = scratch_[3].data();
    // The wet input has to be read first, because the loop below overwrites buf with the mix.
    if (wet_path) {
        for (std::size_t i = 0; i < n; ++i) {
            // Moves a fixed share of the remaining distance each frame: from 0.2 towards 1.0 at 48
            // kHz, the first step gives about 0.2033.
            pre_gain_current_ = pre_gain_target_ + pre_gain_coef_ * (pre_gain_current_ - pre_gain_target_);
            in_l[i] = flush_denormal(pre_gain_current_ * buf[2 * i]);
            in_r[i] = flush_denormal(pre_gain_current_ * buf[2 * i + 1]);
        }
        left_->process(in_l, out_l, n);
        right_->process(in_r, out_r, n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        float* d = dry_delay_.data() + 2 * dry_pos_;
        // Reading the slot before writing it makes the delay exactly kLatency frames, the same lag
        // as the convolvers.
        const float dry_l = d[0], dry_r = d[1];
        d[0] = buf[2 * i];
        d[1] = buf[2 * i + 1];
        dry_pos_ = dry_pos_ + 1 == kLatency ? 0 : dry_pos_ + 1;
        if (wet_path) {
            wet_current_ = wet_target_ + wet_coef_ * (wet_current_ - wet_target_);
            buf[2 * i] = (1.0f - wet_current_) * dry_l + wet_current_ * flush_denormal(out_l[i]);
            buf[2 * i + 1] = (1.0f - wet_current_) * dry_r + wet_current_ * flush_denormal(out_r[i]);
        } else {
            // Without a pair the dry signal passes at full level but still delayed, so the
            // reported latency holds. The wet glide stands still meanwhile.
            buf[2 * i] = dry_l;
            buf[2 * i + 1] = dry_r;
        }
    }
}

void ConvolutionReverb::process(std::span<float> buffer, std::size_t frames, float sample_rate) {
    // Returns before take_baked, so a response baked during bypass waits in the queue until the
    // effect runs again.
    if (bypassed_) return;
    if (std::fabs(sample_rate - coef_rate_) > 1.0f) derive_rate(sample_rate);
    take_baked();
    // Decided once, after the only step here that changes the pair, so all pieces of a long block
    // take the same path: 20000 frames go as 8192, 8192 and 3616.
    const bool wet_path = left_ && right_;
    // Blocks longer than the scratch buffers go through in pieces.
    for (std::size_t start = 0; start < frames; start += kScratch)
        run_chunk(buffer.data() + 2 * start, std::min(kScratch, frames - start), wet_path);
}

// Clears the sound held in the convolvers and the dry line; the response, the parameters and their
// glides stay.
void ConvolutionReverb::reset() {
    if (left_) left_->reset();
    if (right_) right_->reset();
    std::fill(dry_delay_.begin(), dry_delay_.end(), 0.0f);
    dry_pos_ = 0;
}

void ConvolutionReverb::set_bypassed(bool bypassed) {
    // Coming back from bypass, the dry line would replay what it held before.
    if (bypassed_ && !bypassed) {
        std::fill(dry_delay_.begin(), dry_delay_.end(), 0.0f);
        dry_pos_ = 0;
    }
    bypassed_ = bypassed;
}

// The row order is the order of saved values, shared with read_state, load_state, set_param and
// get_param; change them together.
std::span<const nodes::ParamDescriptor> ConvolutionReverb::value_table() {
    static const std::vector<nodes::ParamDescriptor> rows = {
        {"Wet", "%", "Space", 0, 0.0f, kMaxWet, kNewWet},
        {"Pre-Gain", "", "Space", 1, 0.0f, kMaxPreGain, kNewPreGain},
    };
    return rows;
}

nodes::EffectState ConvolutionReverb::get_state() const {
    return nodes::state_read_whole(*this, FxKind{model::FxKind::ConvolutionReverb}, bypassed_);
}

std::size_t ConvolutionReverb::read_state(std::span<float> out) const {
    return nodes::write_state_values(out, {wet_, pre_gain_});
}

// Values absent from a shorter state keep their present setting, and NaN loads as 0.
void ConvolutionReverb::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    if (!state.values.empty()) wet_target_ = wet_ = clampf(state.values[0], 0.0f, kMaxWet);
    if (state.values.size() >= 2) pre_gain_target_ = pre_gain_ = clampf(state.values[1], 0.0f, kMaxPreGain);
}

// An unknown index changes nothing. The raw value is stored first and clamped below, so a wet of
// 1.5 becomes 1.0.
void ConvolutionReverb::set_param(std::size_t index, float value) {
    if (index == 0) wet_ = value;
    else if (index == 1) pre_gain_ = value;
    else return;
    wet_target_ = wet_ = clampf(wet_, 0.0f, kMaxWet);
    pre_gain_target_ = pre_gain_ = clampf(pre_gain_, 0.0f, kMaxPreGain);
}

// Gives the value as set, not the point the glide has reached.
float ConvolutionReverb::get_param(std::size_t index) const {
    if (index == 0) return wet_;
    if (index == 1) return pre_gain_;
    return 0.0f;
}

}  // namespace plix::builtin_fx
