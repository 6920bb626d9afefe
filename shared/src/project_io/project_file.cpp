#include "project_io/project_file.hpp"

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "json/record.hpp"
#include "project_io/asset_collection.hpp"
#include "project_io/non_finite.hpp"

#include <sys/stat.h>


namespace plix::project_io {

namespace {

// A save usually replaces a file of about the same size: room for that much and an eighth more
// is made at once, so the text is built in one block and written in one call.
std::size_t expected_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const auto size = static_cast<std::size_t>(st.st_size);
    return size + size / 8;
}

void write_document(json::Writer& w, const model::Project& project) { json::write_value(w, project); }

}  // namespace

std::string project_text(const model::Project& project) {
    json::Writer w(json::Layout::pretty);
    write_document(w, project);
    return w.take();
}

Result<std::uint64_t> write_project(model::Project& snapshot, const std::string& path, const AudioPoolSource& pool) {
    auto collected = collect_project_assets(snapshot, path, pool);
    if (!collected) return collected;
    if (std::size_t n = replace_non_finite(snapshot); n > 0)
        log::warn("[ProjectIO] Replaced {} non-finite number(s) with their defaults before saving", n);
    json::Writer w(json::Layout::pretty);
    w.reserve(expected_size(path));
    write_document(w, snapshot);
    if (Status s = write_file_atomically(path, w.buffer().pieces()); !s) return std::move(s).take_error();
    log::info("[ProjectIO] Saved project to {} ({} audio file(s) collected)", path, *collected);
    return collected;
}

Result<model::Project> read_project(std::string_view text) { return json::read<model::Project>(text); }

Result<model::Project> read_project_file(const std::filesystem::path& path) {
    auto text = read_regular_file(path, file_limits::project);
    if (!text) return std::move(text).take_error();
    return without_allocation_abort(path, [&] { return read_project(text->text()); });
}

}  // namespace plix::project_io
