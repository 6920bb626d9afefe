/*
 * Renders SVG bytes to pixels through a library loaded at run time and serves them as textures. A
 * request goes from draw_svg to svg_texture, which looks in the window's store, then in the
 * process-wide table of made pictures, and only then has make_all rasterise. The library lives as
 * long as some SvgRasteriserHold counts it and can be unloaded only once, so sizes are made
 * together under one hold. Two mutexes guard the shared state: the pictures' is taken first, the
 * library's inside it.
 */
#include "ui/svg_image.hpp"

#include "base/log.hpp"
#include "frame_io/textures.hpp"

#include <librsvg/rsvg.h>

#include <dlfcn.h>
#include <fmt/format.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace plix::ui {
namespace {

// What the library and those it pulls in allocate for themselves (type registrations, caches)
// outlives its unloading: theirs to keep, not a leak of this program's.
struct LibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
    // While this object lives, allocations on its thread are left out of the leak check. Without
    // the sanitizer the struct is empty.
    __lsan::ScopedDisabler unreported;
#endif
};

constexpr const char* library_name = "librsvg-2.so.2";
// Inclusive limit. It bounds a picture to 4096 x 4096 x 4 = 67108864 bytes and keeps the casts to
// int in render in range.
constexpr std::uint32_t largest_side = 4096;

// The library's entry points, found by name: the program does not link it (see the header).
struct Library {
    void* handle = nullptr;
    // decltype takes only the type from the header and makes no reference to the symbol, so
    // nothing here needs linking.
    decltype(&rsvg_handle_new_from_data) new_from_data = nullptr;
    decltype(&rsvg_handle_render_document) render_document = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&cairo_image_surface_create) surface_create = nullptr;
    decltype(&cairo_surface_status) surface_status = nullptr;
    decltype(&cairo_create) create = nullptr;
    decltype(&cairo_destroy) destroy = nullptr;
    decltype(&cairo_surface_flush) surface_flush = nullptr;
    decltype(&cairo_image_surface_get_data) surface_data = nullptr;
    decltype(&cairo_image_surface_get_stride) surface_stride = nullptr;
    decltype(&cairo_surface_destroy) surface_destroy = nullptr;
};

// The mutex guards the other three members. The pointers in `library` may be called only while
// `holds` is above zero.
struct LibraryState {
    std::mutex mutex;
    Library library;
    int holds = 0;
    // The library registers its object types with the type system, which outlives it: loaded a
    // second time it aborts on registering them again.
    bool unloaded = false;
};

LibraryState& library_state() {
    static LibraryState state;
    return state;
}

template <class F>
bool find(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(handle, name));
    return out != nullptr;
}

// Returns an empty string on success, otherwise the reason. `lib` is written only once every
// function has been found, so a failure leaves it as it was.
std::string load(Library& lib) {
    const LibraryAllocations theirs;
    // RTLD_NOW resolves the library's functions here, so a missing one fails the load and not a
    // later drawing. RTLD_LOCAL keeps its symbols out of other libraries' lookups.
    void* handle = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror clears it, so it is called once and kept.
        const char* why = dlerror();
        return fmt::format("{} could not be loaded: {}", library_name, why ? why : "unknown error");
    }
    Library l;
    l.handle = handle;
    // dlsym on a handle also searches what that library depends on, which is how the cairo and
    // GLib functions are found through it.
    const bool all = find(handle, "rsvg_handle_new_from_data", l.new_from_data) &&
                     find(handle, "rsvg_handle_render_document", l.render_document) &&
                     find(handle, "g_object_unref", l.object_unref) && find(handle, "g_error_free", l.error_free) &&
                     find(handle, "cairo_image_surface_create", l.surface_create) &&
                     find(handle, "cairo_surface_status", l.surface_status) && find(handle, "cairo_create", l.create) &&
                     find(handle, "cairo_destroy", l.destroy) && find(handle, "cairo_surface_flush", l.surface_flush) &&
                     find(handle, "cairo_image_surface_get_data", l.surface_data) &&
                     find(handle, "cairo_image_surface_get_stride", l.surface_stride) &&
                     find(handle, "cairo_surface_destroy", l.surface_destroy);
    if (!all) {
        dlclose(handle);
        return fmt::format("{} lacks a function the program draws with", library_name);
    }
    lib = l;
    return {};
}

