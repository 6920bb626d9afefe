// The virtual machine: guarded arithmetic, truth rules, the stack at its edges, the generator's
// sequence, loop, call and instruction limits, and note recording.
#include "script_fixture.hpp"

#include "script/vm.hpp"

#include <cmath>

using namespace plix::script;
using namespace plix::script::test;

namespace {

// A fresh instance that ran `source` as one hook, and the program it ran.
struct Ran {
    Vm vm;
    CompileContext ctx;
    Program program;

    // Runs the same program `runs` times on one machine, so variables carry over from run to run.
    // If compiling fails, the error is reported, the program stays empty and the runs execute
    // nothing.
    explicit Ran(const std::string& source, int runs = 1) {
        vm.rand_state = initial_rand_state;
        auto p = compile_section(ctx, "", source, "sample");
        EXPECT_TRUE(p) << p.error();
        if (p) program = std::move(*p);
        for (int i = 0; i < runs; ++i) vm.run(program);
    }
    // The compiler chose the slot for each name, so the lookup goes through the context it filled.
    double var(const char* name) const { return vm.vars[ctx.variables.at(name)]; }
};

// The product overflows to infinity, and infinity minus infinity is NaN. The trailing space
// separates this statement from the one appended to it.
constexpr const char* kNan = "n = (1e300 * 1e300) - (1e300 * 1e300) ";

}  // namespace

TEST(ScriptVm, GuardedArithmeticAndTruth) {
    struct ValueCase {
        const char* expr;
        double expected;
    };
    // Results that would be infinite or undefined become fixed numbers: a tiny divisor gives 0,
    // log of zero or less gives -100, and exp limits its argument to 50 either way. Truth turns at
    // 1e-10, and that exact value gives 0 both under ! and as an operand of &&. With reversed
    // clamp bounds the low one wins, so clamp(0.5, 1, 0) is 1.
    const ValueCase cases[] = {
        {"7 - 2", 5.0},
        {"1 / 0", 0.0},
        {"1 % 0", 0.0},
        {"1 / 1e-31", 0.0},
        {"-5 % 3", -2.0},
        {"sqrt(-4)", 0.0},
        {"sqrt(9)", 3.0},
        {"log(0)", -100.0},
        {"log(-1)", -100.0},
        {"exp(1000)", std::exp(50.0)},
        {"exp(-1000)", std::exp(-50.0)},
        {"pow(0, -1)", 0.0},
        {"pow(-8, 1 / 3)", 0.0},
        {"pow(2, 10)", 1024.0},
        {"!1e-10", 0.0},
        {"!0.5e-10", 1.0},
        {"1e-10 && 1", 0.0},
        {"2e-10 && 1", 1.0},
        {"0 || 1e-9", 1.0},
        {"0.1 + 0.2 == 0.3", 1.0},
        {"0.1 + 0.2 != 0.3", 0.0},
        {"clamp(5, 0, 1)", 1.0},
        {"clamp(-1, 0, 1)", 0.0},
        {"clamp(0.5, 1, 0)", 1.0},
        {"floor(-1.5) + ceil(1.2)", 0.0},
        {"abs(-3) + cos(0) + sin(0) + tan(0) + atan(0)", 4.0},
        {"atan2(1, 0)", std::atan2(1.0, 0.0)},
        {"min(2, 3) + max(2, 3)", 5.0},
        {"3 <= 3 && 3 >= 3 && 2 < 3 && 3 > 2", 1.0},
    };
    for (const auto& c : cases) {
        Ran r(std::string("r = ") + c.expr);
        EXPECT_DOUBLE_EQ(r.var("r"), c.expected) << c.expr;
    }
    // min and max drop the NaN on either side, and comparisons with it give 0, even !=. It is
    // neither false to ! nor true to &&.
    const ValueCase nan_cases[] = {
        {"min(n, 3)", 3.0}, {"max(3, n)", 3.0}, {"!n", 0.0},       {"n < 1", 0.0},
        {"n >= 1", 0.0},    {"n != 1", 0.0},    {"n && 1", 0.0},
    };
    for (const auto& c : nan_cases) {
        Ran r(std::string(kNan) + "r = " + c.expr);
        EXPECT_DOUBLE_EQ(r.var("r"), c.expected) << c.expr;
    }
    // The conditional jump does not count NaN as false, so the first branch runs.
    Ran nan_if(std::string(kNan) + "if n { r = 1 } else { r = 2 }");
    EXPECT_EQ(nan_if.var("r"), 1.0);
    Ran nan_floor(std::string(kNan) + "r = floor(n) + exp(n)");
    EXPECT_TRUE(std::isnan(nan_floor.var("r")));
}

