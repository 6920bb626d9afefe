// Every text and icon of every panel, window and menu, in the whole main-window frame at
// 1280x720 and at 1920x1080, stands out from what is drawn under it: a contrast ratio of relative luminances of
// 4.5:1 at least, 3:1 for large text (18 points and up) and for icons. Both colours come from the
// frame's geometry: the glyph's own, laid over what the fills drawn before it left at its centre.

#include "scene_walk.hpp"

#include "ui/color.hpp"
#include "ui/style.hpp"

#include <fmt/format.h>

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace plix::device_chain::test {
namespace {

using ui::test::DrawnTriangle;

// An opaque colour, channels 0 to 255, as the screen holds it.
struct Rgb {
    float r = 0, g = 0, b = 0;
};

ImVec4 channels(ImU32 c) {
    return ImVec4(static_cast<float>((c >> IM_COL32_R_SHIFT) & 0xFF), static_cast<float>((c >> IM_COL32_G_SHIFT) & 0xFF),
                  static_cast<float>((c >> IM_COL32_B_SHIFT) & 0xFF), static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF));
}

// The renderers blend straight alpha in the screen's own (sRGB) values.
Rgb over(ImVec4 src, Rgb dst) {
    const float a = src.w / 255.0f;
    return {src.x * a + dst.r * (1 - a), src.y * a + dst.g * (1 - a), src.z * a + dst.b * (1 - a)};
}

double luminance(Rgb c) {
    auto lin = [](float v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double contrast(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string hex(Rgb c) {
    auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 255.0f))); };
    return fmt::format("#{:02X}{:02X}{:02X}", byte(c.r), byte(c.g), byte(c.b));
}

std::string utf8(unsigned c) {
    std::string s;
    if (c < 0x80) s += static_cast<char>(c);
    else if (c < 0x800) s += static_cast<char>(0xC0 | (c >> 6)), s += static_cast<char>(0x80 | (c & 0x3F));
    else
        s += static_cast<char>(0xE0 | (c >> 12)), s += static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
}

// The icon font's code points lie in the private use area.
bool is_icon(unsigned c) { return c >= 0xE000 && c <= 0xF8FF; }

struct Offender {
    std::string text;
    std::string window;
    Rgb ink, under;
    double ratio = 0, needed = 0;
    float size = 0;  // in points
    std::string describe() const {
        return fmt::format("\"{}\" in {}: {} on {}, {:.2f}:1 where {:.1f}:1 is needed ({})", text, window, hex(ink),
                           hex(under), ratio, needed, size > 0 ? fmt::format("{:.1f} pt", size) : std::string("a cell"));
    }
};

