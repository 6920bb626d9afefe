// The Vulkan renderer: one instance, the first device with a graphics queue that can present to
// the window (a discrete GPU preferred), a swap chain through the toolkit's window helper. Like
// the OpenGL renderer it draws only the parts of the window that changed since the last frame
// into a picture it keeps, and copies that into the swap-chain image it presents.
//
// A device that is the processor itself (Mesa's lavapipe, a machine without a graphics card) on
// X11 presents otherwise: its window-system path sends the whole image through the X socket on
// every present, whatever changed, and the window thread spends most of a playing frame copying
// it into the kernel. Its picture lies in memory the processor reads, so the changed parts go
// straight into the window's own surface (shared memory with the X server where it offers it),
// and only those are put on the screen.

#include "frame_io/blending.hpp"
#include "shell/changed_area.hpp"
#include "shell/drawn_cursors.hpp"
#include "shell/renderer.hpp"

#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>
#include <vulkan_premultiplied.hpp>

#include <SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plix::shell {

namespace {

std::atomic<int> g_last_vk_error{0};
void note_vk_result(VkResult r) {
    if (r < 0) g_last_vk_error.store(static_cast<int>(r));
}

std::string vk_text(const char* what, VkResult r) { return std::string(what) + " failed (VkResult " + std::to_string(r) + ")"; }

constexpr uint32_t min_image_count = 2;

class VulkanRenderer final : public Renderer {
public:
    VulkanRenderer(SDL_Window* window, bool vsync, VulkanPresent way)
        : window_(window), vsync_(vsync), present_way_(way), window_id_(SDL_GetWindowID(window)) {}

    ~VulkanRenderer() override {
        if (watching_) SDL_DelEventWatch(watch_events, this);
        if (device_) vkDeviceWaitIdle(device_);
        drop_picture();
        if (picture_pass_) vkDestroyRenderPass(device_, picture_pass_, nullptr);
        for (const auto& [name, t] : textures_) destroy(t);
        for (const Retired& r : retired_) destroy(r.texture);
        if (upload_pool_) vkDestroyCommandPool(device_, upload_pool_, nullptr);
        if (picture_layout_) vkDestroyPipelineLayout(device_, picture_layout_, nullptr);
        if (set_layout_) vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
        if (sampler_) vkDestroySampler(device_, sampler_, nullptr);
        if (premultiplied_) vkDestroyPipeline(device_, premultiplied_, nullptr);
        if (backend_) ImGui_ImplVulkan_Shutdown();
        if (platform_) ImGui_ImplSDL2_Shutdown();
        if (window_data_ready_) ImGui_ImplVulkanH_DestroyWindow(instance_, device_, &wd_, nullptr);
        else if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
        if (pool_) vkDestroyDescriptorPool(device_, pool_, nullptr);
        if (device_) vkDestroyDevice(device_, nullptr);
        if (instance_) vkDestroyInstance(instance_, nullptr);
    }

    Status init() {
        if (Status s = create_instance(); !s) return s;
        if (!SDL_Vulkan_CreateSurface(window_, instance_, &surface_))
            return fail(std::string("cannot create a Vulkan surface: ") + SDL_GetError());
        if (Status s = pick_device(); !s) return s;
        if (Status s = create_device(); !s) return s;
        if (present_way_ == VulkanPresent::Suited && processor_device() && SDL_GetCurrentVideoDriver() &&
            std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
            // A window surface drawn through the toolkit's 2D renderer would be another renderer
            // on this window: SDL's own, from memory, is what is wanted.
            SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
            to_surface_wanted_ = true;
        }
        if (Status s = create_window_data(); !s) return s;
        platform_ = ImGui_ImplSDL2_InitForVulkan(window_);
        if (!platform_) return fail("the SDL platform back end did not start");
        ImGui_ImplVulkan_InitInfo info{};
        info.Instance = instance_;
        info.PhysicalDevice = physical_;
        info.Device = device_;
        info.QueueFamily = queue_family_;
        info.Queue = queue_;
        info.DescriptorPool = pool_;
        info.MinImageCount = min_image_count;
        info.ImageCount = wd_.ImageCount;
        info.CheckVkResultFn = note_vk_result;
        backend_ = ImGui_ImplVulkan_Init(&info, wd_.RenderPass);
        if (!backend_) return fail("the Vulkan back end did not start");
        premultiplied_ = make_premultiplied_pipeline();
        frame_io::set_premultiplied_blending(blend_premultiplied);
        if (Status s = upload_fonts(); !s) return s;
        return {};
    }

    void new_frame() override {
        if (rebuild_swapchain_) {
            int w = 0, h = 0;
            SDL_Vulkan_GetDrawableSize(window_, &w, &h);
            if (w > 0 && h > 0) {
                ImGui_ImplVulkan_SetMinImageCount(min_image_count);
                ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_, device_, &wd_, queue_family_, nullptr, w, h,
                                                       min_image_count);
                wd_.FrameIndex = 0;
                take_images(w, h);
                rebuild_swapchain_ = false;
            }
        }
        ImGui_ImplVulkan_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        show_drawn_cursor();
    }