TEST(ScriptVm, StackEdges) {
    Vm vm;
    // The missing left operand reads as 0, giving 0 - 2 = -2.
    const Program sub_empty{{OpPush, 0, 0, 2.0}, {OpSub}, {OpStore, 0, 80}, {OpHalt}};
    vm.run(sub_empty);
    EXPECT_EQ(vm.vars[80], -2.0);
    EXPECT_EQ(vm.sp, 0u);

    // Each operation here finds the stack empty and works on zeros: log gives -100, pow(0, 0)
    // gives 1, and the pop must leave sp at 0 rather than wrap it.
    const Program on_empty{{OpNeg}, {OpStore, 0, 80}, {OpNot}, {OpStore, 0, 81}, {OpCos}, {OpStore, 0, 82},
                           {OpExp}, {OpStore, 0, 83}, {OpLog}, {OpStore, 0, 84}, {OpPow}, {OpStore, 0, 85},
                           {OpAnd}, {OpStore, 0, 86}, {OpPop}, {OpLoad, 0, 999}, {OpStore, 0, 87}};
    vm.run(on_empty);
    // Negating 0 gives -0.0, which == cannot tell from 0.0.
    EXPECT_TRUE(std::signbit(vm.vars[80]));
    EXPECT_EQ(vm.vars[81], 1.0);
    EXPECT_EQ(vm.vars[82], 1.0);
    EXPECT_EQ(vm.vars[83], 1.0);
    EXPECT_EQ(vm.vars[84], -100.0);
    EXPECT_EQ(vm.vars[85], 1.0);
    EXPECT_EQ(vm.vars[86], 0.0);
    EXPECT_EQ(vm.vars[87], 0.0);  // a slot beyond 255 reads 0
    EXPECT_EQ(vm.sp, 0u);

    // Full stack: pushes and loads are dropped, a binary operation still combines the top two.
    Vm full;
    Program fill(stack_size, Instruction{OpPush, 0, 0, 1.0});
    // Had this push replaced the top, the sum would be 101; dropped, it leaves 1 + 1 = 2 one slot
    // below the old top.
    fill.push_back({OpPush, 0, 0, 100.0});
    fill.push_back({OpLoad, 0, 80});
    fill.push_back({OpAdd});
    full.run(fill);
    EXPECT_EQ(full.sp, stack_size - 1);
    EXPECT_EQ(full.stack[stack_size - 2], 2.0);

    // Empty program, and a program whose last instruction is not OpHalt.
    Vm plain;
    EXPECT_EQ(plain.run(Program{}), 0u);
    // run returns the number of instructions executed, and reaching the end of the program stops
    // it cleanly.
    EXPECT_EQ(plain.run(Program{{OpPush, 0, 0, 4.0}, {OpStore, 0, 90}}), 2u);
    EXPECT_EQ(plain.vars[90], 4.0);
}

TEST(ScriptVm, RandomSequenceRepeatsPerInstance) {
    Ran a("x = rand() y = rand() z = rand()");
    // An integer over 32768, a power of two, is exact in a double, so plain equality fits.
    EXPECT_EQ(a.var("x"), 2929.0 / 32768.0);
    EXPECT_EQ(a.var("y"), 28487.0 / 32768.0);
    EXPECT_EQ(a.var("z"), 11805.0 / 32768.0);
    Ran b("x = rand() y = rand() z = rand()");
    EXPECT_EQ(b.var("z"), a.var("z"));
}

TEST(ScriptVm, LoopCallAndInstructionLimits) {
    // The guard ends the loop after 1024 passes and counts afresh in the second run, while n
    // carries over: 2 * 1024 = 2048.
    Ran endless("while 1 { n = n + 1 }", 2);
    EXPECT_EQ(endless.var("n"), 2048.0);

    // Ten instructions per pass: the budget stops the loop at its 1,000th pass and what follows the
    // loop does not run.
    Ran budget("for i in 0..5000 { } after = 1");
    EXPECT_EQ(budget.var("i"), 999.0);
    EXPECT_EQ(budget.var("after"), 0.0);
    // The end is exclusive: s = 0 + 1 + 2 + 3, and i is left at 4. An empty range still sets its
    // variable.
    Ran counted("for i in 0..4 { s = s + i } for j in 3..3 { t = 1 }");
    EXPECT_EQ(counted.var("s"), 6.0);
    EXPECT_EQ(counted.var("i"), 4.0);
    EXPECT_EQ(counted.var("j"), 3.0);
    EXPECT_EQ(counted.var("t"), 0.0);
    // The end is evaluated once, before the first pass, so changing n inside does not shorten the
    // loop.
    Ran fixed_bound("n = 3 for i in 0..n { n = 2 c = c + 1 }");
    EXPECT_EQ(fixed_bound.var("c"), 3.0);

    // Sixteen nested calls run; the next one yields 0 instead of entering f, and each level adds 1
    // on the way back.
    Ran recursion("fn f() { return f() + 1 } r = f()");
    EXPECT_EQ(recursion.var("r"), 16.0);
    EXPECT_EQ(recursion.vm.call_depth, 0u);

    // && does not short-circuit: f runs although the left side is already 0.
    Ran eager("fn f() { c = c + 1 return 1 } r = 0 && f()");
    EXPECT_EQ(eager.var("c"), 1.0);
    EXPECT_EQ(eager.var("r"), 0.0);

    // A function that ends without a return yields 0, so r is 0 + 1.
    Ran fn_default("fn f(a) { x = a } r = f(4) + 1");
    EXPECT_EQ(fn_default.var("x"), 4.0);
    EXPECT_EQ(fn_default.var("r"), 1.0);
}

TEST(ScriptVm, NoteRecording) {
    Ran one("emit_note(60.7, 200, -5) emit_note_off(300, 1e12)");
    ASSERT_EQ(one.vm.event_count, 2u);
    // Fractions are cut off, 60.7 to 60, and out-of-range values are clamped: velocity to 127, a
    // negative offset to 0, a huge one to the 32-bit maximum. The last field is 0 for a note and 1
    // for a note-off.
    EXPECT_EQ(one.vm.events[0], (ScriptEvent{0, 60, 127, 0}));
    EXPECT_EQ(one.vm.events[1], (ScriptEvent{4294967295u, 127, 0, 1}));

    Ran many("for i in 0..300 { emit_note(i, 1, i) }");
    EXPECT_EQ(many.vm.event_count, max_events);
    // The earliest events are kept and later ones dropped. Pass 255 has its note clamped to 127
    // while the offset stays 255.
    EXPECT_EQ(many.vm.events[255].note, 127);
    EXPECT_EQ(many.vm.events[255].offset, 255u);
    EXPECT_EQ(many.vm.sp, 0u);
}
