/*
 * Draws one frame of the sound-generation window's body and turns clicks into a request. show_form
 * picks the speech section or the sound-effect section, and their widgets write straight into the
 * modal state that later widgets of the same frame read. A create click first passes the checks of
 * its button row, then resolves a destination, and only then sets the status to busy and leaves an
 * action holding a copy of the inputs. That busy status is what greys out the input fields, Create
 * and Cancel on later frames, so status and action have to be set together.
 */
#include "elevenlabs_panel/form.hpp"

#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/panel_extras.hpp"
#include "ui/text_input.hpp"
#include "ui/fonts.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::elevenlabs_panel {

namespace {

using ui::trimmed;
using view_state::CreateSoundModal;
using view_state::GenerationStatus;
using view_state::VoiceListState;

constexpr ImU32 progress_blue = IM_COL32(90, 150, 255, 255);
constexpr ImU32 error_red = IM_COL32(255, 59, 48, 255);
constexpr ImU32 hint_grey = IM_COL32(155, 160, 170, 255);
constexpr ImU32 header_grey = IM_COL32(80, 85, 95, 255);
constexpr ImU32 selected_fill = IM_COL32(60, 110, 200, 255);
// The window's light grey does not read on the blue of a chosen toggle; white does.
constexpr ImU32 selected_text = IM_COL32(255, 255, 255, 255);

constexpr const char* sign_up_address = "https://elevenlabs.io/app/sign-up";

ImFont* font_at(float size) { return ui::current_window().shared().fonts.font(size); }

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// Belongs to the item submitted just before the call, so it must follow its widget directly. ImGui
// reports a disabled item as not hovered unless asked, hence when_disabled for widgets whose
// tooltip must still show while greyed out. The text goes through "%s" so that a percent sign in
// it is not read as a format.
void hover_text(const char* text, bool when_disabled = false) {
    if (ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) ImGui::SetTooltip("%s", text);
}

// A multi-line field on `text` with its hint drawn over it while it is empty.
void text_area(const char* id, std::string& text, float rows, const char* hint, bool disabled) {
    // Taken before the field is submitted, because submitting it moves the cursor below; the hint
    // needs the field's top left corner.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(disabled);
    // ImGui edits the string's own buffer: capacity() characters plus one for the terminator. When
    // the text outgrows that, ImGui calls the resize callback with &text as its user data, so the
    // string must stay the same object during the call.
    ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1,
                              ImVec2(ImGui::GetContentRegionAvail().x, ImGui::GetTextLineHeight() * rows +
                                                                           2 * ImGui::GetStyle().FramePadding.y),
                              ImGuiInputTextFlags_CallbackResize, ui::resize_string, &text);
    ui::log_last_item(id);
    ImGui::EndDisabled();
    if (text.empty()) {
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + pad.x, at.y + pad.y), hint_grey, hint);
    }
}

// A labelled slider; `suffix` follows the value.
void slider(const char* label, const char* hover, const char* id, float& value, float lo, float hi,
            const char* suffix, bool enabled) {
    ui::label(label);
    if (hover) hover_text(hover);
    ImGui::SameLine();
    ImGui::BeginDisabled(!enabled);
    ImGui::SetNextItemWidth(200);
    // fmt fills only the braces; "%.2f" passes through for ImGui to use as a printf format. A
    // suffix of " s" gives "%.2f s", and a literal percent sign in a suffix would have to be
    // written twice.
    const std::string format = fmt::format("%.2f{}", suffix);
    ImGui::SliderFloat(id, &value, lo, hi, format.c_str());
    ui::log_last_item(id);
    ImGui::EndDisabled();
    // NaN has to go first: every comparison with it is false, so std::clamp would hand it back
    // unchanged.
    if (std::isnan(value)) value = lo;
    // ImGui lets a number typed into a slider pass its ends, so 1.7 typed into a 0..1 slider is
    // brought back to 1 here.
    value = std::clamp(value, lo, hi);
}

// The id follows "##", which keeps it out of the visible text. An empty label therefore draws a
// bare box that still has its own ImGui id, and the id then stands in for the label in the log
// call.
void checkbox(const char* label, const char* id, bool& value, bool disabled) {
    ImGui::BeginDisabled(disabled);
    const std::string text = fmt::format("{}##{}", label, id);
    ImGui::Checkbox(text.c_str(), &value);
    ui::log_last_item(label[0] ? label : id);
    ImGui::EndDisabled();
}

