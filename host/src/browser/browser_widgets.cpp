#include "browser/browser_widgets.hpp"

#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/text_input.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace plix::browser::widgets {

std::string glyph(char32_t code_point) { return ui::icons::text(code_point); }

Clicks button(const std::string& label, const ButtonStyle& style, const char* id) {
    ImFont* font = ui::current_window().shared().fonts.font(style.text_size);
    if (font) ImGui::PushFont(font);
    int colours = 1;
    ImGui::PushStyleColor(ImGuiCol_Text, style.colour);
    if (style.frameless || style.fill) {
        const ImU32 fill = style.fill ? style.fill : IM_COL32(0, 0, 0, 0);
        ImGui::PushStyleColor(ImGuiCol_Button, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, style.fill ? style.fill : IM_COL32(255, 255, 255, 20));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, style.fill ? style.fill : IM_COL32(255, 255, 255, 30));
        colours += 3;
    }
    // Rows stretched across the pane read from the left edge, as lists do.
    const bool row = style.min_size.x > 100;
    if (row) ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
    if (!style.enabled) ImGui::BeginDisabled();
    const std::string full = id ? label + "##" + id : label;
    const ImVec2 text_size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 size(std::max(style.min_size.x, text_size.x + pad.x * 2), std::max(style.min_size.y, text_size.y + pad.y * 2));
    Clicks c;
    c.clicked = ImGui::Button(full.c_str(), size);
    ui::log_last_item(label);
    c.hovered = ImGui::IsItemHovered();
    c.double_clicked = c.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    c.secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    c.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (!style.enabled) ImGui::EndDisabled();
    if (row) ImGui::PopStyleVar();
    ImGui::PopStyleColor(colours);
    if (font) ImGui::PopFont();
    if (style.hover && c.hovered) ImGui::SetTooltip("%s", style.hover);
    return c;
}

thread_local std::vector<ListRows::Placed> ListRows::spare_;

ListRows::ListRows(float text_size) : font_(ui::current_window().shared().fonts.font(text_size)) {
    rows_.swap(spare_);  // a list drawn inside another finds none and makes its own
    rows_.clear();
    push();
}

ListRows::~ListRows() {
    pop();
    rows_.clear();
    if (rows_.capacity() > spare_.capacity()) rows_.swap(spare_);
}

// What `button` sets around a frameless row, less the text's colour, which is the row's own.
void ListRows::push() {
    if (font_) ImGui::PushFont(font_);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(255, 255, 255, 20));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(255, 255, 255, 30));
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
}

void ListRows::pop() {
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    if (font_) ImGui::PopFont();
}

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

// What the toolkit asks of a rectangle to call it under the pointer.
bool pointer_on(const ImGuiContext& g, const ImGuiWindow& window, ImVec2 min, ImVec2 max) {
    ImRect r(min, max);
    r.ClipWith(window.ClipRect);
    const ImVec2 pad = g.Style.TouchExtraPadding;
    const ImVec2 p = g.IO.MousePos;
    return p.x >= r.Min.x - pad.x && p.y >= r.Min.y - pad.y && p.x < r.Max.x + pad.x && p.y < r.Max.y + pad.y;
}

// The glyphs of a text as the toolkit's text drawing finds them, one by one.
void find_glyphs(MeasuredText& m, const ImFont& font, const char* s, const char* end) {
    m.glyphs.clear();
    m.one_line = true;
    m.glyphs_made = true;
    m.table_size = font.Glyphs.Size;
    while (s < end) {
        unsigned int c = static_cast<unsigned char>(*s);
        if (c < 0x80) {
            s += 1;
        } else {
            s += ImTextCharFromUtf8(&c, s, end);
            if (c == 0) break;
        }
        if (c == '\n' || c == '\r') {
            m.one_line = false;
            return;
        }
        if (const ImFontGlyph* g = font.FindGlyph(static_cast<ImWchar>(c)))
            m.glyphs.push_back(static_cast<std::uint32_t>(g - font.Glyphs.Data));
    }
}

