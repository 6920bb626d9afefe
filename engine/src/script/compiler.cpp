/*
 * Turns script text into one stack-machine program per hook. The text is split into sections; each
 * non-empty one is joined to the prelude, tokenized, parsed and laid out with function bodies
 * first and other statements after them. Expressions emit their operands first and leave the
 * result on the stack for the statement around them. One CompileContext serves the whole script,
 * so a variable keeps its slot from hook to hook, while functions and loop numbers start afresh in
 * each section.
 */
#include "script/compiler.hpp"

#include <fmt/format.h>

namespace plix::script {

namespace {

// resolve_slot looks here before it looks at the script's own variables, so a script that assigns
// to tempo writes slot 67 and uses up no user slot.
constexpr std::pair<std::string_view, uint16_t> kHostVariables[] = {
    {"spl0", slot::spl0},         {"spl1", slot::spl1},   {"sample_rate", slot::sample_rate},
    {"tempo", slot::tempo},       {"beat_pos", slot::beat_pos}, {"frames", slot::frames},
    {"play_state", slot::play_state}, {"output", slot::output}, {"note", slot::note},
    {"velocity", slot::velocity}, {"sample_offset", slot::sample_offset}};

struct Builtin {
    std::string_view name;
    size_t args;
    OpCode op;
};
// A match needs both name and argument count: clamp with two arguments is reported as an unknown
// function.
constexpr Builtin kBuiltins[] = {
    {"sin", 1, OpSin},    {"cos", 1, OpCos},     {"tan", 1, OpTan},       {"atan", 1, OpAtan},
    {"sqrt", 1, OpSqrt},  {"abs", 1, OpAbs},     {"floor", 1, OpFloor},   {"ceil", 1, OpCeil},
    {"exp", 1, OpExp},    {"log", 1, OpLog},     {"pow", 2, OpPow},       {"min", 2, OpMin},
    {"max", 2, OpMax},    {"atan2", 2, OpAtan2}, {"clamp", 3, OpClamp},   {"rand", 0, OpRand},
    {"emit_note", 3, OpEmitNote}, {"emit_note_off", 2, OpEmitNoteOff}};

void emit(Program& out, uint8_t op, uint8_t a = 0, uint16_t b = 0, double value = 0.0) {
    out.push_back(Instruction{op, a, b, value});
}

// Addresses beyond 16 bits are caught once the section is complete; until then they wrap.
uint16_t here(const Program& out) { return static_cast<uint16_t>(out.size()); }

// And and Or become plain operations on two finished values: both sides are compiled with no jump
// between them, so a call on the right runs whatever the left side gave.
OpCode binop_code(BinOp op) {
    switch (op) {
        case BinOp::Add: return OpAdd;
        case BinOp::Sub: return OpSub;
        case BinOp::Mul: return OpMul;
        case BinOp::Div: return OpDiv;
        case BinOp::Mod: return OpMod;
        case BinOp::Lt: return OpLt;
        case BinOp::Gt: return OpGt;
        case BinOp::Le: return OpLe;
        case BinOp::Ge: return OpGe;
        case BinOp::Eq: return OpEq;
        case BinOp::Ne: return OpNe;
        case BinOp::And: return OpAnd;
        case BinOp::Or: return OpOr;
    }
    return OpAdd;
}

Status compile_body(CompileContext& ctx, const Body& body, Program& out) {
    for (const auto& s : body)
        if (auto st = compile_stmt(ctx, s, out); !st) return st;
    return {};
}

// Numbers run from 0 to 255 and are not handed back when a loop ends, so the limit covers nested
// and successive loops alike. The counter is wider than the returned byte and can reach 256
// without wrapping.
Result<uint8_t> take_loop_number(CompileContext& ctx) {
    if (ctx.next_loop_id >= max_loops_per_hook)
        return fail(fmt::format("Too many loops (max {})", max_loops_per_hook));
    return static_cast<uint8_t>(ctx.next_loop_id++);
}

}  // namespace

Program& CompiledScript::program(Hook hook) {
    switch (hook) {
        case Hook::Init: return init;
        case Hook::Block: return block;
        case Hook::Sample: return sample;
        case Hook::MidiNoteOn: return midi_note_on;
        case Hook::MidiNoteOff: return midi_note_off;
        case Hook::Modulate: return modulate;
    }
    return init;
}
const Program& CompiledScript::program(Hook hook) const { return const_cast<CompiledScript*>(this)->program(hook); }

// A user variable gets its slot at its first mention, read or written, and keeps it for the whole
// script. Slots 80 to 255 serve for this, so the 177th name fails.
Result<uint16_t> resolve_slot(CompileContext& ctx, std::string_view name) {
    for (const auto& [host, s] : kHostVariables)
        if (host == name) return s;
    if (auto it = ctx.variables.find(name); it != ctx.variables.end()) return it->second;
    if (ctx.next_slot >= slot::count) return fail(fmt::format("Too many variables (max {})", max_user_variables));
    const uint16_t s = ctx.next_slot++;
    ctx.variables.emplace(std::string(name), s);
    return s;
}

Status compile_expr(CompileContext& ctx, const Expr& expr, Program& out) {
    return std::visit(
        [&](const auto& e) -> Status {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, NumberExpr>) {
                emit(out, OpPush, 0, 0, e.value);
            } else if constexpr (std::is_same_v<T, VarExpr>) {
                auto s = resolve_slot(ctx, e.name);
                if (!s) return std::move(s).take_error();
                emit(out, OpLoad, 0, *s);
            } else if constexpr (std::is_same_v<T, ParamExpr>) {
                emit(out, OpLoad, 0, e.index);
            } else if constexpr (std::is_same_v<T, BinaryExpr>) {
                if (auto st = compile_expr(ctx, *e.left, out); !st) return st;
                if (auto st = compile_expr(ctx, *e.right, out); !st) return st;
                emit(out, binop_code(e.op));
            } else if constexpr (std::is_same_v<T, UnaryExpr>) {
                if (auto st = compile_expr(ctx, *e.operand, out); !st) return st;
                emit(out, e.op == UnaryOp::Neg ? OpNeg : OpNot);
            } else {
                // A script's own function hides a builtin of the same name, even with another
                // number of arguments: that case fails here and does not go on to the table below.
                if (auto fn = ctx.functions.find(e.name); fn != ctx.functions.end()) {
                    const size_t want = fn->second.params.size();
                    if (want != e.args.size())
                        return fail(fmt::format("Function '{}' expects {} args, got {}", e.name, want, e.args.size()));
                    const uint16_t entry = fn->second.entry;
                    for (const auto& arg : e.args)
                        if (auto st = compile_expr(ctx, arg, out); !st) return st;
                    emit(out, OpCall, static_cast<uint8_t>(want), entry);
                    return {};
                }
                for (const auto& arg : e.args)
                    if (auto st = compile_expr(ctx, arg, out); !st) return st;
                for (const auto& b : kBuiltins) {
                    if (b.name == e.name && b.args == e.args.size()) {
                        emit(out, b.op);
                        return {};
                    }
                }
                // A function body that calls a function declared further down also ends here,
                // unless a builtin fits, since lay_out registers functions one by one.
                return fail(fmt::format("Unknown function '{}' with {} args", e.name, e.args.size()));
            }
            return {};
        },
        expr.node);
}

