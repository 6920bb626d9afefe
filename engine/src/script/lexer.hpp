#pragma once
// The tokens of one script section. Words with a meaning of their own ("if", "fn", "PI") are
// plain identifiers that the parser recognises by their text.

#include "base/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plix::script {

enum class TokenKind : uint8_t {
    Number, Ident, Plus, Minus, Star, Slash, Percent, Assign, EqEq, BangEq, Lt, Gt, Le, Ge,
    AndAnd, OrOr, Bang, LParen, RParen, LBrace, RBrace, LBracket, RBracket, Semicolon, Comma,
    DotDot, Eof,
};

struct Token {
    TokenKind kind = TokenKind::Eof;
    double number = 0.0;  // Number
    std::string text;     // Ident

    bool operator==(const Token&) const = default;
};

// The form parser messages show: "RBrace", "Ident(\"gain\")", "Number(2.0)", "Number(1e16)".
std::string render_token(const Token& token);
// The shortest text that reads back as the same value, "2.0" for whole numbers, exponent form
// from 1e16 up and below 1e-4.
std::string render_number(double value);

// Always ends in exactly one Eof.
Result<std::vector<Token>> tokenize(std::string_view text);

}  // namespace plix::script
