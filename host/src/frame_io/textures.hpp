#pragma once
// Pictures on the GPU, by name. Each renderer keeps its own textures (a window's renderer owns
// its device objects), so a store belongs to one toolkit context; the window that sets a renderer
// up registers it for its context and withdraws it before the renderer goes. Without a store
// (headless tests, a renderer that cannot) callers draw their own fallback.

#include "base/result.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::frame_io {

class TextureStore {
public:
    virtual ~TextureStore() = default;
    // Uploads `width` x `height` straight-alpha RGBA pixels, rows from the top, under `name`;
    // a texture already stored under that name is replaced.
    virtual Result<ImTextureID> upload_rgba(std::string_view name, std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba) = 0;
    virtual std::optional<ImTextureID> find(std::string_view name) const = 0;
    // Frees the texture (an unknown name is no fault). A renderer that still has frames in flight
    // drawing it keeps it until they are done.
    virtual void free_texture(std::string_view name) = 0;
    virtual std::vector<std::string> texture_names() const = 0;
    // The largest side a texture may have.
    virtual std::uint32_t max_texture_size() const = 0;
    // Draws a stored texture as the window's next item, `size` points.
    virtual void image(ImTextureID id, ImVec2 size) { ImGui::Image(id, size); }
    // Paints a stored texture over the rectangle `min`..`max` of `list`, beneath no item of its own.
    virtual void draw_image(ImDrawList* list, ImTextureID id, ImVec2 min, ImVec2 max) { list->AddImage(id, min, max); }
};

// The store of the toolkit context that is current, if one was registered.
TextureStore* textures();
// Registers `store` for `context` (none: withdraws it).
void set_textures(ImGuiContext* context, TextureStore* store);

}  // namespace plix::frame_io
