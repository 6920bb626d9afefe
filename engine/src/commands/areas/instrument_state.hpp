#pragma once
// Engine commands: instrument queries, instrument state and commands forwarded to an instrument.

#include "commands/areas/common.hpp"
#include "nodes/instrument_node.hpp"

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

struct GetInstrumentNoteNames {
    rt::ReplySender<nodes::NoteNames> reply;
    uint64_t track{};
};
struct GetLastTouchedParam {
    rt::ReplySender<std::optional<std::pair<uint32_t, float>>> reply;
    uint64_t track{};
};
struct GetInstrumentState {
    rt::ReplySender<std::vector<uint8_t>> reply;
    uint64_t track{};
};
struct LoadInstrumentState {
    std::vector<uint8_t> state;
    uint64_t track{};
};
struct SetScratchDeckGesture {
    std::any gesture;
    uint64_t track{};
};
struct SetScratchDeckSample {
    std::shared_ptr<const std::vector<float>> sample;
    std::shared_ptr<const std::string> name;
    uint64_t track{};
};
struct ResetScratchDeckSample {
    uint64_t track{};
};
struct GetScratchDeckState {
    rt::ReplySender<nodes::SharedUiState> reply;
    uint64_t track{};
};
struct SetImageSynthImage {
    std::any image;
    uint64_t track{};
};
struct ClearImageSynthImage {
    uint64_t track{};
};
struct GetImageSynthState {
    rt::ReplySender<std::pair<nodes::SharedUiState, nodes::SharedUiState>> reply;
    uint64_t track{};
};

}  // namespace cmd
}  // namespace plix::commands
