#include "synth_panels/iris_image.hpp"

#include "commands/areas/instrument_state.hpp"
#include "synths/iris/engine.hpp"
#include "synths/iris/table.hpp"
#include "ui/track_memory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <bit>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <type_traits>
#include <vector>

namespace plix::synth_panels {

namespace {

// The engine's head cells are shared as untyped pointers; the panel reads them as what they are.
static_assert(std::is_same_v<synths::iris::HeadCell, std::atomic<float>>);

using HeadCells = std::optional<std::pair<nodes::SharedUiState, nodes::SharedUiState>>;

// The request whose reply has not come yet; shared because the toolkit memory copies its entries.
struct IrisScanHeadRequest {
    std::shared_ptr<rt::ReplyReceiver<HeadCells>> reply;
};

ImGuiID track_key(std::string_view text, const Uuid& track) {
    return ui::memory_id(fmt::format("{}#{}", text, track.to_string()));
}

struct SipHash13 {
    std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
                  v3 = 0x7465646279746573ull;
    void round() {
        v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
        v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
    }
    void word(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The tracks that have entries here, so that another project's opening can forget them all.
struct IrisTracks {
    std::set<Uuid> tracks;
};

ImGuiID scan_request_key(const Uuid& track) { return track_key("iris_scan_heads_request", track); }

IrisTracks& iris_tracks(ui::AppMemory& memory) {
    return memory.persisted_or<IrisTracks>(ui::memory_id("iris_tracks"), [] { return IrisTracks{}; });
}

void forget_tracks(ui::AppMemory& memory) {
    for (const Uuid& t : iris_tracks(memory).tracks) {
        memory.remove<IrisImageCacheEntry>(iris_image_cache_key(t));
        memory.remove<std::string>(iris_load_error_key(t));
        memory.remove<IrisScanHeadHandle>(iris_scan_heads_key(t));
        memory.remove<IrisScanHeadRequest>(scan_request_key(t));
    }
    iris_tracks(memory).tracks.clear();
}

// Called wherever an entry of `track` is written.
void note_track(ui::AppMemory& memory, const Uuid& track) {
    IrisTracks& known = iris_tracks(memory);
    if (known.tracks.empty()) ui::register_track_memory(memory, "iris", forget_tracks);
    known.tracks.insert(track);
}

}  // namespace

std::uint64_t iris_content_hash(std::span<const std::uint8_t> bytes) {
    // The message is the byte count as eight little-endian bytes and then the bytes: the count is
    // exactly the first word, so the bytes start on a word boundary of their own.
    const std::uint64_t total = 8 + static_cast<std::uint64_t>(bytes.size());
    SipHash13 h;
    h.word(static_cast<std::uint64_t>(bytes.size()));
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) h.word(load_le64(bytes.data() + i));
    std::uint64_t last = total << 56;
    for (std::size_t i = whole; i < bytes.size(); ++i) last |= std::uint64_t{bytes[i]} << (8 * (i - whole));
    h.word(last);
    h.v2 ^= 0xff;
    h.round(), h.round(), h.round();
    return h.v0 ^ h.v1 ^ h.v2 ^ h.v3;
}

std::string iris_hash_text(std::uint64_t hash) { return fmt::format("{:016x}", hash); }

namespace {

// The picture reduced to at most `longest` along its longer side; each output pixel is the mean
// of the pixels it covers, colours weighted by their alpha so that a transparent pixel's hidden
// colour does not bleed into its neighbours.
void reduce(const IrisRgba& picture, std::uint32_t longest, std::uint32_t& out_x, std::uint32_t& out_y,
            std::vector<std::uint8_t>& out) {
    const std::uint32_t longer = std::max(picture.width, picture.height);
    if (longer <= longest) {
        out_x = picture.width, out_y = picture.height;
        out = picture.pixels;
        return;
    }
    const double scale = static_cast<double>(longest) / longer;
    out_x = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(picture.width * scale + 0.5));
    out_y = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(picture.height * scale + 0.5));
    std::vector<std::uint64_t> sums(std::size_t{out_x} * out_y * 5, 0);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::size_t cy = std::uint64_t{y} * out_y / picture.height;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::size_t cx = std::uint64_t{x} * out_x / picture.width;
            const std::uint8_t* s = picture.pixels.data() + (std::size_t{y} * picture.width + x) * 4;
            std::uint64_t* c = sums.data() + (cy * out_x + cx) * 5;
            c[0] += std::uint64_t{s[0]} * s[3], c[1] += std::uint64_t{s[1]} * s[3], c[2] += std::uint64_t{s[2]} * s[3];
            c[3] += s[3];
            c[4] += 1;
        }
    }
    out.resize(std::size_t{out_x} * out_y * 4);
    for (std::size_t i = 0; i < std::size_t{out_x} * out_y; ++i) {
        const std::uint64_t* c = sums.data() + i * 5;
        std::uint8_t* o = out.data() + i * 4;
        for (int k = 0; k < 3; ++k) o[k] = c[3] ? static_cast<std::uint8_t>((c[k] + c[3] / 2) / c[3]) : 0;
        o[3] = c[4] ? static_cast<std::uint8_t>((c[3] + c[4] / 2) / c[4]) : 0;
    }
}

}  // namespace

