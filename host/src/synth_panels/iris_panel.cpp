/*
 * Draws the Iris instrument's editor with ImGui: a header bar, then a framed row of cards holding
 * the picture, its loading buttons and the parameter knobs. iris_panel runs each frame and asks
 * iris_layout and iris_columns for sizes before it draws. Card bodies pass parameter ids to the
 * shared knob and dropdown helpers, which work through one parameter context. A picture file is
 * chosen in a dialog whose answer is collected in a later frame, then read, loaded and shown by
 * the preview from the image cache. The helpers that centre items share card_inner_max, which card
 * sets around each body, and sizes are multiplied by the zoom z.
 */
#include "synth_panels/iris_panel.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "synth_panels/header_bars.hpp"
#include "synth_panels/iris_image.hpp"
#include "synth_panels/subtractive_frame.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/knobs.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/sliders.hpp"
#include "frame_io/textures.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <array>
#include <cerrno>
#include <optional>
#include <set>
#include <utility>
#include <string_view>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <cstdio>

#include <sys/stat.h>

namespace plix::synth_panels {

namespace {

using devices::ParamSpec;

// Rounds to the nearest 1/32 of a point, so 10.02 becomes 10.03125.
float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

// Contents too tall for such a box are clipped, not scrolled, and without a background of its own
// the box lets the card behind show through.
constexpr ImGuiWindowFlags box_flags =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;

// The order matters: iris_layout treats the value 2, the index of "H.Snap", as the mapping that
// needs the scale and root dropdowns.
constexpr std::array<const char*, 3> mappings = {"Log", "Linear", "H.Snap"};
constexpr std::array<const char*, 24> scales = {
    "Major",     "Minor",     "Harm.Minor", "Mel.Minor", "Dorian",   "Phrygian", "Lydian",   "Mixolydian",
    "Locrian",   "SuperLocrian", "Maj.Penta", "Min.Penta", "Blues", "Maj.Blues", "WholeTone", "Dim.HW",
    "Dim.WH",    "Augmented", "Hung.Minor", "Persian",  "Hirajoshi", "In Sen",  "Kumoi",    "Chromatic"};
constexpr std::array<const char*, 12> roots = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr std::array<const char*, 3> head_modes = {"Linear", "PingPong", "Spiral"};

// Indexed by head number in preview, so it needs an entry for both heads the loop there visits.
constexpr ImU32 head_colours[2] = {IM_COL32(0x4c, 0xd9, 0x64, 255), IM_COL32(0xff, 0x5a, 0x5a, 255)};

// The card being drawn: its content region's right and bottom edges. Cards are groups, not child
// windows, because the toolkit rounds a child's size down to whole points and the columns' widths
// are fractions of the frame.
ImVec2 card_inner_max(FLT_MAX, FLT_MAX);

// Width from the cursor to the nearer of two right edges: the card's inner edge and the current
// window's content edge. Outside a card the first is FLT_MAX, so the window decides; inside a
// child box narrower than the card, the box's own edge does.
float avail_width() {
    const float right = std::min(card_inner_max.x, ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x);
    return right - ImGui::GetCursorScreenPos().x;
}

// Moves the cursor so that an item `width` wide sits in the middle of the space left on the line.
void centre(float width) {
    const float avail = avail_width();
    // An item wider than the space left stays at the cursor, so it overflows to the right and
    // never starts left of the margin.
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
}

float knob_width(float size, float z) { return devices::knob_cell_size(size, z).x; }

// A row of knob cells of one size, centred in the card.
void knob_row(devices::InstrumentParamContext& ctx, std::initializer_list<ParamSpec> knobs, float size, float z) {
    // The row is n cells plus n - 1 gaps, measured with the spacing in force now. SameLine below
    // uses the same spacing, so a style change between the two would put the row off centre.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    centre(knobs.size() * knob_width(size, z) + (knobs.size() - 1) * spacing);
    bool first = true;
    for (const ParamSpec& k : knobs) {
        if (!first) ImGui::SameLine();
        first = false;
        devices::param_knob_cell(ctx, k, size);
    }
}

void title(const char* text, float z) {
    ImFont* font = ImGui::GetFont();
    const float size = 9 * z;
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, text);
    centre(extent.x);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The text goes straight to the draw list, which layout doesn't see. The Dummy claims the room
    // for it, so the next item starts below the title.
    ImGui::Dummy(extent);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Drawn twice half a point apart: it reads as strong whether or not the atlas holds a bold face.
    dl->AddText(font, size, at, ui::colours::light_text, text);
    dl->AddText(font, size, ImVec2(at.x + 0.5f * z, at.y), ui::colours::light_text, text);
}

// One point wide in layout and tall as asked. Callers put SameLine on both sides to keep it in the
// row.
void vertical_separator(float height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(1, height));
    ui::line(ImGui::GetWindowDrawList(), at, ImVec2(at.x, at.y + height), ui::colours::outline, 1.0f);
}

