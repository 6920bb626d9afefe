/*
 * Turns script text into files on disk, and turns what the lexer, parser and compiler produce into
 * one-line strings that a test can compare with a literal. The tree printers recurse: stmt_text
 * hands conditions and values to expr_text and nested blocks to body_text, which calls stmt_text
 * again for each statement. Program printing is flat, one entry per instruction, with op_name
 * supplying the mnemonic. Apart from the file counter in write_script and the constant name
 * tables, the functions keep no state.
 */
#pragma once
// Script files written to a private temporary folder, and a compact text form of tokens,
// syntax trees and programs for table-driven checks.

#include "script/compiler.hpp"
#include "script/lexer.hpp"
#include "script/parser.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace plix::script::test {

// The process id in the folder name keeps test processes running side by side apart, and the
// counter keeps repeated calls with one stem apart within a process. Files stay on disk
// afterwards.
inline std::string write_script(const std::string& text, const std::string& stem = "script") {
    static std::atomic<int> counter{0};
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("plix_scripts_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / (stem + std::to_string(counter++) + ".plfx");
    // Binary mode keeps line endings byte for byte. The stream is a temporary, so it is closed at
    // the end of this statement, before the caller gets the path.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

inline std::string tokens_text(const std::vector<Token>& tokens) {
    std::string out;
    for (const auto& t : tokens) out += (out.empty() ? "" : " ") + render_token(t);
    return out;
}

inline const char* binop_text(BinOp op) {
    // Indexed by the enumerator's numeric value with no range check, so the entries must keep
    // BinOp's order and a new operator needs its text here.
    static const char* names[] = {"+", "-", "*", "/", "%", "<", ">", "<=", ">=", "==", "!=", "&&", "||"};
    return names[static_cast<int>(op)];
}

inline std::string expr_text(const Expr& e);
// Declared ahead because stmt_text and body_text call each other.
inline std::string body_text(const Body& b);

// Unary and binary nodes bring their own parentheses, so the string shows how operands were
// grouped: a product nested under a sum prints as (a + (b * c)).
inline std::string expr_text(const Expr& e) {
    return std::visit(
        [](const auto& n) -> std::string {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, NumberExpr>) return render_number(n.value);
            else if constexpr (std::is_same_v<T, VarExpr>) return n.name;
            else if constexpr (std::is_same_v<T, ParamExpr>) return "param[" + std::to_string(n.index) + "]";
            else if constexpr (std::is_same_v<T, BinaryExpr>)
                return "(" + expr_text(*n.left) + " " + binop_text(n.op) + " " + expr_text(*n.right) + ")";
            else if constexpr (std::is_same_v<T, UnaryExpr>)
                return std::string(n.op == UnaryOp::Neg ? "(-" : "(!") + expr_text(*n.operand) + ")";
            else {
                std::string out = n.name + "(";
                for (size_t i = 0; i < n.args.size(); ++i) out += (i ? ", " : "") + expr_text(n.args[i]);
                return out + ")";
            }
        },
        e.node);
}

// An empty else body prints nothing, so it reads the same as a missing one.
inline std::string stmt_text(const Stmt& s) {
    return std::visit(
        [](const auto& n) -> std::string {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, AssignStmt>) return n.name + " = " + expr_text(n.value);
            else if constexpr (std::is_same_v<T, SetParamStmt>)
                return "param[" + std::to_string(n.index) + "] = " + expr_text(n.value);
            else if constexpr (std::is_same_v<T, IfStmt>)
                return "if " + expr_text(n.cond) + " {" + body_text(n.then_body) + "}" +
                       (n.else_body.empty() ? "" : " else {" + body_text(n.else_body) + "}");
            else if constexpr (std::is_same_v<T, WhileStmt>)
                return "while " + expr_text(n.cond) + " {" + body_text(n.body) + "}";
            else if constexpr (std::is_same_v<T, ForStmt>)
                return "for " + n.var + " in " + expr_text(n.start) + ".." + expr_text(n.end) + " {" + body_text(n.body) +
                       "}";
            else if constexpr (std::is_same_v<T, FnDeclStmt>) {
                std::string p;
                for (size_t i = 0; i < n.params.size(); ++i) p += (i ? "," : "") + n.params[i];
                return "fn " + n.name + "(" + p + ") {" + body_text(n.body) + "}";
            } else if constexpr (std::is_same_v<T, ReturnStmt>) return "return " + expr_text(n.value);
            else return expr_text(n.expr);
        },
        s.node);
}

inline std::string body_text(const Body& b) {
    std::string out;
    for (const auto& s : b) out += (out.empty() ? "" : "; ") + stmt_text(s);
    return out;
}

inline const char* op_name(uint8_t op) {
    // Entries follow the opcode numbers from 0 to OpHalt, which has to stay last for the bounds
    // check below to match the table.
    static const char* names[] = {
        "Push", "Load", "Store", "Pop", "Add", "Sub", "Mul", "Div", "Mod", "Neg", "Not", "Sin", "Cos", "Tan", "Atan",
        "Sqrt", "Abs", "Floor", "Ceil", "Exp", "Log", "Pow", "Min", "Max", "Atan2", "Clamp", "Rand", "Lt", "Gt",
        "Le", "Ge", "Eq", "Ne", "And", "Or", "JumpIfFalse", "Jump", "LoopGuard", "LoopReset", "Call", "Return",
        "EmitNote", "EmitNoteOff", "Halt"};
    return op <= OpHalt ? names[op] : "?";
}

// "Push 0.5; Store 3; Halt": operands shown only where the op has them.
inline std::string program_text(const Program& p) {
    std::string out;
    for (const auto& in : p) {
        std::string s = op_name(in.op);
        // An op without a case prints its name alone, so programs that differ just in such an op's
        // operands give the same text.
        switch (in.op) {
            case OpPush: s += " " + render_number(in.value); break;
            case OpLoad: case OpStore: case OpJump: case OpJumpIfFalse: s += " " + std::to_string(in.b); break;
            case OpLoopGuard: s += " " + std::to_string(in.a) + " " + std::to_string(in.b); break;
            case OpLoopReset: s += " " + std::to_string(in.a); break;
            case OpCall: s += " " + std::to_string(in.a) + " " + std::to_string(in.b); break;
            default: break;
        }
        out += (out.empty() ? "" : "; ") + s;
    }
    return out;
}

}  // namespace plix::script::test
