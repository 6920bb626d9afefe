/*
 * Draws detached panels and instrument editors each frame in windows of their own, or as windows
 * inside the main one when no native window can be had. A pass builds a request per window,
 * show_detached_window offers it to the host, and the report that comes back updates the layout or
 * the detached flag. The SDL host finds its windows by request id and gives each its own toolkit
 * context and renderer, while the font atlas is shared, so contexts and font texture are put back
 * after each window's frame. A window stays open as long as it is shown at least once between two
 * calls of end_frame.
 */
#include "app/detached_windows.hpp"

#include "app/plix_app.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "shell/input_queue.hpp"
#include "shell/renderer.hpp"
#include "shell/window_shell.hpp"
#include "shell/window_title.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/panels.hpp"
#include "ui/style.hpp"
#include "ui/widgets.hpp"
#include "ui/zoom.hpp"

#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>

namespace plix::app {

namespace {
constexpr char32_t icon_reattach = 0xE5DC;
constexpr char32_t icon_detach = 0xE5DE;
}  // namespace

PanelWindowInfo panel_window_info(DetachablePanel panel) {
    switch (panel) {
        case DetachablePanel::Mixer: return {"Mixer", {1000, 600}};
        case DetachablePanel::Arrangement: return {"Arrangement", {1200, 700}};
        case DetachablePanel::PianoRoll: return {"Piano Roll", {1000, 500}};
        case DetachablePanel::Browser: return {"Browser", {420, 700}};
        case DetachablePanel::MasterConsole: return {"Master Console", {1100, 700}, true};
    }
    // A value that matches no case still gets a usable title and size.
    return {"Panel", {800, 600}};
}

std::string_view panel_title(const PlixApp& app, DetachablePanel panel) {
    // A sampler track's editor shows its sample, and is titled as its tab is.
    const auto& state = app.document.state;
    // The index is tested before the track is read: with an empty track list no index is valid,
    // and the panel keeps its plain title.
    if (panel == DetachablePanel::PianoRoll && state.selected_track < state.tracks.size() &&
        state.tracks[state.selected_track].data.sampler && app.view.panels.editor_mode == view_state::EditorMode::Sample)
        return "Sample Editor";
    return panel_window_info(panel).title;
}

// The suffix takes 17 bytes and the ellipsis 3 in UTF-8, so the name is cut to max_title_bytes
// less 20. The ellipsis is budgeted for even when it is not used: a name of max_title_bytes less
// 18 is shortened although it would fit with the suffix alone.
std::string detached_window_title(std::string_view name) {
    constexpr std::string_view suffix = " - Detached Panel";
    constexpr std::string_view ellipsis = "\u2026";
    const std::string_view kept = utf8::cut(name, shell::max_title_bytes - suffix.size() - ellipsis.size());
    return std::string(kept) + std::string(kept.size() < name.size() ? ellipsis : "") + std::string(suffix);
}

// The id is the host's map key and the toolkit id of the fallback window. It comes from the
// settings name, not the title, so a panel whose title changes keeps its window.
std::string panel_window_id(DetachablePanel panel) {
    return "detached_panel_" + std::string(settings::app::panel_name(panel));
}

std::string instrument_window_id(const Uuid& track_id) { return "detached_plugin_" + track_id.to_string(); }

bool is_builtin_instrument(std::string_view instrument_ref) { return instrument_ref.starts_with("builtin://"); }

namespace {
// Set while a body that paints its own ground runs, and empty otherwise; window_ground hands out a
// copy.
thread_local std::optional<WindowGround> current_ground;
}  // namespace

std::optional<WindowGround> window_ground() { return current_ground; }

// The previous ground is kept and put back at the end, and cleared at the start, so a body whose
// request does not ask to paint the ground sees none even if this frame runs inside one that does.
void native_window_frame(const NativeWindowRequest& request, const std::function<void()>& body) {
    ui::FrameStyle frame = ui::default_panel_frame();
    const std::optional<WindowGround> outer = current_ground;
    current_ground.reset();
    if (request.body_paints_ground) {
        current_ground = WindowGround{frame.fill, ui::dark_visuals().window_fill};
        // A fill of 0 is fully transparent, so the panel draws no background of its own and the
        // cleared colour shows until the body paints.
        frame.fill = 0;
    }
    ui::begin_central_panel(request.id.c_str(), frame);
    body();
    ui::end_central_panel();
    current_ground = outer;
}

void show_in_main_window(const NativeWindowRequest& request, const std::function<void()>& body,
                         NativeWindowReport& report) {
    // The Appearing condition applies the size and place when the window appears; in later frames
    // the user's own moving and resizing stands.
    ImGui::SetNextWindowSize(ImVec2(request.inner_size[0], request.inner_size[1]), ImGuiCond_Appearing);
    if (request.pos) ImGui::SetNextWindowPos(ImVec2((*request.pos)[0], (*request.pos)[1]), ImGuiCond_Appearing);
    bool open = true;
    // Dear ImGui takes the window's identity from the part after "###", so a new title does not
    // make a new window that loses its size and place.
    const std::string name = request.title + "###" + request.id;
    // Begin returns false when nothing of the window is visible. The body is then skipped, but End
    // is still owed, and the size and position must be read before it, while this window is the
    // current one.
    if (ImGui::Begin(name.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) body();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 pos = ImGui::GetWindowPos();
    ImGui::End();
    report.close_requested = !open;
    report.inner_size = Size2{size.x, size.y};
    report.outer_pos = Size2{pos.x, pos.y};
}

void show_detached_window(DetachedWindowHost* host, const NativeWindowRequest& request,
                          const std::function<void()>& body, bool zoom_keys, NativeWindowReport& report) {
    // This wrapper goes to the host alone. The fallback gets the plain body, because it runs in
    // the main window's context, where applying the zoom keys again would count one key press
    // twice.
    const auto native_body = [&] {
        // Each window reads the zoom keys of its own input; the main window's ran already.
        if (zoom_keys) ui::apply_zoom_shortcuts();
        body();
    };
    // The host returns false before it has run anything, so the body runs once at most in either
    // branch.
    if (host && host->show(request, native_body, report)) return;
    show_in_main_window(request, body, report);
}

void detached_panel_window(bool& detached, std::optional<Size2>& size, std::optional<Size2>& pos,
                           const NativeWindowReport& report) {
    if (report.close_requested) detached = false;
    if (report.inner_size) size = report.inner_size;
    if (report.outer_pos) pos = report.outer_pos;
}

// The panel's toggle can be flipped from inside its own body, so the result is taken from the map
// after the window has run, not from the report alone. A panel without an entry gets a default one
// here.
bool show_detached_panel_window(DetachedLayoutMap& layouts, DetachablePanel panel, DetachedWindowHost* host,
                                const std::function<void(DetachablePanel)>& content,
                                const std::function<std::string_view(DetachablePanel)>& title) {
    const PanelWindowInfo info = panel_window_info(panel);
    // The entry is read again: a body may have changed the map.
    DetachedPanelLayout& layout = layouts[panel];
    NativeWindowRequest request;
    request.id = panel_window_id(panel);
    // Suffixed like a detached editor's: in the desktop's window list a panel's window is
    // told from the main window's own panels.
    request.title = detached_window_title(title ? title(panel) : info.title);
    // With nothing remembered the mixer opens at 1000 by 600; once a size has been reported, that
    // one is used instead.
    request.inner_size = layout.size.value_or(info.default_size);
    request.pos = layout.pos;
    request.body_paints_ground = info.paints_ground;
    NativeWindowReport report;
    show_detached_window(host, request, [&] { content(panel); }, true, report);
    DetachedPanelLayout& after = layouts[panel];
    // The window closes when the user closes it or its body re-attached the panel.
    detached_panel_window(after.detached, after.size, after.pos, report);
    return !after.detached;
}

void show_detached_panels(DetachedLayoutMap& layouts, DetachedWindowHost* host,
                          const std::function<void(DetachablePanel)>& content, const std::function<void()>& save_layout,
                          const std::function<std::string_view(DetachablePanel)>& title) {
    // The panels are chosen before a body runs, since bodies may change the layouts. A panel
    // detached by a body during this pass waits for the next one; a panel docked by an earlier
    // body is still shown once more, and then reported as docked.
    std::vector<DetachablePanel> shown;
    for (DetachablePanel p : settings::app::all_detachable_panels)
        if (auto it = layouts.find(p); it != layouts.end() && it->second.detached) shown.push_back(p);
    for (DetachablePanel p : shown)
        if (show_detached_panel_window(layouts, p, host, content, title) && save_layout) save_layout();
}

void show_detached_editors(const std::vector<DetachedEditor>& editors, DetachedWindowHost* host,
                           const std::function<void(const DetachedEditor&)>& content) {
    for (const DetachedEditor& e : editors) {
        // Skips entries that lend no flag, editors that are docked, and instruments that are not
        // built in.
        if (!e.detached || !*e.detached || !is_builtin_instrument(e.instrument_ref)) continue;
        NativeWindowRequest request;
        request.id = instrument_window_id(e.track_id);
        request.title = detached_window_title(e.track_name);
        // No position is requested and the reported size and place are dropped, so an editor opens
        // at the same size each time and the platform places it.
        request.inner_size = instrument_window_size;
        NativeWindowReport report;
        show_detached_window(host, request, [&] { content(e); }, false, report);
        if (report.close_requested) *e.detached = false;
    }
}

// Icon and hover text are picked before the click is handled, so in the frame of the click they
// still show the old state.
void detach_toggle_button(bool& detached) {
    const std::string glyph = ui::icons::text(detached ? icon_reattach : icon_detach);
    const char* hover = detached ? "Re-attach to main window" : "Open in a separate window";
    if (ui::button(glyph.c_str())) detached = !detached;
    // This asks about the last item submitted, so it has to follow the button directly.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
}

// Centres the text and the button below it as one block. In an area 800 wide, a text 300 wide
// starts at (800 - 300) / 2 = 250 from the left edge. When the area is smaller than the content
// the offset is held at 0, so the start is not pushed out of the area.
bool detached_panel_placeholder(DetachablePanel panel) {
    const std::string text = ui::icons::text(icon_detach) + "  " + std::string(panel_window_info(panel).title) +
                             " is open in a separate window";
    const std::string button = ui::icons::text(icon_reattach) + "  Re-attach";
    ImFont* font = ui::current_window().shared().fonts.font(16);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The text is measured in the size 16 font that label_sized draws it with; measured in the
    // current font it would sit off centre. The button is measured after the pop, in the font it
    // is drawn with.
    ImGui::PushFont(font);
    const ImVec2 text_size = ImGui::CalcTextSize(text.c_str());
    ImGui::PopFont();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 button_size(ImGui::CalcTextSize(button.c_str()).x + 2 * style.FramePadding.x,
                             ImGui::GetFrameHeight());
    const float block = text_size.y + style.ItemSpacing.y + button_size.y;
    const ImVec2 origin = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(origin.x + std::max(0.0f, (avail.x - text_size.x) / 2),
                               origin.y + std::max(0.0f, (avail.y - block) / 2)));
    ui::label_sized(text, 16);
    // Only the horizontal place is set: the label has already moved the cursor down to the next
    // line.
    ImGui::SetCursorPosX(origin.x + std::max(0.0f, (avail.x - button_size.x) / 2));
    return ui::button(button.c_str());
}

// The SDL windows of the detached panels.
namespace {

using Clock = std::chrono::steady_clock;


// The window an event is addressed to; 0 for events of no window.
Uint32 event_window(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: return e.window.windowID;
        case SDL_KEYDOWN: case SDL_KEYUP: return e.key.windowID;
        case SDL_TEXTINPUT: return e.text.windowID;
        case SDL_TEXTEDITING: return e.edit.windowID;
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: return e.button.windowID;
        case SDL_MOUSEWHEEL: return e.wheel.windowID;
        case SDL_DROPFILE: case SDL_DROPTEXT: case SDL_DROPBEGIN: case SDL_DROPCOMPLETE: return e.drop.windowID;
        default: return 0;
    }
}

// Puts back what a window's frame changed: the toolkit context, the current window of the
// frame logic, the OpenGL context and the font texture of the main window.
class RestoreCurrent {
public:
    // Reads what is current at construction, so it must be made before a context or the atlas
    // texture is changed.
    explicit RestoreCurrent(ImFontAtlas* atlas)
        : atlas_(atlas), tex_(atlas->TexID), imgui_(ImGui::GetCurrentContext()),
          window_(ui::has_current_window() ? &ui::current_window() : nullptr), gl_window_(SDL_GL_GetCurrentWindow()),
          gl_context_(SDL_GL_GetCurrentContext()) {}
    ~RestoreCurrent() {
        atlas_->SetTexID(tex_);
        ImGui::SetCurrentContext(imgui_);
        if (window_) ui::make_current(*window_);
        // Without a current OpenGL context, as under a Vulkan renderer, there is none to put back.
        if (gl_window_ && gl_context_) SDL_GL_MakeCurrent(gl_window_, gl_context_);
    }
    RestoreCurrent(const RestoreCurrent&) = delete;
    RestoreCurrent& operator=(const RestoreCurrent&) = delete;

private:
    ImFontAtlas* atlas_;
    ImTextureID tex_;
    ImGuiContext* imgui_;
    ui::WindowContext* window_;
    SDL_Window* gl_window_;
    SDL_GLContext gl_context_;
};

// One open window and what it draws with. The SDL window is a plain pointer that the destructor
// leaves alone, so SdlWindowHost::close has to run before an entry is dropped. The renderer is
// declared after the context and so is destroyed before it.
struct NativeWindow {
    SDL_Window* sdl = nullptr;
    std::unique_ptr<ui::WindowContext> context;
    std::unique_ptr<shell::Renderer> renderer;
    ImTextureID texture = nullptr;
    // The zoom of the fonts this window's renderer last took up; 0 until its first frame.
    float fonts_zoom = 0;
    Clock::time_point last_frame = Clock::now();
    Clock::time_point opened = Clock::now();
    std::string title;
    // Set by show and cleared by end_frame, which closes the windows where it is still false.
    bool shown = false;
};

class SdlWindowHost final : public DetachedWindowHost {
public:
    explicit SdlWindowHost(ui::UiShared& shared) : shared_(shared) {}
    // The map's entries do not destroy their SDL windows, so each is closed by hand.
    ~SdlWindowHost() override {
        for (auto& [id, w] : windows_) close(w);
    }

