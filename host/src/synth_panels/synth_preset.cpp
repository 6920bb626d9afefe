/*
 * Turns a synthesizer's parameter values into a JSON preset file and back, and draws the row of
 * buttons for doing so. Save and Load only ask for a file; the answer is taken by preset_row in a
 * later frame and passed to save_chosen or load_chosen. Defaults, factory presets and loaded files
 * each reach the instrument as one list through devices::choose_values. The last error is kept per
 * extension and track in the persisted memory, where the row and preset_row_error read it, and an
 * empty text there means no error.
 */
#include "synth_panels/synth_preset.hpp"

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "commands/areas/track_level.hpp"
#include "json/record.hpp"
#include "ui/app_memory.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <cmath>
#include <system_error>

namespace plix::synth_panels {

inline const json::Record<SynthPreset>& json_record(json::Tag<SynthPreset>) {
    using T = SynthPreset;
    // Built once, on the first call. An absent version reads as 1 and an absent name as empty,
    // while params is given no such default.
    static const json::Record<T> r{"SynthPreset",
                                   {
                                       json::field<&T::version>("version").or_default(1u),
                                       json::field<&T::name>("name").or_default(std::string()),
                                       json::field<&T::params>("params"),
                                   }};
    return r;
}

namespace {

constexpr ImU32 light = IM_COL32(0xeb, 0xeb, 0xf0, 255);
constexpr ImU32 muted = ui::palette::inactive;
constexpr ImU32 green = IM_COL32(0x4c, 0xd9, 0x64, 255);
constexpr ImU32 error_red = IM_COL32(0xff, 0x6b, 0x6b, 255);

// An id that no descriptor has gives 0, which preset_values uses for an override it cannot look
// up.
float default_of(std::span<const devices::InstrumentParamDescriptor> descriptors, std::uint32_t id) {
    for (const auto& d : descriptors)
        if (d.id == id) return static_cast<float>(d.default_value);
    return 0.0f;
}

ImGuiID error_key(std::string_view extension, const Uuid& track) {
    // Independent of the ID stack, so the row and its readers agree wherever they are drawn.
    return ImHashStr(fmt::format("preset_row_error_{}_{}", extension, track.to_string()).c_str());
}

// Success is recorded by storing an empty text over the old error; the entry itself stays.
void set_row_error(std::string_view extension, const Uuid& track, std::string text) {
    ui::memory().insert_persisted(error_key(extension, track), std::move(text));
}

app::FileFilter preset_filter(const PresetRowArgs& args, const char* title, bool suggest) {
    app::FileFilter f;
    f.name = std::string(args.filter_name);
    f.extension = std::string(args.extension);
    f.title = title;
    // A name is suggested for saving only, since opening needs a file that exists.
    if (suggest) f.suggested_name = fmt::format("preset.{}", args.extension);
    return f;
}

// The row's dialogs answer in a later frame: the purpose names the row, so that the answer is
// taken by the row of the same instrument and track that asked.
std::string pick_purpose(const PresetRowArgs& args, std::string_view what) {
    // The same text is built when asking and when taking the answer, so the words "save" and
    // "load" must match in both places; they keep the two dialogs of one row apart.
    return fmt::format("synth preset {} {} {}", what, args.extension, args.track_id.to_string());
}

void ask(PresetRowArgs& args, std::string_view what, const char* title, app::FileAction action) {
    // Without a place for the answer no dialog opens, and the Save and Load buttons do nothing.
    if (!args.file_picks) return;
    (void)args.file_picks->ask(args.dialogs, pick_purpose(args, what), preset_filter(args, title, action == app::FileAction::Save),
                               action);
}

// What the values are when the file is chosen is what is saved.
void save_chosen(PresetRowArgs& args, const std::string& chosen) {
    // The name typed in the dialog may lack the extension, so it is completed before anything is
    // written.
    const auto path = with_preset_extension(chosen, args.extension);
    if (Status s = save_preset_file(path, args.overrides, args.descriptors); !s) {
        log::warn("Failed to save preset: {}", s.error());
        set_row_error(args.extension, args.track_id, s.error());
        return;
    }
    // Clears the error of an earlier attempt, which the row would otherwise go on showing.
    set_row_error(args.extension, args.track_id, {});
}

void load_chosen(PresetRowArgs& args, const std::string& chosen) {
    // The whole file is read and parsed before a value is touched, so a bad file leaves the
    // instrument as it was.
    auto preset = load_preset_file(chosen);
    if (!preset) {
        log::warn("Failed to load preset: {}", preset.error());
        set_row_error(args.extension, args.track_id, preset.error());
        return;
    }
    devices::InstrumentParamContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, {}, args.track_id, args.edits};
    // Hands on just the ids that the file contains; unlike a factory preset, no defaults are put
    // in front of them.
    devices::choose_values(ctx, devices::ChosenValues(preset->params.begin(), preset->params.end()));
    set_row_error(args.extension, args.track_id, {});
}

}  // namespace

