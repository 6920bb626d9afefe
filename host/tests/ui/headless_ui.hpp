#pragma once
// The toolkit run without any window: one context on the shared atlas, frames driven by the
// test, pointer input placed on widgets found by their label in the widget log, and queries on
// what the frame drew.

#include "frame_io/blending.hpp"
#include "ui/context.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace plix::ui::test {

// The characters of a UTF-8 label that `font` has no glyph of, which it draws as '?' (a code
// point beyond 16 bits, which the toolkit's characters cannot hold, and an ill-formed byte count
// as such).
inline std::vector<char32_t> glyphs_missing(const ImFont* font, const std::string& label) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < label.size();) {
        const auto b = static_cast<unsigned char>(label[i]);
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > label.size()) {
            out.push_back(b);
            ++i;
            continue;
        }
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(label[i + k]) & 0x3F);
        if (c > 0xFFFF || !plix::ui::find_glyph(font, static_cast<ImWchar>(c))) out.push_back(c);
        i += n;
    }
    return out;
}

struct DrawnTriangle {
    ImVec2 a, b, c;
    ImU32 colour;  // of the first vertex
    bool uniform;  // all three vertices share the colour
    ImVec4 clip{-1e9f, -1e9f, 1e9f, 1e9f};  // the scissor of its draw command: min x, min y, max x, max y
    // What a colour check needs to tell a glyph from a fill and a gradient from a flat colour:
    // the texture and its coordinate at the first vertex, the other two vertices' colours and the
    // name of the window whose draw list holds it.
    ImTextureID texture = nullptr;
    ImVec2 uv{};
    ImU32 colour_b = 0, colour_c = 0;
    const char* owner = "";
    // Drawn after the painter switched the renderer to premultiplied blending and before it reset
    // it: its colour is premultiplied, its channels may exceed its alpha.
    bool premultiplied = false;
};

// Where geometry of one colour was put (`drawn`, unclipped) and the narrowest scissor it was drawn
// under (`clip`): text whose glyphs reach past its scissor is cut, whatever the screen shows.
struct Ink {
    bool any = false;
    ImVec2 drawn_min{1e9f, 1e9f}, drawn_max{-1e9f, -1e9f};
    ImVec2 clip_min{-1e9f, -1e9f}, clip_max{1e9f, 1e9f};
};

class HeadlessUi {
public:
    explicit HeadlessUi(ImVec2 size = ImVec2(800, 600), float zoom = 1.0f) : shared_(), window_(shared_), size_(size) {
        shared_.fonts.set_zoom(zoom);
        shared_.fonts.rebuild_if_needed();
        ImGui::SetCurrentContext(window_.imgui());
        // As both of the program's renderers do: draw lists past 65,536 vertices (a dense clip,
        // a long lane) are drawn with vertex offsets instead of failing the toolkit's check.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        unsigned char* pixels;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
        // One frame puts the application's style in place; then geometry without anti-aliasing
        // fringes, so that stroke widths and fills can be read back exactly.
        begin_frame(window_, size_, 1.0f / 60.0f);
        end_frame();
        ImGui::GetStyle().AntiAliasedLines = false;
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
        ImGui::GetStyle().AntiAliasedFill = false;
    }

    // Benchmarks time the frame alone, without the copy of its triangles that tests read.
    bool keep_triangles = true;

    UiShared& shared() { return shared_; }
    WindowContext& window() { return window_; }

    // One frame: the pointer where the test put it, `body` as the frame's contents.
    void frame(const std::function<void()>& body) {
        if (shared_.fonts.rebuild_if_needed()) ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
        ImGui::SetCurrentContext(window_.imgui());
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer_;
        io.MouseDown[0] = button_down_;
        begin_frame(window_, size_, 1.0f / 60.0f);
        body();
        collect(end_frame());
        window_.input.begin_frame();
    }

    // Clicks the widget with this label: the pointer moves onto it, presses, releases, over
    // three frames of `body`. False when no such widget was drawn.
    bool click(const std::string& label, const std::function<void()>& body) {
        frame(body);  // the widget must be in the log of a finished frame
        const WidgetRecord* w = window_.widgets.find(label);
        if (!w) return false;
        pointer_ = w->center();
        frame(body);
        button_down_ = true;
        frame(body);
        button_down_ = false;
        frame(body);
        return true;
    }

    // A secondary-button click at `p`: the pointer moves there, presses, releases, one frame of
    // `body` each, and one more frame for the context menu it opens to take its place.
    void right_click_at(ImVec2 p, const std::function<void()>& body) {
        pointer_ = p;
        frame(body);
        ImGui::GetIO().MouseDown[1] = true;
        frame(body);
        ImGui::GetIO().MouseDown[1] = false;
        frame(body);
        frame(body);
    }

    void move_pointer(ImVec2 p) { pointer_ = p; }
    void press(bool down) { button_down_ = down; }
    void key(SDL_Keycode k, frame_io::Modifiers m = {}) { window_.input.key_presses.push_back({k, m, false}); }

