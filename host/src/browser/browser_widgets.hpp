#pragma once
// The few widget forms the browser's tabs share: buttons in a given size and colour that report
// clicks, double clicks, secondary clicks and drags, text fields bound to a text, and sized labels.

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plix::browser::widgets {

inline constexpr ImU32 green = IM_COL32(76, 217, 100, 255);
inline constexpr ImU32 red = IM_COL32(255, 59, 48, 255);
inline constexpr ImU32 blue = IM_COL32(90, 150, 255, 255);
inline constexpr ImU32 primary = IM_COL32(235, 235, 240, 255);
inline constexpr ImU32 secondary = IM_COL32(155, 160, 170, 255);
// Hints and idle marks: below the secondary grey, yet 4.5:1 on the browser's fills.
inline constexpr ImU32 dim = IM_COL32(130, 135, 145, 255);
inline constexpr ImU32 unselected_fill = IM_COL32(24, 26, 30, 255);
inline constexpr ImU32 selected_fill = IM_COL32(48, 50, 56, 255);
inline constexpr ImU32 well = IM_COL32(16, 17, 20, 255);

struct ButtonStyle {
    float text_size = 11;
    ImU32 colour = primary;
    ImU32 fill = 0;  // 0: no fill
    ImVec2 min_size{0, 0};
    bool frameless = false;
    bool enabled = true;
    const char* hover = nullptr;
};

struct Clicks {
    bool clicked = false;
    bool double_clicked = false;
    bool secondary = false;
    bool dragged = false;
    bool hovered = false;
};

// `label` is drawn and logged; `id` (when given) tells apart buttons with equal labels.
Clicks button(const std::string& label, const ButtonStyle& style, const char* id = nullptr);

// A row text's size, glyphs and id, kept with the row: the size and glyphs change only with the
// font they are set in, the id only with the ids the row is drawn under.
struct MeasuredText {
    const ImFont* font = nullptr;
    float font_size = 0;
    ImVec2 size;
    bool hashed = false;
    ImGuiID seed = 0;  // the id stack's top the id was hashed under
    ImGuiID id = 0;
    // The text's glyphs, as places in the font's glyph table, looked up once rather than every
    // frame; none for a text the toolkit lays out in more than one line. A font built again at
    // the same size keeps its table's order, so the places stay right while its atlas moves.
    std::vector<std::uint32_t> glyphs;
    bool glyphs_made = false;
    bool one_line = true;  // no line break, which the toolkit lays out apart
    int table_size = 0;    // the font's glyph count when they were looked up
};

// The rows of a long list, each drawn as `button` draws a frameless one with a width over 100:
// the font, the fills and the text's alignment are set once for the list rather than once a row,
// and a row's label comes made, so that a row costs little beyond its text.
//
// Rows come in blocks: `add` lays each out, `place` ends the block, and `row` then draws the
// block's rows one by one and tells what was done to each. Only one row of a block can be acted
// on in a frame, the one held or else the one under the pointer, so that row alone is made the
// toolkit's item, under its own id, as a button would be; the others are drawn and logged as
// the buttons they stand for, which neither the pointer nor a press could reach this frame.
class ListRows {
public:
    explicit ListRows(float text_size);
    ~ListRows();
    ListRows(const ListRows&) = delete;
    ListRows& operator=(const ListRows&) = delete;

    // The block's next row, laid out under the last. `label` is the row's text, then "##" and an
    // id that tells it from rows of equal text; `shown` is the text's length, which is what is
    // logged. `measured` is the text's size and id from the row's last frame, measured again
    // when the font differs and hashed again when the ids it is drawn under do. The label and
    // `measured` must last until the block's rows are drawn.
    void add(const std::string& label, std::size_t shown, ImU32 colour, ImVec2 min_size, MeasuredText& measured);
    // Ends the block: its held or pointed row is made an item and its clicks worked out.
    void place();
    // Draws and logs the block's row `k` (in the order added) and gives its clicks.
    Clicks row(std::size_t k);
    // The last drawn row's context menu under `id`, open after a secondary click on the row: true
    // while it shows, and then its items follow and `end_context_menu` closes it. The menu is
    // drawn in the window's own font and colours, not the rows'.
    bool begin_context_menu(const char* id);
    void end_context_menu();

private:
    struct Placed {
        const std::string* label;
        std::size_t shown;
        ImU32 colour;
        MeasuredText* measured;
        ImVec2 min, max;
    };
    void push();
    void pop();
    ImFont* font_ = nullptr;
    std::vector<Placed> rows_;
    // The rows' room kept from one list to the next, so that a frame's blocks find it made
    // rather than growing it anew every frame.
    static thread_local std::vector<Placed> spare_;
    bool placed_ = false;  // the next `add` starts a block
    std::size_t held_ = static_cast<std::size_t>(-1);     // the row the toolkit holds active
    std::size_t pointed_ = static_cast<std::size_t>(-1);  // the first row under the pointer
    std::size_t target_ = static_cast<std::size_t>(-1);   // the one made an item; none is past the rows
    ImU32 idle_fill_ = 0;  // a row's fill neither hovered nor held
    Clicks target_clicks_;
    bool target_hovered_ = false;  // by the toolkit's button, which sets the fill
    bool target_held_ = false;
    bool target_shown_ = false;       // the toolkit did not clip it
    bool target_menu_opens_ = false;  // a secondary release on it, popups or not
    bool last_menu_opens_ = false;    // of the row drawn last
};
void text(std::string_view text, float size, ImU32 colour);
// A section's heading: `text` set bold.
void heading(std::string_view text, float size, ImU32 colour);
// A single-line field bound to `value`; true when it changed.
bool text_field(const char* id, const char* hint, std::string& value, float width);
std::string glyph(char32_t code_point);
// An entry of a context menu, logged as the buttons are; true when chosen.
bool menu_item(const std::string& label);

}  // namespace plix::browser::widgets
