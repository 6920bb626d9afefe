// A project's picture is gathered into its folder only when the image synthesizer's own decoder
// takes it: the save's pool source asks here.
#include "project/pool_source.hpp"

#include "base/file_read.hpp"
#include "synth_panels/iris_image.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace plix::project {

Status EnginePoolSource::check_picture_file(const std::filesystem::path& path) const {
    // Read without blocking and only from a regular file, within the limit the picture's load
    // takes, then decoded as that load decodes it.
    auto data = read_regular_file(path, synth_panels::iris_max_file_bytes);
    if (!data) return std::move(data).take_error();
    const std::string_view text = data->text();
    auto decoded = synth_panels::decode_iris_image(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!decoded) return std::move(decoded).take_error();
    return {};
}

}  // namespace plix::project