// A card: its rectangle with shadow and background, then its title and contents inside a 2z margin.
template <class Body>
void card(const char* name, float width, float height, float z, Body&& body) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Only the painting is skipped when the card is out of view. The body still runs, so its
    // widgets and the layout stay the same.
    if (ImGui::IsRectVisible(min, max)) {
        ui::paint_raised_panel(dl, min, max, z);
    }
    // Saved here and put back after the body, so that centring outside the card no longer uses its
    // edges, and a card drawn within a card would leave the outer one's edges intact.
    const ImVec2 outer_card = card_inner_max;
    card_inner_max = ImVec2(max.x - 2 * z, max.y - 2 * z);
    ImGui::BeginGroup();
    ImGui::PushClipRect(min, max, true);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 2 * z));
    ImGui::SetCursorScreenPos(ImVec2(min.x, min.y + 2 * z));
    // The group took the card's left edge as its line start, so after this indent each new line in
    // the body begins 2z inside the card, not just the first.
    ImGui::Indent(2 * z);
    title(name, z);
    // The body receives the width between the margins: 2z for the indent on the left and 2z on the
    // right.
    body(width - 4 * z);
    ImGui::Unindent(2 * z);
    ImGui::PopStyleVar();
    ImGui::PopClipRect();
    ImGui::EndGroup();
    card_inner_max = outer_card;
    // The card takes exactly its own rectangle in the row, whatever its contents measured.
    ImGui::SetCursorScreenPos(min);
    // This is now the last item, so a SameLine after the card continues from the card's right edge
    // even if its contents were narrower or spilled over.
    ImGui::Dummy(ImVec2(width, height));
    ui::log_last_item(fmt::format("{} card", name));
}

// A path with no usable last part is shown whole: "/a/cat.png" gives "cat.png", while "/a/b/" has
// an empty file name and is shown as it is.
std::string shown_file_name(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    return name.empty() || name == "." || name == ".." ? path : name;
}

// The whole file; one larger than a picture may be is refused from its size, unread.
Result<std::vector<std::uint8_t>> read_picture_file(const std::string& path) {
    const auto failed = [](int e) { return fail(fmt::format("Failed to read file: {}", std::strerror(e))); };
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return failed(errno);
    struct stat st {};
    // The size is asked of the open handle, so it belongs to the same file that is read below.
    // Only a regular file's size is believed; for a pipe, or when fstat fails, the limit inside
    // the read loop is what bounds memory.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > iris_max_file_bytes) {
        std::fclose(f);
        return fail(fmt::format("Image file too large ({} MB, max {} MB)", static_cast<std::uint64_t>(st.st_size) / 1'048'576,
                                iris_max_file_bytes / 1'048'576));
    }
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> chunk(1 << 16);
    std::size_t n = 0;
    // Reads 64 KiB at a time and stops once past the limit, so the buffer ends at most one chunk
    // over it. The oversized data is returned as a success and it is up to the load to turn it
    // down.
    while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        if (out.size() > iris_max_file_bytes) break;  // grew while being read: the load refuses it
    }
    // Kept before fclose, which may overwrite errno and so lose the reason for a failed read.
    const int error = errno;
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) return failed(error);
    return out;
}

