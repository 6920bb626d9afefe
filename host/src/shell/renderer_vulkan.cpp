// The Vulkan renderer: one instance, the first device with a graphics queue that can present to
// the window (a discrete GPU preferred), a swap chain through the toolkit's window helper.

#include "shell/renderer.hpp"

#include <imgui_impl_sdl.h>
#include <imgui_impl_vulkan.h>

#include <SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <atomic>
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
    explicit VulkanRenderer(SDL_Window* window, bool vsync) : window_(window), vsync_(vsync) {}

    ~VulkanRenderer() override {
        if (device_) vkDeviceWaitIdle(device_);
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
                rebuild_swapchain_ = false;
            }
        }
        ImGui_ImplVulkan_NewFrame();
        ImGui_ImplSDL2_NewFrame();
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
        if (draw(draw_data)) present();
    }

    void reload_fonts() override {
        vkDeviceWaitIdle(device_);
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        (void)upload_fonts();
    }

    Result<ImTextureID> upload_rgba(std::string_view, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) override {
        return fail("pictures are not drawn by the Vulkan renderer");
    }
    std::optional<ImTextureID> find(std::string_view) const override { return std::nullopt; }
    void free_texture(std::string_view) override {}
    std::vector<std::string> texture_names() const override { return {}; }
    std::uint32_t max_texture_size() const override { return 0; }

private:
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
        return {};
    }

    Status upload_fonts() {
        ImGui_ImplVulkanH_Frame& fd = wd_.Frames[wd_.FrameIndex];
        vkResetCommandPool(device_, fd.CommandPool, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(fd.CommandBuffer, &begin);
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

    bool draw(ImDrawData* draw_data) {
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
        vkResetFences(device_, 1, &fd.Fence);
        vkResetCommandPool(device_, fd.CommandPool, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(fd.CommandBuffer, &begin);
        VkRenderPassBeginInfo pass{};
        pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        pass.renderPass = wd_.RenderPass;
        pass.framebuffer = fd.Framebuffer;
        pass.renderArea.extent.width = wd_.Width;
        pass.renderArea.extent.height = wd_.Height;
        pass.clearValueCount = 1;
        pass.pClearValues = &wd_.ClearValue;
        vkCmdBeginRenderPass(fd.CommandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
        ImGui_ImplVulkan_RenderDrawData(draw_data, fd.CommandBuffer);
        vkCmdEndRenderPass(fd.CommandBuffer);
        vkEndCommandBuffer(fd.CommandBuffer);
        VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &acquired;
        submit.pWaitDstStageMask = &wait_stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &fd.CommandBuffer;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &done;
        return vkQueueSubmit(queue_, 1, &submit, fd.Fence) == VK_SUCCESS;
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
};

}  // namespace

Result<std::unique_ptr<Renderer>> make_vulkan_renderer(SDL_Window* window, bool vsync) {
    auto r = std::make_unique<VulkanRenderer>(window, vsync);
    if (Status s = r->init(); !s) return fail(s.error());
    return std::unique_ptr<Renderer>(std::move(r));
}

}  // namespace plix::shell