// Takes ownership of `error`, which may be null. The message is copied before the error that holds
// it is freed.
std::string take_error(const Library& lib, GError* error, std::string_view otherwise) {
    std::string text = error && error->message ? error->message : std::string(otherwise);
    if (error) lib.error_free(error);
    // The parser's messages end in a line break, and a log line is one line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The caller holds the library mutex, has the library loaded and has checked both sides. Each way
// out releases what was made up to that point.
Result<RgbaImage> render(const Library& lib, std::span<const std::uint8_t> svg, std::uint32_t width,
                         std::uint32_t height) {
    const LibraryAllocations theirs;
    GError* error = nullptr;
    RsvgHandle* handle = lib.new_from_data(svg.data(), svg.size(), &error);
    if (!handle) return fail("the SVG could not be read: " + take_error(lib, error, "unreadable"));
    cairo_surface_t* surface =
        lib.surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    // Cairo reports failure through the status of the surface it returns, never by a null pointer,
    // so the failed surface is destroyed like any other.
    if (lib.surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        lib.surface_destroy(surface);
        lib.object_unref(handle);
        return fail("no drawing surface could be made");
    }
    cairo_t* cr = lib.create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    const bool drawn = lib.render_document(handle, cr, &viewport, &error);
    lib.destroy(cr);
    lib.object_unref(handle);
    if (!drawn) {
        lib.surface_destroy(surface);
        return fail("the SVG could not be drawn: " + take_error(lib, error, "unknown error"));
    }
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    lib.surface_flush(surface);
    const unsigned char* data = lib.surface_data(surface);
    // A row may be padded beyond width x 4 bytes, so source rows are stepped by the stride while
    // the output is packed.
    const int stride = lib.surface_stride(surface);
    RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    // The surface holds native-endian 32-bit words, alpha on top, colours premultiplied.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t word;
            std::memcpy(&word, data + std::size_t(y) * stride + std::size_t(x) * 4, 4);
            const std::uint32_t a = word >> 24;
            std::uint8_t* px = &out.pixels[(std::size_t(y) * width + x) * 4];
            // Undoes the premultiplication, rounding to nearest: with a = 128 and c = 64, (64 x
            // 255 + 64) / 128 = 128. Zero alpha gives 0 instead of dividing by zero.
            const auto straight = [a](std::uint32_t c) {
                return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
            };
            px[0] = straight((word >> 16) & 0xFF);
            px[1] = straight((word >> 8) & 0xFF);
            px[2] = straight(word & 0xFF);
            px[3] = static_cast<std::uint8_t>(a);
        }
    lib.surface_destroy(surface);
    return out;
}

}  // namespace

// Joins a loading that is already in force, or starts the only one. After a failure error_ is set
// and the hold isn't counted.
SvgRasteriserHold::SvgRasteriserHold() {
    LibraryState& s = library_state();
    std::lock_guard lock(s.mutex);
    if (s.holds > 0) {
        ++s.holds;
        return;
    }
    if (s.unloaded) {
        error_ = fmt::format("{} was unloaded and cannot be loaded again", library_name);
        return;
    }
    error_ = load(s.library);
    if (error_.empty()) ++s.holds;
}

SvgRasteriserHold::~SvgRasteriserHold() {
    // A hold that failed never raised the count, so it must not lower it.
    if (!error_.empty()) return;
    LibraryState& s = library_state();
    std::lock_guard lock(s.mutex);
    if (--s.holds > 0) return;
    const LibraryAllocations theirs;
    dlclose(s.library.handle);
    // Clears the function pointers, which would otherwise point into unmapped code.
    s.library = Library{};
    s.unloaded = true;
}

Result<RgbaImage> rasterise_svg(std::span<const std::uint8_t> svg, std::uint32_t width, std::uint32_t height) {
    // Checked before the hold is taken, so a bad size doesn't use up the single loading.
    if (width == 0 || height == 0 || width > largest_side || height > largest_side)
        return fail(fmt::format("an image of {} x {} pixels is out of range", width, height));
    // Declared before the lock so that it is destroyed after it: the hold's destructor takes the
    // same mutex, which cannot be locked twice by one thread.
    SvgRasteriserHold hold;
    if (!hold.error().empty()) return fail(hold.error());
    LibraryState& s = library_state();
    std::lock_guard lock(s.mutex);
    return render(s.library, svg, width, height);
}