// The dialog answers in a later frame, taken by this track's image card wherever the track then sits.
std::string image_purpose(const Uuid& track) { return fmt::format("iris image {}", track.to_string()); }

// Only starts the question; nothing is returned here. iris_image_controls later takes the answer
// under the same image_purpose string, which holds the track's id so that two tracks' dialogs
// can't be mixed up. Without a picks object no dialog opens.
void ask_for_image(const Uuid& track, app::FileDialogs* dialogs, app::FilePicks* picks) {
    if (!picks) return;
    app::FileFilter filter{"Image", "png", {"jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "ico", "tga", "qoi"},
                           "Load image for Iris", {}};
    (void)picks->ask(dialogs, image_purpose(track), filter, app::FileAction::Open);
}

// Reads the chosen file and hands its bytes to the load. A failure at either step is stored as the
// track's load error, which image_card shows under the preview, and a successful load removes an
// earlier one.
void load_from_file(std::uint64_t track, const Uuid& track_id, commands::CommandSender& command_tx,
                    const std::string& chosen) {
    auto& memory = ui::memory();
    auto bytes = read_picture_file(chosen);
    if (!bytes) {
        set_iris_load_error(memory, track_id, bytes.error());
        return;
    }
    // The path is passed through utf8::lossy because a file name may hold bytes that aren't valid
    // UTF-8, while the path is later drawn as text.
    Status loaded =
        load_iris_image_texture(memory, command_tx, track, track_id, std::move(bytes.value()), utf8::lossy(chosen));
    if (loaded) memory.remove<std::string>(iris_load_error_key(track_id));
    else set_iris_load_error(memory, track_id, loaded.error());
}

// Texture names begin with this and then the track's id in its 36-character text form.
// free_unshown_iris_textures reads the track back out of the name, so both parts must keep their
// places.
constexpr std::string_view texture_prefix = "iris_image_";

// The preview's texture in the current window's renderer, uploaded the first time it is drawn
// there. None without a renderer that takes pictures: the cells are painted instead.
std::optional<ImTextureID> preview_texture(const IrisPreview& tex) {
    frame_io::TextureStore* store = frame_io::textures();
    if (!store || tex.pixels.empty()) return std::nullopt;
    if (auto id = store->find(tex.name)) return id;
    // A picture the renderer refused is not offered again every frame; its cells are painted.
    static std::set<std::pair<const frame_io::TextureStore*, std::string>> refused;
    if (refused.contains({store, tex.name})) return std::nullopt;
    auto uploaded = store->upload_rgba(tex.name, tex.pixels_x, tex.pixels_y, tex.pixels);
    if (!uploaded) {
        log::warn("[UI] The picture preview {} is painted in cells: {}", tex.name, uploaded.error());
        refused.insert({store, tex.name});
        return std::nullopt;
    }
    return uploaded.value();
}

}  // namespace

// Frees each picture texture in the current renderer that its track's cache entry no longer names.
// Textures without the prefix belong to others and are left alone.
void free_unshown_iris_textures(ui::AppMemory& memory) {
    frame_io::TextureStore* store = frame_io::textures();
    if (!store) return;
    for (const std::string& name : store->texture_names()) {
        if (!name.starts_with(texture_prefix)) continue;
        const std::string_view rest = std::string_view(name).substr(texture_prefix.size());
        // Anything after the id's 36 characters is ignored for finding the track but still counts
        // in the comparison below, so an older picture of the same track is freed once the cache
        // names a newer one. A name whose id doesn't parse is freed too.
        const auto track = Uuid::parse(rest.substr(0, std::min<std::size_t>(rest.size(), 36)));
        const IrisImageCacheEntry* entry = track ? iris_image_cache(memory, track.value()) : nullptr;
        if (!entry || !entry->texture || entry->texture->name != name) store->free_texture(name);
    }
}