Status compile_stmt(CompileContext& ctx, const Stmt& stmt, Program& out) {
    return std::visit(
        [&](const auto& s) -> Status {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, AssignStmt>) {
                if (auto st = compile_expr(ctx, s.value, out); !st) return st;
                auto slot_r = resolve_slot(ctx, s.name);
                if (!slot_r) return std::move(slot_r).take_error();
                emit(out, OpStore, 0, *slot_r);
            } else if constexpr (std::is_same_v<T, SetParamStmt>) {
                if (auto st = compile_expr(ctx, s.value, out); !st) return st;
                emit(out, OpStore, 0, s.index);
            } else if constexpr (std::is_same_v<T, IfStmt>) {
                if (auto st = compile_expr(ctx, s.cond, out); !st) return st;
                // Kept as an index, because later emits may reallocate the program. With a
                // one-instruction condition at 0, this jump at 1 and two instructions in each
                // branch, the jump over the else part sits at 4, the false case lands on 5 and the
                // end is 7.
                const size_t jump_false = out.size();
                emit(out, OpJumpIfFalse);
                if (auto st = compile_body(ctx, s.then_body, out); !st) return st;
                if (s.else_body.empty()) {
                    out[jump_false].b = here(out);
                } else {
                    const size_t jump_end = out.size();
                    emit(out, OpJump);
                    out[jump_false].b = here(out);
                    if (auto st = compile_body(ctx, s.else_body, out); !st) return st;
                    out[jump_end].b = here(out);
                }
            } else if constexpr (std::is_same_v<T, WhileStmt>) {
                auto n = take_loop_number(ctx);
                if (!n) return std::move(n).take_error();
                // The reset stands before head, so the jump back at the end of the body does not
                // clear the pass counter.
                emit(out, OpLoopReset, *n);
                const uint16_t head = here(out);
                const size_t guard = out.size();
                emit(out, OpLoopGuard, *n);
                if (auto st = compile_expr(ctx, s.cond, out); !st) return st;
                const size_t jump_false = out.size();
                emit(out, OpJumpIfFalse);
                if (auto st = compile_body(ctx, s.body, out); !st) return st;
                emit(out, OpJump, 0, head);
                // Guard and condition leave through the same address, just past the jump back.
                // With the reset at 0, guard at 1, condition at 2, its jump at 3 and a
                // two-instruction body at 4, the jump back is at 6 and both targets are 7.
                out[guard].b = here(out);
                out[jump_false].b = here(out);
            } else if constexpr (std::is_same_v<T, ForStmt>) {
                auto n = take_loop_number(ctx);
                if (!n) return std::move(n).take_error();
                auto v = resolve_slot(ctx, s.var);
                if (!v) return std::move(v).take_error();
                // The end value lives in a hidden variable that takes up a user slot. Loop numbers
                // restart in each section, so for loops with the same number in different hooks
                // share it.
                auto h = resolve_slot(ctx, fmt::format("__for_end_{}", *n));
                if (!h) return std::move(h).take_error();
                // The end is evaluated once, before the start value, so a body that changes what
                // it was computed from does not move the bound.
                if (auto st = compile_expr(ctx, s.end, out); !st) return st;
                emit(out, OpStore, 0, *h);
                if (auto st = compile_expr(ctx, s.start, out); !st) return st;
                emit(out, OpStore, 0, *v);
                emit(out, OpLoopReset, *n);
                const uint16_t head = here(out);
                const size_t guard = out.size();
                emit(out, OpLoopGuard, *n);
                emit(out, OpLoad, 0, *v);
                emit(out, OpLoad, 0, *h);
                emit(out, OpLt);
                const size_t jump_false = out.size();
                emit(out, OpJumpIfFalse);
                if (auto st = compile_body(ctx, s.body, out); !st) return st;
                // The step is 1 and goes through the variable's own slot, so the body may move it
                // too. If it does not, a loop from 0 to 3 runs with 0, 1 and 2 and leaves the
                // variable at 3.
                emit(out, OpLoad, 0, *v);
                emit(out, OpPush, 0, 0, 1.0);
                emit(out, OpAdd);
                emit(out, OpStore, 0, *v);
                emit(out, OpJump, 0, head);
                out[guard].b = here(out);
                out[jump_false].b = here(out);
            } else if constexpr (std::is_same_v<T, FnDeclStmt>) {
                // Only top-level declarations define functions; a nested one is inert.
            } else if constexpr (std::is_same_v<T, ReturnStmt>) {
                if (auto st = compile_expr(ctx, s.value, out); !st) return st;
                emit(out, OpReturn);
            } else {
                if (auto st = compile_expr(ctx, s.expr, out); !st) return st;
                emit(out, OpPop);
            }
            return {};
        },
        stmt.node);
}

