#pragma once
// Engine commands: instrument queries, instrument state and commands forwarded to an instrument.

#include "commands/areas/common.hpp"
#include "nodes/instrument_node.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// The scratch deck's gesture (its curves and their settings) and the image synthesizer's loaded
// picture are defined by those instruments; the engine only hands them on, so a command carries
// them behind these bases and the instrument takes them back with a type test.
class ScratchGesture {
public:
    virtual ~ScratchGesture() = default;
};
class ImageSynthPicture {
public:
    virtual ~ImageSynthPicture() = default;
};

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
    // None when the track has no instrument or its state cannot be saved.
    rt::ReplySender<std::optional<std::vector<uint8_t>>> reply;
    uint64_t track{};
};
struct LoadInstrumentState {
    std::vector<uint8_t> state;
    uint64_t track{};
    // The same state decoded by the sender, for instruments that swap it in without decoding on
    // the audio thread (none: the instrument decodes `state`).
    nodes::PreparedStatePtr prepared{};
};
struct SetScratchDeckGesture {
    std::unique_ptr<ScratchGesture> gesture;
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
    rt::ReplySender<uint64_t> reply;  // the deck's shared-state handle word, 0 for none
    uint64_t track{};
};
struct SetImageSynthImage {
    std::unique_ptr<ImageSynthPicture> image;
    uint64_t track{};
};
struct ClearImageSynthImage {
    uint64_t track{};
};
struct GetImageSynthState {
    rt::ReplySender<std::optional<std::pair<nodes::SharedUiState, nodes::SharedUiState>>> reply;
    uint64_t track{};
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::GetInstrumentNoteNames command);
SendRefusal send_record(CommandSender& tx, cmd::GetLastTouchedParam command);
SendRefusal send_record(CommandSender& tx, cmd::GetInstrumentState command);
SendRefusal send_record(CommandSender& tx, cmd::LoadInstrumentState command);
SendRefusal send_record(CommandSender& tx, cmd::SetScratchDeckGesture command);
SendRefusal send_record(CommandSender& tx, cmd::SetScratchDeckSample command);
SendRefusal send_record(CommandSender& tx, cmd::ResetScratchDeckSample command);
SendRefusal send_record(CommandSender& tx, cmd::GetScratchDeckState command);
SendRefusal send_record(CommandSender& tx, cmd::SetImageSynthImage command);
SendRefusal send_record(CommandSender& tx, cmd::ClearImageSynthImage command);
SendRefusal send_record(CommandSender& tx, cmd::GetImageSynthState command);
}  // namespace plix::commands