// Returns whether it was clicked and changes no state itself; the caller decides what is selected.
// The two colours are pushed and popped under the same condition, which keeps ImGui's style stack
// balanced.
bool toggle(const std::string& label, bool selected) {
    if (selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, selected_fill);
        ImGui::PushStyleColor(ImGuiCol_Text, selected_text);
    }
    const bool clicked = ui::button(label.c_str());
    if (selected) ImGui::PopStyleColor(2);
    return clicked;
}

// A key made only of blanks counts as no key.
bool keyed(const FormInputs& in) { return !trimmed(in.api_key).empty(); }

std::string sound_fx_label() { return ui::icons::text(ui::icons::speaker_high) + " Sound FX"; }
std::string narrator_label() { return ui::icons::text(ui::icons::microphone) + " Narrator (TTS)"; }

void missing_key_block(FormInputs& in) {
    ui::bold_label("API key is not configured.", ui::FontAtlas::default_size, error_red);
    ui::label("Open Settings \u2192 Sound Generation and paste your API key.", hint_grey);
    if (ui::button("Open Settings")) {
        // Leaves the request and closes this window in the same click.
        in.action = OpenSettingsAction{};
        in.close = true;
    }
    ImGui::Separator();
}

// The second toggle reads tts_mode after the first may have cleared it, so the highlight moves
// within the frame of the click.
void mode_row(FormInputs& in) {
    auto& m = in.modal;
    ImGui::PushFont(font_at(12));
    if (toggle(sound_fx_label(), !m.tts_mode)) m.tts_mode = false;
    ImGui::SameLine();
    if (toggle(narrator_label(), m.tts_mode)) {
        m.tts_mode = true;
        // The voice list is fetched on demand, by the click that enters speech mode. Once its
        // state has left NotLoaded, further clicks ask for nothing; without a key no request is
        // left.
        if (m.voice_list.kind == VoiceListState::Kind::NotLoaded && keyed(in)) in.action = ReloadVoicesAction{};
    }
    ImGui::PopFont();
    space(4);
    ImGui::Separator();
}

void format_menu(std::string& value) {
    for (const std::string_view f : output_formats) {
        const std::string entry(f);
        if (ImGui::Selectable(entry.c_str(), value == f)) value = entry;
        ui::log_last_item(entry);
    }
}

void format_row(const char* id, std::string& value, bool busy) {
    ui::label("Format");
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo(id, value.c_str())) {
        format_menu(value);
        ImGui::EndCombo();
    }
    ui::log_last_item(id);
    ImGui::EndDisabled();
}

// Draws nothing when the status is neither busy nor an error.
void status_line(const CreateSoundModal& m, bool speech) {
    if (m.status.is_busy()) {
        if (speech) {
            ui::spinner();
            ImGui::SameLine();
            ui::label("Generating speech\u2026", progress_blue);
        } else {
            ui::generating_label(ui::default_palette());
        }
    } else if (m.status.kind == GenerationStatus::Kind::Error) {
        ui::label(fmt::format("\u26A0 {}", m.status.error), error_red);
    }
}

// The destination of a create click in the two track modes; none (with the status set) when the
// click is refused.
std::optional<view_state::DeliveryTarget> track_target(FormInputs& in) {
    auto& m = in.modal;
    const auto choice = std::find_if(in.slots.begin(), in.slots.end(), [&](const TrackSlotChoice& c) {
        return m.target_track && c.track == *m.target_track;
    });
    // A scratch deck needs only a track that is in the list; eligible and slot concern clips and
    // are not looked at. A listed track with eligible = false is thus accepted here but refused
    // below in clip mode.
    if (m.scratch_deck_mode && choice != in.slots.end()) return view_state::DeliveryTarget{view_state::ScratchDeckTarget{choice->track}};
    // In scratch-deck mode this point is reached only when the track was not found, so both cases
    // share one message.
    if (!m.target_track || m.scratch_deck_mode) {
        m.status = GenerationStatus::failed("No target track.");
        return std::nullopt;
    }
    // Covers a target track that is no longer in the list as well as one that takes no clip. Past
    // this check the slot index may be used.
    if (choice == in.slots.end() || !choice->eligible) {
        m.status = GenerationStatus::failed("Cannot resolve target clip slot.");
        return std::nullopt;
    }
    return view_state::DeliveryTarget{view_state::ClipSlotTarget{choice->track, choice->slot}};
}