namespace {

void preview(const Uuid& track, float aw, float z) {
    auto& memory = ui::memory();
    const float ah = card_inner_max.y - ImGui::GetCursorScreenPos().y;
    // Leaves 12z under the picture for the file name. The floor of 30z also keeps the upper bound
    // of the clamp below from falling under its lower bound.
    const float hmax = std::max(ah - 12 * z, 30 * z);
    const IrisImageCacheEntry* entry = iris_image_cache(memory, track);
    if (!entry || !entry->texture) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(aw, hmax));
        ImFont* font = ImGui::GetFont();
        const char* text = "No image \u2014 AI or Load";
        const ImVec2 extent = font->CalcTextSizeA(8 * z, 1e9f, 0.0f, text);
        ImGui::GetWindowDrawList()->AddText(font, 8 * z,
                                            ImVec2(at.x + (aw - extent.x) * 0.5f, at.y + (hmax - extent.y) * 0.5f),
                                            ui::colours::muted_text, text);
        ui::log_last_item(text);
        return;
    }
    const IrisPreview& tex = *entry->texture;
    const float wt = static_cast<float>(tex.width), ht = static_cast<float>(tex.height);
    // The box takes the height the picture needs at full width, within limits. With z = 1 and aw =
    // 200, a 400x100 picture gets h = 50 and fills the box. A 100x400 one wants 800; if hmax is
    // 220, h is 220, the scale 0.55, and the picture is 55 wide with 72.5 free on each side.
    const float h = std::clamp(aw * ht / std::max(wt, 1.0f), 30 * z, hmax);
    const ImVec2 box = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(aw, h));
    ui::log_last_item("iris_preview");
    // Fitted into the box with its aspect ratio kept, centred.
    const float scale = std::min(aw / std::max(wt, 1.0f), h / std::max(ht, 1.0f));
    const float pw = wt * scale, ph = ht * scale;
    const ImVec2 pmin(box.x + (aw - pw) * 0.5f, box.y + (h - ph) * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (const auto id = preview_texture(tex)) {
        // Drawing the image moves the layout cursor. It is put back so the caption starts below
        // the whole box, not below the fitted picture.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(pmin);
        frame_io::textures()->image(*id, ImVec2(pw, ph));
        ImGui::SetCursorScreenPos(after);
    } else if (tex.cells_x > 0 && tex.cells_y > 0) {
        const float cw = pw / tex.cells_x, ch = ph / tex.cells_y;
        for (std::uint32_t y = 0; y < tex.cells_y; ++y)
            for (std::uint32_t x = 0; x < tex.cells_x; ++x) {
                // Cells are stored row by row with four bytes each: red, green, blue and alpha. A
                // fully transparent cell is skipped and the card shows through.
                const std::uint8_t* c = tex.cells.data() + (std::size_t{y} * tex.cells_x + x) * 4;
                if (c[3] == 0) continue;
                dl->AddRectFilled(ImVec2(pmin.x + x * cw, pmin.y + y * ch), ImVec2(pmin.x + (x + 1) * cw, pmin.y + (y + 1) * ch),
                                  IM_COL32(c[0], c[1], c[2], c[3]));
            }
    }
    if (const auto* heads = memory.get_temp<IrisScanHeadHandle>(iris_scan_heads_key(track))) {
        for (int head = 0; head < 2; ++head) {
            const float p = heads->position(head);
            // A head at zero or below gets no line, and written this way the test drops NaN as
            // well. Positions above 1 are held at the picture's right edge.
            if (!(p > 0)) continue;
            const float x = pmin.x + std::min(p, 1.0f) * pw;
            ui::line(dl, ImVec2(x, pmin.y), ImVec2(x, pmin.y + ph), head_colours[head], 1.5f * z);
        }
    }
    ui::caption_label_muted(shown_file_name(entry->path));
}

