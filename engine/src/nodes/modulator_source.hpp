#pragma once
// The modulation source kinds, in tag order. Each kind's state is a plain record; the modulation
// code owns their behaviour (construction, parameters, per-frame steps) and extends these
// records. The engine core reads only what the modulator display shows.

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace plix::script {
class ScriptModulator;
}

namespace plix::nodes {

struct LfoState {
    double phase = 0.0;
    std::vector<float> handmade_table = std::vector<float>(256, 0.0f);
};
struct MacroState {};
struct AdsrState {};
struct RandomState {};
struct StepSeqState {};
// The clocked and drifting sources (tags 5 to 9) keep the value of their last evaluation.
struct MarblesState {
    double value = 0.0;
};
struct MarkovState {
    double value = 0.0;
};
struct CellularState {
    double value = 0.0;
};
struct GranularState {
    double value = 0.0;
};
struct TidalState {
    double value = 0.0;
};
struct LorenzState {
    double x = 0.0;
    double y = 0.0;
    double control = 0.0;
};
struct OrbitalState {
    double x = 0.0;
    double y = 0.0;
};
struct ChladniState {
    double phase_x = 0.0;
    double phase_y = 0.0;
    double phase_offset = 0.0;
};
struct SidechainState {};
struct ScriptModulatorState {
    std::shared_ptr<script::ScriptModulator> script;  // compiled off the audio thread
};

using ModulatorSource =
    std::variant<LfoState, MacroState, AdsrState, RandomState, StepSeqState, MarblesState, MarkovState,
                 CellularState, GranularState, TidalState, LorenzState, OrbitalState, ChladniState,
                 SidechainState, ScriptModulatorState>;

inline constexpr size_t modulator_kind_count = std::variant_size_v<ModulatorSource>;
static_assert(modulator_kind_count == 15);

// The kind's text name ("lfo", "macro", ...), by tag.
std::string_view modulator_kind_name(size_t kind);

}  // namespace plix::nodes