    void render(ImDrawData* draw_data, ImVec4 clear) override {
        if (draw_data->DisplaySize.x <= 0 || draw_data->DisplaySize.y <= 0 || rebuild_swapchain_) return;
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window_, &w, &h);
        if (w != wd_.Width || h != wd_.Height) {
            rebuild_swapchain_ = true;
            return;
        }
        wd_.ClearValue.color.float32[0] = clear.x;
        wd_.ClearValue.color.float32[1] = clear.y;
        wd_.ClearValue.color.float32[2] = clear.z;
        wd_.ClearValue.color.float32[3] = clear.w;
        if (to_surface_) draw_to_surface(draw_data, clear);
        else if (draw(draw_data, clear)) present();
    }

    void reload_fonts() override {
        redraw_all_ = true;
        vkDeviceWaitIdle(device_);
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        (void)upload_fonts();
    }

    // A picture is a sampled image with its own descriptor set. The toolkit's back end binds only
    // its font's set, so a picture is drawn between two callbacks: the first binds the picture's
    // set through a pipeline layout made the same as the back end's (hence compatible with its
    // pipeline), the second has the back end set its own state again.
    Result<ImTextureID> upload_rgba(std::string_view name, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) override {
        if (width == 0 || height == 0 || width > max_texture_size() || height > max_texture_size())
            return fail("texture size out of range");
        if (rgba.size() != std::size_t{width} * height * 4) return fail("texture pixels do not match its size");
        if (Status s = ensure_texture_objects(); !s) return fail(s.error());
        auto made = make_texture(width, height, rgba);
        if (!made) return fail(made.error());
        redraw_all_ = true;
        if (auto it = textures_.find(name); it != textures_.end()) {
            retire(it->second);
            it->second = *made;
        } else {
            textures_.emplace(std::string(name), *made);
        }
        return to_id(made->set);
    }

    std::optional<ImTextureID> find(std::string_view name) const override {
        const auto it = textures_.find(name);
        if (it == textures_.end()) return std::nullopt;
        return to_id(it->second.set);
    }

    void free_texture(std::string_view name) override {
        const auto it = textures_.find(name);
        if (it == textures_.end()) return;
        redraw_all_ = true;  // a picture made later may get its name
        retire(it->second);
        textures_.erase(it);
    }

    std::vector<std::string> texture_names() const override {
        std::vector<std::string> names;
        for (const auto& [name, t] : textures_) names.push_back(name);
        return names;
    }

    std::uint32_t max_texture_size() const override {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(physical_, &p);
        return p.limits.maxImageDimension2D;
    }

    void image(ImTextureID id, ImVec2 size) override {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddCallback(bind_picture, id);
        ImGui::Image(id, size);
        dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    }

    void draw_image(ImDrawList* list, ImTextureID id, ImVec2 min, ImVec2 max) override {
        list->AddCallback(bind_picture, id);
        list->AddImage(id, min, max);
        list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    }

