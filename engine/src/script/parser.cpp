/*
 * Builds the syntax tree of one section from its tokens by recursive descent. parse_all repeats
 * parse_statement up to Eof; statements use parse_expression for values and parse_block for
 * bodies, which leads back to parse_statement. Expressions descend from "||" through "&&",
 * comparisons, sums and products to prefix operators and primaries, each level binding tighter
 * than its caller. The methods share a read position that only moves forward and a depth counter
 * that bounds recursion. Tree height has its own limit, because a long operator chain grows the
 * tree without nesting the parser.
 */
#include "script/parser.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace plix::script {

namespace {

// Returned for positions past the last token, so current() and peek() can hand out a reference
// even when the list is empty.
const Token kEof{TokenKind::Eof, 0.0, {}};

Token tok(TokenKind kind) { return Token{kind, 0.0, {}}; }

bool is_word(const Token& t, std::string_view word) { return t.kind == TokenKind::Ident && t.text == word; }

Expr leaf(auto node) { return Expr{std::move(node), 1}; }

// The new node is one level higher than its taller operand. In "1 + 2 + 3" the first sum has
// height 2 and the whole has 3, so a flat chain of 1000 terms just fits and the next one is
// refused.
Result<Expr> binary(BinOp op, Expr left, Expr right) {
    const uint32_t height = std::max(left.height, right.height) + 1;
    if (height > max_expression_height) return fail(fmt::format("Expression too deep (max {})", max_expression_height));
    return Expr{BinaryExpr{op, std::make_unique<Expr>(std::move(left)), std::make_unique<Expr>(std::move(right))}, height};
}

// Counts one nesting level (a block, a parenthesis, a call's arguments, a prefix operator) for as
// long as it lives.
struct DepthGuard {
    // Refers to the parser's own counter, so the destructor restores it on every exit, including
    // the early returns inside PLIX_TRY and PLIX_CHECK.
    uint32_t& depth;
    explicit DepthGuard(uint32_t& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    // Tested after the increment, so level 200 is accepted and level 201 refused.
    bool too_deep() const { return depth > max_nesting; }
};

Error too_deep() { return fail(fmt::format("Nesting too deep (max {})", max_nesting)); }

}  // namespace

const Token& Parser::current() const { return pos_ < tokens_.size() ? tokens_[pos_] : kEof; }
const Token& Parser::peek(size_t ahead) const {
    return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : kEof;
}

// Returns a copy that callers can keep while the position moves on. The position may run past the
// end, where current() yields Eof.
Token Parser::advance() {
    Token t = current();
    ++pos_;
    return t;
}

// The token is consumed even on a mismatch, which is harmless because the first error ends the
// parse. Text and number are compared only for the kinds that carry them.
Status Parser::expect(const Token& wanted) {
    const Token got = advance();
    bool same = got.kind == wanted.kind;
    if (same && got.kind == TokenKind::Ident) same = got.text == wanted.text;
    if (same && got.kind == TokenKind::Number) same = got.number == wanted.number;
    if (!same) return fail(fmt::format("Expected {}, got {}", render_token(wanted), render_token(got)));
    return {};
}

// Returns the error from the enclosing function, or declares `var` with the value moved out. It
// expands to several statements, so it needs a braced scope and a name not yet used there.
#define PLIX_TRY(var, expr)                                  \
    auto var##_r = (expr);                                   \
    if (!var##_r) return std::move(var##_r).take_error();    \
    auto var = std::move(var##_r.value())
// For results whose value is not needed. The do/while makes it a single statement, and the
// argument is evaluated once.
#define PLIX_CHECK(expr)                                     \
    do {                                                     \
        auto s_ = (expr);                                    \
        if (!s_) return std::move(s_).take_error();          \
    } while (0)

Result<Stmt> Parser::parse_statement() { return parse_statement_body(); }

Result<Stmt> Parser::parse_statement_body() {
    while (current().kind == TokenKind::Semicolon) advance();
    // Refers into tokens_, which parsing never modifies, so the reference stays valid when
    // advance() moves on.
    const Token& t = current();
    if (t.kind == TokenKind::Eof) return fail("Unexpected end of input");
    if (t.kind == TokenKind::Ident) {
        if (t.text == "if") {
            advance();
            PLIX_TRY(cond, parse_expression());
            PLIX_CHECK(expect(tok(TokenKind::LBrace)));
            PLIX_TRY(then_body, parse_block());
            PLIX_CHECK(expect(tok(TokenKind::RBrace)));
            // Stays empty when there is no else, so a missing else and an empty one give the same
            // tree. A brace must follow "else"; a chained condition is written as an if inside
            // that block.
            Body else_body;
            if (is_word(current(), "else")) {
                advance();
                PLIX_CHECK(expect(tok(TokenKind::LBrace)));
                PLIX_TRY(b, parse_block());
                else_body = std::move(b);
                PLIX_CHECK(expect(tok(TokenKind::RBrace)));
            }
            return Stmt{IfStmt{std::move(cond), std::move(then_body), std::move(else_body)}};
        }
        if (t.text == "fn") {
            advance();
            const Token name = advance();
            if (name.kind != TokenKind::Ident) return fail("Expected function name, got " + render_token(name));
            PLIX_CHECK(expect(tok(TokenKind::LParen)));
            std::vector<std::string> params;
            // An empty list skips the loop. After a comma another name is required, so "fn f(a,)"
            // is an error.
            if (current().kind != TokenKind::RParen) {
                for (;;) {
                    const Token p = advance();
                    if (p.kind != TokenKind::Ident) return fail("Expected parameter name, got " + render_token(p));
                    params.push_back(p.text);
                    if (current().kind != TokenKind::Comma) break;
                    advance();
                }
            }
            PLIX_CHECK(expect(tok(TokenKind::RParen)));
            PLIX_CHECK(expect(tok(TokenKind::LBrace)));
            PLIX_TRY(body, parse_block());
            PLIX_CHECK(expect(tok(TokenKind::RBrace)));
            return Stmt{FnDeclStmt{name.text, std::move(params), std::move(body)}};
        }
        if (t.text == "for") {
            advance();
            const Token var = advance();
            if (var.kind != TokenKind::Ident) return fail("Expected loop variable, got " + render_token(var));
            // "in" has a meaning only at this place; elsewhere it is an ordinary name.
            const Token in = advance();
            if (!is_word(in, "in")) return fail("Expected 'in', got " + render_token(in));
            // The start expression ends at ".." because no operator level accepts DotDot. Both
            // bounds may be full expressions, as in "0..n + 1".
            PLIX_TRY(start, parse_expression());
            PLIX_CHECK(expect(tok(TokenKind::DotDot)));
            PLIX_TRY(end, parse_expression());
            PLIX_CHECK(expect(tok(TokenKind::LBrace)));
            PLIX_TRY(body, parse_block());
            PLIX_CHECK(expect(tok(TokenKind::RBrace)));
            return Stmt{ForStmt{var.text, std::move(start), std::move(end), std::move(body)}};
        }
        if (t.text == "while") {
            advance();
            PLIX_TRY(cond, parse_expression());
            PLIX_CHECK(expect(tok(TokenKind::LBrace)));
            PLIX_TRY(body, parse_block());
            PLIX_CHECK(expect(tok(TokenKind::RBrace)));
            return Stmt{WhileStmt{std::move(cond), std::move(body)}};
        }
        // A value is required: "return;" fails in parse_primary on the semicolon.
        if (t.text == "return") {
            advance();
            PLIX_TRY(value, parse_expression());
            if (current().kind == TokenKind::Semicolon) advance();
            return Stmt{ReturnStmt{std::move(value)}};
        }
        // "param" is special only before "[", so "param = 1" assigns an ordinary variable. At the
        // start of a statement "param[3]" must be an assignment; reading it there as an expression
        // is refused.
        if (t.text == "param" && peek(1).kind == TokenKind::LBracket) return parse_set_param();
        // One token of lookahead separates "x = 1" from an expression that starts with a name. "x
        // == 1" is not caught, since "==" is a token of its own.
        if (peek(1).kind == TokenKind::Assign) {
            std::string name = advance().text;
            advance();
            PLIX_TRY(value, parse_expression());
            if (current().kind == TokenKind::Semicolon) advance();
            return Stmt{AssignStmt{std::move(name), std::move(value)}};
        }
    }
    // Semicolons are optional and line breaks leave no token, so a statement runs as far as its
    // expression can: "a" followed by "-b" on the next line is one subtraction.
    PLIX_TRY(expr, parse_expression());
    if (current().kind == TokenKind::Semicolon) advance();
    return Stmt{ExprStmt{std::move(expr)}};
}

// Takes a literal only, not an expression. Clamping comes before the cast because converting an
// out-of-range double to uint8_t is undefined: 300 becomes 255, and 2.9 is cut to 2. Indices from
// 64 to 255 pass here.
Result<uint8_t> Parser::parse_param_index() {
    const Token idx = advance();
    if (idx.kind != TokenKind::Number) return fail("Expected param index, got " + render_token(idx));
    const double v = std::isnan(idx.number) ? 0.0 : std::clamp(idx.number, 0.0, 255.0);
    return static_cast<uint8_t>(v);
}

// The caller has seen "param" and "[" without consuming them, so the first advance() drops the
// word.
Result<Stmt> Parser::parse_set_param() {
    advance();
    PLIX_CHECK(expect(tok(TokenKind::LBracket)));
    PLIX_TRY(index, parse_param_index());
    PLIX_CHECK(expect(tok(TokenKind::RBracket)));
    PLIX_CHECK(expect(tok(TokenKind::Assign)));
    PLIX_TRY(value, parse_expression());
    if (current().kind == TokenKind::Semicolon) advance();
    return Stmt{SetParamStmt{index, std::move(value)}};
}

// Stops in front of the closing brace and leaves it to the caller. Eof also ends the loop, so an
// unclosed block surfaces in the caller's expect() as "Expected RBrace, got Eof".
Result<Body> Parser::parse_block() {
    DepthGuard guard(depth_);
    if (guard.too_deep()) return too_deep();
    Body body;
    while (current().kind != TokenKind::RBrace && current().kind != TokenKind::Eof) {
        PLIX_TRY(s, parse_statement());
        body.push_back(std::move(s));
    }
    return body;
}

// The loosest level. Looping instead of recursing groups "a || b || c" to the left and keeps the
// stack flat for long chains; binary() limits their height.
Result<Expr> Parser::parse_expression() {
    PLIX_TRY(left, parse_and());
    while (current().kind == TokenKind::OrOr) {
        advance();
        PLIX_TRY(right, parse_and());
        PLIX_TRY(combined, binary(BinOp::Or, std::move(left), std::move(right)));
        left = std::move(combined);
    }
    return left;
}

// Called for both operands of "||", so "a || b && c" becomes a || (b && c).
Result<Expr> Parser::parse_and() {
    PLIX_TRY(left, parse_comparison());
    while (current().kind == TokenKind::AndAnd) {
        advance();
        PLIX_TRY(right, parse_comparison());
        PLIX_TRY(combined, binary(BinOp::And, std::move(left), std::move(right)));
        left = std::move(combined);
    }
    return left;
}

// The six comparisons share one level and chain to the left: "1 < 2 < 3" compares the result of 1
// < 2 with 3.
Result<Expr> Parser::parse_comparison() {
    PLIX_TRY(left, parse_additive());
    for (;;) {
        BinOp op;
        switch (current().kind) {
            case TokenKind::EqEq: op = BinOp::Eq; break;
            case TokenKind::BangEq: op = BinOp::Ne; break;
            case TokenKind::Lt: op = BinOp::Lt; break;
            case TokenKind::Gt: op = BinOp::Gt; break;
            case TokenKind::Le: op = BinOp::Le; break;
            case TokenKind::Ge: op = BinOp::Ge; break;
            // The successful way out: a token that is no comparison stays unconsumed for the
            // caller.
            default: return left;
        }
        advance();
        PLIX_TRY(right, parse_additive());
        PLIX_TRY(combined, binary(op, std::move(left), std::move(right)));
        left = std::move(combined);
    }
}

// The right operand comes from the tighter level, not from this one, so "10 - 4 - 3" is (10 - 4) -
// 3.
Result<Expr> Parser::parse_additive() {
    PLIX_TRY(left, parse_multiplicative());
    for (;;) {
        BinOp op;
        switch (current().kind) {
            case TokenKind::Plus: op = BinOp::Add; break;
            case TokenKind::Minus: op = BinOp::Sub; break;
            default: return left;
        }
        advance();
        PLIX_TRY(right, parse_multiplicative());
        PLIX_TRY(combined, binary(op, std::move(left), std::move(right)));
        left = std::move(combined);
    }
}

// In "2 + 3 * 4" parse_additive calls this for its right operand and receives 3 * 4 as one tree.
Result<Expr> Parser::parse_multiplicative() {
    PLIX_TRY(left, parse_unary());
    for (;;) {
        BinOp op;
        switch (current().kind) {
            case TokenKind::Star: op = BinOp::Mul; break;
            case TokenKind::Slash: op = BinOp::Div; break;
            case TokenKind::Percent: op = BinOp::Mod; break;
            default: return left;
        }
        advance();
        PLIX_TRY(right, parse_unary());
        PLIX_TRY(combined, binary(op, std::move(left), std::move(right)));
        left = std::move(combined);
    }
}

// Prefix operators bind tighter than the binary ones: "-a * b" is (-a) * b and "!a == b" is (!a)
// == b. Each operator in a run such as "--a" recurses once, so each takes a nesting level.
Result<Expr> Parser::parse_unary() {
    const TokenKind k = current().kind;
    if (k == TokenKind::Minus || k == TokenKind::Bang) {
        DepthGuard guard(depth_);
        if (guard.too_deep()) return too_deep();
        advance();
        PLIX_TRY(operand, parse_unary());
        const uint32_t height = operand.height + 1;
        if (height > max_expression_height)
            return fail(fmt::format("Expression too deep (max {})", max_expression_height));
        const UnaryOp op = k == TokenKind::Minus ? UnaryOp::Neg : UnaryOp::Not;
        return Expr{UnaryExpr{op, std::make_unique<Expr>(std::move(operand))}, height};
    }
    return parse_primary();
}

Result<Expr> Parser::parse_primary() {
    // Consumed before its kind is known, so current() below is already the token after it.
    const Token t = advance();
    switch (t.kind) {
        case TokenKind::Number: return leaf(NumberExpr{t.number});
        case TokenKind::Ident: {
            // These words become literals before names are considered, so reading them never
            // yields a VarExpr.
            if (t.text == "PI") return leaf(NumberExpr{3.141592653589793});
            if (t.text == "TWO_PI") return leaf(NumberExpr{6.283185307179586});
            if (t.text == "E") return leaf(NumberExpr{2.718281828459045});
            if (t.text == "true") return leaf(NumberExpr{1.0});
            if (t.text == "false") return leaf(NumberExpr{0.0});
            if (t.text == "param" && current().kind == TokenKind::LBracket) {
                advance();
                PLIX_TRY(index, parse_param_index());
                PLIX_CHECK(expect(tok(TokenKind::RBracket)));
                return leaf(ParamExpr{index});
            }
            if (current().kind != TokenKind::LParen) return leaf(VarExpr{t.text});
            advance();
            DepthGuard guard(depth_);
            if (guard.too_deep()) return too_deep();
            std::vector<Expr> args;
            // A call without arguments counts as a leaf. Otherwise it stands one above its tallest
            // argument: "f(a + b, c)" has height 3.
            uint32_t height = 1;
            if (current().kind != TokenKind::RParen) {
                for (;;) {
                    PLIX_TRY(arg, parse_expression());
                    height = std::max(height, arg.height + 1);
                    args.push_back(std::move(arg));
                    if (current().kind != TokenKind::Comma) break;
                    advance();
                }
            }
            PLIX_CHECK(expect(tok(TokenKind::RParen)));
            if (height > max_expression_height)
                return fail(fmt::format("Expression too deep (max {})", max_expression_height));
            return Expr{CallExpr{t.text, std::move(args)}, height};
        }
        case TokenKind::LParen: {
            DepthGuard guard(depth_);
            if (guard.too_deep()) return too_deep();
            // Parentheses leave no node behind; the shape of the tree holds the grouping and the
            // height does not grow. Only the depth guard limits "((((x))))".
            PLIX_TRY(inner, parse_expression());
            PLIX_CHECK(expect(tok(TokenKind::RParen)));
            return inner;
        }
        default: return fail("Unexpected token in expression: " + render_token(t));
    }
}

// A stray "}" at the top level is not the end, so it goes to parse_statement and fails as an
// unexpected token.
Result<Body> parse_all(std::vector<Token> tokens) {
    Parser p(std::move(tokens));
    Body out;
    while (!p.at_end()) {
        PLIX_TRY(s, p.parse_statement());
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace plix::script
