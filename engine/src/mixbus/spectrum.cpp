/*
 * Turns interleaved stereo into smoothed band levels in dB and keeps the latest ones in a table of
 * atomics. Samples gather as mono in a ring, and each hop of 512 frames makes the last 2048 due
 * for a windowed transform. That transform either runs in place, on the feeding side's buffers and
 * levels, or is copied into a small single-producer, single-consumer queue that the measuring side
 * drains with buffers, band map and levels of its own. The two sides share the read-only plan,
 * window and full-scale reference, and otherwise meet just in the queue's counters and entries, so
 * state added to one side must not be touched from the other.
 */
#include "mixbus/spectrum.hpp"
#include "mixbus/band_scale.hpp"

#include "mixbus/signal.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix::mixbus {

namespace {
// First used while the shared plan is being built, so this static is complete before the plan is
// and is destroyed after it: the plan's destructor can still lock it at exit.
std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}
}  // namespace

std::shared_ptr<const FftPlan> FftPlan::shared() {
    static std::shared_ptr<const FftPlan> plan = [] {
        std::lock_guard lock(planner_mutex());
        std::shared_ptr<FftPlan> p(new FftPlan());
        float* in = alloc_floats(kFftSize);
        float* out = alloc_floats(2 * kFftBins);
        // The two arrays only show the planner the size, alignment and out-of-place layout. With
        // FFTW_ESTIMATE the plan can then run on other arrays of the same alignment, so these are
        // freed at once.
        p->plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(kFftSize), in, reinterpret_cast<fftwf_complex*>(out),
                                         FFTW_ESTIMATE);
        free_floats(in);
        free_floats(out);
        return std::shared_ptr<const FftPlan>(std::move(p));
    }();
    return plan;
}

// Destroying a plan counts as a planner call in FFTW, so it takes the same lock as making one;
// only execution may run concurrently.
FftPlan::~FftPlan() {
    if (plan_ != nullptr) {
        std::lock_guard lock(planner_mutex());
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
}

void FftPlan::execute(float* in, float* out_complex) const {
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), in, reinterpret_cast<fftwf_complex*>(out_complex));
}

// Zeroed, so a new ring reads as silence. The memory comes from fftwf_malloc and must go back
// through free_floats, not delete or free.
float* FftPlan::alloc_floats(std::size_t count) {
    auto* p = static_cast<float*>(fftwf_malloc(count * sizeof(float)));
    if (p == nullptr) throw std::bad_alloc();
    std::fill(p, p + count, 0.0f);
    return p;
}

void FftPlan::free_floats(float* p) {
    if (p != nullptr) fftwf_free(p);
}

SpectrumAnalyser::SpectrumAnalyser(std::shared_ptr<const FftPlan> plan, float sample_rate) : plan_(std::move(plan)) {
    ring_ = FftPlan::alloc_floats(kFftSize);
    fft_in_ = FftPlan::alloc_floats(kFftSize);
    fft_out_ = FftPlan::alloc_floats(2 * kFftBins);
    window_ = FftPlan::alloc_floats(kFftSize);
    for (auto& h : handed_) h.samples = FftPlan::alloc_floats(kFftSize);
    measure_out_ = FftPlan::alloc_floats(2 * kFftBins);
    for (std::size_t n = 0; n < kFftSize; ++n)
        window_[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / (kFftSize - 1)));
    // The views read the levels against full scale (their ceiling is +12 dB, where the transform's
    // raw power puts an ordinary mix): a full-scale sine on a bin peaks at half the window's sum.
    double window_sum = 0.0;
    for (std::size_t n = 0; n < kFftSize; ++n) window_sum += window_[n];
    // The window sums to 1023.5, so a full-scale sine on a bin peaks at 511.75 and its power,
    // about 261888, is what measure() reads as 0 dB.
    full_scale_power_ = (window_sum / 2.0) * (window_sum / 2.0);
    levels_.fill(kSpectrumFloorDb);
    measure_levels_.fill(kSpectrumFloorDb);
    set_rate(sample_rate);
    // The measuring side starts with a copy of the map, so its first hand-over rebuilds nothing
    // unless the rate has changed since.
    measure_map_ = map_;
}