void image_card(devices::InstrumentParamContext& ctx, const Uuid& track_id, app::FileDialogs* dialogs,
                app::FilePicks* picks, float inner, float z) {
    // The controls go first, so a load or clear asked for in this frame is issued before the
    // preview and the error line read the memory.
    iris_image_controls(ctx.track, track_id, ctx.command_tx, dialogs, picks);
    preview(track_id, inner, z);
    if (const std::string* error = iris_load_error(ui::memory(), track_id))
        ui::caption_label_muted(fmt::format("\u26a0 {}", *error));
}

void mix_cell(devices::InstrumentParamContext& ctx, float z) {
    const float wa = avail_width();
    // The fader takes the width left less 20z, held between 80z and 160z: at z = 1, 150 points
    // give 130, 300 give 160 and 60 give 80. The box is 15z wider than the fader, and starting
    // 7.5z in centres it.
    const float f = std::min(160 * z, std::max(80 * z, wa - 20 * z));
    ImGui::BeginChild("mix_ab", ImVec2(f + 15 * z, 34 * z), false, box_flags);
    ImGui::SetCursorPosX((15 * z) * 0.5f);
    float value = devices::current_value(ctx, 24);
    const devices::ParamRange range = devices::param_range(ctx, {"Mix A/B", 24});
    devices::note_param_range(24, "Mix A/B", range.min, range.max);
    ui::Response r = ui::mixer_fader(value, false, "Mix A/B##fader", range.min, range.max, f, 14 * z);
    // The response is replaced by the one returned here, so the change and hover tests below also
    // see whatever the shared parameter interactions add.
    r = devices::attach_param_interactions(r, midi_learn::target::PluginParam{ctx.track, 24}, range.min, range.max);
    if (r.changed) devices::write_value(ctx, 24, value);
    if (r.hovered) ImGui::SetTooltip("%s", fmt::format("{}: {:.3f}", "Mix A/B", value).c_str());
    const ImFont* font = ImGui::GetFont();
    centre(font->CalcTextSizeA(8 * z, 1e9f, 0.0f, "Mix A/B").x);
    ui::caption_label_muted("Mix A/B");
    ImGui::EndChild();
}

void envelope_card(devices::InstrumentParamContext& ctx, float z) {
    const float s = 28 * z;
    // The separators take the height of a knob cell, so they span the knobs beside them.
    const float height = devices::knob_cell_size(s, z).y;
    devices::param_knob_cell(ctx, {"Attack", 25, true}, s);
    ImGui::SameLine();
    devices::param_knob_cell(ctx, {"Decay", 26, true}, s);
    ImGui::SameLine();
    devices::param_knob_cell(ctx, {"Sustain", 27}, s);
    ImGui::SameLine();
    devices::param_knob_cell(ctx, {"Release", 28, true}, s);
    ImGui::SameLine();
    vertical_separator(height);
    ImGui::SameLine();
    devices::param_knob_cell(ctx, {"Poly", 29}, s);
    ImGui::SameLine();
    devices::param_knob_cell(ctx, {"Gain", 30}, s);
    ImGui::SameLine();
    vertical_separator(height);
    ImGui::SameLine();
    mix_cell(ctx, z);
}

// c2 is the card's outer width, so the dropdowns end up 10z narrower than the card but at least
// 60z wide. The scale and root dropdowns appear only with snap, which must come from the same
// iris_layout result that set the card's height.
void mapping_card(devices::InstrumentParamContext& ctx, bool snap, float c2, float z) {
    const float w = std::max(c2 - 10 * z, 60 * z);
    centre(w);
    devices::param_dropdown_synth(ctx, 2, mappings, w);
    knob_row(ctx, {{"Min", 0, true}, {"Max", 1, true}}, 24 * z, z);
    if (!snap) return;
    centre(w);
    devices::param_dropdown_synth(ctx, 3, scales, w);
    centre(w);
    devices::param_dropdown_synth(ctx, 4, roots, w);
}

