#include "model/iris.hpp"

namespace plix::model {

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}

std::filesystem::path images_dir_for(const std::filesystem::path& project_file) {
    // The stem is the file name up to its last dot; a name without a dot, or whose only dot
    // leads, is taken whole.
    std::string name = project_file.filename().string();
    std::string stem = name;
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) stem = name.substr(0, dot);
    std::filesystem::path folder = project_file.parent_path();
    if (folder.empty()) folder = ".";
    return folder / (stem + "_images");
}

Result<std::filesystem::path> resolve_image_path(const std::filesystem::path& project_file,
                                                 std::string_view image_path) {
    if (image_path.empty()) return fail("no picture");
    std::filesystem::path p{std::string(image_path)};
    if (p.is_absolute()) return p;
    // A relative path came from a project save, which stores the bare file name. Anything else
    // could reach outside the images folder, so it is refused.
    if (!is_plain_file_name(image_path)) {
        return fail("picture path \"" + std::string(image_path) + "\" is not a plain file name");
    }
    return images_dir_for(project_file) / p;
}

}  // namespace plix::model
