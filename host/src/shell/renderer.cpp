/*
 * Decides which renderers to try and prepares SDL and the environment for them. A kind from
 * renderer_list supplies the window flags and attributes, both needed before the window exists,
 * and make_renderer then builds the matching renderer on that window.
 */
#include "shell/renderer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plix::shell {

std::string_view renderer_name(RendererKind kind) { return kind == RendererKind::OpenGl ? "opengl" : "vulkan"; }

// Null or an unknown value gives both, OpenGL first. A recognised name gives a list of one, which
// leaves no second renderer to fall back on.
std::vector<RendererKind> renderer_list(const char* value) {
    const std::vector<RendererKind> both = {RendererKind::OpenGl, RendererKind::Gpu};
    if (!value) return both;
    // Exact bytes: another letter case or surrounding blanks mean "both".
    if (std::strcmp(value, "opengl") == 0) return {RendererKind::OpenGl};
    if (std::strcmp(value, "vulkan") == 0) return {RendererKind::Gpu};
    return both;
}

Uint32 window_flags(RendererKind kind) {
    return kind == RendererKind::OpenGl ? SDL_WINDOW_OPENGL : SDL_WINDOW_VULKAN;
}

// These attributes are global to SDL and apply to windows and contexts created later, hence the
// reset first. They ask for a 3.3 core context.
void prepare_window_attributes(RendererKind kind) {
    if (kind != RendererKind::OpenGl) return;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    // Hardware acceleration preferred, not required: a software context is accepted.
}

void limit_software_renderer_threads(unsigned processors) {
    if (std::getenv("LP_NUM_THREADS")) return;
    // 0 processors gives 1 thread, 2 gives 2 and 16 gives 4.
    const unsigned threads = std::clamp(processors, 1u, software_renderer_threads);
    ::setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 0);
}

Result<std::unique_ptr<Renderer>> make_renderer(RendererKind kind, SDL_Window* window, bool vsync) {
    return kind == RendererKind::OpenGl ? make_opengl_renderer(window, vsync) : make_vulkan_renderer(window, vsync);
}

}  // namespace plix::shell