void coloured_caption(ImU32 colour, const char* caption) {
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(colour), "\u25a0");
    ImGui::SameLine();
    ui::caption_label_muted(caption);
}

void routing_card(devices::InstrumentParamContext& ctx, float z) {
    coloured_caption(IM_COL32(0x5a, 0xdc, 0x6e, 255), "Tilt (G)");
    knob_row(ctx, {{"Amt", 8}, {"Pol", 9}}, 30 * z, z);
    ImGui::Dummy(ImVec2(0, 6 * z));
    coloured_caption(IM_COL32(0x5a, 0x96, 0xff, 255), "Width (B)");
    knob_row(ctx, {{"Amt", 10}, {"Base", 11}}, 30 * z, z);
}

void heads_card(devices::InstrumentParamContext& ctx, float c4, float z) {
    // The row holds two columns, two 4z gaps and a one-point separator. For c4 = 360 and z = 1
    // each column is 173, so 173 + 4 + 1 + 4 + 173 = 355 fits in the box's 356.
    const float w = (c4 - 14 * z) / 2;
    ImGui::BeginChild("heads_row", ImVec2(c4 - 4 * z, 122 * z), false, box_flags);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 2 * z));
    iris_scan_head_column(ctx, "HEAD A", {12, 13, 14, 15, 16, 17}, w);
    ImGui::SameLine(0, 4 * z);
    vertical_separator(122 * z);
    ImGui::SameLine(0, 4 * z);
    // Head B's ids are head A's plus six, in the same order.
    iris_scan_head_column(ctx, "HEAD B", {18, 19, 20, 21, 22, 23}, w);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

}  // namespace

// Sizes the frame from the width on offer; z must be above zero because it divides. The width is
// held between 950 and 1280 zoom units, so 1600 points at z = 1 give 1280, while at z = 2 they
// count as 800 units and give 1900, wider than what was offered.
IrisLayout iris_layout(float content_width, float y_mapping, float z) {
    IrisLayout l;
    // The finite test comes first because lround has no defined result for NaN or infinity. Such a
    // value counts as no snap.
    l.harmonic_snap = std::isfinite(y_mapping) && std::lround(y_mapping) == 2;
    l.mapping_height = (l.harmonic_snap ? 152 : 104) * z;
    // The 87z is for the card below the mapping and the gap between them. With the present heights
    // the floor wins either way, as 152 + 87 = 239 is under 248, so switching to snap moves the
    // split between the two cards and not the frame's height.
    l.row_height = std::max(l.mapping_height + 87 * z, 248 * z);
    l.frame_width = std::clamp(content_width / z, 950.0f, 1280.0f) * z;
    l.frame_height = l.row_height + 16 * z;
    return l;
}

IrisColumns iris_columns(float inner_width, float z) {
    // Takes off the three gaps between four columns, each 5z, which must match gap in iris_panel.
    // For an inner width of 1272 at z = 1, a is 1257 and the columns are about 414.8, 188.6, 150.8
    // and 502.8, which add up to it again.
    const float a = inner_width - 3 * (2 * z + 3 * z);
    IrisColumns c;
    c.image = std::max(0.33f * a, 200 * z);
    c.mapping = std::max(0.15f * a, 80 * z);
    c.routing = std::max(0.12f * a, 90 * z);
    // The heads get what the other shares leave, 40 percent. The floors don't act at the widths
    // iris_layout gives: its narrowest frame makes a 927z and this column 370.8z.
    c.heads = std::max(a - 0.33f * a - 0.15f * a - 0.12f * a, 360 * z);
    return c;
}

