#include "mixbus/loudness_station.hpp"

#include "mixbus/level_scan.hpp"

#include <pthread.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace plix::mixbus {
namespace {

// Room for well over a second of 33 stereo meters at 48 kHz: the thread looks every few
// milliseconds, so only a stalled machine fills it.
constexpr std::size_t kSampleRoom = std::size_t{1} << 22;
constexpr std::size_t kRecordRoom = 16384;
// While audio arrives the thread looks every 10 ms, all meters' blocks at once. Each timed
// wake-up costs tens of microseconds of processor time on a virtual machine: looking every 4 ms
// cost the thread as much as measuring 32 tracks does, and a figure 10 ms late is still within
// a frame of the interface.
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// While nothing arrives the thread looks ever less often, up to this; the ring holds far more.
constexpr auto kIdlePollInterval = std::chrono::milliseconds(64);
// After a look at that interval finds nothing (transport stopped, no tracks) the thread sleeps
// until a producer rings: each timed wake-up costs tens of microseconds of processor time on a
// virtual machine. The bound only covers a producer that forgot to ring.
constexpr auto kDeepSleepBound = std::chrono::seconds(2);
// A block whose every sample lies below this (-160 dBFS) is silence to a resting meter: far below
// the -70 LUFS gate and below every figure the meters show, so leaving it out changes none.
constexpr float kRestLevel = 1e-8f;
// A meter rests once it has measured this much silence: its longest window (the short-term
// three seconds) with room to spare.
constexpr double kRestSeconds = 3.5;

// Written so that the compiler takes many samples a step; a value that is not a number is loud.
bool is_silent(const float* v, std::size_t n) noexcept { return all_below(v, n, kRestLevel); }

// The producer (the audio thread) must write into pages the process already holds: left to its
// first writes, the first pass through the sample ring took a page fault a page, thousands in the
// first second of playing, in the kernel on the audio thread. Held whole from the start, the
// ring's 16 MB were held by every project, an empty or stopped one too (and by each engine of an
// export, which measures nothing). So only its start is held from the start, room for more than
// a third of a second of 33 meters at 48 kHz, and the station thread holds the rest when the
// first samples arrive, long before the producer is through the start: playing passes through
// all of it within a second or two anyway.
constexpr std::size_t kSamplesHeldAtStart = std::size_t{5} << 18;

// Writes every slot of an empty ring once, without handing anything over: the producer writes
// into pages the process already holds (where the system cannot hold them unwritten).
template <class T>
void hold_pages(rt::RingProducer<T>& ring) {
    const auto all = ring.reserve(ring.capacity());
    std::fill_n(all.first, all.first_count, T{});
    std::fill_n(all.second, all.second_count, T{});
}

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
    if (samples_rx_.hold_pages(0, kSamplesHeldAtStart)) {
        held_samples_.store(std::min(kSamplesHeldAtStart, kSampleRoom), std::memory_order_relaxed);
    } else {
        hold_pages(samples_tx_);
        held_samples_.store(kSampleRoom, std::memory_order_relaxed);
    }
    hold_pages(records_tx_);
    scratch_.resize(2 * 4096);
    group_samples_.resize(LoudnessMeter::together * 2 * kGroupFrames);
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

std::size_t LoudnessStation::rest_slot(std::uint32_t meter) noexcept {
    return meter == kMasterLoudnessMeter ? kRestSlots - 1 : meter;
}

bool LoudnessStation::at_rest(std::uint32_t meter) const noexcept {
    const std::size_t slot = rest_slot(meter);
    return slot < kRestSlots && at_rest_[slot].load(std::memory_order_relaxed);
}

std::chrono::nanoseconds LoudnessStation::thread_cpu_time() const {
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0 ||
        clock_gettime(clock, &ts) != 0)
        return std::chrono::nanoseconds{0};
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void LoudnessStation::left_out(std::uint32_t meter, std::size_t frames) const noexcept {
    left_out_frames_[rest_slot(meter)].fetch_add(frames, std::memory_order_relaxed);
}

// The producer stops leaving the meter's silence out at once, not only once the station has
// measured this block.
void LoudnessStation::woken(std::uint32_t meter) const noexcept {
    at_rest_[rest_slot(meter)].store(false, std::memory_order_relaxed);
}

void LoudnessStation::add(std::uint32_t meter, const float* stereo, std::size_t frames) noexcept {
    if (frames == 0 || rate_.load(std::memory_order_relaxed) == 0) return;
    if (meter != kMasterLoudnessMeter && meter >= kLoudnessTracks) return;
    if (at_rest(meter)) {
        if (is_silent(stereo, 2 * frames)) {
            left_out(meter, frames);
            return;
        }
        woken(meter);
    }
    // Samples first, then the record that names them: the station never sees a record whose
    // samples are not there yet. All or nothing, so no meter is fed half a block.
    if (samples_tx_.free_space() < 2 * frames || records_tx_.free_space() == 0) {
        dropped_.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    samples_tx_.push_some(stereo, 2 * frames);
    (void)push(LoudnessRecord{LoudnessRecord::Kind::Audio, meter, static_cast<std::uint32_t>(frames)});
}

void LoudnessStation::Window::write(std::size_t block, const float* stereo, bool silent) const noexcept {
    if (block >= blocks_) return;
    bool leave_out = false;
    if (station_->at_rest(meters_[block])) {
        leave_out = silent || is_silent(stereo, block_values_);
        if (leave_out) station_->left_out(meters_[block], block_values_ / 2);
        else station_->woken(meters_[block]);
    }
    station_->left_out_[block] = leave_out;
    if (leave_out) return;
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

LoudnessStation::Window LoudnessStation::reserve(std::span<const std::uint32_t> meters, std::size_t frames) noexcept {
    Window w;
    const std::size_t blocks = meters.size();
    if (blocks == 0 || frames == 0 || rate_.load(std::memory_order_relaxed) == 0) return w;
    if (blocks <= left_out_.size() && records_tx_.free_space() >= blocks)
        w.run_ = samples_tx_.reserve(2 * frames * blocks);
    if (!w.valid()) {
        dropped_.fetch_add(frames * blocks, std::memory_order_relaxed);
        return w;
    }
    std::fill_n(left_out_.begin(), blocks, false);
    w.station_ = this;
    w.meters_ = meters.data();
    w.blocks_ = blocks;
    w.block_values_ = 2 * frames;
    return w;
}

void LoudnessStation::commit(const Window& window) noexcept {
    const std::size_t blocks = window.blocks_;
    if (!window.valid() || window.station_ != this) return;
    // A hand-over of nothing but resting meters' silence is dropped whole, so that the station
    // is not woken for it; its reservation is simply written over by the next.
    if (std::all_of(left_out_.begin(), left_out_.begin() + static_cast<std::ptrdiff_t>(blocks), [](bool b) { return b; }))
        return;
    const auto frames = static_cast<std::uint32_t>(window.block_values_ / 2);
    // Samples first, then the records that name them, as `add` does.
    samples_tx_.commit(window.run_.size());
    for (std::size_t i = 0; i < blocks; ++i) {
        const auto kind = left_out_[i] ? LoudnessRecord::Kind::Skip : LoudnessRecord::Kind::Audio;
        (void)records_tx_.try_push(LoudnessRecord{kind, window.meters_[i], frames});
    }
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
        any = true;
        // Before the first samples are measured, so that a producer which waits for them to be
        // measured finds the whole ring held once it goes on.
        hold_rest();
        if (joins_group(r)) {
            gather(r);
            continue;
        }
        // A skipped block measures nothing: the group goes on past it.
        if (r.kind != LoudnessRecord::Kind::Skip) flush_group();
        handle(r);
        handled_.fetch_add(1, std::memory_order_release);
    }
    flush_group();
    const std::size_t n = analyser_count_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i)
        if (analysers_[i].load(std::memory_order_relaxed)->finish_handed()) any = true;
    return any;
}

void LoudnessStation::give_back_pages() {
    // Only a ring that holds its pages unwritten gives them back; one the constructor wrote in
    // full is kept so, as the audio thread may not take its faults.
    if (held_samples_.load(std::memory_order_relaxed) >= samples_rx_.capacity() || samples_rx_.available() != 0) return;
    samples_rx_.give_back_pages();
    held_samples_.store(0, std::memory_order_relaxed);
}

void LoudnessStation::hold_rest() {
    const std::size_t capacity = samples_rx_.capacity();
    if (held_samples_.load(std::memory_order_relaxed) >= capacity || samples_rx_.available() == 0) return;
    // Refused, the rest is held as the producer first writes it.
    (void)samples_rx_.hold_pages(held_samples_.load(std::memory_order_relaxed),
                                 capacity - held_samples_.load(std::memory_order_relaxed));
    held_samples_.store(capacity, std::memory_order_relaxed);
}

bool LoudnessStation::joins_group(const LoudnessRecord& r) const {
    return r.kind == LoudnessRecord::Kind::Audio && meter_rate_ != 0 && r.meter < kLoudnessTracks && r.value > 0 &&
           r.value <= kGroupFrames;
}

void LoudnessStation::gather(const LoudnessRecord& r) {
    const bool again = std::find(group_meters_.begin(), group_meters_.begin() + static_cast<std::ptrdiff_t>(group_size_),
                                 r.meter) != group_meters_.begin() + static_cast<std::ptrdiff_t>(group_size_);
    if (group_size_ == group_meters_.size() || again || (group_size_ > 0 && r.value != group_frames_)) flush_group();
    float* to = group_samples_.data() + group_size_ * 2 * kGroupFrames;
    std::size_t left = 2 * std::size_t{r.value};
    while (left > 0) {
        const std::size_t n = samples_rx_.pop_some(to, left);
        if (n == 0) break;  // cannot happen: the samples went in before the record
        to += n;
        left -= n;
    }
    group_meters_[group_size_++] = r.meter;
    group_frames_ = r.value;
}

void LoudnessStation::flush_group() {
    if (group_size_ == 0) return;
    const std::size_t frames = group_frames_;
    std::array<LoudnessMeter*, LoudnessMeter::together> meters{};
    std::array<const float*, LoudnessMeter::together> blocks{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < group_size_; ++i) {
        LoudnessMeter* m = meter_for(group_meters_[i]);
        if (!m) continue;
        make_up(group_meters_[i], *m);
        meters[count] = m;
        blocks[count] = group_samples_.data() + i * 2 * kGroupFrames;
        ++count;
    }
    LoudnessMeter::add_frames_together(meters.data(), blocks.data(), count, frames);
    for (std::size_t i = 0; i < group_size_; ++i)
        if (meter_for(group_meters_[i]))
            note_silence(group_meters_[i], is_silent(group_samples_.data() + i * 2 * kGroupFrames, 2 * frames), frames);
    handled_.fetch_add(group_size_, std::memory_order_release);
    group_size_ = 0;
}

LoudnessMeter* LoudnessStation::meter_for(std::uint32_t id) {
    if (meter_rate_ == 0) return nullptr;
    if (id == kMasterLoudnessMeter) {
        if (!master_) master_ = LoudnessMeter::create(meter_rate_, true);
        return master_.get();
    }
    if (id >= kLoudnessTracks) return nullptr;
    while (tracks_.size() <= id) tracks_.push_back(nullptr);
    // A track's true peak is shown nowhere; only the master's oversampling is worth its cost.
    if (!tracks_[id]) tracks_[id] = LoudnessMeter::create(meter_rate_, false, false);
    return tracks_[id].get();
}

void LoudnessStation::handle(const LoudnessRecord& r) {
    switch (r.kind) {
        case LoudnessRecord::Kind::Audio: {
            LoudnessMeter* m = meter_for(r.meter);
            if (m) make_up(r.meter, *m);
            std::size_t left = 2 * std::size_t{r.value};
            bool silent = true;
            while (left > 0) {
                const std::size_t n = samples_rx_.pop_some(scratch_.data(), std::min(left, scratch_.size()));
                if (n == 0) break;  // cannot happen: the samples went in before the record
                if (m) m->add_frames(scratch_.data(), n / 2);
                silent = silent && is_silent(scratch_.data(), n);
                left -= n;
            }
            if (m) note_silence(r.meter, silent, r.value);
            break;
        }
        case LoudnessRecord::Kind::Skip: {
            std::size_t left = 2 * std::size_t{r.value};
            while (left > 0) {
                const std::size_t n = samples_rx_.pop_some(scratch_.data(), std::min(left, scratch_.size()));
                if (n == 0) break;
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
            for (std::size_t i = 0; i < kRestSlots; ++i) {
                silent_frames_[i] = 0;
                at_rest_[i].store(false, std::memory_order_relaxed);
                left_out_frames_[i].store(0, std::memory_order_relaxed);
            }
            break;
        case LoudnessRecord::Kind::RemoveTrack:
            if (r.meter < tracks_.size()) tracks_.erase(tracks_.begin() + r.meter);
            // The meters after it move down, and what they had measured with them.
            for (std::size_t i = r.meter; i + 1 < kLoudnessTracks; ++i) {
                silent_frames_[i] = silent_frames_[i + 1];
                at_rest_[i].store(at_rest_[i + 1].load(std::memory_order_relaxed), std::memory_order_relaxed);
                left_out_frames_[i].store(left_out_frames_[i + 1].exchange(0, std::memory_order_relaxed),
                                          std::memory_order_relaxed);
            }
            if (r.meter < kLoudnessTracks) {
                silent_frames_[kLoudnessTracks - 1] = 0;
                at_rest_[kLoudnessTracks - 1].store(false, std::memory_order_relaxed);
                left_out_frames_[kLoudnessTracks - 1].store(0, std::memory_order_relaxed);
            }
            break;
    }
}

// Silence left out of a meter at rest changed none of its figures but moved its blocks (the
// platform meter gates in steps of 100 ms and measures its range in steps of a second): what is
// fed again is that silence modulo a second, and in full what was left out after it woke.
void LoudnessStation::make_up(std::uint32_t id, LoudnessMeter& m) {
    const std::size_t slot = rest_slot(id);
    if (slot >= kRestSlots || left_out_frames_[slot].load(std::memory_order_relaxed) == 0 || meter_rate_ == 0) return;
    std::uint64_t frames = left_out_frames_[slot].exchange(0, std::memory_order_relaxed);
    if (silent_frames_[slot] >= static_cast<std::uint64_t>(kRestSeconds * meter_rate_)) frames %= meter_rate_;
    std::fill(scratch_.begin(), scratch_.end(), 0.0f);
    while (frames > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, scratch_.size() / 2));
        m.add_frames(scratch_.data(), n);
        frames -= n;
    }
}

void LoudnessStation::note_silence(std::uint32_t id, bool silent, std::size_t frames) {
    const std::size_t slot = rest_slot(id);
    if (slot >= kRestSlots) return;
    silent_frames_[slot] = silent ? silent_frames_[slot] + frames : 0;
    const bool rests = static_cast<double>(silent_frames_[slot]) >= kRestSeconds * static_cast<double>(meter_rate_);
    if (at_rest_[slot].load(std::memory_order_relaxed) != rests) at_rest_[slot].store(rests, std::memory_order_relaxed);
}

}  // namespace plix::mixbus