IrisPreview make_iris_preview(const IrisRgba& picture, std::string name) {
    IrisPreview p;
    p.name = std::move(name);
    p.width = picture.width;
    p.height = picture.height;
    if (picture.width == 0 || picture.height == 0) return p;
    reduce(picture, preview_cells, p.cells_x, p.cells_y, p.cells);
    reduce(picture, preview_texture_side, p.pixels_x, p.pixels_y, p.pixels);
    return p;
}

float IrisScanHeadHandle::position(int head) const {
    const auto& cell = head == 0 ? head_a : head_b;
    return cell ? cell->load(std::memory_order_relaxed) : 0.0f;
}

ImGuiID iris_image_cache_key(const Uuid& track) { return track_key("iris_image_cache", track); }
ImGuiID iris_load_error_key(const Uuid& track) { return track_key("iris_load_error", track); }
ImGuiID iris_scan_heads_key(const Uuid& track) { return track_key("iris_scan_heads_handle", track); }

// Named by the track's identity, which stays when tracks are reordered and their indices shift.
std::string iris_texture_name(const Uuid& track, std::string_view content_hash) {
    return fmt::format("iris_image_{}_{}", track.to_string(), content_hash);
}

const IrisImageCacheEntry* iris_image_cache(ui::AppMemory& memory, const Uuid& track) {
    return memory.get_temp<IrisImageCacheEntry>(iris_image_cache_key(track));
}

const std::string* iris_load_error(ui::AppMemory& memory, const Uuid& track) {
    return memory.get_temp<std::string>(iris_load_error_key(track));
}

void set_iris_load_error(ui::AppMemory& memory, const Uuid& track, std::string text) {
    note_track(memory, track);
    memory.insert_temp(iris_load_error_key(track), std::move(text));
}

Status load_iris_image_texture(ui::AppMemory& memory, commands::CommandSender& command_tx, std::uint64_t track,
                               const Uuid& track_id, std::vector<std::uint8_t> bytes, std::string path) {
    if (bytes.size() > iris_max_file_bytes)
        return fail(fmt::format("Image file too large ({} MB, max {} MB)", bytes.size() / 1'048'576,
                                iris_max_file_bytes / 1'048'576));
    auto decoded = decode_iris_image(bytes);
    if (!decoded) return std::move(decoded).take_error();
    const std::string hash = iris_hash_text(iris_content_hash(bytes));
    auto preview = std::make_shared<const IrisPreview>(
        make_iris_preview(*decoded, iris_texture_name(track_id, hash)));

    // One decoding serves both: the preview was made from the pixels that now go to the engine.
    auto picture = std::make_shared<synths::iris::IrisImage>();
    picture->width = decoded->width;
    picture->height = decoded->height;
    picture->pixels = std::move(decoded->pixels);
    auto message = std::make_unique<synths::iris::IrisPictureMessage>();
    message->path = path;
    message->content_hash = hash;
    message->image = std::move(picture);
    // A picture the engine never got is not shown as loaded: the preview would play nothing.
    if (command_tx.try_send(commands::cmd::SetImageSynthImage{std::move(message), track}))
        return fail("Engine did not accept the image");

    note_track(memory, track_id);
    memory.insert_temp(iris_image_cache_key(track_id),
                       IrisImageCacheEntry{std::move(preview), std::move(path), hash,
                                           std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))});
    return {};
}

