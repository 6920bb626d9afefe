// The OpenGL 3 renderer.

#include "frame_io/blending.hpp"
#include "shell/changed_area.hpp"
#include "shell/drawn_cursors.hpp"
#include "shell/renderer.hpp"

#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <SDL_opengl.h>
// The window's X display, for the window system's answer on its back buffer. Xlib's names that
// clash with ours go.
#include <SDL_syswm.h>
#undef Status
#undef None
#undef Bool

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <map>
#include <string>
#include <vector>

namespace plix::shell {

namespace {

// The frame-buffer calls of OpenGL 3, looked up at run time: the system's library need not
// export them.
struct FramebufferCalls {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blit_framebuffer = nullptr;

    bool load() {
        auto get = [](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(SDL_GL_GetProcAddress(name));
            return f != nullptr;
        };
        return get(gen_framebuffers, "glGenFramebuffers") && get(delete_framebuffers, "glDeleteFramebuffers") &&
               get(bind_framebuffer, "glBindFramebuffer") && get(gen_renderbuffers, "glGenRenderbuffers") &&
               get(delete_renderbuffers, "glDeleteRenderbuffers") && get(bind_renderbuffer, "glBindRenderbuffer") &&
               get(renderbuffer_storage, "glRenderbufferStorage") &&
               get(framebuffer_renderbuffer, "glFramebufferRenderbuffer") &&
               get(check_framebuffer_status, "glCheckFramebufferStatus") && get(blit_framebuffer, "glBlitFramebuffer");
    }
};

class OpenGlRenderer final : public Renderer {
public:
    OpenGlRenderer(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~OpenGlRenderer() override {
        SDL_GL_MakeCurrent(window_, context_);
        drop_picture();
        for (const auto& [name, texture] : textures_) glDeleteTextures(1, &texture);
        if (backend_) ImGui_ImplOpenGL3_Shutdown();
        if (platform_) ImGui_ImplSDL2_Shutdown();
        SDL_GL_DeleteContext(context_);
    }

    Status init() {
        platform_ = ImGui_ImplSDL2_InitForOpenGL(window_, context_);
        if (!platform_) return fail("the SDL platform back end did not start");
        backend_ = ImGui_ImplOpenGL3_Init("#version 130");
        if (!backend_) return fail("the OpenGL 3 back end did not start");
        // The back end blends straight for colour and premultiplied for alpha; the reset after a
        // premultiplied fill sets its own blending again.
        frame_io::set_premultiplied_blending([] { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); });
        keeps_picture_ = calls_.load();
        return {};
    }

    void new_frame() override {
        SDL_GL_MakeCurrent(window_, context_);
        if (!device_objects_) make_fonts_texture([] { ImGui_ImplOpenGL3_CreateDeviceObjects(); });
        ImGui_ImplOpenGL3_NewFrame();
        device_objects_ = true;
        store_fonts_as_coverage();
        ImGui_ImplSDL2_NewFrame();
        show_drawn_cursor();
    }

