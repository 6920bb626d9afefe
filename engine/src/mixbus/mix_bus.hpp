#pragma once
// The mix bus: the last and largest stage of every audio buffer. In one call it runs every
// track's MIDI stage and modulation, the instruments on the real-time pool, automation, delay
// compensation, insert chains with sidechains and analysers, sends, group buses, faders with the
// pan law, the return buses, the master section with loudness and meters, the capture taps, the
// monitor section, the reference player and the scope tap, and writes the device output.
// Audio thread only; engine commands change its lists between buffers.

#include "engine_base/block_events.hpp"
#include "engine_base/mix_stage.hpp"
#include "engine_base/mixer_buffers.hpp"
#include "mixbus/modulator_display.hpp"
#include "mixbus/capture.hpp"
#include "mixbus/delay_line.hpp"
#include "mixbus/effect_ranges.hpp"
#include "mixbus/groups.hpp"
#include "mixbus/loudness_station.hpp"
#include "mixbus/master_section.hpp"
#include "mixbus/meters.hpp"
#include "mixbus/midi_stage.hpp"
#include "mixbus/modulation_rack.hpp"
#include "mixbus/pan_law.hpp"
#include "mixbus/removed_strip.hpp"
#include "mixbus/return_bus_room.hpp"
#include "engine_base/parallel_for.hpp"
#include "mixbus/scope_tap.hpp"
#include "mixbus/signal.hpp"
#include "mixbus/spectrum.hpp"
#include "mixbus/stretch.hpp"
#include "model/project.hpp"
#include "nodes/effect_node.hpp"
#include "nodes/instrument_node.hpp"
#include "rt/made_once.hpp"
#include "rt/snapshot.hpp"
#include "rt/spsc_ring.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::pool {
class RtThreadPool;
}
namespace plix::commands {
struct CaptureBuffer;
}

namespace plix::mixbus {

struct ChainTransport {
    double position_beats = 0.0;
    double tempo = 120.0;
    bool playing = false;
};

// A master effect held outside the chain under its sender's key.
struct ParkedEffect {
    std::uint64_t key = 0;
    nodes::EffectNodePtr effect;
};
inline constexpr std::size_t kParkedMasterRoom = 64;

// An effect parameter that an automation lane moves in this block. The chain sets it as it runs
// the effect, at each step of the automation grid, with the block's modulation amount on top.
struct AutomatedParam {
    std::size_t slot = 0;
    std::size_t param = 0;
    const model::AutomationLane* lane = nullptr;  // none: the modulation alone moves it
    float base = 0.0f;                            // without a lane, the value under the modulation
    bool modulated = false;
    float amount = 0.0f;
    const float* step_amounts = nullptr;  // the amount of each grid step, when the rack gave them
    std::optional<ParamRange> range;      // the parameter's, for the amount
};

// The block's song position as the automation grid reads it.
struct AutomationClock {
    const model::TempoMap* map = nullptr;
    double base_tempo = 120.0;
    std::uint32_t rate = 48000;
    std::uint64_t start = 0;  // the block's first song frame
};

struct EffectChain {
    std::vector<nodes::EffectNodePtr> effects;
    ChainTransport transport;
    // This block's automated parameters (none while the transport stands).
    std::vector<AutomatedParam> automated;
    // For the live engine's rest (`MixBus::set_rest_in_silence`): the frames of exactly silent
    // input through which the chain's output stayed far below hearing, and a fingerprint of the
    // effects and bypass flags they passed through (another makes the count start again).
    std::uint64_t quiet_frames = 0;
    std::uint64_t rest_shape = 0;
    // Set once the quiet stretch has also passed the chain's latency: a resting chain does not
    // ask every effect for it again on each buffer.
    bool rested = false;

