#pragma once
// "Iris", the image synthesizer: a picture baked into frames of partials (frequency, amplitude,
// stereo position) is played by up to 16 voices, each an additive bank of up to 256 sines per scan
// head, two heads travelling across the picture while a note sounds. Baking and freeing table
// sets happen on the instrument's own two threads; the audio thread only swaps references.

#include "model/iris.hpp"
#include "nodes/instrument_node.hpp"
#include "synths/iris/baker.hpp"
#include "synths/iris/partials.hpp"
#include "synths/iris/table.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>

namespace plix::synths::iris {

inline constexpr std::string_view uri = "builtin://iris";
inline constexpr size_t kVoices = 16, kMaxPartials = 256, kParamCount = 31;

// A saved patch decoded off the audio thread, for `adopt_state`.
struct PreparedParams final : nodes::PreparedState {
    model::IrisParams patch;
};

struct IrisVoice {
    std::array<std::array<float, kMaxPartials>, 2> phases{};
    uint64_t serial = 0;
    uint64_t samples = 0;
    double env_phase = 0.0, env_step = 0.0;
    double attack_len = 48.0, decay_len = 4800.0, release_len = 2400.0;
    float level = 0.0f, release_start = 0.0f, attack_start = 0.0f, sustain = 0.8f;
    static constexpr float attack_curve = 0.0f, decay_curve = -2.0f, release_curve = -2.0f;
    uint8_t state = 0;  // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    float velocity_gain = 1.0f;
    uint32_t declick = 0;
    uint8_t note = 0;
    bool active = false;
    float ratio = 1.0f;  // 2^((note - 60) / 12): the tables are tuned for note 60
};

using HeadCell = std::atomic<float>;

class IrisSynth final : public nodes::InstrumentNode {
public:
    explicit IrisSynth(float sample_rate, BakeFunction bake = {});
    ~IrisSynth() override;
    IrisSynth(const IrisSynth&) = delete;
    IrisSynth& operator=(const IrisSynth&) = delete;

    void process(const nodes::ProcessArgs& args) override;
    void restart() override;
    void set_param(uint32_t id, float value) override;
    float get_param(uint32_t id) const override { return id < kParamCount ? raw_[id] : 0.0f; }
    std::span<const nodes::InstrumentParameter> parameters() const override { return parameters_; }
    std::string_view name() const override { return "Iris"; }
    std::string display_name() const override { return "Iris"; }
    nodes::NoteNames note_names() const override { return {"plix-iris", {}}; }
    Result<std::vector<uint8_t>> save_state() override;
    // Decodes on the calling thread; the engine hands the audio thread a prepared patch instead.
    Status load_state(std::vector<uint8_t> state) override;
    bool adopt_state(nodes::PreparedStatePtr& prepared) override;
    void handle_command(commands::EngineCommand&& command) override;
    std::optional<std::pair<nodes::SharedUiState, nodes::SharedUiState>> shared_ui_state() const override;
    void timed_wait(uint64_t seconds, uint32_t nanoseconds) override;

    static Result<nodes::PreparedStatePtr> prepare(std::span<const uint8_t> bytes);

    // Waits at most `timeout` for a baked table set and installs it when one comes.
    void wait_for_tables(std::chrono::nanoseconds timeout);

    const model::IrisParams& patch() const { return patch_; }
    const IrisTables& tables() const { return *tables_; }
    const std::array<IrisVoice, kVoices>& voices() const { return voices_; }
    float head_cell(size_t head) const { return cells_[head]->load(std::memory_order_relaxed); }
    bool bake_pending() const { return bake_pending_; }
    float gain_coefficient() const { return gain_coefficient_; }
    // The mode-mapped position (0..1) of a head for a voice that has rendered `samples`.
    double head_position(const model::IrisScanHeadParams& head, uint64_t samples) const;

private:
    std::vector<nodes::InstrumentParameter> build_parameters() const;
    void request_bake();
    void install(TablesPtr tables);
    bool retire(Retired item);
    void flush_retired();
    bool clear_picture();
    void note_on(uint8_t note, uint8_t velocity, size_t polyphony);
    void note_off(uint8_t note);
    void release(IrisVoice& v);
    float step_envelope(IrisVoice& v);
    // Renders up to `n` samples of a voice (fewer when its release ends) and adds them to the
    // mix; returns how many it rendered.
    size_t render_voice(IrisVoice& v, size_t n, float* left, float* right);
    // Adds a head's sums for the voice's next `n` samples to `left` and `right`.
    void render_head(IrisVoice& v, size_t head, const model::IrisScanHeadParams& p, size_t n, float* left, float* right);
    void rebuild_raw();
    void report_heads();

    std::optional<size_t> last_voice_;
    BakerEnds baker_;
    model::IrisParams patch_;
    std::array<IrisVoice, kVoices> voices_{};
    TablesPtr empty_;
    TablesPtr tables_;
    std::array<std::shared_ptr<HeadCell>, 2> cells_;
    uint64_t note_counter_ = 0;
    ImagePtr picture_;
    float sample_rate_;
    float gain_ = 0.8f, gain_target_ = 0.8f, gain_coefficient_ = 0.0f;
    std::array<float, kParamCount> raw_{};
    // A bake asked for by a settings change, or refused by the full queue: offered with the
    // newest settings by the next blocks until the queue takes it.
    bool bake_pending_ = false;
    // A clear that found no room to retire what it replaces: done on a later block.
    bool clear_deferred_ = false;
    // What the retire queue could not take yet, oldest first.
    std::array<Retired, kRetireQueueCapacity> held_{};
    size_t held_count_ = 0;
    // i / (N - 1) - 0.5, the tilt slope of partial i, for the current partial count N.
    std::array<float, kMaxPartials> ramp_{};
    size_t ramp_n_ = 0;
    PartialKernel kernel_ = nullptr;
    // Built with the node, so that the audio thread reads it without allocating.
    std::vector<nodes::InstrumentParameter> parameters_ = build_parameters();
};

}  // namespace plix::synths::iris