// Reads the texts of a drawn frame back from its glyph quads (each glyph's place in the font
// atlas names its character and its font), and what lies under each glyph from the fills drawn
// before it.
class ContrastCheck {
public:
    ContrastCheck(const std::vector<DrawnTriangle>& drawn, ImVec2 screen, float zoom) : t_(drawn), screen_(screen), zoom_(zoom) {
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        font_texture_ = atlas->TexID;
        white_ = atlas->TexUvWhitePixel;
        disabled_alpha_ = static_cast<int>(ImGui::GetStyle().DisabledAlpha * 255.0f + 0.5f);
        for (ImFont* f : atlas->Fonts)
            for (const ImFontGlyph& g : f->Glyphs)
                if (g.Visible && g.Y1 > g.Y0)
                    glyphs_[key(g.U0, g.V0)] = {g.Codepoint, f->FontSize, g.X0, g.Y0, g.Y1 - g.Y0, g.AdvanceX};
        cols_ = static_cast<int>(std::ceil(screen.x / cell)) + 1;
        rows_ = static_cast<int>(std::ceil(screen.y / cell)) + 1;
        cells_.resize(static_cast<std::size_t>(cols_ * rows_));
        for (std::size_t i = 0; i < t_.size(); ++i) {
            const Kind k = kind(t_[i]);
            if (k != Kind::fill && k != Kind::image) continue;
            const DrawnTriangle& d = t_[i];
            const int x0 = col(std::min({d.a.x, d.b.x, d.c.x})), x1 = col(std::max({d.a.x, d.b.x, d.c.x}));
            const int y0 = row(std::min({d.a.y, d.b.y, d.c.y})), y1 = row(std::max({d.a.y, d.b.y, d.c.y}));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) cells_[static_cast<std::size_t>(y * cols_ + x)].push_back(i);
        }
    }

    // Glyphs drawn with the toolkit's disabled alpha (greyed controls) are left out.
    int exempt_disabled = 0;

    std::vector<Offender> offenders() {
        std::vector<Offender> out;
        Run run;
        auto flush = [&] {
            if (!run.glyphs.empty())
                if (auto o = judge(run)) out.push_back(*o);
            run = Run{};
        };
        for (std::size_t i = 0; i < t_.size(); ++i) {
            const Kind k = kind(t_[i]);
            if (k == Kind::glyph_rest) continue;
            if (k != Kind::glyph) {
                flush();
                continue;
            }
            const DrawnTriangle& d = t_[i];
            const Glyph& g = glyphs_.at(key(d.uv.x, d.uv.y));
            const float scale = (d.c.y - d.a.y) / g.height;
            const float size = g.font_size * scale, top = d.a.y - g.y0 * scale;
            const float pen = d.a.x - g.x0 * scale;
            const bool joins = !run.glyphs.empty() && run.owner == d.owner && run.colour == d.colour &&
                               std::fabs(run.size - size) < 0.01f && std::fabs(run.top - top) < 0.5f &&
                               pen >= run.pen - 0.5f && pen - run.pen < 1.5f * size;
            if (!joins) flush();
            if (!run.glyphs.empty() && pen - run.pen > 0.15f * size) run.text += ' ';
            run.pen = pen + g.advance * scale;
            run.owner = d.owner;
            run.colour = d.colour;
            run.size = size;
            run.top = top;
            run.right = d.c.x;
            run.text += utf8(g.codepoint);
            run.glyphs.push_back({i, is_icon(g.codepoint)});
        }
        flush();
        return out;
    }

    // The cells of the step grids, which carry no text: each cell's face stands out 3:1 from what
    // lies around it, as an icon does, for an off step is a step too. (Knobs and faders are told
    // by their arcs and handles, not by their faces, and are left to their own tests.)
    static bool is_step_cell(const std::string& label) {
        static const std::regex cell(R"((pad \d+ step \d+)|(step_\d+_\d+))");
        return std::regex_match(label, cell);
    }
    std::vector<Offender> symbol_offenders(const std::vector<ui::WidgetRecord>& widgets) const {
        std::vector<ImVec2> glyph_centres;
        for (const auto& d : t_)
            if (kind(d) == Kind::glyph) glyph_centres.emplace_back((d.a.x + d.c.x) / 2, (d.a.y + d.c.y) / 2);
        std::vector<Offender> out;
        for (const auto& w : widgets) {
            if (!is_step_cell(w.label)) continue;
            if (w.max.x - w.min.x < 2 || w.max.y - w.min.y < 2) continue;
            const ImVec2 p((w.min.x + w.max.x) / 2 + 0.0137f, (w.min.y + w.max.y) / 2 + 0.0291f);
            if (p.x < 0 || p.y < 0 || p.x >= screen_.x || p.y >= screen_.y) continue;
            if (std::any_of(glyph_centres.begin(), glyph_centres.end(), [&](ImVec2 g) {
                    return g.x >= w.min.x && g.x <= w.max.x && g.y >= w.min.y && g.y <= w.max.y;
                }))
                continue;
            const Rgb clear = clear_colour();
            Rgb around = clear, face = clear;
            bool faced = false, hidden = false;
            const char* owner = "";
            for (std::size_t i : cells_[static_cast<std::size_t>(row(p.y) * cols_ + col(p.x))]) {
                const DrawnTriangle& d = t_[i];
                const auto c = colour_at(d, p);
                if (!c) continue;
                if (kind(d) == Kind::image) {
                    hidden = true;
                    break;
                }
                const bool own = std::min({d.a.x, d.b.x, d.c.x}) >= w.min.x - 1 && std::max({d.a.x, d.b.x, d.c.x}) <= w.max.x + 1 &&
                                 std::min({d.a.y, d.b.y, d.c.y}) >= w.min.y - 1 && std::max({d.a.y, d.b.y, d.c.y}) <= w.max.y + 1;
                if (own) faced = true, owner = d.owner;
                else if (faced && c->w >= 254.5f) hidden = true;  // a window or popup over it
                face = over(*c, face);
                if (!own) around = over(*c, around);
            }
            if (!faced || hidden) continue;
            const double ratio = contrast(face, around);
            if (ratio < 3.0) out.push_back(Offender{w.label, owner, face, around, ratio, 3.0, 0});
        }
        return out;
    }