    EffectChain() {
        effects.reserve(8);
        automated.reserve(kAutomatedRoom);
    }
    static constexpr std::size_t kAutomatedRoom = 32;
    // Sum of the latencies of the effects that are not bypassed.
    std::uint64_t latency() const;
};

// Notes the block's modulation amount on the chain's parameter: on its entry when a lane moves it,
// else on a new entry when the amount moves step by step (`steps`, from the value `base`).
void note_amount(EffectChain& chain, std::size_t slot, std::size_t param, float amount,
                 const std::optional<ParamRange>& range, float base = 0.0f, const float* steps = nullptr);

struct ReturnBus {
    std::string name;
    EffectChain chain;
    float level = 1.0f;
    double tempo = 120.0;
    std::vector<float> buffer;
    DelayLine alignment;  // holds the bus's output back to the slowest return
};

struct AuxInput {
    bool enabled = false;
    std::size_t source = 0;
    std::uint64_t output = 0;  // 0: the source's main output; k: its auxiliary output k - 1
};

struct AppliedLatency {
    std::uint64_t tracks = 0;
    std::uint64_t returns = 0;
    bool operator==(const AppliedLatency&) const = default;
};

struct EffectTarget {
    std::size_t slot = 0;
    std::size_t param = 0;
    float value = 0.0f;  // an amount for modulation, a value for automation
    // Where a rack evaluated step by step of the automation grid keeps the amount of each step
    // (in `MixBus::effect_steps`), `value` being the first step's; kNoSteps: one for the block.
    std::size_t steps = kNoSteps;
    static constexpr std::size_t kNoSteps = SIZE_MAX;
};
struct ReturnTarget {
    std::size_t bus = 0;
    std::size_t slot = 0;
    std::size_t param = 0;
    float value = 0.0f;
    std::size_t steps = EffectTarget::kNoSteps;  // as `EffectTarget::steps`, in `MixBus::bus_steps`
};
struct IndexRange {
    std::size_t start = 0;
    std::size_t end = 0;
};
// The rack's offsets on a track's fader over one step of the automation grid.
struct RackOffsets {
    float volume = 0.0f;
    float pan = 0.0f;
};
// Room for the steps of a block of `frames` frames, which may start inside a step.
inline constexpr std::size_t offset_step_room(std::uint64_t frames) {
    return static_cast<std::size_t>(frames / core::automation_step_frames + 2);
}
// Everything the mix bus keeps of one track: what the engine commands set up (chains, rack,
// sends, sidechain sources, aux input) and what lives from buffer to buffer and between the
// stages. Commands size the records between buffers; the render never grows them.
// A track whose loudness is not in the buffer's hand-over.
inline constexpr std::uint32_t kNoLoudnessBlock = 0xFFFFFFFFu;
struct TrackStrip {
    EffectChain chain;                                 // the insert chain
    MidiFxChain midi_fx;
    std::vector<SequencedMidiFx> sequenced_midi_fx;
    ModulationRackPtr rack;
    std::vector<float> send_levels;                    // one per return bus
    std::vector<std::uint8_t> send_pre_fader;          // one per return bus
    std::vector<model::SidechainSource> sidechain_sources;  // one per insert slot
    AuxInput aux;
    std::uint64_t aux_output_count = 0;
    DelayLine delay;                // brings the track in line with the slowest track path
    std::vector<float> sidechain;   // the track's signal for the sidechains that read it
    DelayLine key_delay;            // holds `sidechain` back by the track's insert latency
    std::vector<float> mono;        // mono copy for the next buffer's modulation
    bool mono_fresh = false;        // `mono` holds the last buffer (made only while the rack reads it)
    bool sidechain_captured = false;
    bool run_chain = false;         // the insert chain runs in this buffer's track pass
    bool pre_evaluated = false;     // the rack ran before the built-in samplers
    bool bus_amounts_stepped = false;  // its amounts on master and return effects were merged by step
    float effective_gain = 1.0f;
    float effective_pan = 0.0f;
    float effective_factor = 1.0f;
    float volume_offset = 0.0f;     // from the rack
    float pan_offset = 0.0f;
    // While the rack runs step by step of the automation grid and its offsets move within the
    // block: those of each step, the first `first_step_frames` long and each later one a whole
    // step (the last cut at the block's end). Empty: the offsets above hold for the block.
    std::vector<RackOffsets> offset_steps;
    std::size_t first_step_frames = 0;
    // While the rack runs step by step, the notes not yet handed to it: each starts or lets go
    // its envelopes where the first step at or after its frame starts, whichever block holds
    // that step, so that they move at the same frames at every buffer size.
    struct RackTrigger {
        std::uint64_t frame = 0;  // on the song
        float velocity = 0.0f;    // 0: a note let go
    };
    std::array<RackTrigger, 64> rack_triggers{};
    std::size_t rack_trigger_count = 0;
    IndexRange instrument_targets;  // in `instrument_targets`, for the pre-evaluated samplers
    // Their amounts step by step (in `instrument_steps`, `instrument_step_count` per target),
    // while the song plays; none: the amounts of `instrument_targets` hold for the block.
    std::size_t instrument_steps_start = 0;
    std::size_t instrument_step_count = 0;
    IndexRange effect_targets;      // in `effect_targets`
    std::uint64_t latency = 0;      // instrument and insert chain
    std::uint64_t path_latency = 0; // with the chains of the groups above the track
    BlockLevels fader_levels;       // of what the track adds to the master (not for groups)
    std::uint32_t loudness_block = kNoLoudnessBlock;  // in the buffer's loudness hand-over
    // The block was written by the thread that ran the track's instrument, from a result all
    // finite that nothing changes before the fader.
    bool loudness_taken = false;
    // The block is to be written beside the instrument, if its result allows.
    bool loudness_in_job = false;
    // The instrument's MIDI output is taken by the thread that ran its job, right after it.
    bool midi_in_job = false;
    // The pan law's gains and the bits of the fader gain and pan they were worked out for (no
    // gain or pan is a NaN, so the first buffer works them out): most buffers move neither.
    std::uint32_t law_gain_bits = 0xFFFFFFFFu;
    std::uint32_t law_pan_bits = 0xFFFFFFFFu;
    StereoGains law;
    // For the live engine's rest: the frames through which the instrument's output stayed far
    // below hearing, the instrument they were counted for, and whether this buffer's job told.
    std::uint64_t instrument_quiet_frames = 0;
    const nodes::InstrumentNode* quiet_instrument = nullptr;
    bool instrument_told = true;
    // For the live engine's rest: the track's buffer was all exactly zero after its inserts (not
    // a group's, whose children join it later), so that its sends and fader add nothing.
    bool silent = false;
};

struct RemovedStrip {
    std::optional<TrackStrip> strip;
};

// A bus made for a mix bus of this rate and block room, with its rack; or, for a removal, an
// empty record whose storage holds nothing, so that what it swaps into the list frees nothing.
struct ReturnBusRoom {
    ReturnBus bus;
    ModulationRackPtr rack;
    std::uint32_t sample_rate = 0;
    std::uint64_t block_values = 0;
};

class MixBus;

// One field of every track's record, read like a list indexed by track (the commands and the
// tests address the fields that way). Growing it grows every record.
template <class T, T TrackStrip::*Field>
class StripColumn {
public:
    explicit StripColumn(MixBus& bus) : bus_(&bus) {}
    StripColumn(const StripColumn&) = delete;
    StripColumn& operator=(const StripColumn&) = delete;

    template <class Strip, class Value>
    class Iter {
    public:
        explicit Iter(Strip* p) : p_(p) {}
        Value& operator*() const { return p_->*Field; }
        Value* operator->() const { return &(p_->*Field); }
        Iter& operator++() {
            ++p_;
            return *this;
        }
        bool operator==(const Iter& o) const { return p_ == o.p_; }
        bool operator!=(const Iter& o) const { return p_ != o.p_; }

    private:
        Strip* p_;
    };

