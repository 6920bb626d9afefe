/*
 * Convolves one channel with a fixed response by multiplying spectra instead of samples. build
 * transforms each partition of the response once; process gathers input into the second half of
 * time_ while handing out the block computed before, and calls run_block each time that half is
 * full. run_block keeps the new input spectrum in a ring and sums its products with the response
 * spectra. The FFTW plans are shared by all convolvers, while the buffers belong to one object, so
 * calls on the same object must not overlap.
 */
#include "builtin_fx/convolution_kernel.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace plix::builtin_fx {

namespace {

constexpr std::size_t kN = PartitionedConvolver::kPartition;
// Twice the partition, so that after the circular convolution one half of the result is free of
// wrap-around.
constexpr std::size_t kFft = 2 * kN;
// A real transform of 1024 samples has 513 distinct bins; the others are their conjugates. The
// stride rounds this up to 528.
constexpr std::size_t kBins = kN + 1;
// Spectra are stored with a stride that is a multiple of the vector width, so that the
// multiply-accumulate loop has no remainder and vectorises; the padding bins stay zero.
constexpr std::size_t kStride = (kBins + 15) / 16 * 16;

// One pair of transforms for every convolver. Plans are made once, under a lock (the planner is
// not thread-safe); executing a plan on other arrays of the same alignment is.
struct Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};
const Plans& plans() {
    // The temporary arrays only describe the layout. FFTW_ESTIMATE plans without running a
    // transform, and execution names its own arrays, so these can be freed at once.
    static const Plans p = [] {
        static std::mutex m;
        std::lock_guard lock(m);
        Plans out;
        float* t = fftwf_alloc_real(kFft);
        fftwf_complex* c = fftwf_alloc_complex(kBins);
        out.forward = fftwf_plan_dft_r2c_1d(static_cast<int>(kFft), t, c, FFTW_ESTIMATE);
        out.inverse = fftwf_plan_dft_c2r_1d(static_cast<int>(kFft), c, t, FFTW_ESTIMATE);
        fftwf_free(t);
        fftwf_free(c);
        return out;
    }();
    return p;
}

}  // namespace

void PartitionedConvolver::Floats::operator()(float* p) const { fftwf_free(p); }

// Zeroed memory with FFTW's alignment, which the shared plans require of the arrays they run on.
// Asking for at least one element keeps a null result meaning failure.
PartitionedConvolver::Buffer PartitionedConvolver::floats(std::size_t n) {
    auto* p = static_cast<float*>(fftwf_malloc(std::max<std::size_t>(n, 1) * sizeof(float)));
    if (!p) throw std::bad_alloc();
    std::fill(p, p + n, 0.0f);
    return Buffer(p);
}

PartitionedConvolver::~PartitionedConvolver() = default;

Result<std::unique_ptr<PartitionedConvolver>> PartitionedConvolver::build(std::span<const float> impulse) {
    if (impulse.empty()) return fail("empty impulse response");
    const Plans& pl = plans();
    std::unique_ptr<PartitionedConvolver> c(new PartitionedConvolver());
    // Rounds up: 1300 samples give 3 partitions, the last with 276 samples and the rest zeros.
    const std::size_t parts = (impulse.size() + kN - 1) / kN;
    c->partitions_ = parts;
    c->h_re_ = floats(parts * kStride);
    c->h_im_ = floats(parts * kStride);
    c->x_re_ = floats(parts * kStride);
    c->x_im_ = floats(parts * kStride);
    c->time_ = floats(kFft);
    c->spectrum_ = floats(2 * kBins);
    c->acc_re_ = floats(kStride);
    c->acc_im_ = floats(kStride);
    c->out_ = floats(kN);
    c->inverse_ = floats(kFft);
    auto* bins = reinterpret_cast<fftwf_complex*>(c->spectrum_.get());
    // FFTW does not normalise, so a forward and an inverse transform multiply by 1024. Scaling the
    // response once here spares every block that work.
    const float scale = 1.0f / static_cast<float>(kFft);
    for (std::size_t p = 0; p < parts; ++p) {
        float* t = c->time_.get();
        std::fill(t, t + kFft, 0.0f);
        const std::size_t n = std::min(kN, impulse.size() - p * kN);
        std::copy_n(impulse.data() + p * kN, n, t);
        fftwf_execute_dft_r2c(pl.forward, t, bins);
        for (std::size_t k = 0; k < kBins; ++k) {
            c->h_re_[p * kStride + k] = bins[k][0] * scale;
            c->h_im_[p * kStride + k] = bins[k][1] * scale;
        }
    }
    // time_ served as scratch above; the first block must find silence as its predecessor.
    std::fill(c->time_.get(), c->time_.get() + kFft, 0.0f);
    return c;
}