std::string serialize_preset(const SynthPreset& preset) { return json::write(preset); }

Result<SynthPreset> parse_preset(std::string_view text) { return json::read<SynthPreset>(text); }

// Builds the full set of values to save. With defaults 47: 0 and 54: 0.8 and overrides 54: NaN and
// 90: 0.3, the result is 47: 0, 54: 0.8 and 90: 0.3.
std::map<std::uint32_t, float> preset_values(const std::map<std::uint32_t, float>& overrides,
                                             std::span<const devices::InstrumentParamDescriptor> descriptors) {
    std::map<std::uint32_t, float> out;
    // Starting from the defaults puts parameters that were not changed into the file too, so the
    // preset does not depend on later defaults. If an id is described twice, emplace keeps the
    // first.
    for (const auto& d : descriptors) out.emplace(d.id, static_cast<float>(d.default_value));
    for (const auto& [id, value] : overrides) {
        if (std::isfinite(value)) {
            // An override is kept even if no descriptor has its id.
            out[id] = value;
            continue;
        }
        const float fallback = default_of(descriptors, id);
        log::warn("Preset parameter {} is not a finite number; saving its default {}", id, fallback);
        out[id] = fallback;
    }
    // A descriptor default that is not finite has no JSON form either.
    for (auto& [id, value] : out)
        if (!std::isfinite(value)) value = 0.0f;
    return out;
}

// Replaces a different extension instead of adding to it: for the extension "abc", both "bass" and
// "bass.v2" become "bass.abc". The comparison is case sensitive.
std::filesystem::path with_preset_extension(std::filesystem::path path, std::string_view extension) {
    const std::string wanted = "." + std::string(extension);
    if (path.extension().string() != wanted) path.replace_extension(wanted);
    return path;
}

Status save_preset_file(const std::filesystem::path& path, const std::map<std::uint32_t, float>& overrides,
                        std::span<const devices::InstrumentParamDescriptor> descriptors) {
    // Only params is filled in here; version and name keep the values that SynthPreset starts
    // with.
    SynthPreset preset;
    preset.params = preset_values(overrides, descriptors);
    // A bare file name has an empty parent, for which there is no directory to create. A directory
    // that exists already is not an error, and the error_code overload reports failures without
    // throwing.
    if (const auto parent = path.parent_path(); !parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return fail(fmt::format("Cannot create dir: {}", ec.message()));
    }
    const std::string text = serialize_preset(preset);
    // The prefix tells which step failed, since this text is what the row shows to the user.
    if (Status s = write_file_atomically(path, text); !s) return fail(fmt::format("Write error: {}", s.error()));
    return {};
}

Result<SynthPreset> load_preset_file(const std::filesystem::path& path) {
    // The size limit is passed to the reader, so a file chosen by mistake is not parsed whatever
    // its size.
    auto text = read_text_file(path, max_preset_file_size);
    if (!text) return fail(fmt::format("Read error: {}", text.error()));
    auto preset = parse_preset(*text);
    if (!preset) return fail(fmt::format("Parse error: {}", preset.error()));
    return preset;
}

namespace {

// Lists every described parameter in descriptor order, so that choosing the list also resets those
// a preset does not mention.
devices::ChosenValues defaults_of(const devices::InstrumentParamContext& ctx) {
    devices::ChosenValues values;
    for (const auto& d : ctx.descriptors) values.emplace_back(d.id, static_cast<float>(d.default_value));
    return values;
}

}  // namespace

void apply_defaults(devices::InstrumentParamContext& ctx) { devices::choose_values(ctx, defaults_of(ctx)); }

