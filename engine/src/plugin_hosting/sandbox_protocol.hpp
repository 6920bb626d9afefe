#pragma once
// The messages between the workstation and its plug-in host child, their compact binary form and
// the line framing: one message per line, Base64 of the encoding, then "\n". The workstation
// writes commands on the child's standard input and reads answers from its standard output; audio
// never goes this way (it moves through the shared block, sandbox_block.hpp).

#include "base/result.hpp"
#include "base/uuid.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plix::sandbox {

// The longest answer or command line either side accepts: a state of a few megabytes fits many
// times, a runaway peer cannot make the reader grow without end.
inline constexpr size_t max_line_bytes = size_t{64} << 20;

struct ShmemConfig {
    std::string name;  // "/plix_<uuid>"
    uint64_t size = 65536;
    bool operator==(const ShmemConfig&) const = default;
};

struct WireMidiEvent {
    uint8_t key = 0;
    uint8_t velocity = 0;  // 0: note off
    uint8_t channel = 0;
    uint32_t time = 0;
    float pitch_offset = 0.0f;
    bool operator==(const WireMidiEvent&) const = default;
};

struct ParamInfo {
    uint32_t id = 0;
    std::string name;
    double min = 0.0, max = 0.0, default_value = 0.0;
    uint32_t flags = 0;
    bool operator==(const ParamInfo&) const = default;
};

struct NoteName {
    int16_t key = 0;
    int16_t channel = 0;
    std::string name;
    bool operator==(const NoteName&) const = default;
};

namespace cmd {
struct Init {
    Uuid id;
    ShmemConfig shmem;
    bool operator==(const Init&) const = default;
};
struct LoadPlugin {
    std::string path;
    double sample_rate = 48000.0;
    bool operator==(const LoadPlugin&) const = default;
};
struct Process {
    uint32_t sample_count = 0;
    bool operator==(const Process&) const = default;
};
struct ProcessWithMidi {
    uint32_t sample_count = 0;
    std::vector<WireMidiEvent> events;
    bool operator==(const ProcessWithMidi&) const = default;
};
struct Shutdown {
    bool operator==(const Shutdown&) const = default;
};
struct SetParameter {
    uint32_t id = 0;
    float value = 0.0f;
    bool operator==(const SetParameter&) const = default;
};
struct GetParameters {
    bool operator==(const GetParameters&) const = default;
};
struct OpenEditor {
    bool operator==(const OpenEditor&) const = default;
};
struct GetNoteNames {
    bool operator==(const GetNoteNames&) const = default;
};
struct GetState {
    bool operator==(const GetState&) const = default;
};
struct SetState {
    std::vector<uint8_t> data;
    bool operator==(const SetState&) const = default;
};
}  // namespace cmd

// Variant order is the wire index.
using HostCommand = std::variant<cmd::Init, cmd::LoadPlugin, cmd::Process, cmd::ProcessWithMidi, cmd::Shutdown,
                                 cmd::SetParameter, cmd::GetParameters, cmd::OpenEditor, cmd::GetNoteNames,
                                 cmd::GetState, cmd::SetState>;

namespace resp {
struct Initialized {
    bool operator==(const Initialized&) const = default;
};
struct PluginLoaded {
    bool operator==(const PluginLoaded&) const = default;
};
// Index 2 is never written; a peer that reads it treats it as any other unexpected answer.
struct Unnamed {
    bool operator==(const Unnamed&) const = default;
};
struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};
struct Processed {
    bool operator==(const Processed&) const = default;
};
struct Parameters {
    std::vector<ParamInfo> params;
    bool operator==(const Parameters&) const = default;
};
struct NoteNames {
    std::string source;
    std::vector<NoteName> names;
    bool operator==(const NoteNames&) const = default;
};
struct State {
    std::vector<uint8_t> data;
    bool operator==(const State&) const = default;
};
}  // namespace resp

using HostResponse = std::variant<resp::Initialized, resp::PluginLoaded, resp::Unnamed, resp::Error,
                                  resp::Processed, resp::Parameters, resp::NoteNames, resp::State>;

std::vector<uint8_t> encode(const HostCommand& command);
std::vector<uint8_t> encode(const HostResponse& response);
// Bytes after a complete message are ignored; a count past the end of the data is an error.
Result<HostCommand> decode_command(std::span<const uint8_t> bytes);
Result<HostResponse> decode_response(std::span<const uint8_t> bytes);

// Trims ASCII and Unicode white space at both ends (the framing's "remove white space").
std::string_view trim_line(std::string_view line);

// The whole line of a message: Base64 text and "\n".
std::string frame(const HostCommand& command);
std::string frame(const HostResponse& response);
// Trim, Base64-decode, decode.
Result<HostResponse> parse_response_line(std::string_view line);
Result<HostCommand> parse_command_line(std::string_view line);

}  // namespace plix::sandbox
