#pragma once
// 96-band spectrum analysers, the table that publishes their spectra, and the shared FFT plan.
// The FFT planner is neither real-time safe nor thread-safe: the one plan is made once, off the
// audio thread, and every analyser executes it on its own buffers.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace plix::mixbus {

inline constexpr std::size_t kFftSize = 2048;
inline constexpr std::size_t kFftBins = kFftSize / 2 + 1;
inline constexpr std::size_t kBands = 96;
inline constexpr std::size_t kAnalyserHop = 512;
inline constexpr float kSpectrumFloorDb = -96.0f;
inline constexpr float kSpectrumCeilDb = 12.0f;

using Spectrum = std::array<float, kBands>;

// The 2048-point real forward transform shared by every analyser of the process.
class FftPlan {
public:
    // Made on first call (guarded, so concurrent first callers wait); later calls return it.
    static std::shared_ptr<const FftPlan> shared();
    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    // in: kFftSize aligned floats (see alloc_floats); out: kFftBins complex values (re, im).
    // Thread-safe; needs buffers from alloc_floats so the alignment matches the plan's.
    void execute(float* in, float* out_complex) const;

    static float* alloc_floats(std::size_t count);
    static void free_floats(float* p);

private:
    FftPlan() = default;
    void* plan_ = nullptr;
};

class SpectrumAnalyser {
public:
    explicit SpectrumAnalyser(std::shared_ptr<const FftPlan> plan, float sample_rate = 48000.0f);
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser&) = delete;
    SpectrumAnalyser& operator=(const SpectrumAnalyser&) = delete;

    // Feeds the mono sum of an interleaved stereo block; returns the smoothed band levels when at
    // least one analysis finished in this block (the last one).
    const Spectrum* feed(const float* stereo, std::size_t frames);
    void set_rate(float sample_rate);
    // Back to silence: empty ring, every band at the floor.
    void reset();
    float sample_rate() const { return rate_; }
    const Spectrum& levels() const { return levels_; }
    // Band of FFT bin i (0..1024) under the current rate.
    std::uint8_t band_of_bin(std::size_t bin) const { return bin_band_[bin]; }

private:
    void analyse();

    std::shared_ptr<const FftPlan> plan_;
    float* ring_ = nullptr;
    float* fft_in_ = nullptr;
    float* fft_out_ = nullptr;
    float* window_ = nullptr;
    std::size_t write_ = 0;
    std::size_t since_last_ = 0;
    std::array<std::uint8_t, kFftBins> bin_band_{};
    std::array<float, kBands> band_bins_{};
    std::array<double, kBands> band_power_{};
    Spectrum levels_{};
    float rate_ = 48000.0f;
};

// Kinds of analyser keys.
inline constexpr std::uint32_t kAnalyserTrackFx = 0;
inline constexpr std::uint32_t kAnalyserReturnFx = 1;
inline constexpr std::uint32_t kAnalyserMaster = 2;
inline constexpr std::uint32_t kAnalyserFree = 0xFFFFFFFFu;
inline constexpr std::uint64_t kMasterBusSlot = 0xFFFE;
inline constexpr std::size_t kAnalyserSlots = 8;

struct AnalyserKey {
    std::uint32_t kind = kAnalyserFree;
    std::uint64_t owner = 0;
    std::uint64_t slot = 0;
    bool free() const { return kind == kAnalyserFree; }
    bool operator==(const AnalyserKey&) const = default;
};

struct AnalyserSlot {
    AnalyserSlot(std::shared_ptr<const FftPlan> plan) : pre(plan), post(plan) {}
    SpectrumAnalyser pre;
    SpectrumAnalyser post;
    AnalyserKey key;
};

// Shared with the interface: 16 rows (pre spectra of slots 0-7, post spectra 8-15) and the header
// of the 8 slot keys. Written by the audio thread, read by the views, word by word without locks.
class SpectrumTapTable {
public:
    SpectrumTapTable();

    Spectrum read(const AnalyserKey& key) const;
    Spectrum read_alt(const AnalyserKey& key) const;

    // Audio thread.
    void set_header(std::size_t index, const AnalyserKey& key);
    void clear_rows();
    // Finds the first header entry equal to `key` and writes the spectrum into its pre or post row.
    void publish(const AnalyserKey& key, const Spectrum& spectrum, bool post);

private:
    std::optional<std::size_t> find(const AnalyserKey& key) const;
    Spectrum read_row(std::size_t row) const;

    std::array<std::array<std::atomic<float>, kBands>, 2 * kAnalyserSlots> rows_;
    std::array<std::atomic<std::uint32_t>, kAnalyserSlots> kinds_;
    std::array<std::atomic<std::uint32_t>, kAnalyserSlots> owners_;
    std::array<std::atomic<std::uint32_t>, kAnalyserSlots> slots_;
};

}  // namespace plix::mixbus
