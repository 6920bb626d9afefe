#include "mixbus/loudness_station.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace plix::mixbus {
namespace {

// Room for well over a second of 33 stereo meters at 48 kHz: the thread looks every few
// milliseconds, so only a stalled machine fills it.
constexpr std::size_t kSampleRoom = std::size_t{1} << 22;
constexpr std::size_t kRecordRoom = 16384;
constexpr auto kPollInterval = std::chrono::milliseconds(4);
// While nothing arrives the thread looks ever less often, up to this; the ring holds far more.
constexpr auto kIdlePollInterval = std::chrono::milliseconds(64);
// After a look at that interval finds nothing (transport stopped, no tracks) the thread sleeps
// until a producer rings: each timed wake-up costs tens of microseconds of processor time on a
// virtual machine. The bound only covers a producer that forgot to ring.
constexpr auto kDeepSleepBound = std::chrono::seconds(2);

void store_figures(const LoudnessMeter& m, TrackMeterRecord& rec) {
    rec.momentary.store(static_cast<float>(m.momentary()), std::memory_order_relaxed);
    rec.short_term.store(static_cast<float>(m.short_term()), std::memory_order_relaxed);
    rec.integrated.store(static_cast<float>(m.integrated()), std::memory_order_relaxed);
    rec.true_peak_left.store(static_cast<float>(m.true_peak(0)), std::memory_order_relaxed);
    rec.true_peak_right.store(static_cast<float>(m.true_peak(1)), std::memory_order_relaxed);
}

}  // namespace

LoudnessStation::LoudnessStation() {
    auto [stx, srx] = rt::spsc_ring<float>(kSampleRoom);
    samples_tx_ = std::move(stx);
    samples_rx_ = std::move(srx);
    auto [rtx, rrx] = rt::spsc_ring<LoudnessRecord>(kRecordRoom);
    records_tx_ = std::move(rtx);
    records_rx_ = std::move(rrx);
    scratch_.resize(2 * 4096);
    tracks_.reserve(kLoudnessTracks);
    thread_ = std::thread([this] { run(); });
}

LoudnessStation::~LoudnessStation() {
    stop_.store(true, std::memory_order_release);
    parker_.unpark();
    if (thread_.joinable()) thread_.join();
}

bool LoudnessStation::push(const LoudnessRecord& r) noexcept {
    if (!records_tx_.try_push(r)) return false;
    // Ordered with the station's setting `deep_` and then reading `sent_`: either it sees this
    // record or this sees it asleep.
    sent_.fetch_add(1, std::memory_order_seq_cst);
    wake_if_asleep();
    return true;
}

void LoudnessStation::ring() noexcept {
    rung_.fetch_add(1, std::memory_order_seq_cst);
    wake_if_asleep();
}

void LoudnessStation::wake_if_asleep() noexcept {
    // Only the producer that clears the flag makes the system call.
    if (deep_.load(std::memory_order_seq_cst) && deep_.exchange(false, std::memory_order_seq_cst)) parker_.unpark();
}

void LoudnessStation::set_rate(std::uint32_t rate) noexcept {
    if (push(LoudnessRecord{LoudnessRecord::Kind::Rate, 0, rate})) rate_.store(rate, std::memory_order_relaxed);
}

