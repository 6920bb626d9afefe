#pragma once
// Loudness and true-peak measurement off the audio thread. The EBU R128 meters cost more than
// the rest of the mix together, so the audio thread only copies the samples to measure into a
// ring and marks every fifteenth buffer; the station's own thread feeds the meters and, at each
// mark, publishes their figures to the meter table. What a reader sees is what measuring on the
// audio thread would have published, up to about ten milliseconds later. The same thread
// measures the spectra that the mix's analysers hand over. The true peak, the costliest figure,
// is measured for the master, where it is shown; a track's stays 0 (not measured).
//
// A meter that has measured a whole window of silence is at rest: its figures no longer change
// while silence goes on, so further silent blocks for it are neither handed over nor measured,
// and with every meter at rest (a stopped transport, silent tracks) the thread sleeps.

#include "mixbus/loudness.hpp"
#include "mixbus/meters.hpp"
#include "mixbus/spectrum.hpp"
#include "rt/parker.hpp"
#include "rt/spsc_ring.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace plix::mixbus {

// Meter ids: a track's index, or the master.
inline constexpr std::uint32_t kMasterLoudnessMeter = 0xFFFFFFFFu;

struct LoudnessRecord {
    // Skip: samples a hand-over carried for a meter at rest, left unmeasured.
    enum class Kind : std::uint8_t { Audio, Skip, Publish, Rate, RemoveTrack };
    Kind kind = Kind::Audio;
    std::uint32_t meter = 0;
    std::uint32_t value = 0;  // frames for Audio, the rate for Rate
    MeterTable* table = nullptr;  // for Publish
};

class LoudnessStation {
public:
    // Starts the measuring thread "plix-loudness".
    LoudnessStation();
    ~LoudnessStation();
    LoudnessStation(const LoudnessStation&) = delete;
    LoudnessStation& operator=(const LoudnessStation&) = delete;

    // ---- audio thread: never blocks, never allocates; what does not fit is dropped ----
    // Meters are (re)made for this rate; until the first call nothing is measured.
    void set_rate(std::uint32_t rate) noexcept;
    // A silent block for a meter at rest is left out.
    void add(std::uint32_t meter, const float* stereo, std::size_t frames) noexcept;
    // Room for one block of `frames` stereo frames for each of `meters` (block i for meters[i]),
    // filled in place and then handed over by `commit`: one hand-over for many meters instead of
    // one each. Nothing else is added in between. Invalid (and the frames counted as dropped)
    // when it does not fit. `meters` must stay as it is until the commit.
    class Window {
    public:
        bool valid() const { return run_.size() != 0; }
        // Block `block`, its frames in full; nothing for a block outside the window or a window
        // that did not fit. A silent block whose meter is at rest is marked to be left out
        // instead. Blocks may be written from different threads, each block by one. `silent`:
        // the caller knows the block to be exactly silent, which spares looking at it.
        void write(std::size_t block, const float* stereo, bool silent = false) const noexcept;

    private:
        friend class LoudnessStation;
        rt::RingProducer<float>::Window run_;
        const LoudnessStation* station_ = nullptr;
        const std::uint32_t* meters_ = nullptr;
        std::size_t blocks_ = 0;
        std::size_t block_values_ = 0;
    };
    Window reserve(std::span<const std::uint32_t> meters, std::size_t frames) noexcept;
    // Hands the window's blocks over; when every block was left out, nothing is handed over.
    void commit(const Window& window) noexcept;
    // Publishes every meter's figures into `table` once the samples added so far are measured.
    // The table must outlive the station.
    void publish(MeterTable* table) noexcept;
    // The track's meter goes and the meters of the tracks after it move down by one.
    void remove_track(std::uint32_t track) noexcept;
    std::uint64_t dropped_frames() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    // After the analysers have handed over this buffer's work. Costs a load unless the station
    // sleeps for want of anything to do; then it wakes it, once.
    void ring() noexcept;

