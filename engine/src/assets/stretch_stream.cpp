/*
 * Wraps Rubber Band's real-time stretcher as an interleaved stereo stream, and lends such streams
 * from a pool whose room is reserved up front. After a reset, process() feeds silence as padding,
 * then the source in blocks, and throws away the start-up delay, so that available() and
 * retrieve() deal in wanted output. The pool owns its streams through one vector and tracks the
 * idle ones by plain pointers in another.
 */
#include "assets/stretch_stream.hpp"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::sampler {

namespace {

using RB = RubberBand::RubberBandStretcher;

// Warp modes differ only in options that a real-time stretcher can change while it runs, so one
// stream serves every mode and a mode change never rebuilds it.
void apply_mode(RB& rb, model::WarpMode mode) {
    // Every case sets all three options, so nothing of the previous mode remains after a switch.
    switch (mode) {
        case model::WarpMode::Beats:
            rb.setTransientsOption(RB::OptionTransientsCrisp);
            rb.setDetectorOption(RB::OptionDetectorPercussive);
            rb.setPhaseOption(RB::OptionPhaseLaminar);
            break;
        case model::WarpMode::Tones:
            rb.setTransientsOption(RB::OptionTransientsSmooth);
            rb.setDetectorOption(RB::OptionDetectorCompound);
            rb.setPhaseOption(RB::OptionPhaseLaminar);
            break;
        case model::WarpMode::Texture:
            rb.setTransientsOption(RB::OptionTransientsSmooth);
            rb.setDetectorOption(RB::OptionDetectorSoft);
            rb.setPhaseOption(RB::OptionPhaseIndependent);
            break;
        case model::WarpMode::Repitch:
        case model::WarpMode::Complex:
            rb.setTransientsOption(RB::OptionTransientsMixed);
            rb.setDetectorOption(RB::OptionDetectorCompound);
            rb.setPhaseOption(RB::OptionPhaseLaminar);
            break;
    }
}

// Rubber Band takes one buffer per channel while the interface is interleaved, so samples are
// copied through in_ and out_. Both are scratch space of one block, sized in the constructor and
// overwritten by the next use; nothing in them is kept between calls.
class RubberBandStream final : public StretchStream {
public:
    explicit RubberBandStream(uint32_t rate)
        : rate_(rate ? rate : 1), rb_(rate_, 2, RB::OptionProcessRealTime | RB::OptionThreadingNever, 1.0, 1.0) {
        // Must cover the largest block handed to rb_.process(): both feeding loops cut their input
        // to this size.
        rb_.setMaxProcessSize(stretch_block_frames);
        for (auto& c : in_) c.assign(stretch_block_frames, 0.0f);
        for (auto& c : out_) c.assign(stretch_block_frames, 0.0f);
        reset(model::WarpMode::Complex);
    }

    // Only notes how much to pad and to drop; the work itself is done by the next process(). Both
    // counts are replaced, so padding or delay left from an earlier use does not carry over.
    void reset(model::WarpMode mode) override {
        rb_.reset();
        apply_mode(rb_, mode);
        pad_pending_ = rb_.getPreferredStartPad();
        drop_ = rb_.getStartDelay();
    }
    void set_pitch_scale(double scale) override { rb_.setPitchScale(scale); }
    void set_time_ratio(double ratio) override { rb_.setTimeRatio(ratio); }

    void process(const float* interleaved, size_t frames, bool last) override {
        feed_padding();
        // An empty call with `last` set still enters once, to pass the end mark on with a block of
        // 0 frames.
        while (frames > 0 || last) {
            const size_t n = std::min(frames, stretch_block_frames);
            for (size_t i = 0; i < n; ++i) {
                in_[0][i] = interleaved[2 * i];
                in_[1][i] = interleaved[2 * i + 1];
            }
            const float* ptrs[2] = {in_[0].data(), in_[1].data()};
            // Only the block that uses up the input carries the end mark: 1200 final frames go in
            // as 512, 512 and 176, and the third is marked.
            rb_.process(ptrs, n, last && n == frames);
            interleaved += 2 * n;
            frames -= n;
            // With `last` set the loop condition stays true, so this break is what ends the loop.
            if (frames == 0) break;
        }
        discard_delay();
    }

    size_t available() const override {
        // Rubber Band reports -1 once a finished stream has been read out; a direct cast would
        // make that a huge size.
        const int a = rb_.available();
        return a > 0 ? static_cast<size_t>(a) : 0;
    }

