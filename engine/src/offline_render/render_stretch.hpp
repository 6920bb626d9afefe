#pragma once
// An export in stretches: tracks whose signal nothing joins to another's before their faders (no
// sidechain, no aux input, no group, no modulation, no automation of their inserts from the mix)
// render about half a second of blocks at a time, each on its own, ahead of the mix
// (a track of built-in instrument and inserts in two halves, its inserts a stretch behind its
// instrument on another thread); the mix takes their blocks in order, and the tracks tied to
// others keep meeting it block by block. A second engine loaded with the same project, which
// runs only the stages in front of the instruments, works out each block's notes, controllers,
// parameter changes (their automation among them), tempo and transport for the stretched tracks;
// the mix checks, block by block, that the inputs it made itself for each stretched track are the
// ones the track rendered from, so that the export stays the one a block-by-block render makes.

#include "assets/shared_audio_pool.hpp"
#include "base/result.hpp"
#include "audio_engine/engine_core.hpp"
#include "engine_base/mixer_buffers.hpp"
#include "mixbus/mix_bus.hpp"
#include "model/track.hpp"
#include "rt/garbage.hpp"
#include "sequencing/warp_clip_engine.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace plix::core {
struct AudioCallbackState;
}

namespace plix::ftr_export {

// The blocks of a stretch (a quarter of a second at 48 kHz), and the stretches in flight at once:
// the front engine records at most that many ahead of the mix, and a track may be that many ahead
// of the slowest one, so that a thread the machine holds up delays its own track only. Half a
// second a stretch held 25 MB of signals for 32 tracks, as much again as the rest of what eight
// threads add to one thread's render, for no speed that could be told from the machine's drift.
inline constexpr std::size_t stretch_blocks = 24;
// The stretches in flight: at least this many, and for a song of few tracks as many more as the
// signals of a larger song's stretches would hold (`stretch_signal_budget`), up to the most.
// Four stretches are a second of the song, which eight threads render in a few milliseconds on
// few tracks: beside other work a thread the machine holds up for as long stopped them all, and
// eight tracks rendered only 1.7 to 2 times as fast on eight threads as on one beside
// `stress-ng`'s load; twelve to sixteen stretches took them to 2.3 to 3.6 times, the same file.
inline constexpr std::size_t least_stretches_in_flight = 4;
inline constexpr std::size_t most_stretches_in_flight = 16;
// The signals a render may keep whatever its tracks, for those that run ahead: no more than a
// song of 32 tracks keeps on eight threads in any case (3 a track and 2 a thread, 114).
inline constexpr std::size_t stretch_signal_budget = 96;
// The stretches in flight for a render of `tracks` stretched tracks.
std::size_t stretches_in_flight(std::size_t tracks);

// The stretches' signals are not a ring of every track's stretches in flight but a pool the
// tracks draw from as they start a stretch and give back once the mix is done with it: three
// for each track (the stretch the mix is on and the two after it), and beyond that as many as
// the rendering threads times this, for the tracks that run further ahead. A signal for every
// track's every stretch in flight held 12.6 MB for 32 tracks; one a track and two a thread left
// the threads idle while the mix went through its stretch (1.3 cores' worth of eight), and two
// a track slowed a song of tracks as unlike as drum synthesizers and warped clips on eight
// threads, whose cheap tracks ran out of signals to run ahead with.
inline constexpr std::size_t signals_ahead_per_thread = 2;
// The signals a render of `tracks` stretched tracks on `threads` threads (the mix's included)
// keeps: never fewer than three a track, nor more than a ring of every stretch in flight would
// hold; a song of few tracks has as many as the budget, for the stretches it keeps in flight.
std::size_t stretch_signal_count(std::size_t tracks, std::size_t threads);

// The tracks of an engine (after its project is loaded) that may render ahead of its mix.
std::vector<std::size_t> stretchable_tracks(core::AudioCallbackState& state, const mixbus::MixBus& bus);

// Whether any of the tracks may render ahead by its own settings (the mix's routing may still
// tie it to others): only then is an engine that runs ahead worth making.
bool may_render_ahead(const std::vector<model::Track>& tracks);

// The engine that runs ahead: a core loaded with the same project, started at the same position,
// that has rendered no block, with the transport it publishes and the receivers of what it retires.
struct FrontEngine {
    // Its instruments and inserts read the mix's, for the block the mix is at.
    std::unique_ptr<core::TransportSnapshot> transport;
    core::EngineCore engine;
    commands::CommandSender commands;
    rt::GarbageReceiver gc;
    rt::GarbageReceiver mixbus_gc;
};

// The frames of the block that starts at a position (the render's plan, the same for both engines).
using BlockPlan = std::function<std::size_t(std::uint64_t position)>;

// One of the blocks the mix renders before the stretches, as the front engine played it: the
// clips' voices of a stretched track play it again before the track's first stretch, so that a
// clip that began before it goes on as it did in the mix.
struct PastBlock {
    std::uint64_t position = 0;
    std::size_t frames = 0;
    bool playing = false;
    // Every track's share of the arrangement.
    std::vector<float> levels;
};

// The front engine made and played through the blocks the mix renders before its stretches, on a
// thread of its own, while the mix makes its own engine and renders those blocks: the stretches
// then start as soon as the mix is there, instead of after a second load and those blocks again
// with every other thread of the render idle.
class FrontStart {
public:
    struct Ready {
        FrontEngine front;
        // Where its next block starts, and the blocks it played.
        std::uint64_t position = 0;
        std::vector<PastBlock> past;
    };
    FrontStart(std::function<Result<FrontEngine>()> build, std::uint64_t first, std::uint64_t blocks, BlockPlan plan);
    ~FrontStart();
    FrontStart(const FrontStart&) = delete;
    FrontStart& operator=(const FrontStart&) = delete;
    // Waits for the thread: the front engine after those blocks, or why it is not there.
    Result<Ready> take();

private:
    std::optional<Result<Ready>> result_;
    std::thread thread_;
};

class TrackStretches final : public mixbus::FrontRecorder {
public:
    // `mix` is the mixing engine's state after as many blocks as `front` played, `tracks` those of
    // its tracks that render in stretches. `threads`: the threads the stretches keep busy, the
    // mix's own (while it waits for a stretch) and the one that runs the front engine included.
    // `audio` holds the pool the tracks' audio clips read. `end`: where the song's window ends,
    // past which the mix renders only the tail its latency needs; `last`: the most it may go on.
    TrackStretches(FrontStart::Ready front, core::AudioCallbackState& mix, std::vector<std::size_t> tracks,
                   std::uint64_t end, std::uint64_t last, BlockPlan plan, unsigned threads,
                   std::shared_ptr<assets::SharedAudioPool> audio = nullptr);
    ~TrackStretches() override;
    TrackStretches(const TrackStretches&) = delete;
    TrackStretches& operator=(const TrackStretches&) = delete;