    T& operator[](std::size_t t);
    const T& operator[](std::size_t t) const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // Larger: every record grows to `count` (as `MixBus::sync_tracks`); smaller: records past it go.
    void resize(std::size_t count);
    Iter<TrackStrip, T> begin();
    Iter<TrackStrip, T> end();
    Iter<const TrackStrip, const T> begin() const;
    Iter<const TrackStrip, const T> end() const;

private:
    MixBus* bus_;
};

struct InstrumentRestore {
    std::size_t track = 0;
    std::uint32_t param = 0;
    float base = 0.0f;
};
// An instrument parameter a rack moves while it runs step by step of the automation grid: the
// value it holds without the rack at the step being worked on.
struct SteppedInstrumentParam {
    std::uint32_t id = 0;
    float base = 0.0f;
    float amount = 0.0f;  // the sum the step being worked on routes to it
    std::size_t restore = 0;  // its entry in the bases put back after the buffer
};
// An instrument's parameter base that could not go back at the end of its buffer, as a late
// worker still ran the instrument: it goes back once that worker is done, before the next
// buffer's modulation reads the parameter again. Kept with the instrument it was saved from, so
// that it never reaches another instrument put into the slot meanwhile.
struct LateInstrumentRestore {
    const nodes::InstrumentNode* node = nullptr;
    std::uint32_t slot = 0;
    std::uint32_t param = 0;
    float base = 0.0f;
};
struct EffectRestore {
    std::size_t key = 0;  // track x 256 + slot, or the slot alone for master, bus x 256 + slot for returns
    std::size_t param = 0;
    float value = 0.0f;
};

// The reference-track player shared with the user interface: the enabled flag, gain and position
// are plain shared words; the asset is published whole and read without blocking or freeing.
class ReferencePlayer {
public:
    rt::SnapshotHolder<ReferenceAsset> asset{nullptr};
    std::atomic<double> position{0.0};
    std::atomic<float> gain{1.0f};
    std::atomic<bool> enabled{false};

    // Off, back to the start, no asset.
    void unload() {
        enabled.store(false);
        position.store(0.0);
        asset.publish(nullptr);
    }
    // max(0, 10^(dB / 20)); a NaN gives 0.
    void set_gain_db(float db) {
        const float g = std::pow(10.0f, db / 20.0f);
        gain.store(g > 0.0f ? g : 0.0f);
    }
};

struct TrackCaptureRequest {
    std::size_t track = 0;
    std::uint64_t end = 0;
    commands::CaptureBuffer* buffer = nullptr;
};

struct ExportCaptureRequest {
    commands::CaptureBuffer* buffer = nullptr;
    std::optional<CaptureRange> range;
};

// Clip and track automation of the arrangement renderer, for what the mix bus does not evaluate
// itself (everything but effect parameters).
class ArrangementAutomation {
public:
    virtual ~ArrangementAutomation() = default;
    virtual void clip_automation(std::uint64_t position, std::size_t frames) = 0;
    virtual void track_automation(std::size_t track, std::uint64_t position, std::size_t frames) = 0;
};

struct MixTransport {
    double tempo = 120.0;
    double position_beats = 0.0;
    double bar_start_beats = 0.0;
    std::int32_t bar = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    bool playing = false;

    static MixTransport from_snapshot(const core::TransportSnapshot& s);
};

struct MixInputs {
    core::MixerBuffers& buffers;
    model::Project& project;
    pool::RtThreadPool* pool = nullptr;
    std::span<const std::uint32_t> track_node_index;
    std::span<const std::uint8_t> instrument_feed;
    MeterTable& meters;
    SpectrumTapTable& spectrum;
    core::ModulatorValueTable* mod_values = nullptr;
    core::ModulatorTrailTable* mod_trails = nullptr;
    const ExportCaptureRequest* export_capture = nullptr;
    const TrackCaptureRequest* track_capture = nullptr;
    model::LoopRegion loop;
    bool playing = false;
    bool recording = false;
    bool arrangement_audible = false;
    std::uint64_t& sample_position;
    float master_volume = 1.0f;
    std::uint32_t sample_rate = 48000;
    std::size_t frames = 0;
    std::size_t channels = 2;
    std::size_t track_count = 0;
    float tempo = 120.0f;  // at the block's beat
    MixTransport transport;
    std::span<float> output;
    ArrangementAutomation* arrangement = nullptr;
    std::chrono::nanoseconds pool_bound = std::chrono::milliseconds(20);
    bool serial_instruments = false;  // render instruments on the calling thread (offline, tests)
    // The project tempo from which the tempo map is walked to turn samples into beats (the block
    // tempo is only right for that without a map); 0: use `tempo`.
    double map_tempo = 0.0;
};

inline constexpr std::size_t kInstrumentRestoreLimit = 1024;
// Return buses a strip made off the audio thread has room for.
inline constexpr std::size_t kStripSendRoom = core::max_return_buses;

class MixBus final : public core::MixStage {
public:
    // Off the audio thread: the FFT plan is shared by every analyser of the process. A reference
    // player and scope tap given here are shared with the bus being replaced.
    // `analysed`: None for a bus whose chains no view ever analyses, such as that of an engine
    // that only works out the blocks ahead of an export's mix: its slots' transforms and rings,
    // 1.7 MB, are never made, and a request for a slot is ignored as a full table's is.
    enum class Analysers : std::uint8_t { Slots, None };
    explicit MixBus(std::shared_ptr<const FftPlan> plan = FftPlan::shared(),
                    std::shared_ptr<ReferencePlayer> reference_player = nullptr,
                    std::shared_ptr<ScopeTap> scope_tap = nullptr, std::shared_ptr<MeterTable> meter_table = nullptr,
                    std::shared_ptr<SpectrumTapTable> tap_table = nullptr, Analysers analysed = Analysers::Slots);
    ~MixBus() override;
    MixBus(const MixBus&) = delete;
    MixBus& operator=(const MixBus&) = delete;