SpectrumAnalyser::~SpectrumAnalyser() {
    FftPlan::free_floats(ring_);
    FftPlan::free_floats(fft_in_);
    FftPlan::free_floats(fft_out_);
    FftPlan::free_floats(window_);
    for (auto& h : handed_) FftPlan::free_floats(h.samples);
    FftPlan::free_floats(measure_out_);
}

// Changes the feeding side's map alone; the measuring side sees the new rate in the next hand-over
// and rebuilds its own. Ring and levels are kept.
void SpectrumAnalyser::set_rate(float sample_rate) {
    map_.build(sample_rate);
}

// Stays just under half the rate: 32000 Hz gives 15680 Hz, while 48000 Hz is held at 20000 Hz.
double spectrum_top_hz(double rate) { return std::min(0.49 * rate, 20000.0); }

// Bands are spaced evenly in log frequency, the inverse of the mapping in BandMap::build. At 48000
// Hz band 0 is 20 Hz, band 95 is 20000 Hz, and each band lies about 7.5% above the one before.
double spectrum_band_hz(std::size_t band, double rate) {
    const double t = static_cast<double>(band) / static_cast<double>(kBands - 1);
    return 20.0 * std::pow(spectrum_top_hz(rate) / 20.0, t);
}

void BandMap::build(float sample_rate) {
    this->rate = sample_rate;
    const double rate = sample_rate;
    const double top = spectrum_top_hz(rate);
    // The lower bound keeps the division below finite when the top is at or under 20 Hz.
    const double span = std::max(std::log(top / 20.0), 1e-6);
    std::array<int, kBands> counts{};
    for (std::size_t i = 0; i < kFftBins; ++i) {
        const double f = std::max(static_cast<double>(i) * rate / kFftSize, 20.0);
        double t = std::log(std::min(f, top) / 20.0) / span;
        t = std::clamp(t, 0.0, 1.0);
        // At 48000 Hz bin 1 is 23.4 Hz and lands in band 2 (95 x 0.023 = 2.2), bin 2 is 46.9 Hz
        // and lands in band 12. The bands between hold no bin, and every bin above the top falls
        // in band 95.
        const auto band = static_cast<std::uint8_t>(std::round(95.0 * t));
        bin_band[i] = band;
        ++counts[band];
    }
    // An empty band counts as one bin, so measure() divides zero power by 1 and the band rests at
    // the floor.
    for (std::size_t b = 0; b < kBands; ++b) band_bins[b] = counts[b] > 0 ? static_cast<float>(counts[b]) : 1.0f;
}

void SpectrumAnalyser::reset() {
    std::fill(ring_, ring_ + kFftSize, 0.0f);
    write_ = 0;
    since_last_ = 0;
    levels_.fill(kSpectrumFloorDb);
    // The measuring side's levels belong to another thread, so they are not cleared here: the new
    // epoch travels with the next hand-over and finish_handed() clears them on seeing it.
    ++epoch_;
}

namespace {

// out[i] = a[i] * b[i].
void multiply(const float* a, const float* b, float* out, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four products at a time; the loop below takes what is left, or everything without SSE2.
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
#endif
    for (; i < count; ++i) out[i] = a[i] * b[i];
}

}  // namespace

// Splits the block so that `due` runs exactly at each hop, whatever the block size: 700 frames
// from a fresh start go in as 512, one analysis, then 188 that count toward the next. Both indices
// are advanced before `due` is called, because window_into() relies on `write_` standing at the
// oldest sample.
template <class Due>
void SpectrumAnalyser::collect(const float* stereo, std::size_t frames, Due&& due) {
    std::size_t i = 0;
    while (i < frames) {
        // A run ends at the ring's end or where the next analysis is due.
        const std::size_t run = std::min({frames - i, kFftSize - write_, kAnalyserHop - since_last_});
        mono_sum(stereo + 2 * i, ring_ + write_, run);
        i += run;
        write_ = (write_ + run) % kFftSize;
        since_last_ += run;
        if (since_last_ >= kAnalyserHop) {
            since_last_ = 0;
            due();
        }
    }
}