namespace {

struct Pictures {
    std::mutex mutex;
    // By URI and side in points; none where making it failed.
    std::map<std::pair<std::string, float>, std::optional<RgbaImage>, std::less<>> made;
    // Uploads that failed, by store, so that they aren't tried again every frame while another
    // window's store may still accept the picture.
    std::set<std::pair<const frame_io::TextureStore*, std::string>> refused;
};

Pictures& pictures() {
    static Pictures p;
    return p;
}

// Makes every size of `image` at `scale` pixels per point, in one loading of the rasteriser.
void make_all(Pictures& p, const SvgImage& image, float scale) {
    // Keeps the library in across the loop. The hold inside rasterise_svg then only raises the
    // count from 1 to 2 and back; alone, it would unload the library after the first size.
    SvgRasteriserHold hold;
    bool logged = false;
    for (const float points : image.sizes) {
        // At scale 1.5, 36 points become 54 pixels and 120 become 180. The floor of one pixel
        // keeps tiny sizes in rasterise_svg's range.
        const auto side = static_cast<std::uint32_t>(std::max(1.0f, std::round(points * scale)));
        auto made = hold.error().empty() ? rasterise_svg(image.bytes, side, side) : Result<RgbaImage>(fail(hold.error()));
        if (!made && !logged) {
            log::warn("[UI] The image {} could not be rasterised ({}); a drawn stand-in is shown", image.uri,
                      made.error());
            logged = true;
        }
        // Failures are stored too, as an empty optional, so a later call finds the entry and
        // doesn't try again.
        p.made[{std::string(image.uri), points}] =
            made ? std::optional<RgbaImage>(std::move(made).value()) : std::nullopt;
    }
}

}  // namespace

std::optional<ImTextureID> svg_texture(const SvgImage& image, float points) {
    frame_io::TextureStore* store = frame_io::textures();
    if (!store) return std::nullopt;
    Pictures& p = pictures();
    std::lock_guard lock(p.mutex);
    // The size is part of the name, since each size is a texture of its own.
    const std::string name = fmt::format("svg {} {}", image.uri, points);
    if (auto id = store->find(name)) return id;
    auto key = std::pair<std::string, float>(std::string(image.uri), points);
    auto it = p.made.find(key);
    if (it == p.made.end()) {
        // The floor of 1 gives at least one pixel per point even where the display reports a
        // smaller scale.
        make_all(p, image, std::max(1.0f, ImGui::GetIO().DisplayFramebufferScale.x));
        it = p.made.find(key);
        if (it == p.made.end()) {  // a size the image does not list: made on its own
            make_all(p, SvgImage{image.uri, image.bytes, std::span<const float>(&points, 1)},
                     std::max(1.0f, ImGui::GetIO().DisplayFramebufferScale.x));
            it = p.made.find(key);
        }
    }
    if (!it->second || p.refused.contains({store, name})) return std::nullopt;
    // The pixels stay in the table after the upload, ready for another window's store.
    const RgbaImage& px = *it->second;
    auto uploaded = store->upload_rgba(name, px.width, px.height, px.pixels);
    if (!uploaded) {
        log::warn("[UI] The image {} is drawn by hand: {}", image.uri, uploaded.error());
        p.refused.insert({store, name});
        return std::nullopt;
    }
    return uploaded.value();
}

void draw_svg(const SvgImage& image, ImVec2 min, float points,
              const std::function<void(ImDrawList*, ImVec2 min, ImVec2 max)>& stand_in) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(min.x + points, min.y + points);
    if (auto id = svg_texture(image, points)) {
        // svg_texture returns an id only when there is a store, so the pointer isn't checked
        // again.
        frame_io::textures()->draw_image(dl, *id, min, max);
        return;
    }
    stand_in(dl, min, max);
}

const SvgImage& logo_image() {
    // The top bar's button and the About window.
    static constexpr float sizes[] = {36.0f, 120.0f};
    // SvgImage holds only views, so the sizes it points at are static as well.
    static const SvgImage image{logo_uri, logo_svg_bytes(), sizes};
    return image;
}

}  // namespace plix::ui