void sign_up_button(FormInputs& in) {
    const std::string label = "Sign up for the service";
    ImGui::SameLine();
    const float w = ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
    const float right = ImGui::GetContentRegionMax().x;
    // Pushes the button to the right edge but never back over its neighbours. With right = 500 and
    // w = 120, a cursor at 200 moves to 380, while one at 400 stays where it is.
    if (ImGui::GetCursorPosX() < right - w) ImGui::SetCursorPosX(right - w);
    // open_address may be an empty function, and calling one throws, so it is tested first.
    if (ui::button(label.c_str()) && in.open_address) in.open_address(sign_up_address);
    hover_text("Open the sound-generation service's sign-up page in your web browser.");
}

void cancel_button(FormInputs& in, bool busy) {
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    if (ui::button("Cancel") && !busy) in.close = true;
    ImGui::EndDisabled();
}

// Serves both clips and impulse responses; ir_mode decides the label, the tooltip and the kind of
// action. busy and can are read once at the top, so a click that sets the status to busy does not
// change the buttons drawn after it until the next frame.
void sfx_buttons_row(FormInputs& in) {
    auto& m = in.modal;
    const bool busy = m.status.is_busy();
    const std::string prompt = trimmed(m.prompt);
    const bool can = !prompt.empty() && !busy;
    ImGui::BeginDisabled(!can);
    const bool clicked = ui::button(create_label(m.ir_mode).c_str()) && can;
    ImGui::EndDisabled();
    // Shown on the disabled button too, where it tells what is still needed. The order matters:
    // the missing prompt is named before the text for the mode.
    hover_text(prompt.empty()         ? "Type a prompt first."
               : m.ir_mode            ? "Generate and load as an impulse response."
               : m.scratch_deck_mode  ? "Generate and load into ScratchDeck."
                                      : "Generate and load into the first empty clip.",
               true);
    if (clicked) {
        if (m.ir_mode) {
            if (m.ir_target) {
                m.status = GenerationStatus::busy();
                in.action = ImpulseResponseAction{*m.ir_target, build_sound_generation_request(m), prompt};
            }
        } else if (auto target = track_target(in)) {
            // Reached only with a resolved target. When track_target refuses, it has already put
            // its error in the status, which must not be overwritten with busy.
            m.status = GenerationStatus::busy();
            in.action = SoundEffectAction{*target, build_sound_generation_request(m), prompt};
        }
    }
    cancel_button(in, busy);
    sign_up_button(in);
}

void speech_buttons_row(FormInputs& in) {
    auto& m = in.modal;
    const bool busy = m.status.is_busy();
    const std::string text = trimmed(m.tts_text);
    // Speech needs a chosen voice as well as text that is not blank.
    const bool can = !text.empty() && !m.voice_id.empty() && !busy;
    ImGui::BeginDisabled(!can);
    const std::string label = ui::icons::text(ui::icons::microphone) + " Create";
    const bool clicked = ui::button(label.c_str()) && can;
    ImGui::EndDisabled();
    hover_text(text.empty()             ? "Type some text first."
               : m.voice_id.empty()     ? "Select a voice first."
               : m.scratch_deck_mode    ? "Generate and load into ScratchDeck."
                                        : "Generate and load into the first empty clip.",
               true);
    if (clicked) {
        if (auto target = track_target(in)) {
            m.status = GenerationStatus::busy();
            services::elevenlabs::TtsRequest r;
            r.voice_id = m.voice_id;
            r.text = text;
            r.model_id = m.model_id;
            r.output_format = m.tts_output_format;
            r.voice_settings = {m.stability, m.similarity_boost, m.style, m.speaker_boost};
            // The voice's name travels beside the request, which itself carries only the voice's
            // id.
            in.action = SpeechAction{*target, std::move(r), m.voice_name};
        }
    }
    cancel_button(in, busy);
    sign_up_button(in);
}

void voice_menu(CreateSoundModal& m) {
    for (const VoiceMenuLine& line : voice_menu_lines(m.voices)) {
        if (line.header) {
            ui::label_sized(line.text, 10, header_grey);
            continue;
        }
        // line.voice indexes the stored list, not the sorted menu, so it is valid only for the
        // list the lines were just built from.
        const auto& v = m.voices[line.voice];
        // Two voices may share a name, and ImGui derives an item's id from its label; the index
        // keeps them apart.
        ImGui::PushID(static_cast<int>(line.voice));
        if (ImGui::Selectable(v.name.c_str(), v.voice_id == m.voice_id)) {
            // Id and name are set together, because the closed drop-down shows voice_name without
            // looking it up by id.
            m.voice_id = v.voice_id;
            m.voice_name = v.name;
        }
        ui::log_last_item(v.name);
        ImGui::PopID();
    }
}