    void render(ImDrawData* draw_data, ImVec4 clear) override {
        const ImGuiIO& io = ImGui::GetIO();
        const int width = static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x);
        const int height = static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y);
        // A back buffer that the swap copies into the window and leaves as it was keeps the last
        // picture itself: the changed parts are drawn straight into it. Otherwise the picture
        // lives in a frame buffer of our own, so that what did not change stays from the last
        // frame, and the changed parts are copied from there. Either way only the changed parts
        // are cleared and drawn, each clipped to its part.
        const bool in_back_buffer = draw_data && back_buffer_kept_by_swap();
        if (!draw_data || (!in_back_buffer && !keep_picture(width, height))) {
            blit_all_ = true;
            redraw_all_ = true;  // the back buffer's picture is not the last one drawn
            glViewport(0, 0, width, height);
            glClearColor(clear.x, clear.y, clear.z, clear.w);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(draw_data);
            SDL_GL_SwapWindow(window_);
            return;
        }
        const auto rects = changed_.update(*draw_data, width, height, clear, redraw_all_);
        redraw_all_ = false;
        // Drawn into the back buffer, a frame is one pass of the software renderer's threads;
        // each copy from a frame buffer of our own is a pass of its own, which wakes them all and
        // waits for them again.
        if (!in_back_buffer) calls_.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, width, height);
        glClearColor(clear.x, clear.y, clear.z, clear.w);
        if (!rects.empty()) {
            glEnable(GL_SCISSOR_TEST);
            for (const PixelRect& r : rects) {
                glScissor(r.x0, height - r.y1, r.x1 - r.x0, r.y1 - r.y0);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            glDisable(GL_SCISSOR_TEST);
            parts_.cut(*draw_data, rects);
            ImGui_ImplOpenGL3_RenderDrawData(draw_data);
            parts_.restore(*draw_data);
        }
        if (in_back_buffer) {
            SDL_GL_SwapWindow(window_);
            return;
        }
        calls_.bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        calls_.bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // A back buffer that holds the last frame shown needs only what changed since: a copy of
        // the whole picture is what a renderer without a graphics card spends most on.
        if (back_buffer_age() == 1 && !blit_all_) {
            for (const PixelRect& r : rects)
                calls_.blit_framebuffer(r.x0, height - r.y1, r.x1, height - r.y0, r.x0, height - r.y1, r.x1,
                                        height - r.y0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else {
            calls_.blit_framebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        blit_all_ = false;
        calls_.bind_framebuffer(GL_FRAMEBUFFER, 0);
        SDL_GL_SwapWindow(window_);
    }

    void reload_fonts() override {
        redraw_all_ = true;
        SDL_GL_MakeCurrent(window_, context_);
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        coverage_texture_ = 0;  // the new texture may have the old one's name
        // Before the first frame the back end makes the font texture with its other objects, over
        // whatever texture it has: one made here would be left behind, held by the driver for good.
        if (device_objects_) make_fonts_texture([] { ImGui_ImplOpenGL3_CreateFontsTexture(); });
    }

    Result<ImTextureID> upload_rgba(std::string_view name, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) override {
        if (width == 0 || height == 0 || width > max_texture_size() || height > max_texture_size())
            return fail("texture size out of range");
        if (rgba.size() != std::size_t{width} * height * 4) return fail("texture pixels do not match its size");
        const Current keep(window_, context_);
        redraw_all_ = true;
        GLuint texture = 0;
        if (auto it = textures_.find(name); it != textures_.end()) texture = it->second;
        else glGenTextures(1, &texture);
        if (texture == 0) return fail("cannot create an OpenGL texture");
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba.data());
        textures_.insert_or_assign(std::string(name), texture);
        return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture));
    }

    std::optional<ImTextureID> find(std::string_view name) const override {
        const auto it = textures_.find(name);
        if (it == textures_.end()) return std::nullopt;
        return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(it->second));
    }

    void free_texture(std::string_view name) override {
        const auto it = textures_.find(name);
        if (it == textures_.end()) return;
        // The driver keeps a texture alive while commands already issued still draw it.
        const Current keep(window_, context_);
        redraw_all_ = true;
        glDeleteTextures(1, &it->second);
        textures_.erase(it);
    }

    std::vector<std::string> texture_names() const override {
        std::vector<std::string> names;
        for (const auto& [name, texture] : textures_) names.push_back(name);
        return names;
    }

    std::uint32_t max_texture_size() const override {
        if (max_size_ == 0) {
            const Current keep(window_, context_);
            GLint size = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
            max_size_ = size > 0 ? static_cast<std::uint32_t>(size) : 1024;
        }
        return max_size_;
    }