// The toolkit's drawing of one uncut line of text, from glyphs found before: decoding and
// looking up each character again, frame after frame, was most of what a row cost. The toolkit
// is a packaged library that the sanitizers do not see into; nor do they here, where their check
// of each glyph's stores made a sanitized frame slower than the toolkit's own drawing.
[[gnu::no_sanitize("address", "undefined")]] void draw_glyphs(ImDrawList& list, const ImFont& font, const MeasuredText& m, float size, ImVec2 pos, ImU32 colour) {
    if ((colour & IM_COL32_A_MASK) == 0 || m.glyphs.empty()) return;
    const ImVec4 clip = list._CmdHeader.ClipRect;
    float x = IM_FLOOR(pos.x);
    const float y = IM_FLOOR(pos.y);
    const float scale = size / font.FontSize;
    if (y > clip.w || y + font.FontSize * scale < clip.y) return;
    const int n = static_cast<int>(m.glyphs.size());
    const int idx_expected = list.IdxBuffer.Size + n * 6;
    list.PrimReserve(n * 6, n * 4);
    ImDrawVert* v = list._VtxWritePtr;
    ImDrawIdx* i = list._IdxWritePtr;
    unsigned int at = list._VtxCurrentIdx;
    const ImU32 untinted = colour | ~IM_COL32_A_MASK;
    const ImFontGlyph* table = font.Glyphs.Data;
    // Written field by field, as the toolkit writes its own glyphs: a sanitized build makes a
    // call of every vertex put together from its parts.
    for (const std::uint32_t* index = m.glyphs.data(), *last = index + n; index != last; ++index) {
        const ImFontGlyph& g = table[*index];
        const float advance = g.AdvanceX * scale;
        if (g.Visible) {
            const float x1 = x + g.X0 * scale, x2 = x + g.X1 * scale;
            const float y1 = y + g.Y0 * scale, y2 = y + g.Y1 * scale;
            if (x1 <= clip.z && x2 >= clip.x) {
                const ImU32 col = g.Colored ? untinted : colour;
                i[0] = static_cast<ImDrawIdx>(at);
                i[1] = static_cast<ImDrawIdx>(at + 1);
                i[2] = static_cast<ImDrawIdx>(at + 2);
                i[3] = static_cast<ImDrawIdx>(at);
                i[4] = static_cast<ImDrawIdx>(at + 2);
                i[5] = static_cast<ImDrawIdx>(at + 3);
                v[0].pos.x = x1, v[0].pos.y = y1, v[0].col = col, v[0].uv.x = g.U0, v[0].uv.y = g.V0;
                v[1].pos.x = x2, v[1].pos.y = y1, v[1].col = col, v[1].uv.x = g.U1, v[1].uv.y = g.V0;
                v[2].pos.x = x2, v[2].pos.y = y2, v[2].col = col, v[2].uv.x = g.U1, v[2].uv.y = g.V1;
                v[3].pos.x = x1, v[3].pos.y = y2, v[3].col = col, v[3].uv.x = g.U0, v[3].uv.y = g.V1;
                v += 4;
                i += 6;
                at += 4;
            }
        }
        x += advance;
    }
    // What was kept for glyphs blank or outside the clip is given back.
    list.VtxBuffer.Size = static_cast<int>(v - list.VtxBuffer.Data);
    list.IdxBuffer.Size = static_cast<int>(i - list.IdxBuffer.Data);
    list.CmdBuffer[list.CmdBuffer.Size - 1].ElemCount -= static_cast<unsigned int>(idx_expected - list.IdxBuffer.Size);
    list._VtxWritePtr = v;
    list._IdxWritePtr = i;
    list._VtxCurrentIdx = at;
}

}  // namespace

