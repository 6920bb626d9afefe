#pragma once
// A pipeline beside the toolkit's Vulkan back end's own, for colours already multiplied by their
// coverage: the same shaders, vertex layout and pipeline layout, blended premultiplied.

#include <vulkan/vulkan.h>

namespace plix::shell {

// Made for the back end's render pass once the back end is up; null when it cannot be made (the
// painter's premultiplied fills are then drawn straight). The caller destroys it before the back
// end shuts down.
VkPipeline make_premultiplied_pipeline();

}  // namespace plix::shell