// The pointer is to the analyser's own levels, which the next feed or reset changes. A block
// spanning several hops smooths once per hop.
const Spectrum* SpectrumAnalyser::feed(const float* stereo, std::size_t frames) {
    bool finished = false;
    collect(stereo, frames, [&] {
        window_into(fft_in_);
        measure(fft_in_, fft_out_, map_, levels_);
        finished = true;
    });
    return finished ? &levels_ : nullptr;
}

bool SpectrumAnalyser::feed_handing(const float* stereo, std::size_t frames, const AnalyserKey& key, bool post,
                                    SpectrumTapTable* table) {
    bool handed = false;
    collect(stereo, frames, [&] {
        const std::uint32_t w = handed_written_.load(std::memory_order_relaxed);
        // The counters run freely and are subtracted unsigned, so the difference stays right when
        // they wrap; the room being a power of two keeps the modulo in step too. The acquire pairs
        // with the release in finish_handed(), so a buffer is refilled only after its measurement
        // is over.
        if (w - handed_read_.load(std::memory_order_acquire) >= kHandOverRoom) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            // Leaves just this analysis: the ring keeps filling, and a later hop in the same block
            // may still be handed over.
            return;
        }
        auto& h = handed_[w % kHandOverRoom];
        window_into(h.samples);
        h.key = key;
        h.post = post;
        h.table = table;
        h.rate = map_.rate;
        h.epoch = epoch_;
        // Stored last, with release, so that the measuring side sees the samples and all the
        // fields once it sees the new count.
        handed_written_.store(w + 1, std::memory_order_release);
        handed = true;
    });
    return handed;
}

bool SpectrumAnalyser::finish_handed() {
    std::uint32_t r = handed_read_.load(std::memory_order_relaxed);
    // Read once, so entries handed over during the loop wait for the next call.
    const std::uint32_t w = handed_written_.load(std::memory_order_acquire);
    if (r == w) return false;
    for (; r != w; ++r) {
        auto& h = handed_[r % kHandOverRoom];
        if (h.epoch != measure_epoch_) {
            measure_epoch_ = h.epoch;
            measure_levels_.fill(kSpectrumFloorDb);
        }
        if (measure_map_.rate != h.rate) measure_map_.build(h.rate);
        measure(h.samples, measure_out_, measure_map_, measure_levels_);
        if (h.table) h.table->publish(h.key, measure_levels_, h.post);
        // Frees the entry only after measuring and publishing, one at a time, so the feeding side
        // regains room during a long drain.
        handed_read_.store(r + 1, std::memory_order_release);
    }
    return true;
}

void SpectrumAnalyser::window_into(float* out) const {
    // Oldest sample first: the write index points at the oldest.
    const std::size_t older = kFftSize - write_;
    // With `write_` at 512, ring samples 512 to 2047 meet window values 0 to 1535, then samples 0
    // to 511 meet 1536 to 2047. At 0 the second call has nothing to do.
    multiply(ring_ + write_, window_, out, older);
    multiply(ring_, window_ + older, out + older, write_);
}

void SpectrumAnalyser::measure(float* in, float* out, const BandMap& map, Spectrum& levels) {
    plan_->execute(in, out);
    // Either side's own sums: the band power of one analysis lives only within this call.
    std::array<double, kBands> band_power{};
    // The band map rises with the bin, so a band's bins come in one run: its sum is built in a
    // register in bin order, the same additions in the same order as adding bin by bin.
    std::size_t band = map.bin_band[1];
    double run = 0.0;
    // The first and last bins (zero frequency and half the rate) are left out of the sums.
    for (std::size_t bin = 1; bin < kFftBins - 1; ++bin) {
        if (map.bin_band[bin] != band) {
            band_power[band] += run;
            band = map.bin_band[bin];
            run = 0.0;
        }
        const double re = out[2 * bin];
        const double im = out[2 * bin + 1];
        run += re * re + im * im;
    }
    band_power[band] += run;
    for (std::size_t b = 0; b < kBands; ++b) {
        // The small bound keeps log10 away from zero; it is -200 dB, which the clamp lifts to the
        // floor.
        const double p = std::max(band_power[b] / map.band_bins[b] / full_scale_power_, 1e-20);
        const float db = std::clamp(static_cast<float>(10.0 * std::log10(p)), kSpectrumFloorDb, kSpectrumCeilDb);
        // Moves 35% of the way at each analysis: from -96 toward a steady 0 dB the level goes to
        // -62.4, then -40.56. The speed therefore depends on the hop and the rate.
        levels[b] += (db - levels[b]) * 0.35f;
    }
}