    bool show(const NativeWindowRequest& request, const std::function<void()>& body,
              NativeWindowReport& report) override {
        // Once opening has failed, this also turns away windows that are already open: they are no
        // longer marked as shown, so the next end_frame closes them and their bodies move to the
        // main window.
        if (unavailable_) return false;
        auto it = windows_.find(request.id);
        // A window's renderer uploads the fonts when it is made (Vulkan) or in its first frame
        // (OpenGL), and again after they were rebuilt: from pixels the main window's loop packed
        // away once its own renderer held them.
        if (it == windows_.end() || !it->second.texture || it->second.fonts_zoom != shared_.fonts.built_zoom())
            shared_.fonts.restore_pixels();
        if (it == windows_.end()) {
            auto opened = open(request);
            if (!opened) return false;
            it = windows_.emplace(request.id, std::move(*opened)).first;
        }
        NativeWindow& w = it->second;
        w.shown = true;
        // The window system is told of a title only when it differs, not in each frame.
        if (request.title != w.title) {
            SDL_SetWindowTitle(w.sdl, request.title.c_str());
            w.title = request.title;
        }
        // Must come before the context switch below; its destructor gives the main window its
        // state back on return.
        RestoreCurrent restore(shared_.fonts.atlas());
        ImGui::SetCurrentContext(w.context->imgui());
        // The shared atlas holds one texture handle at a time, while each renderer has its own
        // texture, so this window's handle is swapped in for the frame.
        if (w.texture) shared_.fonts.atlas()->SetTexID(w.texture);
        // When the atlas goes from zoom 0.85 to 1.0, the first frame after it reloads the texture
        // and notes 1.0, and later frames skip this. A window with no texture yet has nothing to
        // reload.
        if (w.fonts_zoom != shared_.fonts.built_zoom()) {
            if (w.texture) w.renderer->reload_fonts();
            w.fonts_zoom = shared_.fonts.built_zoom();
        }
        w.renderer->new_frame();
        // Read after new_frame, which may have uploaded the fonts and so changed the handle.
        w.texture = shared_.fonts.atlas()->TexID;
        const auto now = Clock::now();
        // Two equal clock readings would give a step of 0, and Dear ImGui requires a positive one.
        const float dt = std::max(1e-4f, std::chrono::duration<float>(now - w.last_frame).count());
        w.last_frame = now;
        w.context->input.time = std::chrono::duration<double>(now - w.opened).count();
        // This is the answer left by the window's previous frame, as the new one has not begun; it
        // has to be read with this window's context current.
        w.context->input.widget_has_keyboard_focus = ImGui::GetIO().WantTextInput;
        int iw = 0, ih = 0;
        // These are window units, not pixels, which differ on a high-density display.
        // SDL_CreateWindow takes the same units, so a remembered size opens the window equally
        // large.
        SDL_GetWindowSize(w.sdl, &iw, &ih);
        ui::begin_frame(*w.context, ImVec2(static_cast<float>(iw), static_cast<float>(ih)), dt);
        native_window_frame(request, body);
        ImDrawData* draw = ui::end_frame();
        w.renderer->render(draw, ui::to_vec4(ui::dark_visuals().window_fill));

        report.close_requested = w.context->input.close_requested;
        report.inner_size = Size2{static_cast<float>(iw), static_cast<float>(ih)};
        int x = 0, y = 0, top = 0, left = 0;
        SDL_GetWindowPosition(w.sdl, &x, &y);
        // Where the window manager cannot tell its frame, the inner corner is the best known.
        if (SDL_GetWindowBordersSize(w.sdl, &top, &left, nullptr, nullptr) != 0) top = left = 0;
        // SDL reports the corner of the client area. At (105, 230) with a left border of 5 and a
        // top border of 30, the outer corner is (100, 200).
        report.outer_pos = Size2{static_cast<float>(x - left), static_cast<float>(y - top)};
        // Comes last, once the body and the report have read this frame's input; events recorded
        // from here on belong to the next frame.
        w.context->input.begin_frame();
        return true;
    }

