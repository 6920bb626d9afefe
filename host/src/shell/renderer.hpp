#pragma once
// The two renderers behind the toolkit: OpenGL 3 and Vulkan. Each is set up on an SDL window
// made with its flags, draws the toolkit's draw data, presents, and uploads the font atlas again
// when it was rebuilt. Set-up failures come back as errors, never as a crash, so that the next
// renderer can be tried. Each also keeps the pictures uploaded to it by name.

#include "base/result.hpp"
#include "frame_io/textures.hpp"

#include <SDL.h>
#include <imgui.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace plix::shell {

enum class RendererKind { OpenGl, Gpu };

// "opengl" and "vulkan": the values of PLIX_RENDERER and the names in the log lines.
std::string_view renderer_name(RendererKind kind);
// The list to try for a PLIX_RENDERER value (null: unset or not valid UTF-8).
std::vector<RendererKind> renderer_list(const char* plix_renderer);

class Renderer : public frame_io::TextureStore {
public:
    virtual ~Renderer() = default;
    virtual void new_frame() = 0;
    // Draws and presents one frame cleared to `clear`.
    virtual void render(ImDrawData* draw_data, ImVec4 clear) = 0;
    // The font atlas was rebuilt: upload its texture again.
    virtual void reload_fonts() = 0;
};

// Window flags and attributes a renderer needs before the window is created.
Uint32 window_flags(RendererKind kind);
void prepare_window_attributes(RendererKind kind);

Result<std::unique_ptr<Renderer>> make_renderer(RendererKind kind, SDL_Window* window, bool vsync);

// Mesa's software renderers (a machine without a graphics card) start a rasteriser thread for
// every processor. The window redraws only what changed, mostly the thin playhead and the
// meters, so a frame's few tiles keep a handful of threads busy, and each thread more is only
// another wake-up and hand-over every frame. At most this many, unless the user's environment
// names a number (LP_NUM_THREADS); on fewer processors, one a processor.
inline constexpr unsigned software_renderer_threads = 4;
// Before any other thread reads the environment (the start of the program).
void limit_software_renderer_threads(unsigned processors);
Result<std::unique_ptr<Renderer>> make_opengl_renderer(SDL_Window* window, bool vsync);
// How the Vulkan renderer puts its frames on the screen: the way that suits its device (a device
// that is the processor puts them into the window's own surface on X11), or through a swap chain
// whatever the device.
enum class VulkanPresent { Suited, SwapChain };
Result<std::unique_ptr<Renderer>> make_vulkan_renderer(SDL_Window* window, bool vsync,
                                                       VulkanPresent present = VulkanPresent::Suited);

}  // namespace plix::shell