    const std::vector<DrawnTriangle>& triangles() const { return triangles_; }

    // The labels of the frame just drawn that hold a character the proportional text font (with
    // its merged icons) has no glyph for, which the toolkit draws as "?": a code point beyond the
    // toolkit's 16-bit characters counts as missing too. Each such label is given once.
    std::vector<std::string> labels_with_missing_glyphs() const {
        const ImFont* font = shared_.fonts.font(FontAtlas::default_size);
        std::vector<std::string> out;
        for (const auto& w : window_.widgets.this_frame()) {
            bool missing = false;
            for (const char* s = w.label.c_str(); *s && !missing;) {
                unsigned int c = 0;
                const int n = ImTextCharFromUtf8(&c, s, nullptr);
                if (n <= 0) break;
                s += n;
                missing = c > 0xFFFF || c == IM_UNICODE_CODEPOINT_INVALID ||
                          (c >= 0x20 && !plix::ui::find_glyph(font, static_cast<ImWchar>(c)));
            }
            if (missing && std::find(out.begin(), out.end(), w.label) == out.end()) out.push_back(w.label);
        }
        return out;
    }

    // A filled area of exactly `colour` lying inside `within` (two uniform triangles at least).
    bool has_fill(ImU32 colour, ImVec2 within_min, ImVec2 within_max) const {
        int n = 0;
        for (const auto& t : triangles_)
            if (t.uniform && t.colour == colour && inside(t.a, within_min, within_max) &&
                inside(t.b, within_min, within_max) && inside(t.c, within_min, within_max))
                ++n;
        return n >= 2;
    }
    // Anything drawn anywhere in this colour.
    bool has_colour(ImU32 colour) const {
        for (const auto& t : triangles_)
            if (t.colour == colour) return true;
        return false;
    }
    // The widest extent of geometry of this colour around a rectangle's edge, to read stroke widths:
    // the largest distance of a vertex of this colour outside `rect`.
    float stroke_overhang(ImU32 colour, ImVec2 rect_min, ImVec2 rect_max) const {
        float out = 0;
        for (const auto& t : triangles_) {
            if (t.colour != colour) continue;
            for (ImVec2 p : {t.a, t.b, t.c}) {
                out = std::max(out, std::max({rect_min.x - p.x, p.x - rect_max.x, rect_min.y - p.y, p.y - rect_max.y}));
            }
        }
        return out;
    }

    // The triangles of exactly `colour` whose centre lies inside the band.
    Ink ink(ImU32 colour, ImVec2 band_min, ImVec2 band_max) const {
        Ink out;
        for (const auto& t : triangles_) {
            if (t.colour != colour || !t.uniform) continue;
            const ImVec2 c((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            if (!inside(c, band_min, band_max)) continue;
            out.any = true;
            for (ImVec2 p : {t.a, t.b, t.c}) {
                out.drawn_min = ImVec2(std::min(out.drawn_min.x, p.x), std::min(out.drawn_min.y, p.y));
                out.drawn_max = ImVec2(std::max(out.drawn_max.x, p.x), std::max(out.drawn_max.y, p.y));
            }
            out.clip_min = ImVec2(std::max(out.clip_min.x, t.clip.x), std::max(out.clip_min.y, t.clip.y));
            out.clip_max = ImVec2(std::min(out.clip_max.x, t.clip.z), std::min(out.clip_max.y, t.clip.w));
        }
        return out;
    }

private:
    static bool inside(ImVec2 p, ImVec2 mn, ImVec2 mx) {
        return p.x >= mn.x - 0.01f && p.y >= mn.y - 0.01f && p.x <= mx.x + 0.01f && p.y <= mx.y + 0.01f;
    }

    void collect(ImDrawData* data) {
        triangles_.clear();
        if (!keep_triangles) return;
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            // Indices count from their command's vertex offset once a list outgrows 16 bits.
            bool premultiplied = false;
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback == frame_io::premultiplied_blending) premultiplied = true;
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) premultiplied = false;
                const unsigned end = cmd.IdxOffset + cmd.ElemCount;
                for (unsigned i = cmd.IdxOffset; i + 3 <= end; i += 3) {
                    const ImDrawVert& a = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[i]];
                    const ImDrawVert& b = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[i + 1]];
                    const ImDrawVert& c = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[i + 2]];
                    triangles_.push_back({a.pos, b.pos, c.pos, a.col, a.col == b.col && b.col == c.col, cmd.ClipRect,
                                          cmd.TextureId, a.uv, b.col, c.col, list->_OwnerName ? list->_OwnerName : "",
                                          premultiplied});
                }
            }
        }
    }

    UiShared shared_;
    WindowContext window_;
    ImVec2 size_;
    ImVec2 pointer_{-1000, -1000};
    bool button_down_ = false;
    std::vector<DrawnTriangle> triangles_;
};

}  // namespace plix::ui::test