namespace {

class PanelImageLoader final : public app::ai::IrisImageLoader {
public:
    PanelImageLoader(ui::AppMemory& memory, commands::CommandSender& command_tx) : memory_(memory), tx_(command_tx) {}
    Status load_iris_image_texture(std::uint64_t track, const Uuid& track_id, const std::filesystem::path& path,
                                   std::span<const std::uint8_t> bytes) override {
        return synth_panels::load_iris_image_texture(memory_, tx_, track, track_id,
                                               std::vector<std::uint8_t>(bytes.begin(), bytes.end()), path.string());
    }

private:
    ui::AppMemory& memory_;
    commands::CommandSender& tx_;
};

}  // namespace

std::shared_ptr<app::ai::IrisImageLoader> make_iris_image_loader(ui::AppMemory& memory, commands::CommandSender& command_tx) {
    return std::make_shared<PanelImageLoader>(memory, command_tx);
}

void clear_iris_image(ui::AppMemory& memory, commands::CommandSender& command_tx, std::uint64_t track,
                      const Uuid& track_id) {
    (void)command_tx.try_send(commands::cmd::ClearImageSynthImage{track});
    memory.remove<IrisImageCacheEntry>(iris_image_cache_key(track_id));
}

void poll_iris_scan_heads(ui::AppMemory& memory, commands::CommandSender& command_tx, std::uint64_t track,
                          const Uuid& track_id) {
    const ImGuiID handle_key = iris_scan_heads_key(track_id);
    if (const auto* held = memory.get_temp<IrisScanHeadHandle>(handle_key)) {
        // Held by the panel alone: the instrument that moved them is gone (another one took the
        // track, or the track's instrument was rebuilt), so the new one's cells are asked for.
        if (held->head_a.use_count() > 1 || held->head_b.use_count() > 1) return;
        memory.remove<IrisScanHeadHandle>(handle_key);
    }
    note_track(memory, track_id);
    const ImGuiID request_key = scan_request_key(track_id);
    auto* pending = memory.get_temp<IrisScanHeadRequest>(request_key);
    if (!pending) {
        auto [tx, rx] = rt::reply_channel<HeadCells>();
        if (command_tx.try_send(commands::cmd::GetImageSynthState{std::move(tx), track}))
            return;  // refused: asked again next frame
        memory.insert_temp(request_key, IrisScanHeadRequest{std::make_shared<rt::ReplyReceiver<HeadCells>>(std::move(rx))});
        pending = memory.get_temp<IrisScanHeadRequest>(request_key);
    }
    rt::RecvError why = rt::RecvError::empty;
    auto got = pending->reply->try_recv(&why);
    if (!got && why == rt::RecvError::empty) return;  // still on its way
    memory.remove<IrisScanHeadRequest>(request_key);
    if (!got || !*got || !(*got)->first || !(*got)->second) return;  // no cells: asked again next frame
    memory.insert_temp(handle_key, IrisScanHeadHandle{std::static_pointer_cast<std::atomic<float>>((*got)->first),
                                                      std::static_pointer_cast<std::atomic<float>>((*got)->second)});
}

}  // namespace plix::synth_panels