private:
    static constexpr float cell = 32;
    static Rgb clear_colour() {
        const ImVec4 c = channels(ui::dark_visuals().window_fill);
        return Rgb{c.x, c.y, c.z};
    }
    enum class Kind { fill, stroke, image, glyph, glyph_rest };
    struct Glyph {
        unsigned codepoint;
        float font_size, x0, y0, height, advance;
    };
    struct Run {
        std::string text;
        const char* owner = "";
        ImU32 colour = 0;
        float size = 0, top = 0, right = 0;
        float pen = 0;  // where the next glyph's pen would stand without a space between
        struct At {
            std::size_t index;
            bool icon;
        };
        std::vector<At> glyphs;
    };

    static std::uint64_t key(float u, float v) {
        return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(u)) << 32) | std::bit_cast<std::uint32_t>(v);
    }
    int col(float x) const { return std::clamp(static_cast<int>(std::floor(x / cell)), 0, cols_ - 1); }
    int row(float y) const { return std::clamp(static_cast<int>(std::floor(y / cell)), 0, rows_ - 1); }

    Kind kind(const DrawnTriangle& d) const {
        if (d.texture != font_texture_) return Kind::image;
        if (d.uv.x == white_.x && d.uv.y == white_.y) {
            // A line or an outline is no background: a glyph over it sits on what is around it.
            // (Thin as its bounds, not as itself: a rounded fill is a fan of long slivers.)
            const float w = std::max({d.a.x, d.b.x, d.c.x}) - std::min({d.a.x, d.b.x, d.c.x});
            const float h = std::max({d.a.y, d.b.y, d.c.y}) - std::min({d.a.y, d.b.y, d.c.y});
            return std::min(w, h) >= 1.5f ? Kind::fill : Kind::stroke;
        }
        if (!glyphs_.contains(key(d.uv.x, d.uv.y))) return Kind::glyph_rest;
        // A glyph's quad is two triangles from its top-left corner; the first runs along the top.
        return d.b.y == d.a.y && d.c.y > d.a.y && d.c.x > d.a.x ? Kind::glyph : Kind::glyph_rest;
    }

    static bool clipped_in(const DrawnTriangle& d, ImVec2 p) {
        return p.x >= d.clip.x && p.y >= d.clip.y && p.x < d.clip.z && p.y < d.clip.w;
    }
    // The colour of `d` at `p`, or nothing when it does not cover `p`.
    static std::optional<ImVec4> colour_at(const DrawnTriangle& d, ImVec2 p) {
        const float den = (d.b.y - d.c.y) * (d.a.x - d.c.x) + (d.c.x - d.b.x) * (d.a.y - d.c.y);
        if (den == 0 || !clipped_in(d, p)) return std::nullopt;
        const float wa = ((d.b.y - d.c.y) * (p.x - d.c.x) + (d.c.x - d.b.x) * (p.y - d.c.y)) / den;
        const float wb = ((d.c.y - d.a.y) * (p.x - d.c.x) + (d.a.x - d.c.x) * (p.y - d.c.y)) / den;
        const float wc = 1 - wa - wb;
        if (wa < 0 || wb < 0 || wc < 0) return std::nullopt;
        if (d.uniform) return channels(d.colour);
        const ImVec4 a = channels(d.colour), b = channels(d.colour_b), c = channels(d.colour_c);
        return ImVec4(a.x * wa + b.x * wb + c.x * wc, a.y * wa + b.y * wb + c.y * wc, a.z * wa + b.z * wb + c.z * wc,
                      a.w * wa + b.w * wb + c.w * wc);
    }

    // What the screen holds at `p` just before triangle `before` is drawn: nothing when an image
    // lies there (its pixels are not known here) or when an opaque fill drawn later hides it.
    std::optional<Rgb> under(ImVec2 p, std::size_t before) const {
        Rgb out = clear_colour();
        const auto& list = cells_[static_cast<std::size_t>(row(p.y) * cols_ + col(p.x))];
        for (std::size_t i : list) {
            const auto c = colour_at(t_[i], p);
            if (!c) continue;
            if (i > before) {
                if (c->w >= 254.5f) return std::nullopt;
                continue;
            }
            if (kind(t_[i]) == Kind::image) return std::nullopt;
            out = over(*c, out);
        }
        return out;
    }

    std::optional<Offender> judge(const Run& run) {
        const int alpha = static_cast<int>((run.colour >> IM_COL32_A_SHIFT) & 0xFF);
        if (std::abs(alpha - disabled_alpha_) <= 1) {
            ++exempt_disabled;
            return std::nullopt;
        }
        const bool large = run.size >= 18 * zoom_;
        std::optional<Offender> worst;
        double worst_margin = 1;
        for (const auto& at : run.glyphs) {
            const DrawnTriangle& d = t_[at.index];
            // Off the centre a little, so the point never lies on the diagonal of a fill's quad.
            const ImVec2 p((d.a.x + d.c.x) / 2 + 0.0137f, (d.a.y + d.c.y) / 2 + 0.0291f);
            if (!clipped_in(d, p) || p.x < 0 || p.y < 0 || p.x >= screen_.x || p.y >= screen_.y) continue;
            const auto bg = under(p, at.index);
            if (!bg) continue;
            const Rgb ink = over(channels(run.colour), *bg);
            const double needed = at.icon || large ? 3.0 : 4.5;
            const double ratio = contrast(ink, *bg);
            if (ratio / needed >= worst_margin) continue;
            worst_margin = ratio / needed;
            worst = Offender{run.text, run.owner, ink, *bg, ratio, needed, run.size / zoom_};
        }
        return worst;
    }

    const std::vector<DrawnTriangle>& t_;
    ImVec2 screen_;
    float zoom_;
    ImTextureID font_texture_ = nullptr;
    ImVec2 white_;
    int disabled_alpha_ = 0;
    std::unordered_map<std::uint64_t, Glyph> glyphs_;
    int cols_ = 0, rows_ = 0;
    std::vector<std::vector<std::size_t>> cells_;
};

