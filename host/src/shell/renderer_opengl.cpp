// The OpenGL 3 renderer.

#include "shell/renderer.hpp"

#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <SDL_opengl.h>

#include <cstdint>

#include <map>
#include <string>

namespace plix::shell {

namespace {

class OpenGlRenderer final : public Renderer {
public:
    OpenGlRenderer(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~OpenGlRenderer() override {
        SDL_GL_MakeCurrent(window_, context_);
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
        return {};
    }

    void new_frame() override {
        SDL_GL_MakeCurrent(window_, context_);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    }

    void render(ImDrawData* draw_data, ImVec4 clear) override {
        const ImGuiIO& io = ImGui::GetIO();
        glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
                   static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
        glClearColor(clear.x, clear.y, clear.z, clear.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(draw_data);
        SDL_GL_SwapWindow(window_);
    }

    void reload_fonts() override {
        SDL_GL_MakeCurrent(window_, context_);
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }

    Result<ImTextureID> upload_rgba(std::string_view name, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) override {
        if (width == 0 || height == 0 || width > max_texture_size() || height > max_texture_size())
            return fail("texture size out of range");
        if (rgba.size() != std::size_t{width} * height * 4) return fail("texture pixels do not match its size");
        const Current keep(window_, context_);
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