    // Before the mix's block at `position` of `frames` frames: hands the mix bus the stretched
    // tracks' blocks, waiting for their stretch if need be. False when the stretches cannot give
    // that block (the front engine failed, or its blocks are not the mix's).
    bool before_block(std::uint64_t position, std::size_t frames);
    // After the mix's block: false when the transport the mix published for it, a track's share
    // of the arrangement or its latency, is not the one the stretched tracks rendered it with.
    bool after_block();
    std::size_t track_count() const { return tracks_.size(); }
    // The tracks whose inserts render apart from their instrument.
    std::size_t split_count() const { return static_cast<std::size_t>(std::count(split_.begin(), split_.end(), 1)); }
    // The return buses rendered ahead of the mix.
    std::size_t return_count() const { return returns_.size(); }
    // The threads started beside the mix's.
    std::size_t thread_count() const { return threads_.size(); }
    // Once the mix is done: stops the threads, and tells how many stretches were recorded (and
    // rendered, as far as they got) that the mix never came to.
    std::uint64_t finish();

    // The front engine's bus, on the thread that records: one block's inputs of the stretched tracks.
    void record(const mixbus::MixInputs& inputs) override;

private:
    // Each thread records the next stretch when it may and no other thread is recording one (the
    // front engine runs on one thread at a time, whichever), and renders tracks' stretches
    // otherwise. `first` only names the thread.
    void thread_main(bool first);
    bool run_front_block(std::uint64_t& position, std::vector<float>& out);
    // Records the next stretch (outside the lock); false once the front engine is done or failed.
    bool record_stretch(std::uint64_t& position, std::vector<float>& out);
    // What of a track's stretch a thread renders: all of it, or one of the two halves of a track
    // whose inserts follow its instrument on a thread of their own.
    // Or a return bus's stretch (`track` then names the bus among `returns_`), once every
    // stretched track's signal of that stretch is done.
    enum class Part : std::uint8_t { Whole, Instrument, Chain, Return };
    struct Work {
        std::size_t track = 0;
        Part part = Part::Whole;
        std::uint64_t stretch = 0;
    };
    // The part of a track's stretch that may render now, furthest behind first.
    // No later stretch than `last` (the mix's thread takes only the parts it waits for).
    std::optional<Work> next_work(std::uint64_t last = std::numeric_limits<std::uint64_t>::max()) const;
    void render_stretch(std::size_t k, std::uint64_t stretch, Part part);
    // Takes the next part that may render and renders it outside the lock; false when none may.
    bool render_next(std::unique_lock<std::mutex>& lock,
                     std::uint64_t last = std::numeric_limits<std::uint64_t>::max());
    std::uint64_t slowest() const;
    // Whether every return bus rendered ahead is past `stretch`.
    bool returns_past(std::uint64_t stretch) const;
    void render_return(std::size_t r, std::uint64_t stretch);