class Contrast : public SceneWalk {
protected:
    Contrast() { window_size = ImVec2(1280, 720); }
    std::vector<Offender> offenders(int* exempt = nullptr) {
        ContrastCheck check(ui->triangles(), window_size, ui->shared().fonts.built_zoom());
        auto out = check.offenders();
        for (auto& o : check.symbol_offenders(ui->window().widgets.this_frame())) out.push_back(std::move(o));
        if (exempt) *exempt += check.exempt_disabled;
        return out;
    }
};

// A text drawn on a fill of its own, as the check reads it back from the frame.
struct Swatch {
    const char* name;
    ImU32 text, fill;
    float size;
    const char* label;
    bool offends;
};

TEST_F(Contrast, TheCheckReadsTextAndWhatLiesUnderItFromTheFrame) {
    const std::vector<Swatch> swatches = {
        {"light on dark", ui::rgb(235, 235, 240), ui::rgb(20, 22, 26), 14, "Cutoff", false},
        {"red on red", ui::rgb(255, 82, 82), ui::rgb(200, 60, 60), 14, "-0.3dB", true},
        {"grey on a grey near it", ui::rgb(80, 85, 95), ui::rgb(60, 63, 71), 14, "2", true},
        // 3.6:1, below what small text needs and above what large text does.
        {"small mid grey", ui::grey(110), ui::grey(20), 12, "Mix", true},
        {"large mid grey", ui::grey(110), ui::grey(20), 24, "Mix", false},
        {"translucent on dark", ui::rgba(235, 235, 240, 70), ui::rgb(20, 22, 26), 14, "faint", true},
    };
    for (const Swatch& s : swatches) {
        SCOPED_TRACE(s.name);
        ui->frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 200));
            ImGui::Begin("swatch", nullptr, ImGuiWindowFlags_NoDecoration);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddRectFilled(ImVec2(20, 20), ImVec2(220, 80), s.fill);
            dl->AddText(ImGui::GetFont(), s.size, ImVec2(30, 30), s.text, s.label);
            ImGui::End();
        });
        const auto found = offenders();
        ASSERT_EQ(found.size(), s.offends ? 1u : 0u) << (found.empty() ? "" : found[0].describe());
        if (s.offends) EXPECT_EQ(found[0].text, s.label);
    }
}

