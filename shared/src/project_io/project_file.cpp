#include "project_io/project_file.hpp"

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "json/record.hpp"
#include "project_io/asset_collection.hpp"
#include "project_io/non_finite.hpp"

#include <fstream>
#include <iterator>

namespace plix::project_io {

std::string project_text(const model::Project& project) {
    json::Writer w(json::Layout::pretty);
    w.reserve(128);
    json::write_value(w, project);
    return w.take();
}

Result<std::uint64_t> write_project(model::Project& snapshot, const std::string& path, const AudioPoolSource& pool) {
    auto collected = collect_project_assets(snapshot, path, pool);
    if (!collected) return collected;
    if (std::size_t n = replace_non_finite(snapshot); n > 0)
        log::warn("[ProjectIO] Replaced {} non-finite number(s) with their defaults before saving", n);
    const std::string text = project_text(snapshot);
    if (Status s = write_file_atomically(path, text); !s) return std::move(s).take_error();
    log::info("[ProjectIO] Saved project to {} ({} audio file(s) collected)", path, *collected);
    return collected;
}

Result<model::Project> read_project(std::string_view text) { return json::read<model::Project>(text); }

Result<model::Project> read_project_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + path.string());
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return fail("cannot read " + path.string());
    return read_project(text);
}

}  // namespace plix::project_io