SpectrumTapTable::SpectrumTapTable() {
    for (auto& row : rows_)
        for (auto& v : row) v.store(kSpectrumFloorDb, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kAnalyserSlots; ++i) {
        kinds_[i].store(kAnalyserFree, std::memory_order_relaxed);
        owners_[i].store(0xFFFFFFFFu, std::memory_order_relaxed);
        slots_[i].store(0xFFFFFFFFu, std::memory_order_relaxed);
    }
}

std::optional<std::size_t> SpectrumTapTable::find(const AnalyserKey& key) const {
    for (std::size_t i = 0; i < kAnalyserSlots; ++i) {
        const std::uint32_t kind = kinds_[i].load(std::memory_order_relaxed);
        // Passes over free entries, so a default key finds nothing.
        if (kind > kAnalyserMaster) continue;
        if (kind == key.kind && owners_[i].load(std::memory_order_relaxed) == key.owner &&
            slots_[i].load(std::memory_order_relaxed) == key.slot)
            return i;
    }
    return std::nullopt;
}

// Each band is loaded on its own, so a row read during a publish can join bands of two spectra.
Spectrum SpectrumTapTable::read_row(std::size_t row) const {
    Spectrum out;
    for (std::size_t b = 0; b < kBands; ++b) out[b] = rows_[row][b].load(std::memory_order_relaxed);
    return out;
}

Spectrum SpectrumTapTable::read(const AnalyserKey& key) const {
    if (auto i = find(key)) return read_row(*i);
    Spectrum floor;
    floor.fill(kSpectrumFloorDb);
    return floor;
}

Spectrum SpectrumTapTable::read_alt(const AnalyserKey& key) const {
    if (auto i = find(key)) return read_row(kAnalyserSlots + *i);
    Spectrum floor;
    floor.fill(kSpectrumFloorDb);
    return floor;
}

// Changes the key alone; the slot's two rows keep their values until a publish or clear_rows().
void SpectrumTapTable::set_header(std::size_t index, const AnalyserKey& key) {
    if (index >= kAnalyserSlots) return;
    if (key.free()) {
        kinds_[index].store(kAnalyserFree, std::memory_order_relaxed);
        owners_[index].store(0xFFFFFFFFu, std::memory_order_relaxed);
        slots_[index].store(0xFFFFFFFFu, std::memory_order_relaxed);
        return;
    }
    kinds_[index].store(key.kind, std::memory_order_relaxed);
    owners_[index].store(static_cast<std::uint32_t>(key.owner), std::memory_order_relaxed);
    slots_[index].store(static_cast<std::uint32_t>(key.slot), std::memory_order_relaxed);
}

void SpectrumTapTable::clear_rows() {
    for (auto& row : rows_)
        for (auto& v : row) v.store(kSpectrumFloorDb, std::memory_order_relaxed);
}

// A key no longer in the header is dropped, as can happen when its slot was reassigned while the
// hand-over waited.
void SpectrumTapTable::publish(const AnalyserKey& key, const Spectrum& spectrum, bool post) {
    auto i = find(key);
    if (!i) return;
    auto& row = rows_[post ? kAnalyserSlots + *i : *i];
    for (std::size_t b = 0; b < kBands; ++b) row[b].store(spectrum[b], std::memory_order_relaxed);
}

}  // namespace plix::mixbus