    // Belongs after the frame's detached passes. A panel docked during its own window's frame was
    // still shown in that frame, so its window closes at the end of the next one, when nobody has
    // asked for it.
    void end_frame() override {
        for (auto it = windows_.begin(); it != windows_.end();) {
            if (it->second.shown) {
                it->second.shown = false;
                ++it;
            } else {
                close(it->second);
                it = windows_.erase(it);
            }
        }
    }

    // False leaves the event to the caller: it has no window, or a window that is not one of
    // these.
    bool take_event(const SDL_Event& e) override {
        const Uint32 id = event_window(e);
        if (id == 0) return false;
        for (auto& [key, w] : windows_) {
            if (SDL_GetWindowID(w.sdl) != id) continue;
            record(w, e);
            return true;
        }
        return false;
    }

private:
    // Tries the renderers in the listed order until one yields both a window and a renderer. Each
    // attempt has its own RestoreCurrent, declared before the window so that it acts last, and a
    // failed attempt leaves the main window's state as it was.
    std::optional<NativeWindow> open(const NativeWindowRequest& request) {
        const char* env = std::getenv("PLIX_RENDERER");
        std::string last_error = "no renderer to try";
        for (const shell::RendererKind kind : shell::renderer_list(env)) {
            RestoreCurrent restore(shared_.fonts.atlas());
            // Comes before SDL_CreateWindow, because SDL reads its OpenGL attributes while making
            // the window.
            shell::prepare_window_attributes(kind);
            const int x = request.pos ? static_cast<int>((*request.pos)[0]) : SDL_WINDOWPOS_UNDEFINED;
            const int y = request.pos ? static_cast<int>((*request.pos)[1]) : SDL_WINDOWPOS_UNDEFINED;
            NativeWindow w;
            w.sdl = SDL_CreateWindow(request.title.c_str(), x, y, static_cast<int>(request.inner_size[0]),
                                     static_cast<int>(request.inner_size[1]),
                                     shell::window_flags(kind) | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
            if (!w.sdl) {
                last_error = std::string("cannot create the window: ") + SDL_GetError();
                continue;
            }
            w.context = std::make_unique<ui::WindowContext>(shared_);
            // Dear ImGui's back ends attach to the current context, so this window's must be
            // current before its renderer is made.
            ImGui::SetCurrentContext(w.context->imgui());
            // The main window paces the frames; a second wait for the display would halve them.
            auto renderer = shell::make_renderer(kind, w.sdl, false);
            if (!renderer) {
                last_error = renderer.error();
                // SDL windows are not freed by NativeWindow, so a failed attempt takes down here
                // what it has built.
                w.context.reset();
                SDL_DestroyWindow(w.sdl);
                continue;
            }
            w.renderer = std::move(renderer).value();
            frame_io::set_textures(w.context->imgui(), w.renderer.get());
            w.title = request.title;
            return w;
        }
        // Without native windows every detached body is drawn in the main window from now on.
        log::warn("[UI] Cannot open a separate window ({}); detached panels are drawn in the main window", last_error);
        // Nothing sets this back, so the attempts are not repeated each frame and the warning
        // appears once per host.
        unavailable_ = true;
        return std::nullopt;
    }

    // The order matters: the context first lets go of its pointer to the renderer, the renderer
    // goes while its toolkit context is current and its SDL window still exists, then the context,
    // and the SDL window last.
    void close(NativeWindow& w) {
        RestoreCurrent restore(shared_.fonts.atlas());
        if (w.context) ImGui::SetCurrentContext(w.context->imgui());
        if (w.context) frame_io::set_textures(w.context->imgui(), nullptr);
        w.renderer.reset();
        w.context.reset();
        if (w.sdl) SDL_DestroyWindow(w.sdl);
        w.sdl = nullptr;
    }

    static void record(NativeWindow& w, const SDL_Event& e) { record_window_event(w.context->imgui(), w.context->input, e); }

    // Borrowed, and must outlive the host: closing the windows in the destructor still reaches the
    // font atlas.
    ui::UiShared& shared_;
    std::map<std::string, NativeWindow> windows_;
    bool unavailable_ = false;
};

}  // namespace

void record_window_event(ImGuiContext* imgui, frame_io::FrameInput& in, const SDL_Event& e) {
    {
        // Both the wheel rule and the back end write to the current context's input, so the
        // window's own context is made current for the event and the previous one put back.
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(imgui);
        // The stock back end turns the sideways wheel the wrong way round; the main window's rule
        // holds here too.
        if (e.type == SDL_MOUSEWHEEL) shell::add_wheel(e.wheel, ImGui::GetIO());
        else ImGui_ImplSDL2_ProcessEvent(&e);
        ImGui::SetCurrentContext(previous);
    }
    switch (e.type) {
        case SDL_WINDOWEVENT:
            // This only raises a flag. The next show reports it, the pass then docks the panel,
            // and the window itself goes in a later end_frame. Other window events end here,
            // having reached the toolkit's back end alone.
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) in.close_requested = true;
            break;
        default: shell::add_input_event(e, in); break;
    }
}