    // Returns fewer frames than asked for when the stretcher runs short, and leaves the rest of
    // `out` untouched.
    size_t retrieve(float* out, size_t frames) override {
        size_t done = 0;
        while (done < frames) {
            const size_t want = std::min({frames - done, stretch_block_frames, available()});
            if (want == 0) break;
            float* ptrs[2] = {out_[0].data(), out_[1].data()};
            const size_t got = rb_.retrieve(ptrs, want);
            for (size_t i = 0; i < got; ++i) {
                out[2 * (done + i)] = out_[0][i];
                out[2 * (done + i) + 1] = out_[1][i];
            }
            done += got;
            if (got == 0) break;
        }
        return done;
    }

    uint32_t sample_rate() const override { return static_cast<uint32_t>(rate_); }

private:
    // Runs dry after the first process() that follows a reset, and does nothing until the next
    // one. The silence is never marked as final, because the source comes after it.
    void feed_padding() {
        while (pad_pending_ > 0) {
            const size_t n = std::min(pad_pending_, stretch_block_frames);
            std::fill_n(in_[0].data(), n, 0.0f);
            std::fill_n(in_[1].data(), n, 0.0f);
            const float* ptrs[2] = {in_[0].data(), in_[1].data()};
            rb_.process(ptrs, n, false);
            pad_pending_ -= n;
        }
    }
    // The delay may take several process() calls to appear, so drop_ keeps the remainder. With
    // 1000 frames to drop and 600 ready, 512 and then 88 go, and 400 wait for the next call.
    void discard_delay() {
        while (drop_ > 0) {
            const size_t n = std::min({drop_, stretch_block_frames, available()});
            if (n == 0) return;
            float* ptrs[2] = {out_[0].data(), out_[1].data()};
            drop_ -= rb_.retrieve(ptrs, n);
        }
    }

    // Stays declared before rb_, whose initialiser reads it: members are initialised in
    // declaration order.
    size_t rate_;
    RB rb_;
    std::array<std::vector<float>, 2> in_;
    std::array<std::vector<float>, 2> out_;
    size_t pad_pending_ = 0;
    size_t drop_ = 0;
};

}  // namespace

std::unique_ptr<StretchStream> make_stretch_stream(uint32_t sample_rate) {
    return std::make_unique<RubberBandStream>(sample_rate);
}

std::unique_ptr<StretchDelivery> make_stretch_delivery(size_t clip_streams, size_t sampler_streams,
                                                       uint32_t sample_rate) {
    auto d = std::make_unique<StretchDelivery>();
    d->clip_streams.reserve(clip_streams);
    // Queue i belongs to stream i, so both lists must keep the same length and order. Each queue
    // is left empty with room for 65536 floats, which is 32768 stereo frames.
    d->clip_queues.resize(clip_streams);
    for (size_t i = 0; i < clip_streams; ++i) {
        d->clip_streams.push_back(make_stretch_stream(sample_rate));
        d->clip_queues[i].reserve(clip_queue_room);
    }
    d->sampler_streams.reserve(sampler_streams);
    for (size_t i = 0; i < sampler_streams; ++i) d->sampler_streams.push_back(make_stretch_stream(sample_rate));
    return d;
}

// Both lists are reserved for the full capacity here, so that the later push_backs need no
// allocation. A `made` above `capacity` is cut down to it.
StretchPool::StretchPool(size_t capacity, uint32_t sample_rate, size_t made) {
    streams_.reserve(capacity);
    free_.reserve(capacity);
    for (size_t i = 0; i < std::min(made, capacity); ++i) {
        streams_.push_back(make_stretch_stream(sample_rate));
        free_.push_back(streams_.back().get());
    }
}

// Taken entries become null in `more`; streams without room stay there for the caller to dispose
// of. With room for two and three given, the third stays behind.
void StretchPool::take(std::vector<std::unique_ptr<StretchStream>>& more) {
    for (auto& s : more) {
        if (streams_.size() >= streams_.capacity()) return;
        if (!s) continue;
        streams_.push_back(std::move(s));
        free_.push_back(streams_.back().get());
    }
}

// Lends the stream given back last, or returns null when all are out. It comes in the state its
// last user left, so the borrower resets it.
StretchStream* StretchPool::borrow() {
    if (free_.empty()) return nullptr;
    StretchStream* s = free_.back();
    free_.pop_back();
    return s;
}

void StretchPool::give_back(StretchStream* stream) {
    // The size test keeps push_back from allocating. It compares counts only: a stream must come
    // from this pool and be returned once per borrow.
    if (stream && free_.size() < free_.capacity()) free_.push_back(stream);
}

}  // namespace plix::sampler