    FrontEngine front_;
    // The mix's, which its instruments read on the stretches' threads too.
    core::TransportSnapshot* mix_transport_ = nullptr;
    mixbus::MixBus* front_bus_ = nullptr;
    mixbus::MixBus* mix_bus_ = nullptr;
    std::vector<std::size_t> tracks_;
    std::vector<nodes::InstrumentNode*> instruments_;
    std::vector<std::optional<std::uint64_t>> delays_;
    std::uint32_t rate_ = 48000;
    std::uint64_t end_ = 0;
    std::uint64_t last_ = 0;
    BlockPlan plan_;

    // A ring of stretches: what the front engine recorded (per track, per block) and how many
    // blocks each holds.
    std::array<std::vector<std::vector<mixbus::TrackBlockInputs>>, most_stretches_in_flight> inputs_;
    std::array<std::size_t, most_stretches_in_flight> blocks_{};
    // The stretches in flight (the first so many slots of the ring).
    std::size_t in_flight_ = least_stretches_in_flight;
    // The pool of signals (each the blocks of a stretch one after another), the ones free, which
    // one each track's stretch in each slot of the ring has (none: -1), and how many each track
    // holds; all under the lock but the signals' samples, which only the thread that renders a
    // stretch's part and then the mix touch.
    std::vector<std::vector<float>> signals_;
    std::vector<std::uint32_t> free_signals_;
    std::array<std::vector<std::int32_t>, most_stretches_in_flight> signal_of_;
    std::vector<std::uint32_t> signals_held_;
    std::size_t tracks_without_signal_ = 0;
    // Whether the part may start on a signal: the stretch the mix waits for always may, one
    // further ahead only while a signal stays free for every track that holds none.
    bool signal_for(std::size_t k) const;
    float* signal(std::size_t slot, std::size_t k) { return signals_[static_cast<std::size_t>(signal_of_[slot][k])].data(); }
    // The transport the front engine published for each block of a stretch: a track's instrument
    // reads the one of the block it renders, wherever the mix is.
    struct BlockTransport {
        std::int32_t bar_index = 0;
        std::uint32_t playing = 0;
        double tempo = 0.0;
        double beat_position = 0.0;
        double bar_start_beat = 0.0;
        std::uint32_t time_signature = 0;
        // Bit for bit.
        bool same_as(const BlockTransport& o) const;
    };
    static BlockTransport read_transport(const core::TransportSnapshot& s);
    static void publish(const BlockTransport& t, core::TransportSnapshot& s);
    std::array<std::vector<BlockTransport>, most_stretches_in_flight> transports_;
    // The stretched tracks that play the drum synthesizer, whose pattern the render cycle hands
    // on before each block.
    std::vector<std::uint8_t> drum_synth_;
    // The stretched tracks with lanes of their level, which scale their signal in front of
    // their inserts.
    std::vector<std::uint8_t> levels_automated_;
    // A stretched track's audio clips play on the thread that renders it, through voices of its
    // own: their engine, the buffers they play into and the arrangement's share of the track.
    struct ClipPlayer {
        sequencing::WarpClipEngine engine;
        core::MixerBuffers buffers;
        std::vector<float> levels;
    };
    // Plays track k's clips for one block (of its buffers, null when none sounded).
    const float* play_clips(std::size_t k, const assets::AudioPool* audio, std::uint64_t position, std::size_t frames,
                            bool playing, float level);
    std::vector<std::unique_ptr<ClipPlayer>> clips_;
    std::shared_ptr<assets::SharedAudioPool> audio_;
    const std::vector<model::Track>* mix_tracks_ = nullptr;
    core::AudioCallbackState* mix_state_ = nullptr;
    double base_tempo_ = 120.0;
    // Each stretched track's share of the arrangement in each block of a stretch (per block, per
    // track), as the front engine had it.
    std::array<std::vector<float>, most_stretches_in_flight> levels_;
    // Each stretched track's latency (instrument and inserts) as the mix would read it before
    // each block of a stretch (per block, per track): the mix keeps the one it read before the
    // stretches, and a plug-in that reports another meanwhile would be compensated otherwise.
    std::array<std::vector<std::uint64_t>, most_stretches_in_flight> latencies_;
    // The blocks the mix rendered before the stretches, as the front engine played them.
    std::vector<PastBlock> past_;
    float level_of(const core::AudioCallbackState& state, std::size_t t) const;
    std::vector<std::vector<core::BlockEvent>> midi_out_;
    // The stretch and block being recorded, on the thread that records it.
    std::size_t recording_slot_ = 0;
    std::size_t recording_block_ = 0;
    bool recording_ = false;
    bool front_failed_ = false;