    // A new mix bus for a project load or an engine reset: keeps the rate, the block reservation,
    // the FFT plan and everything the user interface holds (scope tap, reference player).
    std::unique_ptr<MixBus> replace_with_fresh();
    // Makes such a bus for `tracks` tracks on any thread: it holds the parts shared with the user
    // interface and the settings of this bus as they are now.
    std::function<std::unique_ptr<MixBus>(std::size_t tracks)> fresh_bus_maker() const;
    // A track's record made off the audio thread for a bus at `rate` whose blocks hold
    // `block_values` values, and the records taken in until there are `count` (within the room
    // reserved for the track limit; a record made for another rate or block size stays behind).
    static TrackStrip make_strip(std::uint32_t rate, std::uint64_t block_values);
    void take_strips(std::vector<TrackStrip>& spare, std::size_t count);

    // Sets the rate: the loudness meters start afresh at it (master with loudness range, one per
    // track), and the delay lines are sized for it.
    void configure(std::uint32_t rate);
    // Waits until the loudness figures and the spectra of the buffers rendered so far are measured
    // and published (off the audio thread: tests, offline renders).
    void settle_meters() { loudness->settle(); }
    // Off: the loudness station and the scope, which only the user interface reads, are not fed
    // (an offline render; the rendered audio does not depend on them).
    void set_ui_taps(bool on) {
        ui_taps_ = on;
        // Without the taps nothing reaches the loudness station.
        if (!on) loudness->give_back_pages();
    }
    // On (the live engine): an insert chain whose effects all allow it and an instrument that
    // allows it are left unrun once they have made only silence for `kRestSeconds` (a chain on
    // exactly silent input), until signal, or a note or a change, reaches them again. A rested
    // chain's output is its silent input; a rested instrument's is silence. Off (the default, an
    // offline render): everything runs in every block, so the render's bits never depend on it.
    // Carried over by `replace_with_fresh`.
    void set_rest_in_silence(bool on) { rest_ = on; }
    // Longer than the longest echo gap of the built-in effects (two seconds of delay time).
    static constexpr std::uint32_t kRestSeconds = 3;
    // Far below hearing and below the dither: what stays under it counts as silence.
    static constexpr float kRestLevel = 1e-8f;
    // The per-track passes of a buffer (insert chains, faders) run side by side on `runner` (not
    // owned; null: on the real-time pool's workers when it shares the buffer's instruments, else
    // on the calling thread). Carried over by `replace_with_fresh`.
    void set_parallel_chains(core::ParallelFor* runner) { parallel_ = runner; }
    // On (an engine that runs only the stages in front of the instruments, such as an export's
    // that works out the blocks ahead of the mix): the strips made from now on have a modulation
    // rack and a MIDI-effect chain that hold no room until a command gives them a modulator or an
    // effect, since most of its tracks have neither, and no sidechain key or mono copy, which
    // only the insert chains it never reaches read. Carried over by `replace_with_fresh`.
    void set_bare_strips(bool on) { bare_strips_ = on; }
    // Every per-track list at least `count` long; lists never shrink.
    void sync_tracks(std::size_t count) override;
    void resolve_aux_inputs(const std::vector<model::Track>& tracks) override;
    void reset_effects() override;
    void set_track_fx_param(std::size_t track, std::size_t slot, std::size_t param, float value) override;
    void set_master_fx_param(std::size_t slot, std::size_t param, float value) override;
    void set_return_fx_param(std::size_t bus, std::size_t slot, std::size_t param, float value) override;
    // The render cycle's entry points: the inputs come from the audio-thread state.
    void update_modulation(core::MixContext& ctx) override;
    void process(core::MixContext& ctx) override;
    std::span<const core::ModulatedParam> sampler_offsets(std::size_t track) const override;
    SamplerSteps sampler_offset_steps(std::size_t track) const override;
    // Only with the rest on (the live engine): an offline render never skips a buffer.
    bool at_rest() const override { return at_rest_; }
    void grow_buffers(std::size_t frames);
    // Takes a track's entries out of the per-track lists (its effects are handed back to the caller).
    void remove_track(std::size_t track, std::vector<nodes::EffectNodePtr>& released);
    // As above, the strip moving whole into `room` (when given) instead of being freed here.
    void remove_track(std::size_t track, std::vector<nodes::EffectNodePtr>& released, RemovedStrip* room);
    // Track `from`'s strip (chain, sends, rack) goes to place `to` with its track, the others keeping
    // their order; nothing is allocated.
    void move_track(std::size_t from, std::size_t to) noexcept;
    std::size_t add_return_bus(std::string name);
    // The prepared bus when it was made for this bus's rate and block room (nothing allocated);
    // otherwise one made here from its name.
    std::size_t add_return_bus(ReturnBusRoom& room);
    // With a room, the removed bus and its rack move into it (nothing freed here).
    void remove_return_bus(std::size_t index, ReturnBusRoom* room = nullptr);
    // Analyser slots: a key keeps one slot; a full table ignores the request.
    void acquire_analyser(const AnalyserKey& key);
    void release_analyser(const AnalyserKey& key);
    // The parameter ranges of an effect that enters a chain (within the reserved room: no
    // allocation), and taken back out when it leaves, for the caller to retire with the effect.
    void adopt_ranges(EffectRangesPtr ranges);
    EffectRangesPtr take_ranges(std::uint64_t instance_id);
    std::size_t range_record_count() const;

    // One buffer on explicit inputs (the render cycle's entry builds these; tests and the offline
    // renderer may call it directly).
    void render(MixInputs& in);
    // The frames by which the master output trails the timeline: the compensated track paths,
    // the returns' alignment and the master chain, as the last buffer applied them.
    std::uint64_t output_latency() const;

    // Before the render cycle plays the built-in samplers: pre-evaluates the racks of the tracks
    // whose sampler holds a sample.
    void update_modulation(core::MixerBuffers& buffers, core::ModulatorValueTable* values,
                           core::ModulatorTrailTable* trails, const model::Project& project, std::size_t track_count,
                           std::uint32_t sample_rate, double tempo, std::uint64_t position,
                           double map_base_tempo = 0.0);

