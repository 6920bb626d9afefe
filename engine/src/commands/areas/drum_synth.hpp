#pragma once
// Engine commands: commands for the built-in drum synthesizer, handed to its instrument.

#include "commands/areas/common.hpp"
#include "model/drum_pattern.hpp"

#include <any>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

struct SetDrumSynthPattern {
    std::unique_ptr<zirkan::Pattern> pattern;
    uint64_t track{};
};
struct SelectDrumSynthPatchSet {
    uint64_t track{};
    bool use_set_b{};
};
struct RandomizeDrumSynthChannel {
    rt::ReplySender<std::any> reply;
    uint64_t track{};
    uint64_t channel{};
    uint8_t variation{};
    uint8_t archetype{};
};
struct SetDrumSynthFillMode {
    uint64_t track{};
    bool fill{};
};
struct GetDrumSynthPattern {
    rt::ReplySender<zirkan::Pattern> reply;
    uint64_t track{};
};
struct PlayDrumSynthSlotPattern {
    bool playing{};
    uint64_t slot{};
    uint64_t track{};
    double start_beats{};
};
struct GetDrumSynthSlotPatterns {
    rt::ReplySender<std::any> reply;
    uint64_t track{};
};
struct SetDrumSynthChannelMute {
    uint64_t track{};
    uint64_t channel{};
    bool muted{};
};
struct SetDrumSynthChannelSolo {
    uint64_t track{};
    uint64_t channel{};
    bool solo{};
};
struct GetDrumSynthPreset {
    rt::ReplySender<std::any> reply;
    uint64_t track{};
};
struct LoadDrumSynthPreset {
    rt::ReplySender<std::any> reply;
    std::any preset;
    uint64_t track{};
};

}  // namespace cmd
}  // namespace plix::commands