void voice_row(FormInputs& in) {
    auto& m = in.modal;
    const bool busy = m.status.is_busy();
    ui::label("Voice");
    ImGui::SameLine();
    if (m.voice_list.kind == VoiceListState::Kind::Loading) {
        ui::spinner();
        ImGui::SameLine();
        ui::label_sized("Loading voices\u2026", 10, hint_grey);
        ImGui::SameLine();
    } else if (m.voice_list.kind == VoiceListState::Kind::Error) {
        ui::label_sized(fmt::format("\u26A0 {}", m.voice_list.error), 10, error_red);
        ImGui::SameLine();
    }
    // Depends on having voices, not on the list's state: voices already held stay selectable
    // during a reload or after a failed one.
    ImGui::BeginDisabled(busy || m.voices.empty());
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##sound_voice", m.voice_name.c_str())) {
        voice_menu(m);
        ImGui::EndCombo();
    }
    ui::log_last_item("voice");
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Outside the disabled block, so the list can be reloaded while a generation runs or when no
    // voices are held.
    if (ui::button("\u21ba") && keyed(in)) in.action = ReloadVoicesAction{};
    hover_text("Reload the voice and model list from the sound-generation service.");
}

void model_menu(CreateSoundModal& m) {
    for (std::size_t i = 0; i < m.models.size(); ++i) {
        const auto& model = m.models[i];
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(model.name.c_str(), model.model_id == m.model_id)) m.model_id = model.model_id;
        ui::log_last_item(model.name);
        hover_text(model.description.value_or("").c_str());
        ImGui::PopID();
    }
}

// Without a model list the id is typed by hand; with one it is picked from a menu. Both edit the
// same model_id, so a typed id survives the list's arrival.
void model_row(FormInputs& in) {
    auto& m = in.modal;
    const bool busy = m.status.is_busy();
    ui::label("Model");
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    if (m.models.empty()) {
        ui::text_field("##sound_model", m.model_id, 240, "eleven_multilingual_v2");
    } else {
        // Starts as the raw id and stays so when no listed model has it, which keeps an unlisted
        // choice visible.
        std::string shown = m.model_id;
        for (const auto& model : m.models)
            if (model.model_id == m.model_id) {
                shown = model.name;
                break;
            }
        ImGui::SetNextItemWidth(240);
        if (ImGui::BeginCombo("##sound_model_menu", shown.c_str())) {
            model_menu(m);
            ImGui::EndCombo();
        }
        ui::log_last_item("model");
    }
    ImGui::EndDisabled();
}

void voice_settings_grid(CreateSoundModal& m) {
    const bool busy = m.status.is_busy();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    slider("Stability", "0 = expressive, 1 = consistent", "##stability", m.stability, 0, 1, "", !busy);
    slider("Similarity boost", nullptr, "##similarity", m.similarity_boost, 0, 1, "", !busy);
    slider("Style", "Style exaggeration (v2+ models only)", "##style", m.style, 0, 1, "", !busy);
    ui::label("Speaker boost");
    ImGui::SameLine();
    // The visible label is drawn separately to put it left of the box, as the sliders do.
    checkbox("", "speaker_boost", m.speaker_boost, busy);
    ImGui::PopStyleVar();
}

void speech_section(FormInputs& in) {
    auto& m = in.modal;
    const bool busy = m.status.is_busy();
    ui::bold_label("Narration text", ui::FontAtlas::default_size);
    text_area("##tts_text", m.tts_text, 4, "Type the text to convert to speech\u2026", busy);
    space(4);
    voice_row(in);
    model_row(in);
    space(4);
    ImGui::PushFont(font_at(11));
    const bool open = ImGui::CollapsingHeader("Voice settings##sound_voice_settings");
    ui::log_last_item("Voice settings");
    // Popped before the grid is drawn, so the small font covers the header alone.
    ImGui::PopFont();
    if (open) voice_settings_grid(m);
    format_row("##tts_format", m.tts_output_format, busy);
    space(8);
    ImGui::Separator();
    status_line(m, true);
    space(4);
    speech_buttons_row(in);
}