    // ---- an offline render in stretches (stretch.hpp) ----
    // With a recorder the bus runs only the stages in front of the instruments and hands it each
    // block's inputs; it renders and mixes nothing (null: the bus renders in full).
    void set_front_recorder(FrontRecorder* recorder) { front_recorder_ = recorder; }
    // Track t's next block comes from a stretch rendered ahead: the bus neither plays its
    // instrument nor runs its delay line or inserts, and takes `block.signal` at their place.
    // Set before each block, on the bus's own thread; a signal of null renders the track here.
    void set_stretched(std::size_t t, StretchedBlock block);
    bool stretched(std::size_t t) const { return t < stretched_.size() && stretched_[t].signal != nullptr; }
    // A bus that runs ahead of another's mix plays no track here.
    bool renders_ahead(std::size_t t) const override { return stretched(t) || front_recorder_; }
    // A stretched track's inputs were not those this bus made for it in the same block: what it
    // rendered is not this render's signal.
    bool stretch_diverged() const { return stretch_diverged_; }
    // Track t's inputs of this block, as the stages in front of the instruments left them.
    void block_inputs(const MixInputs& c, std::size_t t, TrackBlockInputs& out) const;
    // Return bus `bus` may render ahead of the mix: nothing but the tracks' sends reaches its
    // chain (no modulation, no automation of its effects, no analyser), and its effects are
    // built in, which another thread may run while this bus mixes.
    bool return_stands_apart(std::size_t bus, const model::Project& project) const;
    // The share of track t's signal this bus would send into `bus` in the block of `c` if the
    // signal were not silent; false when it would send none.
    bool send_share(const MixInputs& c, std::size_t t, std::size_t bus, float& share) const;
    // Renders return bus `bus` for one block ahead of the mix into `out` (2 x frames values):
    // the sends of `signals` (per track of the mix, null where the track is not rendered ahead)
    // at the shares `block` holds, then its chain; `block` is left with what it took in.
    void render_return_ahead(std::size_t bus, const std::vector<const float*>& signals, ReturnBlock& block,
                             const TrackBlockInputs& in, float* out, std::uint32_t rate);
    // Return bus `bus`'s next block comes from a rendering ahead: the bus neither sums its sends
    // nor runs its chain, and checks the shares it would have sent. Null renders it here.
    void set_return_ahead(std::size_t bus, ReturnAheadBlock block);
    bool return_ahead(std::size_t bus) const { return bus < return_ahead_.size() && return_ahead_[bus].signal != nullptr; }
    // Nothing of the bus's joins track t's signal to another's (or another's to it) before its
    // fader, and nothing but the instrument's inputs reaches its instrument or inserts from the
    // rest of the mix (no modulation, no MIDI effects, no analyser on its inserts).
    bool stands_apart(std::size_t t) const;
    // The frames by which the delay compensation holds track t back, as the last block applied it
    // (none: no track is held back, and no delay line runs).
    std::optional<std::uint64_t> compensation_delay(std::size_t t) const;
    // Track t's instrument, delay line and inserts for one block, ahead of the mix and on any
    // thread: the same calls its block makes in the bus, on `signal` (2 x frames values) instead
    // of the track's buffer. Touches only the track's instrument, delay line and effects; the
    // instrument's MIDI output goes to `midi_out`.
    // `clip_audio`, when given, is the block of its arrangement audio clips (2 x frames values),
    // which joins the instrument's output as it does in the bus.
    void render_ahead(std::size_t t, nodes::InstrumentNode* instrument, const TrackBlockInputs& in, float* signal,
                      std::optional<std::uint64_t> delay, std::uint32_t rate,
                      std::vector<core::BlockEvent>& midi_out, const float* clip_audio = nullptr);
    // render_ahead in its two halves, which may run on two threads one after the other, or side
    // by side on different blocks: the instrument (with the clips' audio) into `signal`, then the
    // delay line and inserts over it. Neither touches what the other does.
    void render_instrument_ahead(nodes::InstrumentNode* instrument, const TrackBlockInputs& in, float* signal,
                                 std::uint32_t rate, std::vector<core::BlockEvent>& midi_out,
                                 const float* clip_audio = nullptr);
    void render_chain_ahead(std::size_t t, const TrackBlockInputs& in, float* signal,
                            std::optional<std::uint64_t> delay, std::uint32_t rate);