    // ---- off the audio thread ----
    // Nothing is to be handed over for now (an engine whose meters nobody reads): the pages held
    // for the ring's start go back to the system. Should samples come after all, the station
    // holds the whole ring again when they first arrive. Before any samples are handed over.
    void give_back_pages();
    // The station measures what this analyser hands over, from now until it stops; the analyser
    // must outlive the station. Up to `kWatchedAnalysers`; more are refused (false).
    static constexpr std::size_t kWatchedAnalysers = 2 * kAnalyserSlots;
    bool watch(SpectrumAnalyser* analyser);
    // Waits until everything sent so far has been measured (tests, offline renders).
    void settle();
    std::uint32_t rate() const noexcept { return rate_.load(std::memory_order_relaxed); }
    // True while the thread sleeps until a producer wakes it (tests).
    bool asleep_until_rung() const noexcept { return deep_.load(std::memory_order_acquire); }
    // True once the meter has measured a whole window of silence and nothing since.
    bool at_rest(std::uint32_t meter) const noexcept;
    // Processor time the measuring thread has used (tests, benchmarks).
    std::chrono::nanoseconds thread_cpu_time() const;
    // How many values of the sample ring, from its start, have their pages held (tests).
    std::size_t held_samples() const noexcept { return held_samples_.load(std::memory_order_relaxed); }
    // How many values the sample ring holds at most (tests).
    std::size_t sample_room() const noexcept { return samples_tx_.capacity(); }

private:
    bool push(const LoudnessRecord& r) noexcept;
    // After a count was raised: wakes the station if it sleeps until rung.
    void wake_if_asleep() noexcept;
    void run();
    // Station thread: once samples have arrived, holds the pages of the rest of the sample ring.
    void hold_rest();
    // True when there was anything to handle.
    bool drain();
    void handle(const LoudnessRecord& r);
    // Track meters' blocks of one length in a row are measured together (`flush_group`), their
    // K-weighting side by side; any other record first measures the blocks gathered so far.
    bool joins_group(const LoudnessRecord& r) const;
    void gather(const LoudnessRecord& r);
    void flush_group();
    LoudnessMeter* meter_for(std::uint32_t id);
    // Follows how long each meter has measured nothing but silence (station thread).
    void note_silence(std::uint32_t id, bool silent, std::size_t frames);
    // Producer: a block of `frames` for `meter` was left out, or one with signal is handed over.
    void left_out(std::uint32_t meter, std::size_t frames) const noexcept;
    void woken(std::uint32_t meter) const noexcept;
    // Station: makes up for what was left out of the meter before its next block.
    void make_up(std::uint32_t id, LoudnessMeter& m);
    static std::size_t rest_slot(std::uint32_t meter) noexcept;

    rt::RingProducer<float> samples_tx_;
    rt::RingConsumer<float> samples_rx_;
    rt::RingProducer<LoudnessRecord> records_tx_;
    rt::RingConsumer<LoudnessRecord> records_rx_;
    // Values of the sample ring whose pages are held, from its start (the station thread raises
    // it).
    std::atomic<std::size_t> held_samples_{0};
    // Records pushed and rings (producer); while `deep_` is set the station sleeps until woken.
    alignas(64) std::atomic<std::uint64_t> sent_{0};
    std::atomic<std::uint64_t> rung_{0};
    std::atomic<bool> deep_{false};
    alignas(64) std::atomic<std::uint64_t> handled_{0};  // records handled (station thread)
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint32_t> rate_{0};
    std::atomic<bool> stop_{false};
    std::array<std::atomic<SpectrumAnalyser*>, kWatchedAnalysers> analysers_{};
    std::atomic<std::size_t> analyser_count_{0};
    rt::Parker parker_;
    // One slot a track meter, the last the master's. Written by the station thread, read by the
    // producer.
    static constexpr std::size_t kRestSlots = kLoudnessTracks + 1;
    mutable std::array<std::atomic<bool>, kRestSlots> at_rest_{};
    // Which blocks of the window being filled were left out (producer and its workers).
    mutable std::array<bool, kLoudnessTracks> left_out_{};
    // Silent frames left out for each meter and not yet made up for (producer adds, station
    // takes): a meter that wakes is fed as much silence as keeps its blocks where they would
    // have been, and silence left out while it was waking is fed in full.
    mutable std::array<std::atomic<std::uint64_t>, kRestSlots> left_out_frames_{};
    // Silent frames each meter has measured in a row (station thread).
    std::array<std::uint64_t, kRestSlots> silent_frames_{};
    // The station thread's own.
    std::unique_ptr<LoudnessMeter> master_;
    std::vector<std::unique_ptr<LoudnessMeter>> tracks_;
    std::vector<float> scratch_;
    static constexpr std::size_t kGroupFrames = 4096;
    std::array<std::uint32_t, LoudnessMeter::together> group_meters_{};
    std::size_t group_size_ = 0;
    std::uint32_t group_frames_ = 0;
    std::vector<float> group_samples_;
    std::uint32_t meter_rate_ = 0;
    std::thread thread_;
};

}  // namespace plix::mixbus