void sound_effect_section(FormInputs& in) {
    auto& m = in.modal;
    const bool busy = m.status.is_busy();
    ui::bold_label("Prompt", ui::FontAtlas::default_size);
    text_area("##sfx_prompt", m.prompt, 3, "e.g. rain on a tin roof, distant thunder", busy);
    space(6);
    ui::label("Duration");
    ImGui::SameLine();
    checkbox("Auto", "duration_auto", m.duration_auto, busy);
    hover_text("Let the model choose the optimal length.", true);
    ImGui::SameLine();
    // Automatic length greys the slider out but keeps its value, which returns when Auto is
    // cleared.
    ImGui::BeginDisabled(busy || m.duration_auto);
    ImGui::SetNextItemWidth(200);
    ImGui::SliderFloat("##duration", &m.duration_seconds, 0.5f, 22.0f, "%.1f s");
    ui::log_last_item("duration");
    ImGui::EndDisabled();
    if (std::isnan(m.duration_seconds)) m.duration_seconds = 0.5f;
    m.duration_seconds = std::clamp(m.duration_seconds, 0.5f, 22.0f);
    slider("Prompt influence", "Higher = stricter adherence to the prompt.", "##prompt_influence", m.prompt_influence,
           0, 1, "", !busy);
    checkbox("Loop (seamless)", "loop", m.loop_audio, busy);
    hover_text("Render so the sample can loop without clicks.", true);
    format_row("##sfx_format", m.sfx_output_format, busy);
    space(8);
    ImGui::Separator();
    status_line(m, false);
    space(4);
    sfx_buttons_row(in);
}

}  // namespace

// The text font has no sparkles: the icon font's face of them.
std::string create_label(bool impulse_response) {
    return ui::icons::text(ui::icons::sparkle) + (impulse_response ? " Create IR" : " Create");
}

// Enforces the ranges itself instead of relying on the widgets having been drawn first. A stored
// length of 30 becomes 22, 0.2 becomes 0.5 and NaN becomes 0.5; with automatic length the field is
// left untouched.
services::elevenlabs::SoundGenerationRequest build_sound_generation_request(const CreateSoundModal& m) {
    services::elevenlabs::SoundGenerationRequest r;
    r.text = trimmed(m.prompt);
    r.output_format = m.sfx_output_format;
    if (!m.duration_auto)
        r.duration_seconds = std::isnan(m.duration_seconds) ? 0.5f : std::clamp(m.duration_seconds, 0.5f, 22.0f);
    r.prompt_influence = std::isnan(m.prompt_influence) ? 0.0f : std::clamp(m.prompt_influence, 0.0f, 1.0f);
    r.loop = m.loop_audio;
    return r;
}

std::vector<VoiceMenuLine> voice_menu_lines(const std::vector<services::elevenlabs::Voice>& voices) {
    // Indices are sorted rather than voices, so each line can still point into the caller's list.
    std::vector<std::size_t> order(voices.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto cloned = [&](std::size_t i) { return voices[i].category && *voices[i].category == "cloned"; };
    // Two voices that are both cloned, or both not, compare by name; equal names keep their stored
    // order. Byte order puts "Zoe" before "adam", as capitals come first.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (cloned(a) != cloned(b)) return cloned(a);
        return voices[a].name < voices[b].name;  // bytes, no locale
    });
    std::vector<VoiceMenuLine> out;
    std::optional<std::string> previous;
    for (const std::size_t i : order) {
        const std::string category = voices[i].category.value_or("other");
        // Categories other than "cloned" are not grouped, so a header can come back. Cloned Mia,
        // premade Bea, uncategorised Adam and premade Zoe give: Your voices, Mia, Other, Adam,
        // Library voices, Bea, Zoe. Had Adam been called Carl, Library voices would appear twice,
        // before Bea and before Zoe.
        if (!previous || *previous != category) {
            const char* header = category == "cloned"    ? "\u2500\u2500\u2500 Your voices \u2500\u2500\u2500"
                                 : category == "premade" ? "\u2500\u2500\u2500 Library voices \u2500\u2500\u2500"
                                                         : "\u2500\u2500\u2500 Other \u2500\u2500\u2500";
            out.push_back({true, header, 0});
        }
        previous = category;
        out.push_back({false, voices[i].name, i});
    }
    return out;
}

void show_form(FormInputs& in) {
    auto& m = in.modal;
    if (!keyed(in)) missing_key_block(in);
    if (!m.ir_mode) mode_row(in);
    // tts_mode is read after the mode row, so a click there switches the section in the same
    // frame. Impulse-response mode uses the sound-effect section even if tts_mode is still set.
    if (!m.ir_mode && m.tts_mode) speech_section(in);
    else sound_effect_section(in);
}

}  // namespace plix::elevenlabs_panel