void ListRows::add(const std::string& label, std::size_t shown, ImU32 colour, ImVec2 min_size, MeasuredText& measured) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    if (window->SkipItems) return;
    if (placed_) {
        rows_.clear();
        placed_ = false;
        held_ = pointed_ = none;
    }
    // The text is measured and the id hashed once, not every frame: doing both again and again
    // was most of a row's cost.
    const char* text = label.c_str();
    const char* text_end = text + shown;
    if (measured.font != ImGui::GetFont() || measured.font_size != ImGui::GetFontSize()) {
        measured.font = ImGui::GetFont();
        measured.font_size = ImGui::GetFontSize();
        measured.size = ImGui::CalcTextSize(text, text_end);
        measured.glyphs_made = false;
    }
    const ImVec2 pad = g.Style.FramePadding;
    const ImVec2 size(std::max(min_size.x, measured.size.x + pad.x * 2), std::max(min_size.y, measured.size.y + pad.y * 2));
    const ImGuiID seed = window->IDStack.back();
    if (!measured.hashed || measured.seed != seed) {
        measured.id = window->GetID(shown + 2 <= label.size() ? text_end + 2 : text);
        measured.seed = seed;
        measured.hashed = true;
    }
    const ImGuiID id = measured.id;
    // Which hashing the id would have done: only the ids the toolkit follows care.
    if (id == g.ActiveId || id == g.ActiveIdPreviousFrame) ImGui::KeepAliveID(id);
    const ImVec2 at = window->DC.CursorPos;
    ImGui::ItemSize(size, pad.y);
    const ImVec2 end(at.x + size.x, at.y + size.y);
    if (held_ == none && g.ActiveId != 0 && id == g.ActiveId) held_ = rows_.size();
    if (pointed_ == none && pointer_on(g, *window, at, end)) pointed_ = rows_.size();
    rows_.push_back({&label, shown, colour, &measured, at, end});
}

void ListRows::place() {
    placed_ = true;
    target_ = held_ != none ? held_ : pointed_;
    target_clicks_ = {};
    target_hovered_ = target_held_ = target_shown_ = target_menu_opens_ = false;
    idle_fill_ = ImGui::GetColorU32(ImGuiCol_Button);
    if (target_ == none) return;
    // The toolkit's button, as it makes one, for the one row it could see acted on.
    const ImRect bb(rows_[target_].min, rows_[target_].max);
    const ImGuiID id = rows_[target_].measured->id;
    target_shown_ = ImGui::ItemAdd(bb, id);
    if (target_shown_) target_clicks_.clicked = ImGui::ButtonBehavior(bb, id, &target_hovered_, &target_held_);
    Clicks& c = target_clicks_;
    c.hovered = ImGui::IsItemHovered();
    c.double_clicked = c.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    c.secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    c.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    target_menu_opens_ = ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
                         ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
}