private:
    // The toolkit's back end makes the font texture from a four-byte copy of the atlas, which it
    // has the atlas make: four times the atlas's size held by the toolkit, and again by the driver,
    // next to the atlas itself. Where the texture can take the one-byte form (see
    // store_fonts_as_coverage), the back end is handed a one-pixel stand-in instead, and the
    // texture then takes the atlas's own pixels: no four-byte copy is ever made.
    template <class Make>
    void make_fonts_texture(Make&& make) {
        ImFontAtlas* fonts = ImGui::GetIO().Fonts;
        if (!fonts->TexPixelsAlpha8 || fonts->TexPixelsRGBA32 || !reads_swizzled()) {
            make();
            return;
        }
        static unsigned int white = 0xFFFFFFFFu;
        const int width = fonts->TexWidth, height = fonts->TexHeight;
        fonts->TexPixelsRGBA32 = &white;
        fonts->TexWidth = fonts->TexHeight = 1;
        make();
        fonts->TexPixelsRGBA32 = nullptr;
        fonts->TexWidth = width;
        fonts->TexHeight = height;
        store_fonts_as_coverage();
    }

    // The toolkit uploads its font atlas as four bytes a pixel, white with the glyph coverage in
    // alpha. One byte of coverage a pixel, read back as white with that alpha, draws the same:
    // the texture is given that form once the toolkit made it, where the context can read it so.
    void store_fonts_as_coverage() {
        ImFontAtlas* fonts = ImGui::GetIO().Fonts;
        const auto texture = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(fonts->TexID));
        if (texture == 0 || texture == coverage_texture_ || !fonts->TexPixelsAlpha8 || !reads_swizzled()) return;
        GLint last = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, fonts->TexWidth, fonts->TexHeight, 0, GL_RED, GL_UNSIGNED_BYTE,
                     fonts->TexPixelsAlpha8);
        const GLint white_with_coverage[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_coverage);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
        coverage_texture_ = texture;
    }
    // Texture swizzles: OpenGL 3.3, or the extension before it.
    bool reads_swizzled() {
        if (swizzle_known_) return swizzle_;
        swizzle_known_ = true;
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        swizzle_ = major > 3 || (major == 3 && minor >= 3) || SDL_GL_ExtensionSupported("GL_ARB_texture_swizzle");
        return swizzle_;
    }


    // How many frames ago the window's back buffer was shown, as the window system tells
    // (GLX_EXT_buffer_age); 0 when it does not, and the buffer's content is then unknown. Mesa's
    // renderers without a graphics card on X11 (llvmpipe, softpipe) show a frame by copying the
    // back buffer into the window and keep it as it was, without telling: theirs is always the
    // last frame shown.
    unsigned back_buffer_age() {
        if (!age_looked_up_) {
            age_looked_up_ = true;
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
                display_ = info.info.x11.display;
                using Extensions = const char* (*)(Display*, int);
                const auto extensions = reinterpret_cast<Extensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
                const char* list = extensions ? extensions(display_, DefaultScreen(display_)) : nullptr;
                // Asking without the extension would be an X protocol error.
                if (list && std::strstr(list, "GLX_EXT_buffer_age")) {
                    query_drawable_ = reinterpret_cast<QueryDrawable>(SDL_GL_GetProcAddress("glXQueryDrawable"));
                    current_drawable_ = reinterpret_cast<CurrentDrawable>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
                }
                const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
                copies_to_window_ = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
            }
        }
        if (copies_to_window_) return 1;
        if (!query_drawable_ || !current_drawable_) return 0;
        const XID drawable = current_drawable_();
        if (drawable == 0) return 0;
        unsigned int age = 0;
        constexpr int back_buffer_age_attribute = 0x20F4;  // GLX_BACK_BUFFER_AGE_EXT
        query_drawable_(display_, drawable, back_buffer_age_attribute, &age);
        return age;
    }

    // The swap copies the back buffer into the window and leaves it as it was (see
    // back_buffer_age): the back buffer holds the last picture drawn.
    bool back_buffer_kept_by_swap() {
        back_buffer_age();
        return copies_to_window_;
    }

    // The kept picture's frame buffer at the window's size; false when the driver has none, and
    // the frames are drawn whole as before.
    bool keep_picture(int width, int height) {
        if (!keeps_picture_ || width <= 0 || height <= 0) return false;
        if (framebuffer_ && width == picture_width_ && height == picture_height_) return true;
        drop_picture();
        calls_.gen_framebuffers(1, &framebuffer_);
        calls_.gen_renderbuffers(1, &colour_);
        calls_.bind_renderbuffer(GL_RENDERBUFFER, colour_);
        calls_.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        calls_.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
        calls_.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        const bool complete = calls_.check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        calls_.bind_framebuffer(GL_FRAMEBUFFER, 0);
        calls_.bind_renderbuffer(GL_RENDERBUFFER, 0);
        if (!complete) {
            drop_picture();
            keeps_picture_ = false;
            return false;
        }
        picture_width_ = width;
        picture_height_ = height;
        redraw_all_ = true;
        return true;
    }
    void drop_picture() {
        if (framebuffer_) calls_.delete_framebuffers(1, &framebuffer_);
        if (colour_) calls_.delete_renderbuffers(1, &colour_);
        framebuffer_ = colour_ = 0;
        picture_width_ = picture_height_ = 0;
    }

    // Another window's context may be current while this one's textures change (detached
    // windows draw inside the main window's frame): it is current again afterwards.
    struct Current {
        Current(SDL_Window* window, SDL_GLContext context)
            : window_(SDL_GL_GetCurrentWindow()), context_(SDL_GL_GetCurrentContext()) {
            if (context_ != context) SDL_GL_MakeCurrent(window, context);
            switched_ = context_ != context;
        }
        ~Current() {
            if (switched_) SDL_GL_MakeCurrent(window_, context_);
        }
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;
        SDL_Window* window_;
        SDL_GLContext context_;
        bool switched_ = false;
    };

    SDL_Window* window_;
    SDL_GLContext context_;
    bool platform_ = false;
    bool backend_ = false;
    std::map<std::string, GLuint, std::less<>> textures_;
    mutable std::uint32_t max_size_ = 0;
    FramebufferCalls calls_;
    bool keeps_picture_ = false;
    GLuint coverage_texture_ = 0;  // the font texture stored as one byte a pixel
    bool device_objects_ = false;  // the back end made its objects (in its first frame)
    bool swizzle_known_ = false, swizzle_ = false;
    GLuint framebuffer_ = 0, colour_ = 0;
    int picture_width_ = 0, picture_height_ = 0;
    ChangedArea changed_;
    bool redraw_all_ = true;
    // The last frame was drawn straight into the window: the next copies the whole picture.
    bool blit_all_ = true;
    using QueryDrawable = void (*)(Display*, XID, int, unsigned int*);
    using CurrentDrawable = XID (*)();
    bool age_looked_up_ = false;
    bool copies_to_window_ = false;
    Display* display_ = nullptr;
    QueryDrawable query_drawable_ = nullptr;
    CurrentDrawable current_drawable_ = nullptr;
    PartPass parts_;  // the commands of a frame's pass over its changed parts
};

}  // namespace

Result<std::unique_ptr<Renderer>> make_opengl_renderer(SDL_Window* window, bool vsync) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return fail(std::string("cannot create an OpenGL context: ") + SDL_GetError());
    SDL_GL_MakeCurrent(window, context);
    if (SDL_GL_SetSwapInterval(vsync ? 1 : 0) != 0 && vsync) SDL_GL_SetSwapInterval(0);
    auto r = std::make_unique<OpenGlRenderer>(window, context);
    if (Status s = r->init(); !s) return fail(s.error());
    return std::unique_ptr<Renderer>(std::move(r));
}

}  // namespace plix::shell