    // ---- state (engine commands keep these lists in shape) ----
    std::uint32_t configured_rate = 0;
    EffectChain master_chain;
    // Master effects taken out of the chain whole (a comparison slot that is not shown holds
    // them), each under the key its sender gave, to be put back as they are. The room is made
    // with the bus, so holding one allocates nothing on the audio thread.
    std::vector<ParkedEffect> parked_master;
    std::vector<ReturnBus> return_buses;
    // Plug-in delay compensation: each track's line brings it in line with the slowest track path;
    // the summed dry signal then waits for the slowest return and each return for the slowest
    // other one, so that dry signal, sends and returns meet sample-aligned.
    std::vector<TrackStrip> strips;
    // The fields of `strips` as lists indexed by track.
    StripColumn<EffectChain, &TrackStrip::chain> track_fx_chains{*this};
    StripColumn<MidiFxChain, &TrackStrip::midi_fx> midi_fx_chains{*this};
    StripColumn<std::vector<SequencedMidiFx>, &TrackStrip::sequenced_midi_fx> sequenced_midi_fx{*this};
    StripColumn<ModulationRackPtr, &TrackStrip::rack> track_racks{*this};
    StripColumn<std::vector<float>, &TrackStrip::send_levels> send_levels{*this};
    StripColumn<std::vector<std::uint8_t>, &TrackStrip::send_pre_fader> send_pre_fader{*this};
    StripColumn<std::vector<model::SidechainSource>, &TrackStrip::sidechain_sources> sidechain_sources{*this};
    StripColumn<AuxInput, &TrackStrip::aux> aux_inputs{*this};
    StripColumn<std::uint64_t, &TrackStrip::aux_output_count> aux_output_counts{*this};
    DelayLine dry_alignment;
    AppliedLatency applied_latency;
    GroupGraph groups;
    float master_gain = 1.0f;
    std::uint64_t max_block_values = 8192;
    MonitorSettings monitor;
    std::uint32_t loudness_block_counter = 0;
    bool recording_started = false;
    std::uint64_t record_start_position = 0;
    std::uint64_t recorded_frames = 0;
    std::uint64_t last_signal_position = 0;
    std::uint64_t dropped_record_values = 0;
    // Capture blocks skipped because a reader held the capture list's lock (the audio thread
    // never waits for it).
    std::uint64_t dropped_capture_blocks = 0;
    std::shared_ptr<ReferencePlayer> reference;
    std::shared_ptr<ScopeTap> scope;
    std::shared_ptr<MeterTable> meters;
    // Measures off the audio thread; the bus only hands it samples. Declared after the meter
    // table it publishes into, so that its thread has ended before the table can go.
    std::unique_ptr<LoudnessStation> loudness = std::make_unique<LoudnessStation>();
    std::shared_ptr<SpectrumTapTable> spectrum_taps;
    // Parts of the capture requests that the render cycle's records do not carry. The export's
    // latency is the master output's delay behind the timeline, taken at its first block and kept
    // for the whole capture, so that the file starts at the window's first frame and keeps its
    // length whatever a plug-in reports later.
    std::uint64_t export_start = 0;
    std::optional<std::uint64_t> export_latency;
    std::uint64_t track_capture_index = 0;
    std::deque<AnalyserSlot> analysers;  // exactly 8, or none (Analysers::None)
    // An analyser handed the station work this buffer (set from whichever thread fed it).
    std::atomic<bool> handed_over_{false};
    // An instrument or an effect ran in this buffer (set from whichever thread ran it).
    std::atomic<bool> worked_{false};
    bool at_rest_ = false;
    bool master_quiet_ = false;  // this buffer's master sum was exact silence before the dither
    // Looked at first, so that the workers of a playing song do not trade the line back and forth.
    void mark_worked() {
        if (!worked_.load(std::memory_order_relaxed)) worked_.store(true, std::memory_order_relaxed);
    }
    double transport_tempo = 120.0;

    // Modulation (racks, targets and restore lists).
    ModulationRackPtr master_rack;
    std::vector<ModulationRackPtr> return_racks;
    std::vector<core::ModulatedParam> instrument_targets;  // id and amount
    std::vector<float> instrument_steps;                   // the step amounts of `instrument_targets`
    std::vector<InstrumentRestore> instrument_restore;
    std::vector<LateInstrumentRestore> late_instrument_restore;
    std::vector<SteppedInstrumentParam> stepped_instrument_params;  // of the rack being evaluated
    std::vector<EffectTarget> effect_targets;
    std::vector<float> effect_steps;  // the step amounts of `effect_targets`
    std::vector<EffectRestore> effect_restore;
    std::vector<EffectTarget> master_targets;
    std::vector<EffectRestore> master_restore;
    std::vector<ReturnTarget> return_targets;
    // The step amounts of `master_targets` and `return_targets`, `bus_step_count` for each while
    // the racks run step by step of the automation grid (none: one amount for the block).
    std::vector<float> bus_steps;
    std::size_t bus_step_count = 0;
    std::size_t bus_first_step_frames = 0;
    std::vector<EffectRestore> return_restore;
    std::vector<MidiFxTarget> midi_fx_targets;

private:
    // The strips the last buffer worked on. Per-buffer state is reset over those and this
    // buffer's tracks only: a strip beyond both was reset when it last took part, and touching
    // every strip of an idle engine in every buffer costs it more than its work.
    std::size_t last_live_strips_ = 0;
    // The rate the analysers were set to, and whether the table's header must be written again:
    // both change only with the engine rate and the analyser commands.
    float analysers_rate_ = 0.0f;
    bool analyser_header_dirty_ = true;
    // Feeds an analyser, noting a hand-over for the station's ring at the end of the buffer.
    void hand_to_analyser(SpectrumAnalyser& analyser, const float* stereo, std::size_t frames, const AnalyserKey& key,
                          bool post, SpectrumTapTable* table) {
        if (analyser.feed_handing(stereo, frames, key, post, table)) handed_over_.store(true, std::memory_order_relaxed);
    }
    std::span<TrackStrip> live_strips(std::size_t track_count) {
        return {strips.data(), std::min(strips.size(), std::max(track_count, last_live_strips_))};
    }

    struct ParamRangeCache;
    void refresh_analysers(std::uint32_t rate, SpectrumTapTable& table);
    bool analyser_keyed(std::uint32_t kind, std::uint64_t owner) const;
    void render_steps(MixInputs& ctx);

