// The toolkit's Vulkan back end, compiled as the package ships it, and in the same unit the one
// thing it keeps to itself that the renderer needs: a second pipeline on its shaders.

#include "imgui_impl_vulkan.cpp"

#include "vulkan_premultiplied.hpp"

namespace plix::shell {

// Builds the pipeline from the back end's private data, which is visible here only because its
// source is included above. The shader modules, layout and render pass are borrowed, so the back
// end must have created them first.
VkPipeline make_premultiplied_pipeline() {
    ImGui_ImplVulkan_Data* bd = ImGui_ImplVulkan_GetBackendData();
    // A back end set up without a render pass also ends here, since the pipeline below is tied to
    // one.
    if (!bd || !bd->ShaderModuleVert || !bd->ShaderModuleFrag || !bd->PipelineLayout || !bd->RenderPass)
        return VK_NULL_HANDLE;
    const ImGui_ImplVulkan_InitInfo& v = bd->VulkanInitInfo;

    VkPipelineShaderStageCreateInfo stages[2] = {};
    for (auto& s : stages) {
        s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        s.pName = "main";
    }
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = bd->ShaderModuleVert;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = bd->ShaderModuleFrag;

    // One interleaved ImDrawVert per vertex. Locations 0 to 2 must match the inputs of the
    // borrowed vertex shader; UNORM turns each colour byte into 0 to 1, so 255 arrives as 1.0.
    VkVertexInputBindingDescription binding = {};
    binding.stride = sizeof(ImDrawVert);
    binding.inputRate = VK_VERTEX_INPUT_RATE_VERTEX;
    const VkVertexInputAttributeDescription attributes[3] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(ImDrawVert, pos))},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(ImDrawVert, uv))},
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<uint32_t>(offsetof(ImDrawVert, col))},
    };
    VkPipelineVertexInputStateCreateInfo vertices = {};
    vertices.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertices.vertexBindingDescriptionCount = 1;
    vertices.pVertexBindingDescriptions = &binding;
    vertices.vertexAttributeDescriptionCount = 3;
    vertices.pVertexAttributeDescriptions = attributes;

    VkPipelineInputAssemblyStateCreateInfo assembly = {};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

    VkPipelineViewportStateCreateInfo viewport = {};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are given; the rectangles themselves may stay null because both are dynamic
    // state.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster = {};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // Triangles of either winding are drawn, so the front face setting discards nothing.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo samples = {};
    samples.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // Zero is not a valid sample count, so an unset value becomes one sample. The count has to
    // agree with the render pass.
    samples.rasterizationSamples = v.MSAASamples ? v.MSAASamples : VK_SAMPLE_COUNT_1_BIT;

    // The colour already carries its coverage: it is added as it is, over what it lets through.
    VkPipelineColorBlendAttachmentState blend = {};
    blend.blendEnable = VK_TRUE;
    // White at half coverage arrives as 0.5 with alpha 0.5; over 0.2 it gives 0.5 + 0.2 * (1 -
    // 0.5) = 0.6. A source factor of SRC_ALPHA would apply the coverage twice and give 0.35.
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blending = {};
    blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blending.attachmentCount = 1;
    blending.pAttachments = &blend;

    // Zero initialisation leaves the depth and stencil tests off, so draw order alone decides what
    // lies on top.
    VkPipelineDepthStencilStateCreateInfo depth = {};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;

    // Viewport and scissor must be set in the command buffer before drawing; in return a resized
    // window needs no new pipeline.
    const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic = {};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;

    VkGraphicsPipelineCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.flags = bd->PipelineCreateFlags;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertices;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &samples;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blending;
    info.pDynamicState = &dynamic;
    // Sharing the layout keeps bound descriptor sets and push constants valid when drawing
    // switches between this pipeline and the back end's own.
    info.layout = bd->PipelineLayout;
    info.renderPass = bd->RenderPass;
    info.subpass = bd->Subpass;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // The create structures point at locals, which need to live only until this call returns.
    // Destroying the pipeline needs the same device and a compatible allocator.
    if (vkCreateGraphicsPipelines(v.Device, v.PipelineCache, 1, &info, v.Allocator, &pipeline) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return pipeline;
}

}  // namespace plix::shell
