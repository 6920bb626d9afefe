// The OpenGL 3 renderer.

#include "shell/renderer.hpp"

#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <SDL_opengl.h>

#include <string>

namespace plix::shell {

namespace {

class OpenGlRenderer final : public Renderer {
public:
    OpenGlRenderer(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~OpenGlRenderer() override {
        SDL_GL_MakeCurrent(window_, context_);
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

private:
    SDL_Window* window_;
    SDL_GLContext context_;
    bool platform_ = false;
    bool backend_ = false;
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
