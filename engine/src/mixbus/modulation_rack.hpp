#pragma once
// What the mix bus needs of a modulation rack: note triggers, one evaluation per buffer that
// routes amounts to parameters, the kept last result, and the sources the display shows. The
// modulation code provides the racks with modulators (their one list is the rack's editable
// side, which the commands edit); a new rack is empty.

#include "base/uuid.hpp"
#include "mixbus/modulator_display.hpp"
#include "model/modulation.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plix::mixbus {

enum class ModTarget : std::uint8_t { synth_param, plugin_param, fx_param, master_fx_param, return_fx_param, midi_fx_param };

struct RoutedAmount {
    ModTarget target = ModTarget::fx_param;
    std::uint64_t bus = 0;    // return bus (return_fx_param)
    std::uint64_t slot = 0;   // effect slot or MIDI-effect position
    std::uint64_t param = 0;  // parameter index or instrument parameter id
    float amount = 0.0f;
};

struct RackResult {
    float volume_offset = 0.0f;
    float pan_offset = 0.0f;
    std::vector<RoutedAmount> amounts;  // reserved by the rack; reused every evaluation
};

struct RackInput {
    std::size_t frames = 0;
    bool playing = false;
    std::span<const float> sidechain;  // mono, may be empty
    float sample_rate = 48000.0f;
    double tempo = 120.0;
    double position_beats = 0.0;
    double beats_per_sample = 0.0;
};

class ModulationRack {
public:
    virtual ~ModulationRack() = default;

    // Strength velocity / 127, at most 1.
    virtual void note_on(float strength) = 0;
    virtual void note_off() = 0;
    virtual const RackResult& evaluate(const RackInput& input) = 0;
    virtual const RackResult& last_result() const = 0;
    virtual std::span<const core::DisplaySource> display_sources() const = 0;
    // Whether an evaluation reads the track's audio (`RackInput::sidechain`): without such a
    // reader the mix skips the mono copy.
    virtual bool reads_sidechain() const { return true; }
    // Whether an evaluation would route nothing, show nothing and change nothing (no modulators,
    // and the last result already empty): the mix then skips it.
    virtual bool idle() const { return false; }

    // A rack with no modulators that the commands can fill (made by the modulation code).
    static std::unique_ptr<ModulationRack> make_empty();
    // The same, holding no room for modulators until a command adds the first: for the strips of
    // an engine that runs only the stages in front of the instruments (an export's that works out
    // the blocks ahead of the mix), whose tracks rarely have a modulator.
    static std::unique_ptr<ModulationRack> make_bare();

    // While the song plays, the mix runs the rack in whole steps of the automation grid, so that
    // a step's values depend on the song frame alone and not on where the blocks cut it: a block
    // ending inside a step runs the rack to the step's end. `held_step_end` is where the last
    // step run ends, `held_resume_at` where the block that ran it ended; a block starting there,
    // inside that step, takes the step's values as `last_result` holds them.
    static constexpr std::uint64_t kNoHeldStep = UINT64_MAX;
    std::uint64_t held_step_end = kNoHeldStep;
    std::uint64_t held_resume_at = kNoHeldStep;
    // An evaluation outside the grid, or a modulator or routing added or taken out, leaves no
    // step to take.
    void drop_held_step() {
        held_step_end = kNoHeldStep;
        held_resume_at = kNoHeldStep;
    }
};

using ModulationRackPtr = std::unique_ptr<ModulationRack>;

}  // namespace plix::mixbus
