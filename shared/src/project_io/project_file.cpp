/*
 * Saves and loads project files. A save gathers the media, replaces non-finite numbers, streams
 * the text through FileSink into an AtomicFile and commits only when every block was accepted.
 * Loading reads the file under a size limit and parses it from memory.
 */
#include "project_io/project_file.hpp"

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "json/record.hpp"
#include "project_io/asset_collection.hpp"
#include "project_io/non_finite.hpp"

#include <fmt/format.h>

namespace plix::project_io {

namespace {

// The text goes to the temporary file as the writer fills its block, so a save never holds the
// whole document in memory. After the first failure the rest of the text is dropped and the
// failure is what the save reports.
class FileSink final : public json::TextSink {
public:
    // Keeps references to the file and the path, so both must outlive the sink.
    FileSink(AtomicFile& file, const std::string& path, std::size_t max_size) : file_(file), path_(path), max_size_(max_size) {}
    // The writer gets no result from this call, so a failure is held in status_ until the save
    // asks for it.
    void write(std::string_view bytes) override {
        if (!status_.ok()) return;
        written_ += bytes.size();
        // The block is counted before it is written: with a limit of 100, a block of 60 passes and
        // a second one fails at 120 with none of it written. Exactly 100 is accepted.
        if (written_ > max_size_) {
            status_ = fail(fmt::format("cannot save {}: the project is larger than a project file may be ({} bytes at most), "
                                       "so it could not be opened again; the file there is kept",
                                       path_, max_size_));
            return;
        }
        status_ = file_.write(bytes.data(), bytes.size());
    }
    // Not const, so that write_project can move the error out.
    Status& status() { return status_; }

private:
    AtomicFile& file_;
    const std::string& path_;
    std::size_t max_size_;
    std::size_t written_ = 0;
    Status status_;
};

void write_document(json::Writer& w, const model::Project& project) { json::write_value(w, project); }

}  // namespace

// Builds the whole text in memory and neither gathers media nor replaces non-finite numbers.
json::Text project_text(const model::Project& project) {
    json::Writer w(json::Layout::pretty);
    write_document(w, project);
    return w.take_text();
}

// Changes `snapshot` in place, and the changes remain even when a later step fails.
Result<std::uint64_t> write_project(model::Project& snapshot, const std::string& path, const AudioPoolSource& pool,
                                    std::size_t max_size) {
    auto collected = collect_project_assets(snapshot, path, pool);
    if (!collected) return collected;
    if (std::size_t n = replace_non_finite(snapshot); n > 0)
        log::warn("[ProjectIO] Replaced {} non-finite number(s) with their defaults before saving", n);
    AtomicFile file(path);
    if (Status s = file.open(); !s) return std::move(s).take_error();
    FileSink sink(file, path, max_size);
    json::Writer w(json::Layout::pretty, sink);
    write_document(w, snapshot);
    // The last, partly filled block reaches the sink only here, so the status has to be read
    // afterwards. It is checked before the commit to keep a cut-off text from becoming the project
    // file.
    w.flush();
    if (!sink.status()) return std::move(sink.status()).take_error();
    if (Status s = file.commit(); !s) return std::move(s).take_error();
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