void LoudnessStation::add(std::uint32_t meter, const float* stereo, std::size_t frames) noexcept {
    if (frames == 0 || rate_.load(std::memory_order_relaxed) == 0) return;
    if (meter != kMasterLoudnessMeter && meter >= kLoudnessTracks) return;
    // Samples first, then the record that names them: the station never sees a record whose
    // samples are not there yet. All or nothing, so no meter is fed half a block.
    if (samples_tx_.free_space() < 2 * frames || records_tx_.free_space() == 0) {
        dropped_.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    samples_tx_.push_some(stereo, 2 * frames);
    (void)push(LoudnessRecord{LoudnessRecord::Kind::Audio, meter, static_cast<std::uint32_t>(frames)});
}

void LoudnessStation::Window::write(std::size_t block, const float* stereo) const noexcept {
    if (block >= blocks_) return;
    std::size_t at = block * block_values_;
    std::size_t n = block_values_;
    if (at < run_.first_count) {
        const std::size_t first = std::min(n, run_.first_count - at);
        std::copy(stereo, stereo + first, run_.first + at);
        stereo += first;
        n -= first;
        at = run_.first_count;
    }
    if (n > 0) std::copy(stereo, stereo + n, run_.second + (at - run_.first_count));
}

LoudnessStation::Window LoudnessStation::reserve(std::size_t blocks, std::size_t frames) noexcept {
    Window w;
    if (blocks == 0 || frames == 0 || rate_.load(std::memory_order_relaxed) == 0) return w;
    if (records_tx_.free_space() >= blocks) w.run_ = samples_tx_.reserve(2 * frames * blocks);
    if (!w.valid()) {
        dropped_.fetch_add(frames * blocks, std::memory_order_relaxed);
        return w;
    }
    w.blocks_ = blocks;
    w.block_values_ = 2 * frames;
    return w;
}

void LoudnessStation::commit(const Window& window, std::span<const std::uint32_t> meters) noexcept {
    const std::size_t blocks = window.blocks_;
    if (!window.valid() || meters.size() != blocks) return;
    const auto frames = static_cast<std::uint32_t>(window.block_values_ / 2);
    // Samples first, then the records that name them, as `add` does.
    samples_tx_.commit(window.run_.size());
    for (std::size_t i = 0; i < blocks; ++i)
        (void)records_tx_.try_push(LoudnessRecord{LoudnessRecord::Kind::Audio, meters[i], frames});
    sent_.fetch_add(blocks, std::memory_order_seq_cst);
    wake_if_asleep();
}

void LoudnessStation::publish(MeterTable* table) noexcept {
    (void)push(LoudnessRecord{LoudnessRecord::Kind::Publish, 0, 0, table});
}

void LoudnessStation::remove_track(std::uint32_t track) noexcept {
    (void)push(LoudnessRecord{LoudnessRecord::Kind::RemoveTrack, track, 0});
}

bool LoudnessStation::watch(SpectrumAnalyser* analyser) {
    const std::size_t n = analyser_count_.load(std::memory_order_relaxed);
    if (!analyser || n >= kWatchedAnalysers) return false;
    analysers_[n].store(analyser, std::memory_order_relaxed);
    analyser_count_.store(n + 1, std::memory_order_release);
    return true;
}

void LoudnessStation::settle() {
    const std::uint64_t target = sent_.load(std::memory_order_acquire);
    auto waiting = [&] {
        if (handled_.load(std::memory_order_acquire) < target) return true;
        const std::size_t n = analyser_count_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < n; ++i)
            if (analysers_[i].load(std::memory_order_relaxed)->handed_waiting()) return true;
        return false;
    };
    while (waiting()) {
        parker_.unpark();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void LoudnessStation::run() {
    pthread_setname_np(pthread_self(), "plix-loudness");
    auto interval = std::chrono::duration_cast<std::chrono::microseconds>(kPollInterval);
    while (!stop_.load(std::memory_order_acquire)) {
        const std::uint64_t sent = sent_.load(std::memory_order_seq_cst);
        const std::uint64_t rung = rung_.load(std::memory_order_seq_cst);
        if (drain()) {
            interval = kPollInterval;
        } else if (interval < kIdlePollInterval) {
            interval = std::min<std::chrono::microseconds>(2 * interval, kIdlePollInterval);
        } else {
            deep_.store(true, std::memory_order_seq_cst);
            // Anything pushed or rung since the look above is looked at before sleeping.
            if (sent_.load(std::memory_order_seq_cst) == sent && rung_.load(std::memory_order_seq_cst) == rung &&
                !stop_.load(std::memory_order_acquire))
                parker_.park(kDeepSleepBound);
            deep_.store(false, std::memory_order_seq_cst);
            continue;
        }
        parker_.park(interval);
    }
}

bool LoudnessStation::drain() {
    bool any = false;
    LoudnessRecord r;
    while (records_rx_.try_pop(r)) {
        handle(r);
        handled_.fetch_add(1, std::memory_order_release);
        any = true;
    }
    const std::size_t n = analyser_count_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i)
        if (analysers_[i].load(std::memory_order_relaxed)->finish_handed()) any = true;
    return any;
}

LoudnessMeter* LoudnessStation::meter_for(std::uint32_t id) {
    if (meter_rate_ == 0) return nullptr;
    if (id == kMasterLoudnessMeter) {
        if (!master_) master_ = LoudnessMeter::create(meter_rate_, true);
        return master_.get();
    }
    if (id >= kLoudnessTracks) return nullptr;
    while (tracks_.size() <= id) tracks_.push_back(nullptr);
    if (!tracks_[id]) tracks_[id] = LoudnessMeter::create(meter_rate_, false);
    return tracks_[id].get();
}

void LoudnessStation::handle(const LoudnessRecord& r) {
    switch (r.kind) {
        case LoudnessRecord::Kind::Audio: {
            LoudnessMeter* m = meter_for(r.meter);
            std::size_t left = 2 * std::size_t{r.value};
            while (left > 0) {
                const std::size_t n = samples_rx_.pop_some(scratch_.data(), std::min(left, scratch_.size()));
                if (n == 0) break;  // cannot happen: the samples went in before the record
                if (m) m->add_frames(scratch_.data(), n / 2);
                left -= n;
            }
            break;
        }
        case LoudnessRecord::Kind::Publish:
            if (!r.table) break;
            if (master_) {
                store_figures(*master_, r.table->master);
                r.table->master.loudness_range.store(static_cast<float>(master_->loudness_range()),
                                                     std::memory_order_relaxed);
            }
            for (std::size_t t = 0; t < tracks_.size() && t < kLoudnessTracks; ++t)
                if (tracks_[t]) store_figures(*tracks_[t], r.table->tracks[t]);
            break;
        case LoudnessRecord::Kind::Rate:
            // Meters accumulate from their creation: a new rate starts them afresh.
            meter_rate_ = r.value;
            master_.reset();
            for (auto& t : tracks_) t.reset();
            break;
        case LoudnessRecord::Kind::RemoveTrack:
            if (r.meter < tracks_.size()) tracks_.erase(tracks_.begin() + r.meter);
            break;
    }
}

}  // namespace plix::mixbus