void PartitionedConvolver::reset() {
    std::fill(time_.get(), time_.get() + kFft, 0.0f);
    std::fill(out_.get(), out_.get() + kN, 0.0f);
    // The ring keeps its old spectra, but run_block reads no more than history_ slots back from
    // the newest, so they are never heard.
    history_ = 0;
    fill_ = 0;
}

void PartitionedConvolver::process(const float* in, float* out, std::size_t n) {
    float* current = time_.get() + kN;
    while (n > 0) {
        // Stops at the block's end: with fill_ at 100, 700 samples go as 412, a transform, then
        // 288.
        const std::size_t take = std::min(n, kN - fill_);
        std::copy_n(in, take, current + fill_);
        std::copy_n(out_.get() + fill_, take, out);
        fill_ += take;
        in += take;
        out += take;
        n -= take;
        if (fill_ == kN) {
            run_block();
            fill_ = 0;
        }
    }
}

void PartitionedConvolver::run_block() {
    const Plans& pl = plans();
    float* t = time_.get();
    auto* bins = reinterpret_cast<fftwf_complex*>(spectrum_.get());
    // Spectrum of the previous and the current block together (overlap-save).
    fftwf_execute_dft_r2c(pl.forward, t, bins);
    std::copy_n(t + kN, kN, t);  // the current block becomes the previous one
    ring_pos_ = (ring_pos_ + 1) % partitions_;
    float* xr = x_re_.get() + ring_pos_ * kStride;
    float* xi = x_im_.get() + ring_pos_ * kStride;
    for (std::size_t k = 0; k < kBins; ++k) {
        xr[k] = bins[k][0];
        xi[k] = bins[k][1];
    }
    history_ = std::min(history_ + 1, partitions_);

    float* __restrict ar = acc_re_.get();
    float* __restrict ai = acc_im_.get();
    std::fill(ar, ar + kStride, 0.0f);
    std::fill(ai, ai + kStride, 0.0f);
    std::size_t slot = ring_pos_;
    // Partition p meets the input of p blocks ago, so the slot walks backwards: with 3 partitions
    // and ring_pos_ 0, the order is 0, 2, 1.
    for (std::size_t p = 0; p < history_; ++p) {
        const float* __restrict sr = x_re_.get() + slot * kStride;
        const float* __restrict si = x_im_.get() + slot * kStride;
        const float* __restrict hr = h_re_.get() + p * kStride;
        const float* __restrict hi = h_im_.get() + p * kStride;
        for (std::size_t k = 0; k < kStride; ++k) {
            ar[k] += sr[k] * hr[k] - si[k] * hi[k];
            ai[k] += sr[k] * hi[k] + si[k] * hr[k];
        }
        slot = slot == 0 ? partitions_ - 1 : slot - 1;
    }
    for (std::size_t k = 0; k < kBins; ++k) {
        bins[k][0] = ar[k];
        bins[k][1] = ai[k];
    }
    // The first half of the inverse wraps around and is discarded; the second half is this
    // block's output.
    float* y = inverse_.get();
    // This transform may destroy its input, which is harmless as the bins are rewritten each
    // block.
    fftwf_execute_dft_c2r(pl.inverse, bins, y);
    std::copy_n(y + kN, kN, out_.get());
}

}  // namespace plix::builtin_fx