void apply_factory_preset(devices::InstrumentParamContext& ctx, const FactoryPreset& preset) {
    auto values = defaults_of(ctx);
    // The preset's pairs go after the defaults, so an id it sets is in the list twice, for
    // instance 47 with 0 and later 47 with 120. The two steps must stay in this order.
    for (const auto& [id, value] : preset.pairs) values.emplace_back(id, value);
    devices::choose_values(ctx, values);
}

// Returns a copy, and the same empty string whether no error was ever stored or the last one was
// cleared.
std::string preset_row_error(std::string_view extension, const Uuid& track) {
    const auto* text = ui::memory().get_persisted<std::string>(error_key(extension, track));
    return text ? *text : std::string();
}

// A size of 0 or less keeps the current font, so the push and the pop must test the same
// condition.
void sized_label(std::string_view text, float size, ImU32 colour) {
    if (size > 0) ImGui::PushFont(ui::current_window().shared().fonts.font(size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The end is passed explicitly because a string_view need not end in a null character.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (size > 0) ImGui::PopFont();
    ui::log_last_item(text);
}

bool sized_button(const char* label, float size, ImU32 colour, ImVec2 min_size) {
    if (size > 0) ImGui::PushFont(ui::current_window().shared().fonts.font(size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The last argument leaves out whatever follows "##", so that a hidden id does not widen the
    // button.
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // min_size is a lower bound. With a padding of 4 and a minimum of 60, a text 50 wide gives 60
    // and one 70 wide gives 78.
    const ImVec2 size_needed(std::max(min_size.x, text.x + 2 * pad.x), std::max(min_size.y, text.y + 2 * pad.y));
    const bool clicked = ImGui::Button(label, size_needed);
    ImGui::PopStyleColor();
    if (size > 0) ImGui::PopFont();
    std::string_view shown(label);
    // The log gets the label as the user sees it, without the id part.
    if (const auto hashes = shown.find("##"); hashes != std::string_view::npos) shown = shown.substr(0, hashes);
    ui::log_last_item(shown);
    return clicked;
}

// Draws a filled and outlined frame around whatever body() submits. The frame's size is known only
// after the body has run, so the body goes to channel 1 and the frame afterwards to channel 0,
// which the merge puts underneath. ImGui does not support nested splits of one draw list, so body
// must not split this one again.
void framed_row(ImU32 fill, ImU32 stroke, const std::function<void()>& body) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start.x + 6, start.y + 3));
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    // Read right after the inner group ends, while that group is still the last item; this is the
    // body's extent without the padding.
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    ImGui::SetCursorScreenPos(ImVec2(inner_max.x + 6, inner_max.y + 3));
    // An empty item at the padded corner makes the outer group include the padding, so that what
    // follows the row keeps clear of the frame.
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::EndGroup();
    const ImVec2 max(inner_max.x + 6, inner_max.y + 3);
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, max, fill, 4.0f);
    dl->AddRect(start, max, stroke, 4.0f, 0, 1.0f);
    dl->ChannelsMerge();
}

// Draws a button with a popup list below it. list() draws the entries and returns true to close
// the popup; the function's own result is whether the button is hovered, not whether something was
// picked.
bool text_dropdown(const char* id, std::string_view shown, float width, float text_size,
                   const std::function<bool()>& list) {
    ImGui::PushID(id);
    const std::string label = std::string(shown) + "##dropdown";
    ImGui::PushFont(ui::current_window().shared().fonts.font(text_size));
    const bool clicked = ImGui::Button(label.c_str(), ImVec2(width, 0));
    ImGui::PopFont();
    ui::log_last_item(shown);
    // Hover and rectangle are read here because the entries drawn below replace the button as
    // ImGui's last item.
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImGuiID popup = ImGui::GetID("##list");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A click on the button while the list is open closes it: the press outside the list has
    // closed it already, so the release must not open it again.
    if (ImGui::IsItemActivated()) storage->SetBool(popup + 1, ImGui::IsPopupOpen(popup, 0));
    // The flag under popup + 1 is written when the button is pressed and read when it is released,
    // which may be many frames later, so it lives in the window's storage.
    if (clicked && !storage->GetBool(popup + 1, false)) ImGui::OpenPopupEx(popup);
    ImGui::SetNextWindowPos(ImVec2(min.x, max.y));
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        // EndPopup belongs inside this branch: ImGui wants it only when the popup's begin returned
        // true.
        if (list()) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopID();
    return hovered;
}