namespace {

// Functions go before the other statements, so a top-level statement can call a function declared
// below it. The opening jump carries execution past their bodies.
Status lay_out(CompileContext& ctx, const Body& statements, Program& out) {
    std::vector<const FnDeclStmt*> functions;
    std::vector<const Stmt*> others;
    for (const auto& s : statements) {
        if (const auto* f = std::get_if<FnDeclStmt>(&s.node)) functions.push_back(f);
        else others.push_back(&s);
    }
    size_t jump = 0;
    if (!functions.empty()) {
        jump = out.size();
        emit(out, OpJump);
        for (const auto* f : functions) {
            const uint16_t entry = here(out);
            std::vector<uint16_t> slots;
            for (const auto& p : f->params) {
                // Parameters are ordinary variables: the same name used as a parameter and
                // elsewhere in the script means the same slot.
                auto s = resolve_slot(ctx, p);
                if (!s) return std::move(s).take_error();
                slots.push_back(*s);
            }
            // Registered before the body is compiled, so a function can call itself. A second
            // declaration of the same name replaces the first for the code compiled after it.
            ctx.functions[f->name] = FunctionInfo{entry, f->params};
            // The last argument is on top of the stack, so the stores run backwards: for f(a, b)
            // first b, then a.
            for (auto it = slots.rbegin(); it != slots.rend(); ++it) emit(out, OpStore, 0, *it);
            if (auto st = compile_body(ctx, f->body, out); !st) return st;
            // A body that ends without a return statement gives 0.
            emit(out, OpPush, 0, 0, 0.0);
            emit(out, OpReturn);
        }
        out[jump].b = here(out);
    }
    for (const auto* s : others)
        if (auto st = compile_stmt(ctx, *s, out); !st) return st;
    emit(out, OpHalt);
    // An address taken by here is at most the final size, so a program that passes this test has
    // no wrapped one.
    if (out.size() > max_program_length)
        return fail(fmt::format("Program too long ({} instructions, max {})", out.size(), max_program_length));
    return {};
}

}  // namespace