std::unique_ptr<DetachedWindowHost> make_sdl_window_host(ui::UiShared& shared) {
    return std::make_unique<SdlWindowHost>(shared);
}

}  // namespace plix::app

namespace plix::app {

bool detachable_panel(app::PlixApp& app, settings::app::DetachablePanel panel) {
    // A lookup that inserts nothing: a panel without an entry counts as docked.
    auto it = app.prefs.detached_panels.find(panel);
    const bool old = it != app.prefs.detached_panels.end() && it->second.detached;
    bool working = old;
    // The header strip: the panel's name and its detach toggle, in a scope of its own.
    ImGui::PushID(static_cast<int>(panel));
    // The id scope around this group keeps the toggles apart, since panels in the same state show
    // the same icon as their label.
    ImGui::BeginGroup();
    ui::label(app::panel_title(app, panel));
    ImGui::SameLine();
    app::detach_toggle_button(working);
    ImGui::EndGroup();
    ImGui::PopID();
    // The window itself is shown by the frame's detached pass, which also docks the panel when
    // its window is closed, so that each detached panel has exactly one window.
    app.prefs.detached_panels[panel].detached = working;
    // Saved on a change only, as this runs in every frame the panel's place is drawn.
    if (working != old) save_detached_layout(app);
    // The state after the click: a panel detached just now already loses its docked content in
    // this frame.
    return !working;
}

}  // namespace plix::app