    // The stages of one buffer, in the order `render_steps` runs them.
    void follow_rate(MixInputs& ctx);
    // Track stage.
    void run_track_midi(MixInputs& ctx);
    void render_instruments(MixInputs& ctx);
    // With the offline runner and nothing that joins one track's signal to another's before the
    // inserts (aux inputs, track sidechains, groups, recording), each track's instrument and
    // everything of its own up to its fader run as one item, side by side with the other tracks'.
    bool tracks_stand_alone(MixInputs& ctx);
    void instruments_and_chains(MixInputs& ctx, double beats);
    void instrument_and_chain(MixInputs& ctx, std::size_t t);
    // Whether the insert pass has a chain to run (sets each track's flag and transport).
    bool prepare_chains(MixInputs& ctx);
    void aux_and_midi_out(MixInputs& ctx);
    // Track `t`'s arrangement audio (buffer C) joins its instrument's signal, right after the
    // instrument: from there on it takes the same way, through the track's volume automation,
    // its delay compensation and its inserts, whichever pass runs them. Not for a frozen track
    // playing its render, which holds the clips.
    void arrangement_audio(MixInputs& ctx, std::size_t t);
    void restore_instruments(MixInputs& ctx);
    void restore_late_instruments(MixInputs& ctx);
    void build_groups(MixInputs& ctx);
    void capture_sidechains(MixInputs& ctx);
    core::ParallelFor* track_runner(const MixInputs& ctx) const;
    void run_track_chains(MixInputs& ctx);
    void finish_track(MixInputs& ctx, std::size_t t);
    void group_buses(MixInputs& ctx);
    void faders_into_master(MixInputs& ctx);
    // Tracks without a pan curve, waiting to be summed into the master side by side, in track
    // order; the tracks of one batch all take their levels here or all had them taken before.
    struct FaderBatch {
        std::array<PannedSource, kPannedBatch> sources;
        std::array<std::size_t, kPannedBatch> tracks;
        std::size_t count = 0;
        bool measured = false;
    };
    void sum_fader_batch(MixInputs& ctx, FaderBatch& batch, float* master);
    // After a track's last reader: its buffer cleared while its lines are at hand (unless the
    // sum `cleared` it as it read it), its meter.
    void close_fader(MixInputs& ctx, std::size_t t, const BlockLevels& levels, bool cleared);
    // Track `t`'s fader in this buffer: its gain with the rack's offset and its factor, its pan
    // and its automation's pan curve. Sets the strip's effective values.
    struct FaderSetting {
        float gain = 1.0f;
        float pan = 0.0f;
        const float* curve = nullptr;
        std::size_t curve_frames = 0;
        // The rack's offsets step by step (the strip's `offset_steps`), with the fader's gain,
        // pan and factor before them; none: `gain` and `pan` hold for the block.
        const TrackStrip* steps = nullptr;
        float fader_gain = 1.0f;
        float fader_pan = 0.0f;
        float factor = 1.0f;
        bool routed = false;
    };
    FaderSetting fader_setting(MixInputs& ctx, std::size_t t);
    // Pans a track's buffer into the master (when given) at the gain and pan of each step of its
    // rack's offsets, along its pan curve; its levels, taken here when `measured`.
    BlockLevels pan_stepped(MixInputs& ctx, const FaderSetting& f, const float* buf, float* master, bool measured);
    // Pans track `t`'s buffer into the master along its pan curve; its levels, taken here when
    // `measured`.
    BlockLevels pan_curved(MixInputs& ctx, std::size_t t, const FaderSetting& f, const float* buf, bool measured,
                           float* master);
    // The buffer's hand-over of the tracks' loudness, made by whichever pass takes it.
    void reserve_loudness(MixInputs& ctx, std::size_t count);
    void commit_loudness();
    // Whether track `t`'s loudness can be taken from its instrument's result by the thread that
    // ran it: nothing of the track's own changes its buffer between the instrument and the
    // fader (no insert, no aux input, no arrangement audio, no delay compensation so far).
    bool loudness_from_instrument(const MixInputs& ctx, std::size_t t) const;
    // On the thread that ran track `t`'s instrument, right after it: its MIDI output, and its
    // loudness where `loudness_in_job`.
    static void after_instrument(void* bus, std::span<const float> result, std::uint32_t t);
    void run_chain(EffectChain& chain, float* buffer, std::size_t frames, float rate, std::uint32_t kind,
                   std::uint64_t owner, SpectrumTapTable& table, std::size_t sidechain_track);
    // Effect `slot` of `chain` over the block, in stretches of the automation grid when a lane
    // moves one of its parameters.
    void run_effect(EffectChain& chain, std::size_t slot, float* buffer, std::span<const float> sidechain,
                    std::size_t frames, float rate);
    // Whether track `t`'s instrument may stay unrun this buffer (see `set_rest_in_silence`).
    bool instrument_rests(const MixInputs& ctx, std::size_t t);
    // After the buffer's instrument jobs: a job whose result was not looked at counts as sound.
    void end_instrument_rests(const MixInputs& ctx);
    // Modulation stage.
    void modulation_phase(MixInputs& ctx, double beats);
    // `song`: the block's place in the song while it plays, the rack then run step by step of
    // the automation grid; none: one evaluation for the block.
    void evaluate_track_rack(core::MixerBuffers& buffers, std::size_t t, std::size_t frames, bool playing,
                             std::uint32_t rate, double tempo, double beats, bool route_all, MixInputs* ctx,
                             const AutomationClock* song);
    // Empties the master's and the returns' targets and sets out the grid steps of the block at
    // song frame `start` (none while the song stands), once for the buffer: the racks worked out
    // before the built-in samplers merge into them ahead of the others.
    void begin_bus_steps(std::uint64_t start, std::size_t frames, bool playing);
    bool bus_steps_begun_ = false;
    std::uint64_t bus_steps_start_ = 0;
    void step_instrument_params(std::vector<core::ParamChange>& pending, const RackResult& step, std::size_t t,
                                std::size_t from, std::size_t count, nodes::InstrumentNode* inst);
    // `track_audio` false: without the per-track lanes written into the tracks' own signals,
    // which the caller then runs track by track.
    void automation(MixInputs& ctx, double beats, bool track_audio = true);
    void effect_parameters(MixInputs& ctx, double beats, bool track_audio = true);
    void apply_effect_amounts(EffectChain& chain, std::span<const EffectTarget> targets, std::size_t key_base,
                              std::vector<EffectRestore>& restore, const std::vector<float>& steps);
    // The master's and the return buses' racks, by the steps `bus_step_count` sets out.
    void evaluate_bus_rack(ModulationRack& rack, MixInputs& ctx, double beats);
    // Adds a rack's amounts on master and return effects to the block's targets: those of grid
    // step `step`, or (kWholeBlock) one amount for every step.
    void merge_bus_amounts(const RackResult& result, std::size_t step);
    static constexpr std::size_t kWholeBlock = SIZE_MAX;
    void restore_track_effects(const std::vector<model::Track>& tracks, bool groups_only);
    // Latency stage.
    // `apply` false: the latencies only, each track then delayed by `delay_track`.
    void delay_compensation(MixInputs& ctx, bool apply = true);
    void delay_track(MixInputs& ctx, std::size_t t);
    // Recording and capture.
    void copy_record_sources(MixInputs& ctx);
    void capture_track(MixInputs& ctx, std::uint64_t block_start);
    void record_capture(MixInputs& ctx, std::uint64_t block_start, double beats);
    // Returns and master.
    void sends_and_returns(MixInputs& ctx);
    void sum_sends(MixInputs& ctx, std::size_t bus);
    // Bus `bus`'s send sum beside the fader pass, unless another thread has begun it; with
    // `wait`, returns once it is made.
    void sum_sends_once(MixInputs& ctx, std::size_t bus, bool wait);
    // The fader pass beside the return chains, once every send sum is made.
    void faders_after_sends(MixInputs& ctx);
    bool silent(MixInputs& ctx);
    bool nothing_runs_on(const MixInputs& ctx) const;
    void master_section(MixInputs& ctx, std::uint64_t block_start);