// Draws one head's controls in a child box. The box is named by the label, so the labels must
// differ: that is what keeps the "On", "Loop" and knob ids of two heads apart. The zoom comes from
// panel_zoom, so it must be set before the call.
void iris_scan_head_column(devices::InstrumentParamContext& ctx, const char* label, const IrisHeadIds& ids,
                           float column_width) {
    const float z = ui::panel_zoom();
    ImGui::BeginChild(label, ImVec2(column_width, 122 * z), false, box_flags);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * z, 2 * z));
    const ImFont* font = ImGui::GetFont();
    centre(font->CalcTextSizeA(8 * z, 1e9f, 0.0f, label).x);
    ui::caption_label_bright(label);
    // The two toggles, 28z and 34z wide, and the 2z spacing pushed above are centred as one 64z
    // item.
    centre(28 * z + 2 * z + 34 * z);
    devices::param_toggle_synth(ctx, ids.enabled, "On", 28 * z);
    ImGui::SameLine();
    devices::param_toggle_synth(ctx, ids.loop, "Loop", 34 * z);
    const float mw = std::max(column_width - 6 * z, 58 * z);
    centre(mw);
    devices::param_dropdown_synth(ctx, ids.mode, head_modes, mw);
    // Rate turns over the engine's whole 0..20: a logarithmic knob needs a bottom above zero and
    // could never bring a head to a standstill.
    knob_row(ctx, {{"Rate", ids.rate, true}, {"Off", ids.offset}, {"Lvl", ids.level}},
             38 * z, z);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

// Draws the three buttons in one row and acts on the clicks only after all of them are drawn. A
// dialog's answer is collected on every call, whether or not a button was pressed. Clear comes
// last, so if an answer arrives in the same frame, the clear is issued after the load.
void iris_image_controls(std::uint64_t track, const Uuid& track_id, commands::CommandSender& command_tx,
                         app::FileDialogs* dialogs, app::FilePicks* picks) {
    auto& memory = ui::memory();
    // The sparkle and the folder are the icon font's glyphs: the text face draws neither emoji.
    const std::string ai_label = ui::icons::prefixed(ui::icons::sparkle, "AI");
    const bool ai = ImGui::Button(ai_label.c_str());
    ui::log_last_item(ai_label);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Generate with AI\u2026");
    ImGui::SameLine();
    const std::string load_face = ui::icons::label(ui::icons::folder_open, "Load");
    const bool load = ImGui::Button(load_face.c_str());
    ui::log_last_item(load_face);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Load image file\u2026");
    ImGui::SameLine();
    const bool clear = ImGui::Button("\u2715");
    ui::log_last_item("\u2715");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Clear image");
    // The assistant's window opens for this track; its finished picture comes back through the
    // same load as a file's.
    if (ai) memory.insert_temp(ui::memory_id(app::ai::image_request_key), app::ai::IrisImageRequest{track});
    if (load) ask_for_image(track_id, dialogs, picks);
    // A cancelled dialog leaves no answer: the picture shown stays.
    if (picks)
        if (auto chosen = picks->take(image_purpose(track_id))) load_from_file(track, track_id, command_tx, *chosen);
    if (clear) clear_iris_image(memory, command_tx, track, track_id);
}

