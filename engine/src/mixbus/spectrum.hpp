#pragma once
// 96-band spectrum analysers, the table that publishes their spectra, and the shared FFT plan.
// The FFT planner is neither real-time safe nor thread-safe: the one plan is made once, off the
// audio thread, and every analyser executes it on its own buffers.
// In the mix an analyser is fed by the thread that renders its signal but measures elsewhere:
// when an analysis falls due the feeding thread windows the ring into a hand-over buffer, and the
// meter thread transforms it, smooths the bands and publishes them, so that no transform lands on
// the audio thread. The published spectra are the ones measuring in place would give.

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

class SpectrumTapTable;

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

// Which band each FFT bin falls in at one sample rate, and how many bins each band holds.
struct BandMap {
    std::array<std::uint8_t, kFftBins> bin_band{};
    std::array<float, kBands> band_bins{};
    float rate = 0.0f;
    void build(float sample_rate);
};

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
    // Back to silence: empty ring, every band at the floor (a hand-over still waiting is measured,
    // and the next one starts from the floor).
    void reset();
    float sample_rate() const { return map_.rate; }
    const Spectrum& levels() const { return levels_; }
    // Band of FFT bin i (0..1024) under the current rate.
    std::uint8_t band_of_bin(std::size_t bin) const { return map_.bin_band[bin]; }

    // ---- measured elsewhere ----
    // Feeding thread (one at a time, never blocks, never allocates): like `feed`, but an analysis
    // that falls due is handed over with the key and row its spectrum goes to. Up to
    // `kHandOverRoom` wait; beyond that a new one is dropped (counted). True when one was handed.
    static constexpr std::uint32_t kHandOverRoom = 8;
    bool feed_handing(const float* stereo, std::size_t frames, const AnalyserKey& key, bool post,
                      SpectrumTapTable* table);
    // Measuring thread: measures and publishes the waiting hand-overs in order. True when there
    // was one.
    bool finish_handed();
    bool handed_waiting() const {
        return handed_read_.load(std::memory_order_acquire) != handed_written_.load(std::memory_order_acquire);
    }
    std::uint64_t dropped_analyses() const { return dropped_.load(std::memory_order_relaxed); }

private:
    // Appends the mono sum; calls `due` whenever an analysis falls due.
    template <class Due>
    void collect(const float* stereo, std::size_t frames, Due&& due);
    // The ring, oldest sample first, times the window, into `out`.
    void window_into(float* out) const;
    // Transforms `in` and smooths its band levels into `levels`.
    void measure(float* in, float* out, const BandMap& map, Spectrum& levels);

    std::shared_ptr<const FftPlan> plan_;
    float* ring_ = nullptr;
    float* fft_in_ = nullptr;
    float* fft_out_ = nullptr;
    float* window_ = nullptr;
    std::size_t write_ = 0;
    std::size_t since_last_ = 0;
    BandMap map_;
    Spectrum levels_{};
    std::uint32_t epoch_ = 0;  // counts resets (feeding side)

    // A ring of hand-overs: an entry belongs to the feeding side until `handed_written_` passes
    // it, then to the measuring side until `handed_read_` does.
    struct HandOver {
        float* samples = nullptr;  // windowed, oldest first
        AnalyserKey key;
        bool post = false;
        SpectrumTapTable* table = nullptr;
        float rate = 48000.0f;
        std::uint32_t epoch = 0;
    };
    std::array<HandOver, kHandOverRoom> handed_{};
    std::atomic<std::uint32_t> handed_written_{0};
    std::atomic<std::uint32_t> handed_read_{0};
    std::atomic<std::uint64_t> dropped_{0};
    // The measuring side's own.
    float* measure_out_ = nullptr;
    double full_scale_power_ = 1.0;
    BandMap measure_map_;
    Spectrum measure_levels_{};
    std::uint32_t measure_epoch_ = 0;
};

struct AnalyserSlot {
    AnalyserSlot(std::shared_ptr<const FftPlan> plan) : pre(plan), post(plan) {}
    SpectrumAnalyser pre;
    SpectrumAnalyser post;
    AnalyserKey key;
};

// Shared with the interface: 16 rows (pre spectra of slots 0-7, post spectra 8-15) and the header
// of the 8 slot keys. The audio thread writes the header, the meter thread the rows; the views
// read both, word by word without locks.
class SpectrumTapTable {
public:
    SpectrumTapTable();

    Spectrum read(const AnalyserKey& key) const;
    Spectrum read_alt(const AnalyserKey& key) const;
    // Whether one of the header entries holds `key` (the slot is being measured).
    bool holds(const AnalyserKey& key) const { return find(key).has_value(); }

    // Audio thread.
    void set_header(std::size_t index, const AnalyserKey& key);
    void clear_rows();
    // Meter thread (or a test's own). Finds the first header entry equal to `key` and writes the
    // spectrum into its pre or post row.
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