Result<Program> compile_section(CompileContext& ctx, std::string_view prelude, std::string_view section,
                                std::string_view section_name) {
    const auto s = trim(section);
    // Without text of its own a hook gets the lone OpHalt that has_hook takes as absent. The
    // prelude is not compiled for it, so errors there show up only through a section that has
    // text.
    if (s.empty()) return Program{Instruction{OpHalt, 0, 0, 0.0}};
    const auto p = trim(prelude);
    std::string text = p.empty() ? std::string(s) : std::string(p) + "\n" + std::string(s);
    auto tokens = tokenize(text);
    if (!tokens) return fail(fmt::format("Lexer error in @{}: {}", section_name, tokens.error()));
    auto statements = parse_all(std::move(*tokens));
    if (!statements) return fail(fmt::format("Parse error in @{}: {}", section_name, statements.error()));
    // Entries are addresses in the previous section's program and mean nothing in this one.
    // ctx.variables stays, because hooks share a value by using the same slot.
    ctx.functions.clear();
    ctx.next_loop_id = 0;
    Program out;
    if (auto st = lay_out(ctx, *statements, out); !st)
        return fail(fmt::format("Compile error in @{}: {}", section_name, st.error()));
    return out;
}

Result<CompiledScript> compile_text(std::string_view text) {
    auto file = split_script(text);
    if (!file) return std::move(file).take_error();
    CompileContext ctx;
    CompiledScript out;
    for (size_t h = 0; h < hook_count; ++h) {
        const auto hook = static_cast<Hook>(h);
        auto program = compile_section(ctx, file->prelude, file->sections[h], hook_name(hook));
        if (!program) return std::move(program).take_error();
        out.program(hook) = std::move(*program);
    }
    out.name = file->name.empty() ? "Untitled Script" : std::move(file->name);
    out.description = std::move(file->description);
    out.params = std::move(file->params);
    out.variables = ctx.variables;
    out.mode = file->mode;
    return out;
}

Result<CompiledScript> compile(std::string_view path) {
    auto text = read_script_text(path);
    if (!text) return std::move(text).take_error();
    return compile_text(*text);
}

}  // namespace plix::script