void iris_panel(InstrumentPanelArgs& args) {
    poll_iris_scan_heads(ui::memory(), args.command_tx, args.track, args.track_id);
    free_unshown_iris_textures(ui::memory());
    // Zoom keys are read only while there is a current window, and before the header, which is
    // then given the new zoom.
    if (ui::has_current_window()) args.zoom = zoom_after_keys(args.zoom, args.detached, ui::input());
    {
        HeaderBarArgs bar{0, args.overrides, args.descriptors, args.command_tx, args.track, args.detached, args.zoom,
                          args.file_dialogs, args.file_picks, args.track_id, args.edits};
        ImGui::BeginGroup();
        iris_header_bar(bar);
        ImGui::EndGroup();
        ImGui::Dummy(ImVec2(0, 4));
    }
    // Must come before the cards, because iris_scan_head_column takes its zoom from here and not
    // as an argument.
    ui::set_panel_zoom(args.zoom);
    const float z = ui::panel_zoom();
    devices::InstrumentParamContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, {}, args.track_id, args.edits};

    ImGui::PushID("iris_editor");
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Both edges are rounded before subtracting, so the width is the distance between the rounded
    // edges and a whole number of 1/32 steps.
    const float content = round32(viewport->WorkPos.x + viewport->WorkSize.x) - round32(viewport->WorkPos.x);
    const IrisLayout layout = iris_layout(content, devices::current_value(ctx, 2), z);
    const ImVec2 size(layout.frame_width, layout.frame_height);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    // Reserves the whole frame as one item first. The cards are then drawn over it, and the cursor
    // saved below is put back at the end, so what follows the panel depends on the frame's size
    // and not on the cards'.
    ImGui::Dummy(size);
    ui::log_last_item("iris_frame");
    if (ImGui::IsRectVisible(min, max)) {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        ui::paint_vertical_gradient(painter, min, max, IM_COL32(0x1a, 0x1c, 0x21, 255),
                                         IM_COL32(0x0d, 0x0e, 0x10, 255));
        ui::stroke_rect(painter, min, max, ui::colours::outline, 0, z, ui::StrokePlace::Inside);
        ui::paint_bevel_frame(painter, min, max, false, z);
    }
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(min.x + 4 * z, min.y + 4 * z));
    ImGui::BeginGroup();
    ImGui::PushClipRect(ImVec2(min.x + 4 * z, min.y + 4 * z), ImVec2(max.x - 4 * z, max.y - 4 * z), true);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * z, 2 * z));
    // The 8z is the 4z inset on both sides, the same inset as the clip rectangle above.
    const IrisColumns cols = iris_columns(size.x - 8 * z, z);
    const float r = layout.row_height;
    const float gap = 3 * z + 2 * z;  // the row's spacing after an item, then the 2z space

    card("IMAGE", cols.image, r, z, [&](float inner) { image_card(ctx, args.track_id, args.file_dialogs, args.file_picks, inner, z); });
    ImGui::SameLine(0, gap);
    {
        ImGui::BeginGroup();
        const ImVec2 top = ImGui::GetCursorScreenPos();
        card("Y-MAPPING", cols.mapping, layout.mapping_height, z,
             [&](float) { mapping_card(ctx, layout.harmonic_snap, cols.mapping, z); });
        // Placed by hand because the group's own line spacing is 2z and this gap is 3z. The two
        // cards and the gap add up to r, which lines their bottom edge up with the neighbouring
        // columns.
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + layout.mapping_height + 3 * z));
        card("SPECTRAL", cols.mapping, r - layout.mapping_height - 3 * z, z, [&](float) {
            knob_row(ctx, {{"Parts", 5}, {"Gamma", 6, true}, {"Floor", 7}},
                     24 * z, z);
        });
        ImGui::EndGroup();
    }
    ImGui::SameLine(0, gap);
    card("RGB ROUTING", cols.routing, r, z, [&](float) { routing_card(ctx, z); });
    ImGui::SameLine(0, gap);
    {
        ImGui::BeginGroup();
        const ImVec2 top = ImGui::GetCursorScreenPos();
        // The heights here share r as well: at r = 248z the upper card gets 157z, then a 3z gap
        // and 88z for the envelope. Changing the 88z or the gap means changing the 91z in both
        // places.
        card("SCAN HEADS", cols.heads, r - 91 * z, z, [&](float) { heads_card(ctx, cols.heads, z); });
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + r - 91 * z + 3 * z));
        card("ENVELOPE", cols.heads, 88 * z, z, [&](float) { envelope_card(ctx, z); });
        ImGui::EndGroup();
    }

    // The style, clip rectangle, group and id pushed above are closed in reverse order, and the
    // cursor is restored only after EndGroup, which moves it.
    ImGui::PopStyleVar();
    ImGui::PopClipRect();
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(after);
    ImGui::PopID();
    // Moving heads are drawn from cells the engine moves: keep frames coming while they show.
    if (iris_image_cache(ui::memory(), args.track_id) &&
        ui::memory().get_temp<IrisScanHeadHandle>(iris_scan_heads_key(args.track_id)))
        ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
}

}  // namespace plix::synth_panels
