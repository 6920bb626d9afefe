#pragma once
// The syntax tree of one section and the recursive-descent parser that builds it. The first error
// ends the parse; nothing beyond syntax is checked here.

#include "base/result.hpp"
#include "script/lexer.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace plix::script {

enum class BinOp : uint8_t { Add, Sub, Mul, Div, Mod, Lt, Gt, Le, Ge, Eq, Ne, And, Or };
enum class UnaryOp : uint8_t { Neg, Not };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct NumberExpr {
    double value = 0.0;
};
struct VarExpr {
    std::string name;
};
struct ParamExpr {
    uint8_t index = 0;
};
struct BinaryExpr {
    BinOp op;
    ExprPtr left;
    ExprPtr right;
};
struct UnaryExpr {
    UnaryOp op;
    ExprPtr operand;
};
struct CallExpr {
    std::string name;
    std::vector<Expr> args;
};

struct Expr {
    std::variant<NumberExpr, VarExpr, ParamExpr, BinaryExpr, UnaryExpr, CallExpr> node;
    uint32_t height = 1;  // levels of nesting below and including this node
};

struct Stmt;
using Body = std::vector<Stmt>;

struct AssignStmt {
    std::string name;
    Expr value;
};
struct SetParamStmt {
    uint8_t index = 0;
    Expr value;
};
struct IfStmt {
    Expr cond;
    Body then_body;
    Body else_body;
};
struct WhileStmt {
    Expr cond;
    Body body;
};
struct ForStmt {
    std::string var;
    Expr start;
    Expr end;
    Body body;
};
struct FnDeclStmt {
    std::string name;
    std::vector<std::string> params;
    Body body;
};
struct ReturnStmt {
    Expr value;
};
struct ExprStmt {
    Expr expr;
};

struct Stmt {
    std::variant<AssignStmt, SetParamStmt, IfStmt, WhileStmt, ForStmt, FnDeclStmt, ReturnStmt, ExprStmt> node;
};

// Nesting limits that keep the parser, the code generator and the tree's destruction off the end
// of the stack whatever text they are given.
inline constexpr uint32_t max_nesting = 200;
inline constexpr uint32_t max_expression_height = 1000;

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    bool at_end() const { return current().kind == TokenKind::Eof; }
    Result<Stmt> parse_statement();
    Result<Expr> parse_expression();

private:
    const Token& current() const;
    const Token& peek(size_t ahead) const;
    Token advance();
    Status expect(const Token& wanted);
    Result<Body> parse_block();
    Result<Stmt> parse_set_param();
    Result<Expr> parse_and();
    Result<Expr> parse_comparison();
    Result<Expr> parse_additive();
    Result<Expr> parse_multiplicative();
    Result<Expr> parse_unary();
    Result<Expr> parse_primary();
    Result<uint8_t> parse_param_index();
    Result<Stmt> parse_statement_body();

    std::vector<Token> tokens_;
    size_t pos_ = 0;
    uint32_t depth_ = 0;
};

// Every statement of a token list, in order.
Result<Body> parse_all(std::vector<Token> tokens);

}  // namespace plix::script
