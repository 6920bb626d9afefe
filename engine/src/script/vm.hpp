#pragma once
// The stack machine that runs one hook program on the state of one script instance. A run never
// fails, allocates nothing and executes at most run_instruction_limit instructions; it starts with
// an empty operand stack and no pending calls, whatever the run before it left.

#include "script/compiler.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace plix::script {

struct ScriptEvent {
    uint32_t offset = 0;
    uint8_t note = 0;
    uint8_t velocity = 0;
    uint8_t kind = 0;  // 0 note-on, 1 note-off

    bool operator==(const ScriptEvent&) const = default;
};

inline constexpr size_t run_instruction_limit = 10'000;
inline constexpr size_t stack_size = 64;
inline constexpr size_t max_call_depth = 16;
inline constexpr size_t max_events = 256;
inline constexpr uint16_t max_loop_passes = 1024;
inline constexpr uint32_t initial_rand_state = 0x12345678;

struct Vm {
    std::array<ScriptEvent, max_events> events{};
    uint64_t event_count = 0;
    std::array<double, slot::count> vars{};
    std::array<double, stack_size> stack{};
    uint64_t sp = 0;
    std::array<uint16_t, 256> loop_passes{};
    std::array<uint64_t, max_call_depth> return_stack{};
    uint64_t call_depth = 0;
    uint32_t rand_state = 0;

    // Returns the number of instructions executed.
    size_t run(std::span<const Instruction> program);

    std::span<const ScriptEvent> recorded() const { return {events.data(), static_cast<size_t>(event_count)}; }
};

}  // namespace plix::script
