// The script language front to back: file layout and declarations, tokens, syntax trees, the
// generated programs and every error text, checked against tables of source snippets.
#include "script_fixture.hpp"

#include "script/format.hpp"

#include <cmath>
#include <limits>

using namespace plix::script;
using namespace plix::script::test;

namespace {

// Follows script source through tokenizer, parser and compiler, and compares each stage's result
// as text. Helpers render either the result or the error into one string, so a single table can
// hold both outcomes. The later tests work on whole files: declarations, header lines, sections,
// shared code ahead of them and the size limit. Expected programs spell out slot numbers and jump
// targets, so a change in the order in which names get slots or code is laid out shows up in many
// rows at once.
struct Case {
    const char* source;
    const char* expected;  // rendered result, or the error text
};

// The prefix keeps an error apart from a token list that might contain the same words.
std::string lex(const std::string& source) {
    auto t = tokenize(source);
    return t ? tokens_text(*t) : "error: " + t.error();
}

// A lexer error is returned in the same form as a parser error, so a row does not show which stage
// refused the source. The tokens are moved into the parser, as they are not needed afterwards.
std::string parse(const std::string& source) {
    auto t = tokenize(source);
    if (!t) return "error: " + t.error();
    auto body = parse_all(std::move(*t));
    return body ? body_text(*body) : "error: " + body.error();
}

std::string compile_one(const std::string& prelude, const std::string& section, const char* name = "sample") {
    // A fresh context for each call makes variable slots start at 80 and loop numbers at 0 again,
    // so rows do not depend on their order.
    CompileContext ctx;
    auto p = compile_section(ctx, prelude, section, name);
    return p ? program_text(*p) : "error: " + p.error();
}

}  // namespace

TEST(ScriptLexer, TokensAndErrors) {
    // A number takes at most one dot and leaves two dots in a row alone: 1..5 is a range, while
    // 1.5.2 is 1.5 followed by .2. An e after digits is always read as an exponent, which is why
    // 2else fails on 2e and 2x splits into a number and a name. Newlines count as white space and
    // a vertical tab does not.
    const Case cases[] = {
        {"for i in 0..n", R"(Ident("for") Ident("i") Ident("in") Number(0.0) DotDot Ident("n") Eof)"},
        {"1.5.2", "Number(1.5) Number(0.2) Eof"},
        {"1..5", "Number(1.0) DotDot Number(5.0) Eof"},
        {"x.y", "error: Unexpected character: '.'"},
        {"a & b", "error: Unexpected character: '&'"},
        {"a | b", "error: Unexpected character: '|'"},
        {"a != b", R"(Ident("a") BangEq Ident("b") Eof)"},
        {"a ! = b", R"(Ident("a") Bang Assign Ident("b") Eof)"},
        {"2else", "error: Invalid number '2e': invalid float literal"},
        {"3e+", "error: Invalid number '3e+': invalid float literal"},
        {"1e3 2E-2 .5 5.", "Number(1000.0) Number(0.02) Number(0.5) Number(5.0) Eof"},
        {"2x", R"(Number(2.0) Ident("x") Eof)"},
        {"1e16 0.00001 0.25 123456789", "Number(1e16) Number(1e-5) Number(0.25) Number(123456789.0) Eof"},
        {"x // note\ny // last", R"(Ident("x") Ident("y") Eof)"},
        {"", "Eof"},
        {"+-*/%= == != < > <= >= && || ! ( ) { } [ ] ; ,",
         "Plus Minus Star Slash Percent Assign EqEq BangEq Lt Gt Le Ge AndAnd OrOr Bang LParen RParen LBrace RBrace "
         "LBracket RBracket Semicolon Comma Eof"},
        {"a_1 _b", R"(Ident("a_1") Ident("_b") Eof)"},
        {"\xC3\xA9t\xC3\xA9", "error: Unexpected character: '\xC3\xA9'"},
        {"x \v y", "error: Unexpected character: '\v'"},
        {"@init", "error: Unexpected character: '@'"},
    };
    for (const auto& c : cases) EXPECT_EQ(lex(c.source), c.expected) << c.source;
}

