#pragma once
// A uniformly partitioned FFT convolver for one channel: the impulse response is cut into
// partitions of 512 samples whose spectra are kept, the input is collected into blocks of the
// same size, and each finished block is convolved in the frequency domain against the history of
// input spectra (overlap-save). Output lags input by exactly one partition.
//
// Built off the audio thread (the spectra of the response are its whole cost); processing
// allocates nothing; reset is constant-time, so silencing a convolver of an 8-second response
// touches no megabytes.

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace plix::builtin_fx {

class PartitionedConvolver {
public:
    static constexpr std::size_t kPartition = 512;

    // Fails for an empty response.
    static Result<std::unique_ptr<PartitionedConvolver>> build(std::span<const float> impulse);
    ~PartitionedConvolver();
    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    // `n` samples in, `n` samples out: the running convolution, one partition late.
    void process(const float* in, float* out, std::size_t n);
    // Forgets the input history; the response stays.
    void reset();

    std::size_t partitions() const { return partitions_; }

private:
    struct Floats {
        void operator()(float* p) const;
    };
    using Buffer = std::unique_ptr<float[], Floats>;
    static Buffer floats(std::size_t n);

    PartitionedConvolver() = default;
    void run_block();

    std::size_t partitions_ = 0;
    Buffer h_re_, h_im_;      // response spectra, partition after partition, scaled for the inverse
    Buffer x_re_, x_im_;      // ring of input spectra
    std::size_t ring_pos_ = 0;
    std::size_t history_ = 0;  // input spectra written since the last reset; older slots are silence
    Buffer time_;             // previous and current input block, then the inverse transform
    Buffer spectrum_;         // interleaved complex bins for the transforms
    Buffer acc_re_, acc_im_;
    Buffer inverse_;          // the inverse transform of the accumulated spectrum
    Buffer out_;              // the last block's output, handed out while the next one fills
    std::size_t fill_ = 0;
};

}  // namespace plix::builtin_fx