// Draws the factory presets straight into the current window, without a button or popup of its
// own. Unlike the list in preset_row, it leaves the stored error alone.
void factory_list(PresetRowArgs& args) {
    devices::InstrumentParamContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, {}, args.track_id, args.edits};
    for (const auto& preset : args.factory) {
        const std::string label(preset.name);
        const bool picked = ImGui::Selectable(label.c_str(), false);
        ui::log_last_item(label);
        if (picked) apply_factory_preset(ctx, preset);
    }
}

// Draws the row and finishes file requests made in earlier frames. It must go on being drawn for
// the same extension and track after a dialog was opened, because the answer is taken here.
void preset_row(PresetRowArgs& args) {
    ImGui::PushID(fmt::format("preset_row_{}_{}", args.extension, args.track).c_str());
    framed_row(IM_COL32(0x14, 0x1a, 0x24, 220), green, [&] {
        sized_label(ui::icons::text(ui::icons::floppy_disk) + " Presets", 0, green);
        if (!args.factory.empty()) {
            ImGui::SameLine();
            ImGui::PushStyleColor(ImGuiCol_Text, light);
            const std::string id = fmt::format("factory_{}_{}", args.extension, args.track);
            const bool hovered = text_dropdown(id.c_str(), "Factory\u2026", 120, 11, [&] {
                // Returned to text_dropdown, which closes the list in the frame of the pick.
                bool picked = false;
                devices::InstrumentParamContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, {}, args.track_id, args.edits};
                for (const auto& preset : args.factory) {
                    const std::string label(preset.name);
                    const bool clicked = ImGui::Selectable(label.c_str(), false);
                    ui::log_last_item(label);
                    if (clicked) {
                        apply_factory_preset(ctx, preset);
                        set_row_error(args.extension, args.track_id, {});
                        picked = true;
                    }
                }
                return picked;
            });
            // The light text colour covers the button and its list, and is popped before the
            // tooltip.
            ImGui::PopStyleColor();
            if (hovered)
                ImGui::SetTooltip("%s", fmt::format("Load a built-in {} factory preset", args.instrument_name).c_str());
        }
        ImGui::SameLine();
        // Nothing is saved at the click; the values are gathered when the answer arrives further
        // down.
        if (sized_button("Save\u2026", 11, light, ImVec2(60, 20))) ask(args, "save", "Save Synth Preset", app::FileAction::Save);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", fmt::format("Save current {} preset to .{} file", args.instrument_name,
                                                args.extension)
                                        .c_str());
        ImGui::SameLine();
        if (sized_button("Load\u2026", 11, light, ImVec2(60, 20))) ask(args, "load", "Load Synth Preset", app::FileAction::Open);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s",
                              fmt::format("Load a .{} {} preset", args.extension, args.instrument_name).c_str());
        ImGui::SameLine();
        if (sized_button("Init", 11, muted, ImVec2(45, 20))) {
            devices::InstrumentParamContext ctx{args.overrides, args.descriptors, args.command_tx, args.track, {}, args.track_id, args.edits};
            // Init needs no file and cannot fail here, so it also clears an error left by an
            // earlier save or load.
            apply_defaults(ctx);
            set_row_error(args.extension, args.track_id, {});
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", fmt::format("Reset {} to default values", args.instrument_name).c_str());
        // A cancelled dialog leaves no answer: nothing is written or applied.
        if (args.file_picks) {
            // Both answers are taken before the error is read below, so a failure shows in the
            // same frame and a success removes the old message at once.
            if (auto chosen = args.file_picks->take(pick_purpose(args, "save"))) save_chosen(args, *chosen);
            if (auto chosen = args.file_picks->take(pick_purpose(args, "load"))) load_chosen(args, *chosen);
        }
        // A failed save or load is told here as well as in the log: the user chose a file and
        // must learn that nothing was written or applied.
        if (const std::string error = preset_row_error(args.extension, args.track_id); !error.empty()) {
            ImGui::SameLine();
            sized_label(fmt::format("\u26A0 {}", error), 11, error_red);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", error.c_str());
        }
    });
    ImGui::PopID();
}

}  // namespace plix::synth_panels