    std::shared_ptr<const FftPlan> plan_;
    rt::SnapshotReader<ReferenceAsset> reference_reader_;
    MidiStageScratch midi_scratch_;
    std::unique_ptr<ParamRangeCache> param_cache_;
    AutomationClock automation_clock_;
    bool ui_taps_ = true;
    // Whether the last master block had signal before the monitor stage: the master loudness is
    // fed by it, so that muting or a listen mode never changes what is measured.
    bool master_had_signal_ = false;
    bool rest_ = false;
    bool bare_strips_ = false;
    // Carried over by `replace_with_fresh`.
    Analysers analysed_ = Analysers::Slots;
    core::ParallelFor* parallel_ = nullptr;
    bool pool_shared_ = false;  // this buffer's instruments were shared with the pool's workers
    // The track pass's hand-over of the tracks' loudness: block i for track `loudness_meters_[i]`.
    LoudnessStation::Window loudness_window_;
    std::array<std::uint32_t, kLoudnessTracks> loudness_meters_{};
    std::size_t loudness_blocks_ = 0;
    // The hand-over was reserved before the instruments ran, for their jobs to write into.
    bool loudness_reserved_ = false;
    // A render's fader pass ran beside its return chains in this buffer.
    bool faders_beside_returns_ = false;
    // Each return bus's send sum in such a buffer.
    std::array<rt::MadeOnce, kStripSendRoom> send_sums_{};
    // The buffer whose instruments are running, for their jobs' follow-ups.
    MixInputs* job_inputs_ = nullptr;
    // This buffer's track pass ran on the workers and took the tracks' meters and loudness.
    bool taps_in_track_pass_ = false;
    // This buffer's instrument job of each track in the pool's job list (-1: none).
    std::vector<std::int32_t> track_job_;
    // The offline render's stretches: the recorder of a bus that only runs the front stages, the
    // blocks of this buffer's stretched tracks, and the comparison of their inputs.
    FrontRecorder* front_recorder_ = nullptr;
    std::vector<StretchedBlock> stretched_;
    std::vector<ReturnAheadBlock> return_ahead_;
    // The chain's latency as the delay compensation reads it: a return rendered ahead reports it.
    std::uint64_t return_latency(std::size_t bus) const;
    // Compares the sends into return bus `bus` with those its rendering ahead took in.
    void check_return_ahead(const MixInputs& c, std::size_t bus);
    // A chain run as `run_chain` runs one with no analyser and no sidechain, on a thread of its
    // own: true when an effect ran.
    bool run_chain_ahead(EffectChain& chain, float* buffer, std::size_t frames, float rate);
    // Whether a chain fed `buffer` (n values) rests this block, its input silent beyond the rest
    // stretch and its latency, and is left as it is; `silent_in` says whether the input was silent.
    bool chain_rests(EffectChain& chain, const float* buffer, std::size_t n, float rate, bool& silent_in);
    bool stretch_diverged_ = false;
    TrackBlockInputs stretch_check_;
    // Whether the instrument of track t plays this block (as the instrument jobs are made).
    bool instrument_plays(const MixInputs& c, std::size_t t) const;
    // Compares track t's inputs of this buffer with those its stretch rendered from.
    void check_stretched(const MixInputs& c, std::size_t t);
    // A stretched track's block into its buffer, where its inserts would have left it.
    void take_stretched(MixInputs& c, std::size_t t);
};

template <class T, T TrackStrip::*Field>
T& StripColumn<T, Field>::operator[](std::size_t t) {
    return bus_->strips[t].*Field;
}
template <class T, T TrackStrip::*Field>
const T& StripColumn<T, Field>::operator[](std::size_t t) const {
    return bus_->strips[t].*Field;
}
template <class T, T TrackStrip::*Field>
std::size_t StripColumn<T, Field>::size() const {
    return bus_->strips.size();
}
template <class T, T TrackStrip::*Field>
void StripColumn<T, Field>::resize(std::size_t count) {
    if (count > bus_->strips.size()) bus_->sync_tracks(count);
    else bus_->strips.erase(bus_->strips.begin() + static_cast<std::ptrdiff_t>(count), bus_->strips.end());
}
template <class T, T TrackStrip::*Field>
auto StripColumn<T, Field>::begin() -> Iter<TrackStrip, T> {
    return Iter<TrackStrip, T>(bus_->strips.data());
}
template <class T, T TrackStrip::*Field>
auto StripColumn<T, Field>::end() -> Iter<TrackStrip, T> {
    return Iter<TrackStrip, T>(bus_->strips.data() + bus_->strips.size());
}
template <class T, T TrackStrip::*Field>
auto StripColumn<T, Field>::begin() const -> Iter<const TrackStrip, const T> {
    return Iter<const TrackStrip, const T>(bus_->strips.data());
}
template <class T, T TrackStrip::*Field>
auto StripColumn<T, Field>::end() const -> Iter<const TrackStrip, const T> {
    return Iter<const TrackStrip, const T>(bus_->strips.data() + bus_->strips.size());
}

}  // namespace plix::mixbus
