#pragma once
// The eight-channel drum synthesizer as a track instrument: two kits and the morph between them,
// mutes and solos, the step sequencer that plays the current pattern in time with the transport,
// and the drum-synthesizer commands. Everything after construction runs on the thread that
// renders the track.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/areas/drum_synth.hpp"
#include "model/drum_pattern.hpp"
#include "nodes/instrument_node.hpp"
#include "synths/zirka/patch.hpp"
#include "synths/zirka/randomiser.hpp"
#include "synths/zirka/voice.hpp"

namespace plix::synths::zirka {

inline constexpr std::string_view uri = "builtin://zirka";

using ParamValues = std::vector<std::pair<std::uint32_t, float>>;

// The whole editable state in the form a preset file holds.
struct ZirkanPreset {
    std::uint32_t version = 1;
    std::string name;
    std::string description;
    Kit patches{};
    Kit patches_b{};
    float morph = 0.0f;
    std::array<bool, kChannels> mutes{};
    std::array<bool, kChannels> solos{};
    std::optional<zirkan::Pattern> pattern;
};

// What the node answers to a randomised channel or a loaded preset: (parameter id, value) pairs.
struct ZirkaAnswer final : commands::DrumSynthAnswer {
    ParamValues values;
};
struct ZirkaPresetBox final : commands::DrumSynthPreset {
    ZirkanPreset preset;
    // The preset's pattern made shareable before the box reaches the audio thread (see
    // `prepare_preset_load`); the pattern it replaces leaves in its place.
    commands::SharedDrumPattern shared_pattern;
    void take_pattern(const zirkan::Pattern& pattern) override { preset.pattern = pattern; }
};

// Off the audio thread: the queries and the preset load with the storage their answers need, so
// that the node fills it instead of allocating.
commands::cmd::RandomizeDrumSynthChannel randomise_request(rt::ReplySender<commands::DrumSynthAnswerPtr> reply,
                                                           std::uint64_t track, std::uint64_t channel,
                                                           std::uint8_t style, std::uint8_t archetype);
commands::cmd::GetDrumSynthPreset preset_request(rt::ReplySender<commands::DrumSynthPresetPtr> reply,
                                                 std::uint64_t track);
commands::cmd::LoadDrumSynthPreset prepare_preset_load(rt::ReplySender<commands::DrumSynthAnswerPtr> reply,
                                                       ZirkanPreset preset, std::uint64_t track);

// One scheduled sequencer hit; time in beats from the anchor.
struct PendingTrigger {
    double time = 0.0;
    std::uint8_t channel = 0;
    float velocity = 1.0f;
    float pan = 0.0f;
    float pitch = 0.0f;
    float mutation = 0.0f;
    bool reverse = false;
    std::optional<float> gate;
};

// Hits waiting at once, and notes handed out per buffer: a step can carry up to 255 ratchets, so
// this covers every channel ratcheting fully on four overlapping steps. Hits beyond it are
// dropped rather than allocated for on the audio thread.
inline constexpr std::size_t kPendingCapacity = kChannels * 256 * 4;

class ZirkaSynth final : public nodes::InstrumentNode {
public:
    explicit ZirkaSynth(float sample_rate);
    // The same, with the sound randomiser drawing from `rng` (tests make kits reproducible).
    ZirkaSynth(float sample_rate, DrumRng& rng);

    void process(const nodes::ProcessArgs& args) override;
    // It follows the transport's beat of the block: a block cut at its changes would jump back.
    bool split_at_changes() const override { return false; }
    void set_param(std::uint32_t id, float value) override;
    std::span<const nodes::InstrumentParameter> parameters() const override;
    std::string_view name() const override { return "ZIRKAN"; }
    Result<std::vector<std::uint8_t>> save_state() override;
    Status load_state(std::vector<std::uint8_t> state) override;
    void handle_command(commands::EngineCommand&& command) override;
    void take_midi_output(std::vector<core::BlockEvent>& events) override;
    // Kit A drawn again from the seed (a state loaded afterwards replaces it), and the chance
    // steps' generator after it.
    void seed_random(std::uint64_t seed) override;

    // The channel's parameter value list for patch p (138 pairs).
    static void append_values(ParamValues& out, std::size_t channel, const DrumPatch& p);

    // Read access for the editor's tests and meters.
    const Kit& kit_a() const noexcept { return kit_a_; }
    const Kit& kit_b() const noexcept { return kit_b_; }
    float morph_value() const noexcept { return morph_; }
    bool edit_kit_b() const noexcept { return edit_b_; }
    bool muted(std::size_t c) const noexcept { return mutes_[c]; }
    bool soloed(std::size_t c) const noexcept { return solos_[c]; }
    const zirkan::Pattern& pattern() const noexcept { return *pattern_; }
    // A copy of the patterns kept by clip key (tests and tools; allocates).
    commands::DrumSynthSlotPatterns clip_patterns() const;
    std::optional<std::uint64_t> active_clip() const noexcept { return active_clip_; }
    const ChannelVoice& voice(std::size_t c) const noexcept { return voices_[c]; }
    std::size_t pending_count() const noexcept { return pending_count_; }
    // The sequencer draws from this instead of the thread's generator (tests).
    void set_sequencer_rng(DrumRng* rng) noexcept { seq_rng_ = rng; }

    // Starts channel c as the sequencer or a note does.
    void trigger_channel(std::size_t c, const TriggerValues& t);

private:
    std::vector<nodes::InstrumentParameter> build_parameters() const;
    void build(float sample_rate, DrumRng& rng);
    DrumPatch& edited(std::size_t c) noexcept { return edit_b_ ? kit_b_[c] : kit_a_[c]; }
    void reset_sequencer(double anchor) noexcept;
    void sequencer_frame(std::size_t frame, double p, double e, bool first) noexcept;
    void evaluate_channel(std::size_t k, std::uint64_t j, double step_beats,
                          std::array<bool, kChannels>& played, std::array<bool, kChannels>& evaluated) noexcept;
    void fire(const PendingTrigger& t, std::uint32_t frame) noexcept;
    std::uint32_t draw32() noexcept;
    std::uint64_t draw64() noexcept;

    std::vector<ChannelVoice> voices_;
    Kit kit_a_{};
    Kit kit_b_{};
    float morph_ = 0.0f;
    float sample_rate_;
    bool edit_b_ = false;
    bool fill_ = false;
    std::array<bool, kChannels> mutes_{};
    std::array<bool, kChannels> solos_{};
    // Never changed in place, only replaced, so that replies can share them.
    commands::SharedDrumPattern pattern_;
    commands::DrumSynthSlotSnapshot clip_patterns_;
    std::optional<std::uint64_t> active_clip_;

    // Sequencer.
    double anchor_ = 0.0;
    double position_ = 0.0;
    std::array<std::uint32_t, kChannels> iterations_{};
    std::array<std::int64_t, kChannels> last_step_{};
    std::array<bool, kChannels> previous_played_{};
    bool first_tick_pending_ = true;
    std::unique_ptr<PendingTrigger[]> pending_;
    std::size_t pending_count_ = 0;
    std::unique_ptr<core::BlockEvent[]> outgoing_;
    std::size_t outgoing_count_ = 0;
    DrumRng* seq_rng_ = nullptr;
    // The node's own draws: a thread's generator would be seeded on first use, on the audio thread.
    DrumRng rng_{0};
    // Built with the node; the defaults that follow its state are rewritten in place.
    mutable std::vector<nodes::InstrumentParameter> parameters_ = build_parameters();
};

}  // namespace plix::synths::zirka
