#pragma once
// The compiled form of a script: one program of stack-machine instructions per hook, and the
// compiler that makes them. A script is data: compiling it reads its file and nothing else, and
// its programs reach no file, network or process.

#include "base/result.hpp"
#include "script/format.hpp"
#include "script/parser.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plix::script {

enum OpCode : uint8_t {
    OpPush, OpLoad, OpStore, OpPop, OpAdd, OpSub, OpMul, OpDiv, OpMod, OpNeg, OpNot, OpSin, OpCos,
    OpTan, OpAtan, OpSqrt, OpAbs, OpFloor, OpCeil, OpExp, OpLog, OpPow, OpMin, OpMax, OpAtan2,
    OpClamp, OpRand, OpLt, OpGt, OpLe, OpGe, OpEq, OpNe, OpAnd, OpOr, OpJumpIfFalse, OpJump,
    OpLoopGuard, OpLoopReset, OpCall, OpReturn, OpEmitNote, OpEmitNoteOff, OpHalt,
};

struct Instruction {
    uint8_t op = OpHalt;
    uint8_t a = 0;   // loop number, or argument count of OpCall
    uint16_t b = 0;  // slot, jump target or function entry
    double value = 0.0;

    bool operator==(const Instruction&) const = default;
};

using Program = std::vector<Instruction>;

// Fixed slots shared by compiler, machine and hosts.
namespace slot {
inline constexpr uint16_t spl0 = 64, spl1 = 65, sample_rate = 66, tempo = 67, beat_pos = 68, frames = 69,
                          play_state = 70, output = 71, note = 72, velocity = 73, sample_offset = 74;
inline constexpr uint16_t first_user = 80;
inline constexpr uint16_t count = 256;
}  // namespace slot

// Addresses are 16 bits wide, and each hook has 256 loop pass counters.
inline constexpr size_t max_program_length = 65535;
inline constexpr size_t max_loops_per_hook = 256;
inline constexpr size_t max_user_variables = slot::count - slot::first_user;

struct CompiledScript {
    std::string name;
    std::string description;
    std::vector<ParamDecl> params;
    Program init, block, sample, midi_note_on, midi_note_off, modulate;
    std::map<std::string, uint16_t, std::less<>> variables;
    ScriptMode mode = ScriptMode::Audio;

    Program& program(Hook hook);
    const Program& program(Hook hook) const;
};

// A hook is present when its program holds more than the lone OpHalt.
inline bool has_hook(const Program& p) { return p.size() > 1; }

struct FunctionInfo {
    uint16_t entry = 0;
    std::vector<std::string> params;
};

struct CompileContext {
    std::map<std::string, uint16_t, std::less<>> variables;
    std::map<std::string, FunctionInfo, std::less<>> functions;
    uint16_t next_slot = slot::first_user;
    uint16_t next_loop_id = 0;  // loops compiled in the hook so far
};

Result<uint16_t> resolve_slot(CompileContext& ctx, std::string_view name);
Status compile_expr(CompileContext& ctx, const Expr& expr, Program& out);
Status compile_stmt(CompileContext& ctx, const Stmt& stmt, Program& out);
Result<Program> compile_section(CompileContext& ctx, std::string_view prelude, std::string_view section,
                                std::string_view section_name);

// The whole file at `path`, read on the calling thread.
Result<CompiledScript> compile(std::string_view path);
// The same from text already read.
Result<CompiledScript> compile_text(std::string_view text);

}  // namespace plix::script