// Past the float range a literal rounds as the standard conversion does: by the magnitude it
// stands for, wherever its exponent letter and sign are, or whether it has one at all.
TEST(ScriptLexer, NumbersBeyondTheFloatRangeRoundByTheirMagnitude) {
    // Four hundred zeros push a literal beyond the range of a double, about 1.8e308, in either
    // direction.
    const std::string zeros(400, '0');
    const Case cases[] = {
        {"0.", "Number(0.0) Eof"},
        {"1e400", "Number(inf) Eof"},
        {"1e-400", "Number(0.0) Eof"},
        {"1e-310", "Number(1e-310) Eof"},  // subnormal, kept
    };
    for (const auto& c : cases) EXPECT_EQ(lex(c.source), c.expected) << c.source;
    EXPECT_EQ(lex("0." + zeros + "1"), "Number(0.0) Eof");
    EXPECT_EQ(lex("1" + zeros + "e-5"), "Number(inf) Eof");
    // The digits stand for 1e400, and the exponent brings that back to 1e5. Judging by the digits
    // alone would give infinity.
    EXPECT_EQ(lex("1" + zeros + "e-395"), "Number(100000.0) Eof");
    // The one stands in decimal place 401, so the value is 1e-401 * 1e390 = 1e-11.
    EXPECT_EQ(lex("0." + zeros + "1e390"), "Number(1e-11) Eof");
    // The exponent has twenty digits and does not fit a 64-bit integer, yet it must still count as
    // huge with its sign kept.
    EXPECT_EQ(lex("0." + zeros + "1e+99999999999999999999"), "Number(inf) Eof");
    EXPECT_EQ(lex("1" + zeros + "e-99999999999999999999"), "Number(0.0) Eof");
    // The declarations' 32-bit conversion follows the same rule at its own range.
    EXPECT_EQ(parse_f32("0." + std::string(50, '0') + "1"), 0.0f);
    // The value is 1e45, above the largest float of about 3.4e38 although a double would hold it.
    // The next line shows that the sign survives.
    EXPECT_EQ(parse_f32("1" + std::string(50, '0') + "e-5"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(parse_f32("-1" + std::string(50, '0') + "e-5"), -std::numeric_limits<float>::infinity());
}

// The rendered trees carry parentheses around each operation, which makes precedence and grouping
// visible. Equal operators group to the left, and equality binds more loosely than comparison.
TEST(ScriptParser, TreesPrecedenceAndErrors) {
    // Semicolons are optional and a newline ends nothing, so a minus on the next line continues
    // the expression. Extra semicolons are skipped only in front of a further statement, hence x =
    // 1;; fails at the end of input. Parameter indices must be literals: 300 is clamped to 255 and
    // 2.7 is cut to 2. PI and its like may be assigned as names, but reading them gives the
    // constant.
    const Case cases[] = {
        {"", ""},
        {"x = 1; y = 2", "x = 1.0; y = 2.0"},
        {"x = 1 y = 2", "x = 1.0; y = 2.0"},
        {"x = a\n-b", "x = (a - b)"},
        {"a < b == c", "((a < b) == c)"},
        {"a == b == c", "((a == b) == c)"},
        {"a - b - c", "((a - b) - c)"},
        {"1 + 2 * 3 % 4", "(1.0 + ((2.0 * 3.0) % 4.0))"},
        {"-a * b", "((-a) * b)"},
        {"!a && b || c", "(((!a) && b) || c)"},
        {"- - a", "(-(-a))"},
        {"(a + b) * c", "((a + b) * c)"},
        {"param[0] = 0.5", "param[0] = 0.5"},
        {"param[300] = 1 param[2.7] = 1", "param[255] = 1.0; param[2] = 1.0"},
        {"y = param[1] * 2", "y = (param[1] * 2.0)"},
        {"param = 2 x = param", "param = 2.0; x = param"},
        {"PI = 3 x = PI + TWO_PI + E + true + false",
         "PI = 3.0; x = ((((3.141592653589793 + 6.283185307179586) + 2.718281828459045) + 1.0) + 0.0)"},
        {"PI(2)", "3.141592653589793; 2.0"},
        {"f() g(a, b + 1)", "f(); g(a, (b + 1.0))"},
        {"if a { b = 1 } else { b = 2 }", "if a {b = 1.0} else {b = 2.0}"},
        {"if a { } c = 1", "if a {}; c = 1.0"},
        {"while x < 3 { x = x + 1 }", "while (x < 3.0) {x = (x + 1.0)}"},
        {"for i in 0..n { s = s + i }", "for i in 0.0..n {s = (s + i)}"},
        {"fn f(a, b) { return a - b; } fn g() {}", "fn f(a,b) {return (a - b)}; fn g() {}"},
        {";; x = 1;", "x = 1.0"},
        {"if x { a = 1 } else if y { a = 2 }", R"(error: Expected LBrace, got Ident("if"))"},
        {"fn f() { return }", "error: Unexpected token in expression: RBrace"},
        {"return;", "error: Unexpected token in expression: Semicolon"},
        {"x = 1;;", "error: Unexpected end of input"},
        {"if 1 { x = 1;; }", "error: Unexpected token in expression: RBrace"},
        {"param[0] + 1", "error: Expected Assign, got Plus"},
        {"param[i] = 1", R"(error: Expected param index, got Ident("i"))"},
        {"y = param[x]", R"(error: Expected param index, got Ident("x"))"},
        {"for i 0..4 {}", "error: Expected 'in', got Number(0.0)"},
        {"for 3 in 0..4 {}", "error: Expected loop variable, got Number(3.0)"},
        {"for i in 0, 4 {}", "error: Expected DotDot, got Comma"},
        {"fn f(a,) {}", "error: Expected parameter name, got RParen"},
        {"fn (a) {}", "error: Expected function name, got LParen"},
        {"f(a b)", R"(error: Expected RParen, got Ident("b"))"},
        {"f(a,)", "error: Unexpected token in expression: RParen"},
        {"if x {", "error: Expected RBrace, got Eof"},
        {"x = (1", "error: Expected RParen, got Eof"},
        {"x = )", "error: Unexpected token in expression: RParen"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.source), c.expected) << c.source;
}

TEST(ScriptParser, NestingIsBoundedInsteadOfExhaustingTheStack) {
    // Three hundred levels are well past the limit of 200, so the parser has to give up before it
    // reaches the innermost 1.
    const std::string parens = std::string(300, '(') + "1" + std::string(300, ')');
    EXPECT_EQ(parse("x = " + parens), "error: Nesting too deep (max 200)");
    std::string ifs;
    for (int i = 0; i < 300; ++i) ifs += "if 1 { ";
    EXPECT_EQ(parse(ifs), "error: Nesting too deep (max 200)");
    // A long sum opens no brackets, yet each plus puts the tree so far under a new node, so it
    // grows one level deeper per term. That depth has its own limit of 1000, which 1200 terms
    // exceed.
    std::string chain = "x = 1";
    for (int i = 0; i < 1200; ++i) chain += " + 1";
    EXPECT_EQ(parse(chain), "error: Expression too deep (max 1000)");
    std::string fine = "x = 1";
    for (int i = 0; i < 900; ++i) fine += " + 1";
    // This goes through the compiler as well, which has to cope with a tree 900 levels deep. The
    // first eight characters suffice to tell a program from an error.
    EXPECT_EQ(compile_one("", fine).substr(0, 8), "Push 1.0");
}

// Each level counts once, whatever opens it: 200 levels parse, the 201st is refused.
TEST(ScriptParser, NestingLimitCountsEachLevelOnce) {
    // Repeats open and close the given number of times around inner. Close may be empty, as for
    // the minus sign.
    auto nested = [](const std::string& open, const std::string& inner, const std::string& close, int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += open;
        s += inner;
        for (int i = 0; i < levels; ++i) s += close;
        return s;
    };
    struct Form {
        const char *open, *inner, *close;
    };
    const Form forms[] = {
        {"(", "1", ")"},
        {"f(", "1", ")"},
        {"-", "1", ""},
        {"!(", "1", ")"},  // two levels each: an operator and a parenthesis
    };
    for (const auto& f : forms) {
        // One repetition of the last form opens two levels, so its count is halved and rounded up.
        // For 199 and 200 that makes 100 repetitions or 200 levels, which parse; for 201 it makes
        // 101 repetitions or 202 levels, which are refused.
        const int per = std::string(f.open) == "!(" ? 2 : 1;
        for (int levels : {199, 200, 201}) {
            const std::string text = "x = " + nested(f.open, f.inner, f.close, (levels + per - 1) / per);
            SCOPED_TRACE(std::string(f.open) + " x " + std::to_string(levels));
            const bool refused = parse(text) == "error: Nesting too deep (max 200)";
            EXPECT_EQ(refused, (levels + per - 1) / per * per > 200);
        }
    }
    // Statement blocks count against the same limit as expressions. They are tried apart from the
    // forms above, which stand to the right of an assignment.
    for (int levels : {199, 200, 201}) {
        const std::string ifs = nested("if 1 { ", "x = 1", " }", levels);
        EXPECT_EQ(parse(ifs) == "error: Nesting too deep (max 200)", levels > 200) << levels;
    }
    // Exactly 200 parentheses still compile, and they leave no instruction of their own.
    EXPECT_EQ(compile_one("", "x = " + nested("(", "2", ")", 200)), "Push 2.0; Store 80; Halt");
}

// Named variables get slots from 80 upward in the order the compiler meets them, and the right
// side of an assignment comes first: in x = y * 2, y gets 80 and x gets 81. Lower slots are fixed:
// parameters sit at their own index, and spl0, spl1, output and note at 64, 65, 71 and 72.
TEST(ScriptCompiler, ProgramsPerStatementForm) {
    struct ProgramCase {
        // Compiled in front of the section, unless the section is blank. A section holding only a
        // comment is not blank, so the prelude still runs.
        const char* prelude;
        const char* section;
        // Jump targets are instruction indices counted from 0. In the if without else, JumpIfFalse
        // 4 leads past the two instructions of the body to Halt.
        const char* expected;
    };
    // A function body is laid out in place with a jump around it. Call gives the number of
    // arguments and the entry index, and parameters are stored last to first because the last
    // argument is on top of the stack. A trailing Push 0.0 and Return cover a body that ends
    // without a return. A function of the script hides a built-in one of the same name, and && and
    // || evaluate both sides.
    const ProgramCase cases[] = {
        {"", "", "Halt"},
        {"x = 1", "  \n\t ", "Halt"},
        {"x = 1", "// only a comment", "Push 1.0; Store 80; Halt"},
        {"x = 0", "x = x + 1", "Push 0.0; Store 80; Load 80; Push 1.0; Add; Store 80; Halt"},
        {"", "param[3] = 0.5 y = param[71] + param[64]", "Push 0.5; Store 3; Load 71; Load 64; Add; Store 80; Halt"},
        {"", "x = y * 2", "Load 80; Push 2.0; Mul; Store 81; Halt"},
        {"", "spl0 = spl1 * output + note", "Load 65; Load 71; Mul; Load 72; Add; Store 64; Halt"},
        {"", "fn f(a, b) { return a - b } y = f(5, 2)",
         "Jump 9; Store 81; Store 80; Load 80; Load 81; Sub; Return; Push 0.0; Return; Push 5.0; Push 2.0; Call 2 1; "
         "Store 82; Halt"},
        {"", "if a { b = 1 } else { b = 2 }",
         "Load 80; JumpIfFalse 5; Push 1.0; Store 81; Jump 7; Push 2.0; Store 81; Halt"},
        {"", "if a { b = 1 }", "Load 80; JumpIfFalse 4; Push 1.0; Store 81; Halt"},
        {"", "while 1 { n = n + 1 }",
         "LoopReset 0; LoopGuard 0 9; Push 1.0; JumpIfFalse 9; Load 80; Push 1.0; Add; Store 80; Jump 1; Halt"},
        {"", "for i in 0..4 { }",
         "Push 4.0; Store 81; Push 0.0; Store 80; LoopReset 0; LoopGuard 0 15; Load 80; Load 81; Lt; JumpIfFalse 15; "
         "Load 80; Push 1.0; Add; Store 80; Jump 5; Halt"},
        {"", "emit_note(60, 100, 0) emit_note_off(60, 1)",
         "Push 60.0; Push 100.0; Push 0.0; EmitNote; Pop; Push 60.0; Push 1.0; EmitNoteOff; Pop; Halt"},
        {"", "x = -a + !b", "Load 80; Neg; Load 81; Not; Add; Store 82; Halt"},
        {"", "r = clamp(x, 0, 1) + rand() + atan2(1, 2)",
         "Load 80; Push 0.0; Push 1.0; Clamp; Rand; Add; Push 1.0; Push 2.0; Atan2; Add; Store 81; Halt"},
        {"", "if 1 { fn g() { x = 1 } }", "Push 1.0; JumpIfFalse 2; Halt"},
        {"", "return 3", "Push 3.0; Return; Halt"},
        {"", "fn abs(v) { return 5 } y = abs(-3)",
         "Jump 6; Store 80; Push 5.0; Return; Push 0.0; Return; Push 3.0; Neg; Call 1 1; Store 81; Halt"},
        {"", "a && b || c", "Load 80; Load 81; And; Load 82; Or; Pop; Halt"},
    };
    for (const auto& c : cases) EXPECT_EQ(compile_one(c.prelude, c.section), c.expected) << c.section;
}

TEST(ScriptCompiler, SectionErrorsNameTheirHook) {
    struct ErrorCase {
        const char* section;
        const char* hook;
        const char* expected;
    };
    // The message names the stage that failed and the hook. A function must be defined above its
    // first use: f is unknown both in the call before it and inside g. Built-in functions are
    // looked up by name and number of arguments together, so a wrong count reads as an unknown
    // function.
    const ErrorCase cases[] = {
        {"x = sin(1, 2)", "sample", "Compile error in @sample: Unknown function 'sin' with 2 args"},
        {"x = rand(1)", "init", "Compile error in @init: Unknown function 'rand' with 1 args"},
        {"noise(1)", "block", "Compile error in @block: Unknown function 'noise' with 1 args"},
        {"fn f(a, b) { return a - b } f(1)", "sample", "Compile error in @sample: Function 'f' expects 2 args, got 1"},
        {"f(1) fn g() { return f(2) } fn f(a) { return a }", "sample",
         "Compile error in @sample: Unknown function 'f' with 1 args"},
        {"x = 1;;", "block", "Parse error in @block: Unexpected end of input"},
        {"x = 2e", "init", "Lexer error in @init: Invalid number '2e': invalid float literal"},
    };
    for (const auto& c : cases) EXPECT_EQ(compile_one("", c.section, c.hook), std::string("error: ") + c.expected);
}

TEST(ScriptCompiler, LimitsFailWithTheirRealFigures) {
    // Slots 80 to 255 give room for 176 names. The loop case below keeps 175 of them; its variable
    // takes the last slot, and the hidden bound no longer fits.
    std::string names;
    for (int i = 0; i < 176; ++i) names += "v" + std::to_string(i) + " = 1\n";
    EXPECT_EQ(compile_one("", names).substr(0, 4), "Push");
    EXPECT_EQ(compile_one("", names + "one_more = 1"),
              "error: Compile error in @sample: Too many variables (max 176)");
    // The hidden bound of a for loop counts among the names.
    EXPECT_EQ(compile_one("", names.substr(0, names.rfind("v175")) + "for i in 0..2 { }"),
              "error: Compile error in @sample: Too many variables (max 176)");

    std::string loops;
    // Loops are numbered from 0, so 256 of them use the numbers 0 to 255 and one more is refused.
    for (int i = 0; i < 256; ++i) loops += "while 0 { }\n";
    EXPECT_EQ(compile_one("", loops).substr(0, 11), "LoopReset 0");
    EXPECT_EQ(compile_one("", loops + "while 0 { }"), "error: Compile error in @sample: Too many loops (max 256)");

    std::string longer;
    // Each assignment takes a push and a store, so 33000 lines make 66000 instructions, and the
    // closing Halt makes 66001.
    for (int i = 0; i < 33000; ++i) longer += "x = 1\n";
    EXPECT_EQ(compile_one("", longer),
              "error: Compile error in @sample: Program too long (66001 instructions, max 65535)");
}

TEST(ScriptFile, ParamDeclarations) {
    struct DeclCase {
        const char* line;
        ParamDecl expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // A missing or unreadable value falls back to its default: 0 for min, 1 for max and the
    // resulting min for default, so min=0.2 alone also gives a default of 0.2. A default outside
    // the range is kept as written, as -25 is here. Keys may come in any order, and a value must
    // follow its equals sign directly.
    const DeclCase cases[] = {
        {"@param[3]", {3, "", 0.0f, 1.0f, 0.0f, ""}},
        {"@param[ 7 ]", {7, "", 0.0f, 1.0f, 0.0f, ""}},
        {"@param[007]", {7, "", 0.0f, 1.0f, 0.0f, ""}},
        {"@param[+5]", {5, "", 0.0f, 1.0f, 0.0f, ""}},
        {"@param[1] min=0.2", {1, "", 0.2f, 1.0f, 0.2f, ""}},
        {"@param[1] min=0.1 default=abc", {1, "", 0.1f, 1.0f, 0.1f, ""}},
        {R"(@param[2] name="Drive" min=0 max=10 default=3 unit="x")", {2, "Drive", 0.0f, 10.0f, 3.0f, "x"}},
        {R"(@param[2] unit="dB" default=-2.5e1 name="Out Gain")", {2, "Out Gain", 0.0f, 1.0f, -25.0f, "dB"}},
        {R"(@param[0] name="Drive)", {0, "", 0.0f, 1.0f, 0.0f, ""}},
        {R"(@param[0] min= max= 5)", {0, "", 0.0f, 1.0f, 0.0f, ""}},
        {R"(@param[0] name="max=5")", {0, "max=5", 0.0f, 5.0f, 0.0f, ""}},
        {R"(@param[0] max="3")", {0, "", 0.0f, 1.0f, 0.0f, ""}},
        {"@param[9] min=-INF max=Infinity", {9, "", -inf, inf, -inf, ""}},
        {"@param[9] min=+.5 max=1e", {9, "", 0.5f, 1.0f, 0.5f, ""}},
    };
    for (const auto& c : cases) {
        auto d = parse_param_decl(c.line);
        ASSERT_TRUE(d) << c.line << ": " << d.error();
        EXPECT_EQ(*d, c.expected) << c.line;
    }
    // The index is an unsigned byte, so 255 is the largest that parses. A plus sign or leading
    // zeros are accepted, but a sign without digits is not.
    const Case errors[] = {
        {"@param[256]", "Invalid param index: number too large to fit in target type"},
        {"@param[]", "Invalid param index: cannot parse integer from empty string"},
        {"@param[-1]", "Invalid param index: invalid digit found in string"},
        {"@param[+]", "Invalid param index: invalid digit found in string"},
        {"@param[1x]", "Invalid param index: invalid digit found in string"},
        {"@param[3 name=\"a\"", "Missing ']' in @param"},
    };
    for (const auto& c : errors) {
        auto d = parse_param_decl(c.source);
        ASSERT_FALSE(d) << c.source;
        EXPECT_EQ(d.error(), c.expected);
    }
    auto nan = parse_param_decl("@param[0] max=nan");
    ASSERT_TRUE(nan);
    // NaN is not equal to itself, so this case cannot go through the table's equality check.
    EXPECT_TRUE(std::isnan(nan->max));
}

TEST(ScriptFile, HeaderReaderSkipsWhatItDoesNotUse) {
    // The reader collects header lines from the whole file, even after a section has begun. The
    // unknown mode and the malformed index are passed over here, while compiling stops at either
    // of them.
    const auto path = write_script(
        "// comment\n\n@name:  Warm Drive \n@mode: nonsense\n@param[1] name=\"A\"\n@param[x]\n@sample\nspl0 = 1\n"
        "@param[1] name=\"B\"\n@desc: Soft clip\r\n");
    auto info = read_info(path);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->name, "Warm Drive");
    EXPECT_EQ(info->description, "Soft clip");
    // Both declarations of index 1 are kept in file order; only the one with the bad index is
    // dropped.
    ASSERT_EQ(info->params.size(), 2u);
    EXPECT_EQ(info->params[0].name, "A");
    EXPECT_EQ(info->params[1].name, "B");

    auto bare = read_info(write_script("@name: Only\n// c\n\n"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, "Only");
    EXPECT_EQ(bare->description, "");
    EXPECT_TRUE(bare->params.empty());

    auto missing = read_info("/nonexistent/dir/x.plfx");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Cannot read '/nonexistent/dir/x.plfx': No such file or directory");
}

TEST(ScriptFile, LayoutOfSectionsPreludeAndHeaders) {
    // A header line closes the open section: what follows is prelude again.
    auto c = compile_text("@sample\na = 1\n@name: X\nb = 2\n@init\nc = 3\n@sample\nd = 4\n");
    ASSERT_TRUE(c) << c.error();
    // The line after the header, b = 2, is prelude and comes first in each hook that has a
    // section. Init is compiled before sample, so b gets slot 80 and c gets 81.
    EXPECT_EQ(program_text(c->init), "Push 2.0; Store 80; Push 3.0; Store 81; Halt");
    // The two sample sections are joined in file order behind the prelude. The new names a and d
    // follow with slots 82 and 83, even though a stands first in the file.
    EXPECT_EQ(program_text(c->sample), "Push 2.0; Store 80; Push 1.0; Store 82; Push 4.0; Store 83; Halt");
    // A hook without a section does not even run the prelude.
    EXPECT_EQ(program_text(c->block), "Halt");
    EXPECT_EQ(c->name, "X");

    auto only_name = compile_text("@name: Named\n");
    ASSERT_TRUE(only_name);
    for (size_t h = 0; h < hook_count; ++h) EXPECT_EQ(program_text(only_name->program(static_cast<Hook>(h))), "Halt");
    EXPECT_EQ(only_name->mode, ScriptMode::Audio);
    EXPECT_TRUE(only_name->params.empty());

    // Covers carriage returns at line ends, an empty name that falls back to the default one, and
    // a mode written in capitals.
    auto untitled = compile_text("@name:\r\n@mode: MIDI\r\n@midi_note_on\r\nemit_note(note, velocity, 0)\r\n");
    ASSERT_TRUE(untitled) << untitled.error();
    EXPECT_EQ(untitled->name, "Untitled Script");
    EXPECT_EQ(untitled->mode, ScriptMode::Midi);
    EXPECT_EQ(program_text(untitled->midi_note_on), "Load 72; Load 73; Push 0.0; EmitNote; Pop; Halt");

    // A header counts only when it is spelled exactly and stands alone on its line. Otherwise it
    // becomes ordinary text, and the error names the hook whose program takes that text in, not
    // the misspelled header. A function defined in one section is unknown in the others; sharing
    // one takes the prelude.
    const Case errors[] = {
        {"@mode: Sampler\n", "Unknown mode: 'sampler'"},
        {"@param[x]\n", "Invalid param index: invalid digit found in string"},
        {"@Init\n@sample\ny = 1\n", "Lexer error in @sample: Unexpected character: '@'"},
        {"@init // setup\nx = 1\n@block\nz = 1\n", "Lexer error in @block: Unexpected character: '@'"},
        {"@init\nfn f() { return 1 }\n@sample\ny = f()\n", "Compile error in @sample: Unknown function 'f' with 0 args"},
    };
    for (const auto& e : errors) {
        auto r = compile_text(e.source);
        ASSERT_FALSE(r) << e.source;
        EXPECT_EQ(r.error(), e.expected);
    }
    // Headers are case-sensitive: without a section "@Init" is prelude that no hook compiles.
    EXPECT_TRUE(compile_text("@Init\nx = 1\n"));

    auto missing = compile("/nonexistent/x.plfx");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Cannot read '/nonexistent/x.plfx': No such file or directory");
}

TEST(ScriptFile, OversizedSourcesAreRefusedBeforeTheyAreRead) {
    // Every byte is a lexer error: a refusal that names the size shows nothing was tokenized.
    const std::string at_limit(max_source_size, '`');
    const std::string over = at_limit + '`';
    auto too_large = compile_text(over);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error(), "Script too large (1048577 bytes, max 1048576)");
    // The section line is eight bytes long, so dropping eight from the filler keeps the total at
    // exactly the limit. The source is then accepted for reading and fails in the lexer instead.
    auto largest = compile_text("@sample\n" + at_limit.substr(8));
    ASSERT_FALSE(largest);
    EXPECT_EQ(largest.error(), "Lexer error in @sample: Unexpected character: '`'");

    // A file is refused from its size alone: this one holds no bytes on disk.
    const std::string path = write_script("");
    // Grows the empty file to 10 * 1048576 = 10485760 bytes without writing any content.
    std::filesystem::resize_file(path, 10u << 20);
    const std::string refusal = "Cannot read '" + path + "': file too large (10485760 bytes, at most 1048576)";
    // Compiling and reading only the header must refuse the file with the same words.
    for (const auto& error : {compile(path).error(), read_info(path).error()}) EXPECT_EQ(error, refusal);
}

TEST(ScriptFile, VariablesShareSlotsAcrossHooks) {
    // The prelude function is compiled into both hooks, and level is set in init and read in
    // sample, so the hooks have to agree on one table of slots.
    auto c = compile_text(
        "fn shared(v) { return v }\n@init\nlevel = 1\nfor i in 0..2 { }\nfor j in 0..2 { }\n@sample\n"
        "for k in 0..1 { } out2 = level + shared(1)\n");
    ASSERT_TRUE(c) << c.error();
    const auto& v = c->variables;
    // Prelude parameter first, then the init hook's names in order of first appearance.
    EXPECT_EQ(v.at("v"), 80);
    EXPECT_EQ(v.at("level"), 81);
    // The loop variable is entered before the hidden bound, although the program stores the bound
    // first.
    EXPECT_EQ(v.at("i"), 82);
    EXPECT_EQ(v.at("__for_end_0"), 83);
    EXPECT_EQ(v.at("j"), 84);
    EXPECT_EQ(v.at("__for_end_1"), 85);
    // The sample hook numbers its loops from 0 again, so its bound finds the existing name, and
    // only k and out2 need new slots.
    EXPECT_EQ(v.at("k"), 86);
    EXPECT_EQ(v.at("out2"), 87);
    EXPECT_EQ(v.size(), 8u);  // the sample hook's loop reuses __for_end_0
}