private:
    struct Texture {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkDescriptorSet set = VK_NULL_HANDLE;
    };
    // A texture no longer stored, kept until the frames submitted while it could be drawn are done.
    struct Retired {
        Texture texture;
        std::uint64_t last_frame;
    };

    static ImTextureID to_id(VkDescriptorSet set) { return reinterpret_cast<ImTextureID>(set); }

    static void bind_picture(const ImDrawList*, const ImDrawCmd* cmd) {
        VulkanRenderer* self = drawing_;
        if (!self || self->recording_ == VK_NULL_HANDLE) return;
        VkDescriptorSet set = reinterpret_cast<VkDescriptorSet>(cmd->UserCallbackData);
        vkCmdBindDescriptorSets(self->recording_, VK_PIPELINE_BIND_POINT_GRAPHICS, self->picture_layout_, 0, 1, &set, 0,
                                nullptr);
    }

    // Until the reset that follows, which binds the back end's own pipeline again; both share its
    // pipeline layout, so its font and constants stay bound.
    static void blend_premultiplied() {
        VulkanRenderer* self = drawing_;
        if (!self || self->recording_ == VK_NULL_HANDLE || !self->premultiplied_) return;
        vkCmdBindPipeline(self->recording_, VK_PIPELINE_BIND_POINT_GRAPHICS, self->premultiplied_);
    }

    Status ensure_texture_objects() {
        if (picture_layout_) return {};
        // The same sampler, set layout and push constants as the back end's own.
        VkSamplerCreateInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        si.magFilter = VK_FILTER_LINEAR;
        si.minFilter = VK_FILTER_LINEAR;
        si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
        si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
        si.minLod = -1000;
        si.maxLod = 1000;
        si.maxAnisotropy = 1.0f;
        if (VkResult r = vkCreateSampler(device_, &si, nullptr, &sampler_); r != VK_SUCCESS) return fail(vk_text("vkCreateSampler", r));
        VkDescriptorSetLayoutBinding binding{};
        binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        binding.descriptorCount = 1;
        binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
        binding.pImmutableSamplers = &sampler_;
        VkDescriptorSetLayoutCreateInfo li{};
        li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        li.bindingCount = 1;
        li.pBindings = &binding;
        if (VkResult r = vkCreateDescriptorSetLayout(device_, &li, nullptr, &set_layout_); r != VK_SUCCESS)
            return fail(vk_text("vkCreateDescriptorSetLayout", r));
        VkPushConstantRange push{};
        push.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
        push.size = sizeof(float) * 4;
        VkPipelineLayoutCreateInfo pi{};
        pi.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        pi.setLayoutCount = 1;
        pi.pSetLayouts = &set_layout_;
        pi.pushConstantRangeCount = 1;
        pi.pPushConstantRanges = &push;
        if (VkResult r = vkCreatePipelineLayout(device_, &pi, nullptr, &picture_layout_); r != VK_SUCCESS) {
            picture_layout_ = VK_NULL_HANDLE;
            return fail(vk_text("vkCreatePipelineLayout", r));
        }
        VkCommandPoolCreateInfo ci{};
        ci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        ci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        ci.queueFamilyIndex = queue_family_;
        if (VkResult r = vkCreateCommandPool(device_, &ci, nullptr, &upload_pool_); r != VK_SUCCESS)
            return fail(vk_text("vkCreateCommandPool", r));
        VkCommandBufferAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        ai.commandPool = upload_pool_;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 1;
        if (VkResult r = vkAllocateCommandBuffers(device_, &ai, &upload_cmd_); r != VK_SUCCESS)
            return fail(vk_text("vkAllocateCommandBuffers", r));
        return {};
    }

    std::optional<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted) const {
        VkPhysicalDeviceMemoryProperties p;
        vkGetPhysicalDeviceMemoryProperties(physical_, &p);
        for (std::uint32_t i = 0; i < p.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (p.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
        return std::nullopt;
    }

    void destroy(const Texture& t) {
        if (t.set) vkFreeDescriptorSets(device_, pool_, 1, &t.set);
        if (t.view) vkDestroyImageView(device_, t.view, nullptr);
        if (t.image) vkDestroyImage(device_, t.image, nullptr);
        if (t.memory) vkFreeMemory(device_, t.memory, nullptr);
    }

    // The frame being built may already draw it: it goes after that frame is done.
    void retire(const Texture& t) { retired_.push_back({t, submitted_ + 1}); }

    // Frames finish in the order they were submitted: all up to `completed_` are done.
    void destroy_finished() {
        std::erase_if(retired_, [&](const Retired& r) {
            if (r.last_frame > completed_) return false;
            destroy(r.texture);
            return true;
        });
    }

    // A 2D image in device memory with a view of it; what it made is left to its owner to destroy
    // also when a later step failed.
    VkResult make_image(std::uint32_t width, std::uint32_t height, VkFormat format, VkImageUsageFlags usage,
                        VkImage& image, VkDeviceMemory& memory, VkImageView& view,
                        VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL,
                        VkMemoryPropertyFlags where = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) {
        VkImageCreateInfo ii{};
        ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        ii.imageType = VK_IMAGE_TYPE_2D;
        ii.format = format;
        ii.extent = {width, height, 1};
        ii.mipLevels = 1;
        ii.arrayLayers = 1;
        ii.samples = VK_SAMPLE_COUNT_1_BIT;
        ii.tiling = tiling;
        ii.usage = usage;
        ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (VkResult r = vkCreateImage(device_, &ii, nullptr, &image); r != VK_SUCCESS) {
            image = VK_NULL_HANDLE;
            return r;
        }
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device_, image, &req);
        const auto type = memory_type(req.memoryTypeBits, where);
        if (!type) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        VkMemoryAllocateInfo ma{};
        ma.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ma.allocationSize = req.size;
        ma.memoryTypeIndex = *type;
        if (VkResult r = vkAllocateMemory(device_, &ma, nullptr, &memory); r != VK_SUCCESS) {
            memory = VK_NULL_HANDLE;
            return r;
        }
        vkBindImageMemory(device_, image, memory, 0);
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (VkResult r = vkCreateImageView(device_, &vi, nullptr, &view); r != VK_SUCCESS) {
            view = VK_NULL_HANDLE;
            return r;
        }
        return VK_SUCCESS;
    }

    Result<Texture> make_texture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
        Texture t;
        VkBuffer staging = VK_NULL_HANDLE;
        VkDeviceMemory staging_memory = VK_NULL_HANDLE;
        const auto cleanup = [&] {
            if (staging) vkDestroyBuffer(device_, staging, nullptr);
            if (staging_memory) vkFreeMemory(device_, staging_memory, nullptr);
        };
        const auto failed = [&](const char* what, VkResult r) -> Result<Texture> {
            cleanup();
            destroy(t);
            return fail(vk_text(what, r));
        };
        if (VkResult r = make_image(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                                    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, t.image, t.memory, t.view);
            r != VK_SUCCESS)
            return failed("creating the texture's image", r);
        VkDescriptorSetAllocateInfo da{};
        da.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        da.descriptorPool = pool_;
        da.descriptorSetCount = 1;
        da.pSetLayouts = &set_layout_;
        if (VkResult r = vkAllocateDescriptorSets(device_, &da, &t.set); r != VK_SUCCESS) {
            t.set = VK_NULL_HANDLE;
            return failed("vkAllocateDescriptorSets", r);
        }
        VkDescriptorImageInfo di{};
        di.sampler = sampler_;
        di.imageView = t.view;
        di.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        VkWriteDescriptorSet w{};
        w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w.dstSet = t.set;
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w.pImageInfo = &di;
        vkUpdateDescriptorSets(device_, 1, &w, 0, nullptr);

        VkBufferCreateInfo bi{};
        bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bi.size = rgba.size();
        bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (VkResult r = vkCreateBuffer(device_, &bi, nullptr, &staging); r != VK_SUCCESS) {
            staging = VK_NULL_HANDLE;
            return failed("vkCreateBuffer", r);
        }
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device_, staging, &req);
        const auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        if (!type) return failed("finding upload memory", VK_ERROR_OUT_OF_HOST_MEMORY);
        VkMemoryAllocateInfo ma{};
        ma.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        ma.allocationSize = req.size;
        ma.memoryTypeIndex = *type;
        if (VkResult r = vkAllocateMemory(device_, &ma, nullptr, &staging_memory); r != VK_SUCCESS) {
            staging_memory = VK_NULL_HANDLE;
            return failed("vkAllocateMemory", r);
        }
        vkBindBufferMemory(device_, staging, staging_memory, 0);
        void* mapped = nullptr;
        if (VkResult r = vkMapMemory(device_, staging_memory, 0, rgba.size(), 0, &mapped); r != VK_SUCCESS)
            return failed("vkMapMemory", r);
        std::memcpy(mapped, rgba.data(), rgba.size());
        vkUnmapMemory(device_, staging_memory);

        vkResetCommandBuffer(upload_cmd_, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(upload_cmd_, &begin);
        barrier(upload_cmd_, t.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_PIPELINE_STAGE_HOST_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {width, height, 1};
        vkCmdCopyBufferToImage(upload_cmd_, staging, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        barrier(upload_cmd_, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                VK_ACCESS_SHADER_READ_BIT);
        vkEndCommandBuffer(upload_cmd_);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &upload_cmd_;
        if (VkResult r = vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE); r != VK_SUCCESS) return failed("texture upload", r);
        // Rare (a picture loaded), small, and it leaves nothing in flight: the staging buffer goes
        // at once, and every retired texture with it.
        vkQueueWaitIdle(queue_);
        cleanup();
        completed_ = submitted_;
        destroy_finished();
        return t;
    }

    Status create_instance() {
        unsigned count = 0;
        if (!SDL_Vulkan_GetInstanceExtensions(window_, &count, nullptr))
            return fail(std::string("no Vulkan instance extensions: ") + SDL_GetError());
        std::vector<const char*> extensions(count);
        SDL_Vulkan_GetInstanceExtensions(window_, &count, extensions.data());
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.pApplicationName = "Plix Host";
        app.apiVersion = VK_API_VERSION_1_0;
        VkInstanceCreateInfo ci{};
        ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        ci.pApplicationInfo = &app;
        ci.enabledExtensionCount = count;
        ci.ppEnabledExtensionNames = extensions.data();
        if (VkResult r = vkCreateInstance(&ci, nullptr, &instance_); r != VK_SUCCESS) {
            instance_ = VK_NULL_HANDLE;
            return fail(vk_text("vkCreateInstance", r));
        }
        return {};
    }

    Status pick_device() {
        uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance_, &count, nullptr);
        if (count == 0) return fail("no Vulkan device found");
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(instance_, &count, devices.data());
        int best_score = -1;
        for (VkPhysicalDevice d : devices) {
            uint32_t qcount = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(d, &qcount, nullptr);
            std::vector<VkQueueFamilyProperties> queues(qcount);
            vkGetPhysicalDeviceQueueFamilyProperties(d, &qcount, queues.data());
            for (uint32_t q = 0; q < qcount; ++q) {
                VkBool32 present = VK_FALSE;
                vkGetPhysicalDeviceSurfaceSupportKHR(d, q, surface_, &present);
                if (!(queues[q].queueFlags & VK_QUEUE_GRAPHICS_BIT) || !present) continue;
                VkPhysicalDeviceProperties p;
                vkGetPhysicalDeviceProperties(d, &p);
                const int score = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU     ? 3
                                  : p.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 2
                                                                                           : 1;
                if (score > best_score) {
                    best_score = score;
                    physical_ = d;
                    queue_family_ = q;
                }
                break;
            }
        }
        if (!physical_) return fail("no Vulkan device can draw to this window");
        return {};
    }

    Status create_device() {
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo q{};
        q.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        q.queueFamilyIndex = queue_family_;
        q.queueCount = 1;
        q.pQueuePriorities = &priority;
        const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
        VkDeviceCreateInfo ci{};
        ci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        ci.queueCreateInfoCount = 1;
        ci.pQueueCreateInfos = &q;
        ci.enabledExtensionCount = 1;
        ci.ppEnabledExtensionNames = extensions;
        if (VkResult r = vkCreateDevice(physical_, &ci, nullptr, &device_); r != VK_SUCCESS) {
            device_ = VK_NULL_HANDLE;
            return fail(vk_text("vkCreateDevice", r));
        }
        vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
        VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64}};
        VkDescriptorPoolCreateInfo pi{};
        pi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        pi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pi.maxSets = 64;
        pi.poolSizeCount = 1;
        pi.pPoolSizes = sizes;
        if (VkResult r = vkCreateDescriptorPool(device_, &pi, nullptr, &pool_); r != VK_SUCCESS) {
            pool_ = VK_NULL_HANDLE;
            return fail(vk_text("vkCreateDescriptorPool", r));
        }
        return {};
    }

    Status create_window_data() {
        wd_.Surface = surface_;
        const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8_UNORM,
                                    VK_FORMAT_R8G8B8_UNORM};
        wd_.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(physical_, surface_, formats, 4,
                                                                  VK_COLORSPACE_SRGB_NONLINEAR_KHR);
        VkPresentModeKHR modes_vsync[] = {VK_PRESENT_MODE_FIFO_KHR};
        VkPresentModeKHR modes_free[] = {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR,
                                         VK_PRESENT_MODE_FIFO_KHR};
        wd_.PresentMode = vsync_ ? ImGui_ImplVulkanH_SelectPresentMode(physical_, surface_, modes_vsync, 1)
                                 : ImGui_ImplVulkanH_SelectPresentMode(physical_, surface_, modes_free, 3);
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window_, &w, &h);
        g_last_vk_error.store(0);
        ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_, device_, &wd_, queue_family_, nullptr, w, h,
                                               min_image_count);
        window_data_ready_ = true;
        if (int e = g_last_vk_error.load(); e != 0)
            return fail(vk_text("swap chain creation", static_cast<VkResult>(e)));
        take_images(w, h);
        return {};
    }

    // The frame's command buffer, emptied and begun for one submission.
    void begin_commands(ImGui_ImplVulkanH_Frame& fd) {
        vkResetCommandPool(device_, fd.CommandPool, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(fd.CommandBuffer, &begin);
    }

    Status upload_fonts() {
        ImGui_ImplVulkanH_Frame& fd = wd_.Frames[wd_.FrameIndex];
        begin_commands(fd);
        ImGui_ImplVulkan_CreateFontsTexture(fd.CommandBuffer);
        vkEndCommandBuffer(fd.CommandBuffer);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &fd.CommandBuffer;
        if (VkResult r = vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE); r != VK_SUCCESS)
            return fail(vk_text("font upload", r));
        vkDeviceWaitIdle(device_);
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        return {};
    }

    bool draw(ImDrawData* draw_data, ImVec4 clear) {
        VkSemaphore acquired = wd_.FrameSemaphores[wd_.SemaphoreIndex].ImageAcquiredSemaphore;
        VkSemaphore done = wd_.FrameSemaphores[wd_.SemaphoreIndex].RenderCompleteSemaphore;
        VkResult r = vkAcquireNextImageKHR(device_, wd_.Swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &wd_.FrameIndex);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            rebuild_swapchain_ = true;
            return false;
        }
        if (r != VK_SUCCESS) return false;
        ImGui_ImplVulkanH_Frame& fd = wd_.Frames[wd_.FrameIndex];
        vkWaitForFences(device_, 1, &fd.Fence, VK_TRUE, UINT64_MAX);
        if (wd_.FrameIndex < frame_serials_.size()) completed_ = std::max(completed_, frame_serials_[wd_.FrameIndex]);
        destroy_finished();
        vkResetFences(device_, 1, &fd.Fence);
        begin_commands(fd);
        if (copies_) {
            draw_changed_parts(fd.CommandBuffer, draw_data, clear);
            copy_picture(fd.CommandBuffer, wd_.FrameIndex);
        } else {
            VkRenderPassBeginInfo pass{};
            pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
            pass.renderPass = wd_.RenderPass;
            pass.framebuffer = fd.Framebuffer;
            pass.renderArea.extent.width = wd_.Width;
            pass.renderArea.extent.height = wd_.Height;
            pass.clearValueCount = 1;
            pass.pClearValues = &wd_.ClearValue;
            vkCmdBeginRenderPass(fd.CommandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
            record(fd.CommandBuffer, draw_data);
            vkCmdEndRenderPass(fd.CommandBuffer);
        }
        vkEndCommandBuffer(fd.CommandBuffer);
        // A copy into the image is the first thing that touches it.
        VkPipelineStageFlags wait_stage =
            copies_ ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &acquired;
        submit.pWaitDstStageMask = &wait_stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &fd.CommandBuffer;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &done;
        if (vkQueueSubmit(queue_, 1, &submit, fd.Fence) != VK_SUCCESS) {
            // Nothing recorded happened: the picture is drawn again from nothing.
            image_holds_.assign(image_holds_.size(), 0);
            picture_drawn_ = false;
            redraw_all_ = true;
            return false;
        }
        if (copies_) image_holds_[wd_.FrameIndex] = picture_frame_;
        ++submitted_;
        if (frame_serials_.size() < wd_.ImageCount) frame_serials_.resize(wd_.ImageCount, 0);
        frame_serials_[wd_.FrameIndex] = submitted_;
        return true;
    }

    void record(VkCommandBuffer cmd, ImDrawData* draw_data) {
        recording_ = cmd;
        drawing_ = this;
        ImGui_ImplVulkan_RenderDrawData(draw_data, cmd);
        drawing_ = nullptr;
        recording_ = VK_NULL_HANDLE;
    }

    static void barrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                        VkPipelineStageFlags src_stage, VkAccessFlags src_access, VkPipelineStageFlags dst_stage,
                        VkAccessFlags dst_access) {
        VkImageMemoryBarrier b{};
        b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        b.srcAccessMask = src_access;
        b.dstAccessMask = dst_access;
        b.oldLayout = from;
        b.newLayout = to;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
    }

    bool processor_device() const {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(physical_, &p);
        return p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    }

    // After the helper made its swap chain for the window's size; nothing is in flight.
    void take_images(int w, int h) {
        if (to_surface_wanted_ && take_surface()) return;
        take_copies(w, h);
    }

    // The helper's views and frame buffers go with its swap chain: the frames are drawn into the
    // picture, never into the swap-chain images.
    void drop_helper_images() {
        for (uint32_t i = 0; i < wd_.ImageCount; ++i) {
            ImGui_ImplVulkanH_Frame& fd = wd_.Frames[i];
            vkDestroyFramebuffer(device_, fd.Framebuffer, nullptr);
            vkDestroyImageView(device_, fd.BackbufferView, nullptr);
            fd.Framebuffer = VK_NULL_HANDLE;
            fd.BackbufferView = VK_NULL_HANDLE;
            fd.Backbuffer = VK_NULL_HANDLE;
        }
        vkDestroySwapchainKHR(device_, wd_.Swapchain, nullptr);
        wd_.Swapchain = VK_NULL_HANDLE;
    }

    // The frames go into the window's surface from a picture the processor reads; no swap chain
    // is kept. False, with the helper's swap chain left as it was, where the surface cannot take
    // the picture's bytes as they are or the picture cannot be laid out in rows.
    bool take_surface() {
        to_surface_ = false;
        copies_ = false;
        drop_picture();
        // Its size may lag behind the swap chain's, which the window system told: SDL learns of a
        // new size from an event still to come.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        const VkFormat format = wd_.SurfaceFormat.format;
        // Blue, green, red and a byte the server leaves alone: the surface's pixels on this
        // machine's byte order.
        if (!surface || format != VK_FORMAT_B8G8R8A8_UNORM ||
            (surface->format->format != SDL_PIXELFORMAT_RGB888 && surface->format->format != SDL_PIXELFORMAT_ARGB8888) ||
            SDL_MUSTLOCK(surface) || SDL_BYTEORDER != SDL_LIL_ENDIAN)
            return false;
        VkFormatProperties features{};
        vkGetPhysicalDeviceFormatProperties(physical_, format, &features);
        const VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT;
        VkImageFormatProperties limits{};
        if ((features.linearTilingFeatures & needed) != needed ||
            vkGetPhysicalDeviceImageFormatProperties(physical_, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_LINEAR,
                                                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0, &limits) != VK_SUCCESS ||
            limits.maxExtent.width < static_cast<uint32_t>(wd_.Width) ||
            limits.maxExtent.height < static_cast<uint32_t>(wd_.Height) || !make_picture(true)) {
            drop_picture();
            return false;
        }
        drop_helper_images();
        wd_.FrameIndex = 0;
        shown_ = {};
        if (!watching_) {
            SDL_AddEventWatch(watch_events, this);
            watching_ = true;
        }
        to_surface_ = true;
        redraw_all_ = true;
        return true;
    }

    // Where the window was covered, the X server shows nothing of it until it is put again: the
    // next frame puts the whole picture. SDL calls this on the thread that adds the event.
    static int SDLCALL watch_events(void* self, SDL_Event* e) {
        auto* r = static_cast<VulkanRenderer*>(self);
        if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_EXPOSED && e->window.windowID == r->window_id_)
            r->exposed_.store(true, std::memory_order_relaxed);
        return 1;
    }

    // The toolkit's helper makes swap-chain images that can only be drawn into. Copying the kept
    // picture into them takes a swap chain made again, with copies allowed; where the window
    // system allows none, or anything here fails, the frames are drawn whole into the helper's
    // images as before. Nothing is in flight: the helper waited for the device.
    void take_copies(int w, int h) {
        to_surface_ = false;
        copies_ = false;
        drop_picture();
        image_holds_.assign(wd_.ImageCount, 0);
        VkSurfaceCapabilitiesKHR cap{};
        if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &cap) != VK_SUCCESS ||
            !(cap.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) || !make_picture(false)) {
            drop_picture();
            return;
        }
        drop_helper_images();
        VkSwapchainCreateInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
        info.surface = surface_;
        info.minImageCount = std::max(min_image_count, cap.minImageCount);
        if (cap.maxImageCount != 0) info.minImageCount = std::min(info.minImageCount, cap.maxImageCount);
        info.imageFormat = wd_.SurfaceFormat.format;
        info.imageColorSpace = wd_.SurfaceFormat.colorSpace;
        info.imageExtent = {static_cast<uint32_t>(wd_.Width), static_cast<uint32_t>(wd_.Height)};
        info.imageArrayLayers = 1;
        info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
        info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        info.presentMode = wd_.PresentMode;
        info.clipped = VK_TRUE;
        VkSwapchainKHR made = VK_NULL_HANDLE;
        uint32_t count = 0;
        std::vector<VkImage> images;
        bool ok = vkCreateSwapchainKHR(device_, &info, nullptr, &made) == VK_SUCCESS &&
                  vkGetSwapchainImagesKHR(device_, made, &count, nullptr) == VK_SUCCESS && count == wd_.ImageCount;
        if (ok) {
            images.resize(count);
            ok = vkGetSwapchainImagesKHR(device_, made, &count, images.data()) == VK_SUCCESS;
        }
        if (!ok) {
            if (made) vkDestroySwapchainKHR(device_, made, nullptr);
            drop_picture();
            ImGui_ImplVulkanH_CreateOrResizeWindow(instance_, physical_, device_, &wd_, queue_family_, nullptr, w, h,
                                                   min_image_count);
            wd_.FrameIndex = 0;
            image_holds_.assign(wd_.ImageCount, 0);
            return;
        }
        wd_.Swapchain = made;
        for (uint32_t i = 0; i < count; ++i) wd_.Frames[i].Backbuffer = images[i];
        copies_ = true;
        redraw_all_ = true;
    }

    // The picture at the swap chain's size and format, drawn by the back end's pipeline through a
    // render pass that keeps what it holds (compatible with the helper's, which the pipeline was
    // made for: one attachment of the same format, the same dependency). A `mapped` one lies in
    // rows in memory the processor reads, mapped for as long as it lives.
    bool make_picture(bool mapped) {
        if (!picture_pass_) {
            VkAttachmentDescription attachment{};
            attachment.format = wd_.SurfaceFormat.format;
            attachment.samples = VK_SAMPLE_COUNT_1_BIT;
            attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
            VkSubpassDescription subpass{};
            subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
            subpass.colorAttachmentCount = 1;
            subpass.pColorAttachments = &colour;
            // Compatible render passes have the same dependencies: the helper's one.
            VkSubpassDependency dependency{};
            dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
            dependency.dstSubpass = 0;
            dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
            dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
            dependency.srcAccessMask = 0;
            dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            VkRenderPassCreateInfo pi{};
            pi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
            pi.attachmentCount = 1;
            pi.pAttachments = &attachment;
            pi.subpassCount = 1;
            pi.pSubpasses = &subpass;
            pi.dependencyCount = 1;
            pi.pDependencies = &dependency;
            if (vkCreateRenderPass(device_, &pi, nullptr, &picture_pass_) != VK_SUCCESS) {
                picture_pass_ = VK_NULL_HANDLE;
                return false;
            }
        }
        if (make_image(static_cast<uint32_t>(wd_.Width), static_cast<uint32_t>(wd_.Height), wd_.SurfaceFormat.format,
                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (mapped ? 0 : VK_IMAGE_USAGE_TRANSFER_SRC_BIT), picture_,
                       picture_memory_, picture_view_, mapped ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL,
                       mapped ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                              : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != VK_SUCCESS)
            return false;
        if (mapped) {
            void* pixels = nullptr;
            if (vkMapMemory(device_, picture_memory_, 0, VK_WHOLE_SIZE, 0, &pixels) != VK_SUCCESS) return false;
            VkImageSubresource colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
            VkSubresourceLayout layout{};
            vkGetImageSubresourceLayout(device_, picture_, &colour, &layout);
            picture_rows_ = static_cast<const std::uint8_t*>(pixels) + layout.offset;
            picture_pitch_ = static_cast<std::size_t>(layout.rowPitch);
        }
        VkFramebufferCreateInfo fi{};
        fi.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fi.renderPass = picture_pass_;
        fi.attachmentCount = 1;
        fi.pAttachments = &picture_view_;
        fi.width = static_cast<uint32_t>(wd_.Width);
        fi.height = static_cast<uint32_t>(wd_.Height);
        fi.layers = 1;
        if (vkCreateFramebuffer(device_, &fi, nullptr, &picture_framebuffer_) != VK_SUCCESS) {
            picture_framebuffer_ = VK_NULL_HANDLE;
            return false;
        }
        picture_drawn_ = false;
        changes_.forget();
        return true;
    }

    void drop_picture() {
        if (picture_framebuffer_) vkDestroyFramebuffer(device_, picture_framebuffer_, nullptr);
        if (picture_view_) vkDestroyImageView(device_, picture_view_, nullptr);
        if (picture_) vkDestroyImage(device_, picture_, nullptr);
        if (picture_memory_) vkFreeMemory(device_, picture_memory_, nullptr);
        picture_framebuffer_ = VK_NULL_HANDLE;
        picture_view_ = VK_NULL_HANDLE;
        picture_ = VK_NULL_HANDLE;
        picture_memory_ = VK_NULL_HANDLE;
        picture_rows_ = nullptr;  // unmapped with its memory
        picture_drawn_ = false;
        changes_.forget();
    }

    // Clears and draws the parts that changed since the last frame into the picture, each command
    // clipped to its parts; the rest stays from the frames before. False when nothing changed.
    bool draw_changed_parts(VkCommandBuffer cmd, ImDrawData* draw_data, ImVec4 clear) {
        frame_rects_ = changed_.update(*draw_data, wd_.Width, wd_.Height, clear, redraw_all_ || !picture_drawn_);
        const std::vector<PixelRect>& rects = frame_rects_;
        redraw_all_ = false;
        picture_frame_ = changes_.add(rects);
        if (rects.empty()) return false;
        // Between frames it is read from: copied into swap-chain images, or read by the processor
        // (only in the general layout).
        const VkImageLayout resting = to_surface_ ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        const VkPipelineStageFlags reader = to_surface_ ? VK_PIPELINE_STAGE_HOST_BIT : VK_PIPELINE_STAGE_TRANSFER_BIT;
        const VkAccessFlags reads = to_surface_ ? VK_ACCESS_HOST_READ_BIT : VK_ACCESS_TRANSFER_READ_BIT;
        // The frame before read from it; the first frame finds it holding nothing.
        barrier(cmd, picture_, picture_drawn_ ? resting : VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, reader, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
        VkRenderPassBeginInfo pass{};
        pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        pass.renderPass = picture_pass_;
        pass.framebuffer = picture_framebuffer_;
        pass.renderArea.extent = {static_cast<uint32_t>(wd_.Width), static_cast<uint32_t>(wd_.Height)};
        vkCmdBeginRenderPass(cmd, &pass, VK_SUBPASS_CONTENTS_INLINE);
        VkClearAttachment wipe{};
        wipe.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        wipe.colorAttachment = 0;
        wipe.clearValue = wd_.ClearValue;
        clear_rects_.clear();
        for (const PixelRect& r : rects)
            clear_rects_.push_back({{{r.x0, r.y0}, {static_cast<uint32_t>(r.x1 - r.x0), static_cast<uint32_t>(r.y1 - r.y0)}}, 0, 1});
        vkCmdClearAttachments(cmd, 1, &wipe, static_cast<uint32_t>(clear_rects_.size()), clear_rects_.data());
        parts_.cut(*draw_data, rects);
        record(cmd, draw_data);
        parts_.restore(*draw_data);
        vkCmdEndRenderPass(cmd);
        barrier(cmd, picture_, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, resting,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, reader, reads);
        picture_drawn_ = true;
        return true;
    }

    // Draws the changed parts into the picture, waits for them to be drawn (a frame of a device
    // that is the processor is drawn on its threads meanwhile) and puts them into the window.
    void draw_to_surface(ImDrawData* draw_data, ImVec4 clear) {
        ImGui_ImplVulkanH_Frame& fd = wd_.Frames[wd_.FrameIndex];
        begin_commands(fd);
        const bool drew = draw_changed_parts(fd.CommandBuffer, draw_data, clear);
        vkEndCommandBuffer(fd.CommandBuffer);
        if (drew) {
            vkResetFences(device_, 1, &fd.Fence);
            VkSubmitInfo submit{};
            submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
            submit.commandBufferCount = 1;
            submit.pCommandBuffers = &fd.CommandBuffer;
            if (vkQueueSubmit(queue_, 1, &submit, fd.Fence) != VK_SUCCESS) {
                // Nothing recorded happened: the picture is drawn again from nothing.
                picture_drawn_ = false;
                redraw_all_ = true;
                return;
            }
            ++submitted_;
            vkWaitForFences(device_, 1, &fd.Fence, VK_TRUE, UINT64_MAX);
            completed_ = submitted_;
            destroy_finished();
        }
        show_on_surface();
    }

    // The window's surface keeps what was put into it: the frame's changed parts go, or the whole
    // picture to a surface new to it (the first frame, a new size) or after the window was
    // uncovered. Where the two sizes differ for a moment, as much as both hold.
    void show_on_surface() {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!picture_drawn_ || !surface) {
            shown_ = {};
            return;
        }
        const bool exposed = exposed_.exchange(false, std::memory_order_relaxed);
        const Shown now{surface, surface->pixels, surface->w, surface->h};
        const int w = std::min(wd_.Width, surface->w), h = std::min(wd_.Height, surface->h);
        shown_rects_.clear();
        const auto put = [&](PixelRect r) {
            r.x1 = std::min(r.x1, w);
            r.y1 = std::min(r.y1, h);
            if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
            const std::size_t bytes = static_cast<std::size_t>(r.x1 - r.x0) * 4;
            for (int y = r.y0; y < r.y1; ++y)
                std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch +
                                static_cast<std::size_t>(r.x0) * 4,
                            picture_rows_ + static_cast<std::size_t>(y) * picture_pitch_ + static_cast<std::size_t>(r.x0) * 4,
                            bytes);
            shown_rects_.push_back(SDL_Rect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
        };
        if (!(now == shown_) || exposed) put(PixelRect{0, 0, w, h});
        else
            for (const PixelRect& r : frame_rects_) put(r);
        shown_ = now;
        if (!shown_rects_.empty())
            SDL_UpdateWindowSurfaceRects(window_, shown_rects_.data(), static_cast<int>(shown_rects_.size()));
    }

    // A swap-chain image comes back holding the frame last presented from it, an older one than
    // the last when there are several: it takes every part changed since that frame, or the
    // whole picture when its frame is unknown (a new swap chain) or older than the changes kept.
    void copy_picture(VkCommandBuffer cmd, uint32_t index) {
        const VkImage target = wd_.Frames[index].Backbuffer;
        const std::uint64_t held = image_holds_[index];
        const bool all = !changes_.covers(held);
        barrier(cmd, target, all ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_ACCESS_TRANSFER_WRITE_BIT);
        auto copy = [&](const std::vector<PixelRect>& parts) {
            copy_regions_.clear();
            for (const PixelRect& r : parts) {
                VkImageCopy region{};
                region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
                region.srcOffset = region.dstOffset = {r.x0, r.y0, 0};
                region.extent = {static_cast<uint32_t>(r.x1 - r.x0), static_cast<uint32_t>(r.y1 - r.y0), 1};
                copy_regions_.push_back(region);
            }
            if (copy_regions_.empty()) return;
            vkCmdCopyImage(cmd, picture_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<uint32_t>(copy_regions_.size()),
                           copy_regions_.data());
        };
        if (all) {
            copy({PixelRect{0, 0, wd_.Width, wd_.Height}});
        } else {
            bool first = true;
            changes_.since(held, [&](const std::vector<PixelRect>& parts) {
                if (parts.empty()) return;
                // The frames' parts may overlap one another: each frame's copy after the last.
                if (!first)
                    barrier(cmd, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
                copy(parts);
                first = false;
            });
        }
        barrier(cmd, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0);
    }

    void present() {
        VkSemaphore done = wd_.FrameSemaphores[wd_.SemaphoreIndex].RenderCompleteSemaphore;
        VkPresentInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &done;
        info.swapchainCount = 1;
        info.pSwapchains = &wd_.Swapchain;
        info.pImageIndices = &wd_.FrameIndex;
        VkResult r = vkQueuePresentKHR(queue_, &info);
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
            rebuild_swapchain_ = true;
            return;
        }
        wd_.SemaphoreIndex = (wd_.SemaphoreIndex + 1) % wd_.ImageCount;
    }

    SDL_Window* window_;
    bool vsync_;
    VulkanPresent present_way_;
    Uint32 window_id_;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    uint32_t queue_family_ = 0;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    ImGui_ImplVulkanH_Window wd_;
    bool window_data_ready_ = false;
    bool platform_ = false;
    bool backend_ = false;
    bool rebuild_swapchain_ = false;
    std::map<std::string, Texture, std::less<>> textures_;
    std::vector<Retired> retired_;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout picture_layout_ = VK_NULL_HANDLE;
    VkCommandPool upload_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer upload_cmd_ = VK_NULL_HANDLE;
    VkCommandBuffer recording_ = VK_NULL_HANDLE;
    VkPipeline premultiplied_ = VK_NULL_HANDLE;  // for fills whose colour carries its coverage
    std::uint64_t submitted_ = 0;  // frames submitted so far
    std::uint64_t completed_ = 0;  // frames known to be done
    std::vector<std::uint64_t> frame_serials_;  // the frame last submitted with each swap-chain image
    static inline VulkanRenderer* drawing_ = nullptr;  // whose frame is being recorded
    // The kept picture: the last frame drawn, in an image of our own (a swap-chain image comes
    // back from the window system holding some older frame, if any).
    bool copies_ = false;  // frames are drawn into the picture and copied into the swap chain
    VkRenderPass picture_pass_ = VK_NULL_HANDLE;
    VkImage picture_ = VK_NULL_HANDLE;
    VkDeviceMemory picture_memory_ = VK_NULL_HANDLE;
    VkImageView picture_view_ = VK_NULL_HANDLE;
    VkFramebuffer picture_framebuffer_ = VK_NULL_HANDLE;
    bool picture_drawn_ = false;  // it holds a frame (and is laid out for copies from it)
    bool redraw_all_ = true;
    ChangedArea changed_;
    PartPass parts_;
    std::uint64_t picture_frame_ = 0;  // the number of the frame the picture holds
    FrameParts changes_;
    std::vector<std::uint64_t> image_holds_;  // the picture's frame each swap-chain image holds, 0 unknown
    std::vector<VkClearRect> clear_rects_;
    std::vector<VkImageCopy> copy_regions_;
    std::vector<PixelRect> frame_rects_;  // the parts the last frame drew
    // Frames put into the window's surface instead of a swap chain.
    bool to_surface_wanted_ = false;
    bool to_surface_ = false;
    const std::uint8_t* picture_rows_ = nullptr;  // the mapped picture's first row
    std::size_t picture_pitch_ = 0;
    // The surface that holds the picture, if any (SDL makes a new one for a new size).
    struct Shown {
        const SDL_Surface* surface = nullptr;
        const void* pixels = nullptr;
        int w = 0, h = 0;
        bool operator==(const Shown&) const = default;
    };
    Shown shown_;
    std::vector<SDL_Rect> shown_rects_;
    bool watching_ = false;
    std::atomic<bool> exposed_{false};
};

}  // namespace

Result<std::unique_ptr<Renderer>> make_vulkan_renderer(SDL_Window* window, bool vsync, VulkanPresent present) {
    auto r = std::make_unique<VulkanRenderer>(window, vsync, present);
    if (Status s = r->init(); !s) return fail(s.error());
    return std::unique_ptr<Renderer>(std::move(r));
}

}  // namespace plix::shell