Clicks ListRows::row(std::size_t k) {
    last_menu_opens_ = false;
    if (k >= rows_.size()) return {};
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    const ImGuiStyle& style = g.Style;
    const Placed& r = rows_[k];
    const ImRect bb(r.min, r.max);
    const ImGuiID id = r.measured->id;
    const bool target = k == target_;
    const char* text = r.label->c_str();
    const char* text_end = text + r.shown;
    // A row the toolkit would have clipped is not drawn, yet logged, as a button is.
    // As the toolkit clips an item, asked only of a row out of view.
    if (target ? target_shown_ : bb.Overlaps(window->ClipRect) || !ImGui::IsClippedEx(bb, id)) {
        const ImU32 fill = !target                       ? idle_fill_
                           : target_held_ && target_hovered_ ? ImGui::GetColorU32(ImGuiCol_ButtonActive)
                           : target_hovered_              ? ImGui::GetColorU32(ImGuiCol_ButtonHovered)
                                                          : idle_fill_;
        if (target || id == g.NavId) ImGui::RenderNavHighlight(bb, id);
        // The rows at rest are see-through: only a frame that shows is drawn.
        if ((fill & IM_COL32_A_MASK) != 0 || style.FrameBorderSize > 0.0f)
            ImGui::RenderFrame(bb.Min, bb.Max, fill, true, style.FrameRounding);
        // The text placed as the toolkit places a button's, in the row's colour, cut at the row's
        // edge only when it reaches it.
        const ImVec2 text_size = r.measured->size;
        const ImVec2 pad = style.FramePadding;
        const ImVec2 min(bb.Min.x + pad.x, bb.Min.y + pad.y);
        const float room = bb.Max.y - pad.y - min.y;
        const ImVec2 pos(min.x, std::max(min.y, min.y + (room - text_size.y) * style.ButtonTextAlign.y));
        const ImVec4 clip(bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
        const bool cut = min.x + text_size.x >= bb.Max.x || min.y + text_size.y >= bb.Max.y;
        const ImFont& font = *g.Font;
        MeasuredText& m = *r.measured;
        if (!m.glyphs_made || m.table_size != font.Glyphs.Size) find_glyphs(m, font, text, text_end);
        if (cut || !m.one_line)
            window->DrawList->AddText(nullptr, 0.0f, pos, ImGui::GetColorU32(r.colour), text, text_end, 0.0f,
                                      cut ? &clip : nullptr);
        else
            draw_glyphs(*window->DrawList, font, m, g.FontSize, pos,
                        style.Alpha >= 1.0f ? r.colour : ImGui::GetColorU32(r.colour));
    }
    // No other row of the block is under the pointer unless another is held, which keeps the
    // pointer from it, nor is any other held.
    const Clicks c = target ? target_clicks_ : Clicks{};
    last_menu_opens_ = target && target_menu_opens_;
    ui::current_window().widgets.record(id, std::string_view(text, r.shown), bb.Min, bb.Max, c.hovered,
                                        g.ActiveId != 0 && g.ActiveId == id);
    return c;
}

bool ListRows::begin_context_menu(const char* id) {
    // Asked first as the toolkit asks, so that the rows' look is set aside only for a menu that
    // opens or is open, not on every row.
    const bool opens = last_menu_opens_;
    if (!opens && !(ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId) && ImGui::IsPopupOpen(id))) return false;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    pop();
    // As the toolkit's context menu of an item, with the row's own hover in place of the last
    // item's, which is not this row's.
    const ImGuiID popup = window->GetID(id);
    if (opens) ImGui::OpenPopupEx(popup, ImGuiPopupFlags_MouseButtonRight);
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings))
        return true;
    push();
    return false;
}

void ListRows::end_context_menu() {
    ImGui::EndPopup();
    push();
}

void text(std::string_view t, float size, ImU32 colour) { ui::label_sized(t, size, colour); }

bool menu_item(const std::string& label) {
    const bool chosen = ImGui::MenuItem(label.c_str());
    ui::log_last_item(label);
    return chosen;
}

void heading(std::string_view t, float size, ImU32 colour) {
    const ui::FontAtlas& fonts = ui::current_window().shared().fonts;
    if (fonts.has_bold()) {
        ui::bold_label(t, size, colour);
        return;
    }
    ui::label_sized(t, size, colour);
    // Without a bold cut in the atlas a second stroke one pixel to the right sets the words bold,
    // as faux-bold renderers do.
    ImFont* font = fonts.font(size);
    if (!font || !ImGui::IsItemVisible()) return;
    const ImVec2 at = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(font, font->FontSize, ImVec2(at.x + 1, at.y), colour, t.data(), t.data() + t.size());
}

bool text_field(const char* id, const char* hint, std::string& value, float width) {
    ImGui::SetNextItemWidth(std::max(width, 20.0f));
    const bool changed = ImGui::InputTextWithHint(
        id, hint, value.data(), value.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
        ui::resize_string,
        &value);
    ui::log_last_item(id);
    return changed;
}

}  // namespace plix::browser::widgets