    // Under the lock: stretches recorded, each track's next stretch and whether a thread renders
    // it, stretches the mix is done with.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Counts the changes a waiting thread may be waiting for, made under the lock and read
    // outside it by a thread that looks for one before it sleeps.
    std::atomic<std::uint64_t> changes_{0};
    // Whether a thread with nothing to do looks for a change for a while before it sleeps: only
    // for a render of few tracks with a processor for each of its threads, so that none takes the
    // turn of the thread it waits for.
    bool look_before_sleeping_ = false;
    // Under the lock: something a waiting thread may be waiting for changed, and they are told.
    void tell_changed();
    // Under the lock: waits until `tell_changed` is called, looking for it first when it may.
    void await_change(std::unique_lock<std::mutex>& lock);
    std::uint64_t recorded_ = 0;
    bool front_done_ = false;
    bool front_busy_ = false;
    std::vector<std::uint64_t> next_;
    std::vector<std::uint8_t> busy_;
    // The tracks whose inserts render apart from their instrument (their instrument's stretch
    // done, a thread runs the delay line and inserts over it while another renders the
    // instrument's next one): their instrument's next stretch, and whether a thread renders the
    // inserts' one. A track as long as its inserts are heavy then keeps two threads busy, and
    // a song of as many tracks as threads no longer waits for its slowest track alone.
    std::vector<std::uint8_t> split_;
    std::vector<std::uint64_t> played_;
    std::vector<std::uint8_t> chain_busy_;
    std::uint64_t consumed_ = 0;
    // The stretch the mix has come to (it may start past the song's end, and is then recorded
    // only now).
    std::uint64_t mix_wants_ = 0;
    bool failed_ = false;
    bool stop_ = false;
    // Read outside the lock, block by block: once the mix is done, a stretch or a recording in
    // hand is left where it is instead of being finished for nobody.
    std::atomic<bool> quit_{false};

    // The return buses rendered ahead, from the sends of the stretched tracks alone (no other
    // track sends into them, and nothing else reaches their chains): the mix then only takes
    // their blocks, and one whose reverb is the song's heaviest chain no longer holds it up
    // block by block. Their outputs in a ring of their own, shorter than the tracks' (a bus is
    // rendered the moment its stretch's tracks are done); what each took in, per stretch in
    // flight and block; their next stretch and whether a thread renders it; and, per bus, the
    // tracks' signals of the block it sums (one thread renders a bus at a time).
    static constexpr std::size_t return_ring = least_stretches_in_flight;
    std::vector<std::size_t> returns_;
    std::vector<std::array<std::vector<float>, return_ring>> return_signals_;
    std::vector<std::array<std::vector<mixbus::ReturnBlock>, most_stretches_in_flight>> return_blocks_;
    std::vector<std::uint64_t> next_return_;
    std::vector<std::uint8_t> return_busy_;
    std::vector<std::vector<const float*>> return_sources_;
    // Each mix track's place among the stretched tracks (-1: not stretched).
    std::vector<std::int32_t> stretched_index_;

    // The mix's side.
    std::uint64_t mix_blocks_ = 0;
    std::vector<float> front_out_;
    std::uint64_t front_position_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace plix::ftr_export
