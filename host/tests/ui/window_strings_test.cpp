// Every character of the window's strings is one of the loaded faces draws: the string literals
// of the workstation's sources, and of the chemistry synthesizer's element table whose formulas
// the window shows, are read and each of their characters looked up in the atlas the window draws
// with. A character the faces lack is drawn as a stand-in, which a newcomer reads as a fault.

#include "headless_ui.hpp"

#include "ui/fonts.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace plix::ui::test {
namespace {

namespace fs = std::filesystem;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
        out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    else
        out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

// The string literals of one line of C++ as the bytes they hold: escapes resolved, comment lines
// and text after a line comment left out.
std::vector<std::string> literals(const std::string& line) {
    std::vector<std::string> out;
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "//") == 0) return out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        if (line[i] == '\'') {  // a character literal, '"' among them
            i = line.find('\'', i + (i + 1 < line.size() && line[i + 1] == '\\' ? 3 : 2));
            if (i == std::string::npos) break;
            continue;
        }
        if (line[i] != '"') continue;
        std::string s;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\' || i + 1 >= line.size()) {
                s += line[i];
                continue;
            }
            const char e = line[++i];
            if (e == 'u' || e == 'U') {
                const std::size_t n = e == 'u' ? 4 : 8;
                char32_t c = 0;
                for (std::size_t k = 0; k < n && i + 1 < line.size() && hex_value(line[i + 1]) >= 0; ++k)
                    c = c * 16 + static_cast<char32_t>(hex_value(line[++i]));
                append_utf8(s, c);
            } else if (e == 'x') {
                int v = 0;
                while (i + 1 < line.size() && hex_value(line[i + 1]) >= 0) v = v * 16 + hex_value(line[++i]);
                s += static_cast<char>(v);
            } else {
                s += e == 'n' || e == 't' ? ' ' : e;
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Bytes that are not UTF-8 (a file signature, a test of a broken name) are no text to show.
bool well_formed_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(WindowStrings, EveryCharacterIsOneTheLoadedFacesDraw) {
    HeadlessUi ui;
    if (!ui.shared().fonts.has_text_fonts()) GTEST_SKIP() << "without the text fonts every label falls back";
    const ImFont* font = ui.shared().fonts.font(FontAtlas::default_size);
    const fs::path host = fs::path(PLIX_TEST_DATA_DIR) / ".." / "..";  // this folder is host/tests/ui
    const std::vector<fs::path> roots = {host / "src", host / ".." / "engine" / "src" / "synths" / "alchemy"};
    std::map<std::string, std::vector<std::string>> missing;  // character, where
    std::size_t files = 0;
    for (const auto& root : roots) {
        ASSERT_TRUE(fs::is_directory(root)) << root;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".hpp") continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n)
                for (const auto& text : literals(line)) {
                    if (!well_formed_utf8(text)) continue;
                    for (char32_t c : glyphs_missing(font, text)) {
                        if (c < 0x80) continue;  // a control character, drawn as nothing
                        std::string shown;
                        append_utf8(shown, c);
                        missing[shown].push_back(entry.path().filename().string() + ":" + std::to_string(n));
                    }
                }
        }
    }
    EXPECT_GT(files, 100u) << "the sources were found";
    for (const auto& [c, where] : missing) ADD_FAILURE() << "\"" << c << "\" is not in the loaded faces, at " << where.front() << " and " << where.size() - 1 << " more";
}

// The icon code points one line of C++ names: hexadecimal constants and the escapes of string
// and character literals in the private use area, where the icon font lies.
std::vector<char32_t> icon_code_points(const std::string& line) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i + 5 < line.size(); ++i) {
        const bool hex = line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X');
        const bool escape = line[i] == '\\' && line[i + 1] == 'u';
        if (!hex && !escape) continue;
        char32_t c = 0;
        std::size_t digits = 0;
        while (i + 2 + digits < line.size() && hex_value(line[i + 2 + digits]) >= 0 && digits < 9)
            c = c * 16 + static_cast<char32_t>(hex_value(line[i + 2 + digits++]));
        if (digits == 4 && c >= icons::first_code_point && c <= icons::last_code_point) out.push_back(c);
    }
    return out;
}

TEST(WindowStrings, EveryIconTheSourcesNameIsOneTheTextFacesDrawAtEverySize) {
    HeadlessUi ui;
    const FontAtlas& fonts = ui.shared().fonts;
    if (!fonts.has_icons()) GTEST_SKIP() << "built without the icon font";
    // What the icon font holds: a code point it lacks is not the atlas's to draw.
    ImFontAtlas whole;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    cfg.OversampleH = 1;
    const ImWchar every[] = {static_cast<ImWchar>(icons::first_code_point), static_cast<ImWchar>(icons::last_code_point), 0};
    const ImFont* icon_font = whole.AddFontFromMemoryTTF(const_cast<unsigned char*>(icon_font_bytes()),
                                                         static_cast<int>(icon_font_byte_count()), 8.0f, &cfg, every);
    ASSERT_TRUE(whole.Build());
    const fs::path host = fs::path(PLIX_TEST_DATA_DIR) / ".." / "..";  // this folder is host/tests/ui
    std::map<char32_t, std::string> missing;  // code point, where
    std::size_t named = 0;
    for (const auto& entry : fs::recursive_directory_iterator(host / "src")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            for (char32_t c : icon_code_points(line)) {
                if (!plix::ui::find_glyph(icon_font, static_cast<ImWchar>(c))) continue;
                ++named;
                for (float size : FontAtlas::sizes)
                    for (FontFamily family : {FontFamily::Proportional, FontFamily::Bold})
                        if (!plix::ui::find_glyph(fonts.font(size, family), static_cast<ImWchar>(c)))
                            missing.emplace(c, entry.path().filename().string() + ":" + std::to_string(n));
            }
    }
    EXPECT_GT(named, 100u) << "the icons were found";
    for (const auto& [c, where] : missing)
        ADD_FAILURE() << "icon U+" << std::hex << static_cast<unsigned>(c) << " is not in the atlas, named at " << where;
}

}  // namespace
}  // namespace plix::ui::test
