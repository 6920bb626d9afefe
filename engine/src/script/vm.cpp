/*
 * Interprets one hook's instructions on the state held in Vm. Operands pass through the stack, and
 * pc takes the value of next after the switch, so jumps, calls and loop guards steer the program
 * by changing next. Variables, loop counters, the random state and recorded events outlive a run;
 * a caller that wants one run's events alone sets event_count to 0 first. Stack overflow, missing
 * operands and many undefined arithmetic cases give fixed results instead of stopping the run.
 */
#include "script/vm.hpp"

#include <cmath>

namespace plix::script {

namespace {

// Not the exact opposite of logic_true(): NaN fails both tests. So "not NaN" gives 0, a
// conditional jump on NaN is not taken, and NaN counts as false in and/or.
bool falsy(double v) { return std::fabs(v) < 1e-10; }
bool logic_true(double v) { return std::fabs(v) > 1e-10; }
double truth(bool b) { return b ? 1.0 : 0.0; }

// NaN and out-of-range values are settled before the cast, which is undefined for them. Fractions
// are cut off: 60.9 gives 60.
uint8_t to_midi(double v) {
    if (std::isnan(v) || v <= 0.0) return 0;
    return v >= 127.0 ? 127 : static_cast<uint8_t>(v);
}
uint32_t to_offset(double v) {
    if (std::isnan(v) || v <= 0.0) return 0;
    return v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
}

}  // namespace

size_t Vm::run(std::span<const Instruction> program) {
    // Every run starts on an empty stack at the outermost level: a refused call's arguments, a
    // top-level return value or a run cut off inside a function would otherwise pile up from run
    // to run until the stack is full and every expression reads garbage.
    sp = 0;
    call_depth = 0;
    // An empty stack reads as 0 and a full one drops the pushed value, so a badly balanced program
    // cannot index outside the array.
    auto pop = [this]() -> double { return sp == 0 ? 0.0 : stack[--sp]; };
    auto push = [this](double v) {
        if (sp < stack_size) stack[sp++] = v;
    };
    const size_t length = program.size();
    size_t pc = 0;
    size_t executed = 0;
    // A run cut off here returns the limit itself, as does a program whose last instruction
    // happens to be the 10,000th.
    while (pc < length && executed < run_instruction_limit) {
        const Instruction& in = program[pc];
        ++executed;
        size_t next = pc + 1;
        switch (in.op) {
            case OpPush: push(in.value); break;
            case OpLoad: push(in.b < slot::count ? vars[in.b] : 0.0); break;
            case OpStore: {
                // Popped before the slot is checked, so a refused store still leaves the stack
                // balanced.
                const double v = pop();
                if (in.b < slot::count) vars[in.b] = v;
                break;
            }
            case OpPop: pop(); break;
            // The right operand was pushed last and so comes off first; the order matters for the
            // operations that are not symmetric.
            case OpAdd: { const double r = pop(), l = pop(); push(l + r); break; }
            case OpSub: { const double r = pop(), l = pop(); push(l - r); break; }
            case OpMul: { const double r = pop(), l = pop(); push(l * r); break; }
            // A NaN divisor fails the comparison too and gives 0, as a divisor near zero does.
            case OpDiv: { const double r = pop(), l = pop(); push(std::fabs(r) > 1e-30 ? l / r : 0.0); break; }
            case OpMod: { const double r = pop(), l = pop(); push(std::fabs(r) > 1e-30 ? std::fmod(l, r) : 0.0); break; }
            case OpNeg: push(sp == 0 ? -0.0 : -pop()); break;
            case OpNot: push(truth(falsy(pop()))); break;
            case OpSin: push(std::sin(pop())); break;
            case OpCos: push(std::cos(pop())); break;
            case OpTan: push(std::tan(pop())); break;
            case OpAtan: push(std::atan(pop())); break;
            case OpSqrt: { const double v = pop(); push(v >= 0.0 ? std::sqrt(v) : 0.0); break; }
            case OpAbs: push(std::fabs(pop())); break;
            case OpFloor: push(std::floor(pop())); break;
            case OpCeil: push(std::ceil(pop())); break;
            case OpExp: {
                const double v = pop();
                // Limiting the exponent to -50..50 keeps the result between about 1.9e-22 and
                // 5.2e21, so it cannot overflow. NaN passes through.
                push(std::isnan(v) ? v : std::exp(v < -50.0 ? -50.0 : v > 50.0 ? 50.0 : v));
                break;
            }
            case OpLog: { const double v = pop(); push(v > 0.0 ? std::log(v) : -100.0); break; }
            case OpPow: {
                const double r = pop(), l = pop();
                const double p = std::pow(l, r);
                // Covers results without a finite value: a negative base with a fractional
                // exponent, or 0 to a negative power, gives 0.
                push(std::isfinite(p) ? p : 0.0);
                break;
            }
            case OpMin: {
                const double r = pop(), l = pop();
                // A NaN operand loses to the other one; just two NaNs give NaN.
                push(std::isnan(l) ? r : std::isnan(r) ? l : (r < l ? r : l));
                break;
            }
            case OpMax: {
                const double r = pop(), l = pop();
                push(std::isnan(l) ? r : std::isnan(r) ? l : (r > l ? r : l));
                break;
            }
            case OpAtan2: { const double r = pop(), l = pop(); push(std::atan2(l, r)); break; }
            case OpClamp: {
                // Crossed or NaN bounds: the lower bound is tested first, so x below lo gives lo.
                const double hi = pop(), lo = pop(), x = pop();
                // A NaN x fails both tests and stays NaN. With lo 5 and hi 2, x = 3 gives 5 and x
                // = 7 gives 2.
                push(x < lo ? lo : x > hi ? hi : x);
                break;
            }
            case OpRand:
                // The unsigned product wraps by design of the type. Bits 16 to 30 give 0..32767,
                // so the result is at least 0 and below 1, and an equal state repeats the same
                // sequence.
                rand_state = rand_state * 1103515245u + 12345u;
                push(static_cast<double>((rand_state >> 16) & 0x7FFF) / 32768.0);
                break;
            case OpLt: { const double r = pop(), l = pop(); push(truth(l < r)); break; }
            case OpGt: { const double r = pop(), l = pop(); push(truth(l > r)); break; }
            case OpLe: { const double r = pop(), l = pop(); push(truth(l <= r)); break; }
            case OpGe: { const double r = pop(), l = pop(); push(truth(l >= r)); break; }
            // The tolerance is absolute. When the difference is NaN, as for two equal infinities,
            // both this and OpNe give 0.
            case OpEq: { const double r = pop(), l = pop(); push(truth(std::fabs(l - r) < 1e-10)); break; }
            case OpNe: { const double r = pop(), l = pop(); push(truth(std::fabs(l - r) >= 1e-10)); break; }
            case OpAnd: {
                // With an operand missing the result is 0 and the stack is emptied, whereas OpOr
                // reads a missing operand as 0.
                if (sp < 2) {
                    sp = 0;
                    push(0.0);
                } else {
                    const double r = pop(), l = pop();
                    push(truth(logic_true(l) && logic_true(r)));
                }
                break;
            }
            case OpOr: { const double r = pop(), l = pop(); push(truth(logic_true(l) || logic_true(r))); break; }
            case OpJumpIfFalse:
                if (falsy(pop())) next = in.b;
                break;
            case OpJump: next = in.b; break;
            case OpLoopGuard:
                // The counter is not cleared by run(), so OpLoopReset has to execute before a loop
                // is entered anew. After 1024 passes the guard leaves through in.b until that
                // reset.
                if (loop_passes[in.a] < max_loop_passes) ++loop_passes[in.a];
                else next = in.b;
                break;
            case OpLoopReset: loop_passes[in.a] = 0; break;
            case OpCall:
                if (call_depth < max_call_depth) {
                    return_stack[call_depth++] = pc + 1;
                    next = in.b;
                } else {
                    // Stands in for the return value of a refused call, so the calling expression
                    // still finds an operand.
                    push(0.0);
                }
                break;
            case OpReturn:
                if (call_depth == 0) return executed;
                next = return_stack[--call_depth];
                break;
            case OpEmitNote: {
                // The operands are popped even when the event list is full; the event is lost but
                // the stack stays balanced.
                const double offset = pop(), velocity = pop(), note = pop();
                if (event_count < max_events)
                    events[event_count++] = ScriptEvent{to_offset(offset), to_midi(note), to_midi(velocity), 0};
                break;
            }
            case OpEmitNoteOff: {
                const double offset = pop(), note = pop();
                if (event_count < max_events)
                    events[event_count++] = ScriptEvent{to_offset(offset), to_midi(note), 0, 1};
                break;
            }
            case OpHalt: return executed;
            default: break;  // no other codes are generated; an unknown one does nothing
        }
        pc = next;
    }
    return executed;
}

}  // namespace plix::script