// An offender as the list below names it: its window without the toolkit's id suffixes, and its
// text with the numbers of a row of cells as "#".
std::string list_key(const Offender& o) {
    static const std::regex suffix("_[0-9A-F]{8}"), digits("[0-9]+");
    std::string text = o.text;
    if (ContrastCheck::is_step_cell(text)) text = std::regex_replace(text, digits, "#");
    std::string out = std::regex_replace(o.window, suffix, "") + ": ";
    // Icons are written as their code points, which a reader can look up.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == 0xEE || b == 0xEF) {
            unsigned c = ((b & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                         (static_cast<unsigned char>(text[i + 2]) & 0x3F);
            if (is_icon(c)) {
                out += fmt::format("U+{:04X}", c);
                i += 3;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Offenders not yet mended, by window and text: each is still reported on every run, and a mended
// one must leave the list. None is known now; a new one fails the pass until it is mended (or,
// with the reason it cannot be yet, named here).
const std::set<std::string> not_yet_mended = {};

// The walk at the window's first size and at full HD, each a test of its own: a panel laid out
// anew at another size draws its texts on other grounds.
class ContrastPass : public Contrast, public ::testing::WithParamInterface<int> {};

TEST_P(ContrastPass, EveryTextStandsOutFromWhatItIsDrawnOn) {
    if (!ui->shared().fonts.has_text_fonts()) GTEST_SKIP() << "without the text fonts no glyph is drawn";
    window_size = GetParam() == 0 ? ImVec2(1280, 720) : ImVec2(1920, 1080);
    std::set<std::string> still;
    int exempt = 0;
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        show(scene);
        if (HasFatalFailure()) return;
        // Each listed name once per scene, by its lowest ratio.
        std::map<std::string, Offender> worst;
        for (Offender& o : offenders(&exempt)) {
            const std::string key = list_key(o);
            auto it = worst.find(key);
            if (it == worst.end()) worst.emplace(key, std::move(o));
            else if (o.ratio < it->second.ratio) it->second = std::move(o);
        }
        for (const auto& [key, o] : worst) {
            if (not_yet_mended.contains(key)) {
                still.insert(key);
                std::cout << "not yet mended, " << scene.name << ": " << o.describe() << "\n";
                continue;
            }
            ADD_FAILURE() << scene.name << ": " << o.describe() << "\n  listed as: " << key;
        }
    }
    std::cout << exempt << " disabled texts left out\n";
    for (const auto& k : not_yet_mended)
        EXPECT_TRUE(still.contains(k)) << "\"" << k << "\" stands out now: take it off the list";
}

INSTANTIATE_TEST_SUITE_P(EveryScene, ContrastPass, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& info) {
    return std::string(info.param == 0 ? "At1280x720" : "At1920x1080");
});

}  // namespace
}  // namespace plix::device_chain::test
