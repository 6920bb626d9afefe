/*
 * Turns the text of one section into a flat token list, and renders tokens and numbers back to
 * text for messages. The scan moves one index forward and tries the forms in a fixed order: white
 * space, comments, "..", numbers, words, two-character operators, single characters. The order
 * matters because several forms share a first character. Each round consumes at least one byte or
 * returns an error, so the loop ends.
 */
#include "script/lexer.hpp"

#include "script/format.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace plix::script {

namespace {

// Indexed by the enumerator's value, so the order must match TokenKind exactly; a kind inserted in
// only one of the two lists shifts the names after it.
constexpr std::string_view kKindNames[] = {
    "Number", "Ident",  "Plus",     "Minus",    "Star",      "Slash",  "Percent", "Assign", "EqEq",
    "BangEq", "Lt",     "Gt",       "Le",       "Ge",        "AndAnd", "OrOr",    "Bang",   "LParen",
    "RParen", "LBrace", "RBrace",   "LBracket", "RBracket",  "Semicolon", "Comma", "DotDot", "Eof"};

// Plain ASCII ranges: the result does not depend on the locale, and negative char values need no
// cast as they would with std::isdigit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

Token simple(TokenKind kind) { return Token{kind, 0.0, {}}; }

}  // namespace

std::string render_number(double value) {
    char buf[64];
    const double mag = std::fabs(value);
    // Zero is kept out of the exponent form although it lies below 1e-4, so it renders as "0.0".
    if (std::isfinite(value) && mag != 0.0 && (mag >= 1e16 || mag < 1e-4)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        std::string s(buf, r.ptr);
        const auto e = s.find('e');
        std::string mantissa = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        // to_chars writes a sign and at least two exponent digits. Dropping the plus and the
        // leading zeros turns "1e+16" into "1e16" and "1e-05" into "1e-5".
        bool neg = false;
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
            neg = exp[0] == '-';
            exp.erase(0, 1);
        }
        while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
        return mantissa + "e" + (neg ? "-" : "") + exp;
    }
    // Non-finite values are named before the fixed form below could append ".0" to them.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    // to_chars gives "2" for 2.0; the suffix keeps whole numbers recognisable as floating point.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string render_token(const Token& token) {
    switch (token.kind) {
        case TokenKind::Number: return "Number(" + render_number(token.number) + ")";
        case TokenKind::Ident: return "Ident(\"" + token.text + "\")";
        default: return std::string(kKindNames[static_cast<size_t>(token.kind)]);
    }
}

Result<std::vector<Token>> tokenize(std::string_view t) {
    std::vector<Token> out;
    size_t k = 0;
    const size_t n = t.size();
    while (k < n) {
        const char c = t[k];
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
            ++k;
            continue;
        }
        if (c == '/' && k + 1 < n && t[k + 1] == '/') {
            while (k < n && t[k] != '\n') ++k;
            continue;
        }
        // Tested before numbers, so "..5" gives DotDot and then 5, not a dot followed by ".5".
        if (c == '.' && k + 1 < n && t[k + 1] == '.') {
            out.push_back(simple(TokenKind::DotDot));
            k += 2;
            continue;
        }
        if (is_digit(c) || (c == '.' && k + 1 < n && is_digit(t[k + 1]))) {
            const size_t start = k;
            while (k < n && is_digit(t[k])) ++k;
            // A dot followed by a second dot belongs to a range: "0..8" gives 0, DotDot, 8. A
            // single trailing dot, as in "1.", stays part of the number.
            if (k < n && t[k] == '.' && !(k + 1 < n && t[k + 1] == '.')) {
                ++k;
                while (k < n && is_digit(t[k])) ++k;
            }
            // The exponent is consumed without checking that digits follow; parse_f64 judges the
            // literal as a whole.
            if (k < n && (t[k] == 'e' || t[k] == 'E')) {
                ++k;
                if (k < n && (t[k] == '+' || t[k] == '-')) ++k;
                while (k < n && is_digit(t[k])) ++k;
            }
            const auto literal = t.substr(start, k - start);
            const auto value = parse_f64(literal);
            if (!value) return fail(fmt::format("Invalid number '{}': invalid float literal", literal));
            out.push_back(Token{TokenKind::Number, *value, {}});
            continue;
        }
        if (is_ident_start(c)) {
            const size_t start = k;
            while (k < n && is_ident_char(t[k])) ++k;
            out.push_back(Token{TokenKind::Ident, 0.0, std::string(t.substr(start, k - start))});
            continue;
        }
        if (k + 1 < n) {
            const char d = t[k + 1];
            // Eof marks "no match" here and below, since no character maps to it.
            TokenKind two = TokenKind::Eof;
            if (c == '=' && d == '=') two = TokenKind::EqEq;
            else if (c == '!' && d == '=') two = TokenKind::BangEq;
            else if (c == '<' && d == '=') two = TokenKind::Le;
            else if (c == '>' && d == '=') two = TokenKind::Ge;
            else if (c == '&' && d == '&') two = TokenKind::AndAnd;
            else if (c == '|' && d == '|') two = TokenKind::OrOr;
            if (two != TokenKind::Eof) {
                out.push_back(simple(two));
                k += 2;
                continue;
            }
        }
        // Reached only when no pair matched. A lone '&' or '|' has no case here and is reported as
        // unexpected.
        TokenKind one = TokenKind::Eof;
        switch (c) {
            case '+': one = TokenKind::Plus; break;
            case '-': one = TokenKind::Minus; break;
            case '*': one = TokenKind::Star; break;
            case '/': one = TokenKind::Slash; break;
            case '%': one = TokenKind::Percent; break;
            case '=': one = TokenKind::Assign; break;
            case '<': one = TokenKind::Lt; break;
            case '>': one = TokenKind::Gt; break;
            case '!': one = TokenKind::Bang; break;
            case '(': one = TokenKind::LParen; break;
            case ')': one = TokenKind::RParen; break;
            case '{': one = TokenKind::LBrace; break;
            case '}': one = TokenKind::RBrace; break;
            case '[': one = TokenKind::LBracket; break;
            case ']': one = TokenKind::RBracket; break;
            case ';': one = TokenKind::Semicolon; break;
            case ',': one = TokenKind::Comma; break;
            default: break;
        }
        if (one == TokenKind::Eof) {
            // The whole character, also when it takes several bytes.
            const auto lead = static_cast<unsigned char>(c);
            // The lead byte gives the length of a UTF-8 sequence: 0xC3 shifted right by 5 is 6, so
            // two bytes. A stray continuation byte counts as one.
            size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
            if (k + len > n) len = 1;
            return fail(fmt::format("Unexpected character: '{}'", t.substr(k, len)));
        }
        out.push_back(simple(one));
        ++k;
    }
    out.push_back(simple(TokenKind::Eof));
    return out;
}

}  // namespace plix::script
