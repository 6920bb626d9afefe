// Picture decoding for the image synthesizer. Every format is first asked for the size its header
// declares, so that a small file declaring an enormous picture is refused before the decoder
// allocates for it; only then are the pixels decoded, always to straight-alpha RGBA.

#include "synth_panels/iris_image.hpp"

#include <fmt/format.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <mutex>

namespace plix::synth_panels {

namespace {

// The function-local static gives one hook, built at first use, that the setter and both
// allocation wrappers reach through this reference.
DecoderAllocationHook& allocation_hook() {
    static DecoderAllocationHook hook;
    return hook;
}

}  // namespace

// Replaces the hook for the whole process; passing an empty function turns the reporting off,
// because the wrappers test it before calling.
void set_decoder_allocation_hook(DecoderAllocationHook hook) { allocation_hook() = std::move(hook); }

}  // namespace plix::synth_panels

extern "C" {
// The hook runs before the allocation, so it sees the requested size even when malloc then returns
// null.
static void* iris_stbi_malloc(std::size_t n) {
    if (auto& hook = plix::synth_panels::allocation_hook()) hook(n);
    return std::malloc(n);
}
// Reports the new total size of the block, not the growth.
static void* iris_stbi_realloc(void* p, std::size_t n) {
    if (auto& hook = plix::synth_panels::allocation_hook()) hook(n);
    return std::realloc(p, n);
}
}

// These must stand before the stb include, which otherwise falls back to its own defaults. stb
// wants malloc, realloc and free defined together, and the free must match the family that the
// wrappers allocate from.
#define STBI_MALLOC(sz) iris_stbi_malloc(sz)
#define STBI_REALLOC(p, newsz) iris_stbi_realloc(p, newsz)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace plix::synth_panels {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
// The caller guarantees four readable bytes.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Input shorter than the magic is simply no match, so the callers need no length check first.
bool starts_with(Bytes b, std::string_view magic) {
    return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

bool is_png(Bytes b) { return starts_with(b, "\x89PNG\r\n\x1a\n"); }
bool is_qoi(Bytes b) { return starts_with(b, "qoif"); }
// Two zero bytes, type 1 as a little-endian word, then a count that must not be zero. A type 2
// file (a cursor) is therefore not taken for an icon.
bool is_ico(Bytes b) {
    return b.size() >= 6 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0 && le16(b.data() + 4) > 0;
}
bool is_tiff(Bytes b) { return starts_with(b, "II*\0") || starts_with(b, "MM\0*"); }
// Bytes 4 to 7 hold the RIFF length, which differs from file to file, so they are skipped in the
// comparison.
bool is_webp(Bytes b) { return b.size() >= 12 && starts_with(b, "RIFF") && std::memcmp(b.data() + 8, "WEBP", 4) == 0; }

// The declared size against the limits; the texts are the load's own.
Status check_size(IrisImageSize s) {
    if (s.width == 0 || s.height == 0) return fail("Image has zero width or height");
    // The product is taken in 64 bits, where two 32-bit sides cannot overflow. 4000 by 4000 is
    // exactly 16,000,000 and passes; 4001 by 4000 is refused.
    if (std::uint64_t{s.width} * s.height > iris_max_pixels)
        return fail(fmt::format("Image is too large ({}\u00d7{}, max ~16 megapixels)", s.width, s.height));
    return {};
}

Error decode_error(std::string_view why) { return fail(fmt::format("Failed to decode image: {}", why)); }

// --- the bundled decoder: PNG, JPEG, GIF, BMP, TGA, PSD, PNM, PIC ---

// A PNG's size is read here rather than by the bundled decoder, which gives up on a header that
// declares a very large picture without saying how large.
Result<IrisImageSize> png_size(Bytes b) {
    // The signature takes 8 bytes, then come the chunk length (13 for IHDR) and the chunk type, so
    // the width starts at 16 and the height ends at 24. The length test comes first because the
    // reads after it depend on it.
    if (b.size() < 24 || be32(b.data() + 8) != 13 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        return decode_error("the PNG file has no header chunk");
    return IrisImageSize{be32(b.data() + 16), be32(b.data() + 20)};
}

Result<IrisImageSize> stb_size(Bytes b) {
    if (is_png(b)) return png_size(b);
    int w = 0, h = 0, comp = 0;
    // stb takes the length as an int, so a longer input is refused here before the cast below
    // could change its value.
    if (b.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return decode_error("file too long");
    if (!stbi_info_from_memory(b.data(), static_cast<int>(b.size()), &w, &h, &comp))
        return decode_error(stbi_failure_reason() ? stbi_failure_reason() : "unknown format");
    // A negative side becomes 0, which check_size then refuses; a plain cast would turn it into a
    // huge number.
    return IrisImageSize{static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

// Expects that the size was already checked by the caller, since stb allocates for the whole
// picture here.
Result<IrisRgba> stb_decode(Bytes b) {
    int w = 0, h = 0, comp = 0;
    // The final 4 asks for RGBA whatever the file holds, so the buffer is width * height * 4
    // bytes; comp receives the file's own channel count and is not used.
    stbi_uc* px = stbi_load_from_memory(b.data(), static_cast<int>(b.size()), &w, &h, &comp, 4);
    if (!px) return decode_error(stbi_failure_reason() ? stbi_failure_reason() : "unknown format");
    IrisRgba out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
    out.pixels.assign(px, px + std::size_t{out.width} * out.height * 4);
    stbi_image_free(px);
    return out;
}

// --- TIFF through libtiff, read from memory ---

struct TiffSource {
    Bytes bytes;
    toff_t at = 0;
};

// Copies at most what is left and returns that count, so a read across the end comes back short
// and one at or past the end returns 0. With 10 bytes, position 8 and a request for 4, it copies
// 2.
tmsize_t tiff_read(thandle_t h, void* to, tmsize_t n) {
    auto* s = static_cast<TiffSource*>(h);
    if (n < 0 || s->at >= s->bytes.size()) return 0;
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(n), s->bytes.size() - s->at);
    std::memcpy(to, s->bytes.data() + s->at, count);
    s->at += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
// The offset is unsigned, so a backward seek arrives as a wrapped value and the addition wraps it
// back to the right place. A position past the end is accepted here, and tiff_read then answers 0.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<TiffSource*>(h);
    const toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->bytes.size() : 0;
    s->at = base + off;
    return s->at;
}
// Nothing to release: the source belongs to TiffFile and the bytes to the caller.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource*>(h)->bytes.size(); }
// Zero tells libtiff that the input cannot be mapped, so it goes through tiff_read.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// libtiff's handlers are set for the whole process, but the text is kept per thread, so decodes on
// different threads do not mix their messages.
thread_local std::string tiff_last_error;

// Keeps the latest message alone, each one replacing the one before. The fixed buffer cuts a
// longer text at 511 characters.
void tiff_error(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tiff_last_error = module ? fmt::format("{}: {}", module, text) : std::string(text);
}
void tiff_warning(const char*, const char*, va_list) {}

// Owns one open TIFF handle. libtiff keeps the address of `source`, which is why the object can be
// neither copied nor assigned. A failed open leaves `tif` null, and tiff_dimensions turns that
// into an error.
struct TiffFile {
    explicit TiffFile(Bytes b) : source{b, 0} {
        static std::once_flag handlers;
        std::call_once(handlers, [] {
            TIFFSetErrorHandler(tiff_error);
            TIFFSetWarningHandler(tiff_warning);
        });
        // Cleared before the open, so that why() cannot report the message of an earlier file on
        // this thread.
        tiff_last_error.clear();
        // The "m" in the mode turns memory mapping off, in line with tiff_map.
        tif = TIFFClientOpen("picture", "rm", &source, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                             tiff_unmap);
    }
    ~TiffFile() {
        if (tif) TIFFClose(tif);
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;
    std::string why() const { return tiff_last_error.empty() ? "not a readable TIFF file" : tiff_last_error; }
    TiffSource source;
    TIFF* tif = nullptr;
};

Result<IrisImageSize> tiff_dimensions(TiffFile& f) {
    if (!f.tif) return decode_error(f.why());
    std::uint32_t w = 0, h = 0;
    if (!TIFFGetField(f.tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(f.tif, TIFFTAG_IMAGELENGTH, &h))
        return decode_error("TIFF file without a picture size");
    return IrisImageSize{w, h};
}

// Opens the file anew and repeats the size check, because the raster below is allocated from the
// size this handle reports.
Result<IrisRgba> tiff_decode(Bytes b) {
    TiffFile f(b);
    auto size = tiff_dimensions(f);
    if (!size) return std::move(size).take_error();
    if (auto ok = check_size(*size); !ok) return std::move(ok).take_error();
    const auto [w, h] = *size;
    std::vector<std::uint32_t> raster(std::size_t{w} * h);
    // Top-left orientation puts the first row at the top, as IrisRgba requires. The final 0 tells
    // libtiff to carry on past errors in the data where it can.
    if (!TIFFReadRGBAImageOriented(f.tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) return decode_error(f.why());
    IrisRgba out{w, h, std::vector<std::uint8_t>(raster.size() * 4)};
    for (std::size_t i = 0; i < raster.size(); ++i) {
        std::uint8_t* p = out.pixels.data() + i * 4;
        const std::uint32_t v = raster[i];
        // The raster packs each pixel into one 32-bit word, taken apart with libtiff's macros.
        // Alpha 0 is left out of the division below, and at 255 both forms of alpha are equal.
        // With alpha 128 a stored 64 becomes (64 * 255 + 64) / 128 = 128; the cap at 255 catches a
        // colour larger than its alpha.
        const std::uint8_t a = static_cast<std::uint8_t>(TIFFGetA(v));
        std::uint8_t rgb[3] = {static_cast<std::uint8_t>(TIFFGetR(v)), static_cast<std::uint8_t>(TIFFGetG(v)),
                               static_cast<std::uint8_t>(TIFFGetB(v))};
        // libtiff hands out associated alpha; the engine and the preview take straight alpha.
        if (a != 0 && a != 255)
            for (auto& c : rgb) c = static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
        p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = a;
    }
    return out;
}

// --- WebP through libwebp ---

Result<IrisImageSize> webp_size(Bytes b) {
    int w = 0, h = 0;
    if (!WebPGetInfo(b.data(), b.size(), &w, &h)) return decode_error("not a readable WebP file");
    return IrisImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

Result<IrisRgba> webp_decode(Bytes b) {
    int w = 0, h = 0;
    // libwebp allocates this buffer itself, so it is copied into the result and given back with
    // WebPFree.
    std::uint8_t* px = WebPDecodeRGBA(b.data(), b.size(), &w, &h);
    if (!px) return decode_error("the WebP data is damaged");
    IrisRgba out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
    out.pixels.assign(px, px + std::size_t{out.width} * out.height * 4);
    WebPFree(px);
    return out;
}

// --- ICO: a directory of pictures, each a PNG or a headerless bitmap with an AND mask ---

struct IcoEntry {
    Bytes data;
    std::uint32_t listed_pixels = 0;
    std::uint16_t bits = 0;
};

// Picks the entry with the most listed pixels, then the most bits per pixel; on a full tie the
// earlier one stays. Both ico_size and decode_ico call it, so they agree on the picture.
Result<IcoEntry> ico_best_entry(Bytes b) {
    if (!is_ico(b)) return decode_error("not an icon file");
    const std::size_t count = le16(b.data() + 4);
    // The directory is 6 bytes plus 16 per entry; three entries need 54 bytes. After this test the
    // loop can read each entry without further checks.
    if (b.size() < 6 + count * 16) return decode_error("the icon directory is cut short");
    std::optional<IcoEntry> best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = b.data() + 6 + i * 16;
        // A side is stored in one byte, with 0 standing for 256, so an entry listed as 0 by 0
        // counts 65536 pixels and beats one of 48 by 48 with 2304.
        const std::uint32_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        const std::uint32_t length = le32(e + 8), offset = le32(e + 12);
        // The offset is compared first so that the subtraction cannot wrap. An entry that points
        // outside the file is passed over, and the others may still be used.
        if (offset > b.size() || length > b.size() - offset || length < 8) continue;
        IcoEntry c{b.subspan(offset, length), w * h, le16(e + 6)};
        if (!best || c.listed_pixels > best->listed_pixels ||
            (c.listed_pixels == best->listed_pixels && c.bits > best->bits))
            best = c;
    }
    if (!best) return decode_error("the icon holds no readable picture");
    return *best;
}

struct Dib {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0;
    std::uint32_t header = 0, compression = 0, colours = 0;
};

// Reads the fields of a 40-byte bitmap header. A larger header is accepted as long as it fits in
// the data, and its length tells where the palette begins.
Result<Dib> dib_header(Bytes d) {
    if (d.size() < 40) return decode_error("the icon's bitmap header is cut short");
    Dib dib;
    dib.header = le32(d.data());
    const auto w = static_cast<std::int32_t>(le32(d.data() + 4));
    const auto h = static_cast<std::int32_t>(le32(d.data() + 8));
    dib.bits = le16(d.data() + 14);
    dib.compression = le32(d.data() + 16);
    dib.colours = le32(d.data() + 32);
    if (dib.header < 40 || dib.header > d.size()) return decode_error("the icon's bitmap header is damaged");
    if (w < 0 || h < 0) return decode_error("the icon's bitmap has a negative size");
    dib.width = static_cast<std::uint32_t>(w);
    // An icon of 32 by 32 therefore states a height of 64.
    dib.height = static_cast<std::uint32_t>(h) / 2;  // the colour rows and then the mask rows
    return dib;
}

// Expects a size that passed check_size, as decode_ico ensures; the offsets below and the output
// buffer are computed from it.
Result<IrisRgba> dib_decode(Bytes d, const Dib& dib) {
    if (dib.compression != 0) return decode_error("compressed icon bitmaps are not supported");
    const std::uint32_t bits = dib.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return decode_error(fmt::format("icon bitmaps of {} bits per pixel are not supported", bits));
    const std::uint32_t w = dib.width, h = dib.height;
    // A colour count of 0 means the full palette, 16 entries at 4 bits. A larger count than the
    // depth can address is cut to that number; 24 and 32 bits have no palette.
    const std::size_t palette_count = bits <= 8 ? (dib.colours ? std::min<std::uint32_t>(dib.colours, 1u << bits) : 1u << bits) : 0;
    const std::size_t palette_at = dib.header;
    const std::size_t pixels_at = palette_at + palette_count * 4;
    // Rows are padded to whole 32-bit units. At 17 pixels and 4 bits, 68 bits round up to 12
    // bytes, and the mask row of 17 bits takes 4.
    const std::size_t stride = ((std::size_t{w} * bits + 31) / 32) * 4;
    const std::size_t mask_stride = ((std::size_t{w} + 31) / 32) * 4;
    const std::size_t mask_at = pixels_at + stride * h;
    // Covers the palette and all the colour rows at once, so the pixel loop needs no bounds check
    // on them. A missing or short mask is no error and is just not applied.
    if (mask_at > d.size()) return decode_error("the icon's bitmap is cut short");
    const bool has_mask = mask_at + mask_stride * h <= d.size();
    IrisRgba out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = d.data() + pixels_at + stride * (h - 1 - y);  // stored bottom-up
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = out.pixels.data() + (std::size_t{y} * w + x) * 4;
            if (bits >= 24) {
                const std::uint8_t* s = row + std::size_t{x} * (bits / 8);
                // Stored as blue, green, red, hence the swapped indices; palette entries have the
                // same order.
                p[0] = s[2], p[1] = s[1], p[2] = s[0], p[3] = bits == 32 ? s[3] : 255;
                any_alpha = any_alpha || (bits == 32 && s[3] != 0);
            } else {
                const std::size_t bit = std::size_t{x} * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 gives bit 8, a
                // shift of 4 and so the upper half of byte 1; x = 3 gives a shift of 0 and the
                // lower half.
                const std::uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // A shortened palette can be smaller than the index range, and such an index would
                // read pixel data as a colour.
                if (index >= palette_count) return decode_error("an icon pixel names a colour the palette lacks");
                const std::uint8_t* c = d.data() + palette_at + index * 4;
                p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
            }
        }
    }
    // A 32-bit picture carries its own alpha; the mask speaks only where that alpha is all zero.
    if (has_mask && !(bits == 32 && any_alpha)) {
        // A set mask bit means transparent and a clear one opaque. The mask rows are stored
        // bottom-up like the colour rows.
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* row = d.data() + mask_at + mask_stride * (h - 1 - y);
            for (std::uint32_t x = 0; x < w; ++x)
                out.pixels[(std::size_t{y} * w + x) * 4 + 3] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        }
    } else if (bits == 32 && !any_alpha) {
        // Without a mask, an alpha that is zero throughout would make the whole picture invisible,
        // so it is taken as absent and the picture is made opaque.
        for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    }
    return out;
}

}  // namespace

// --- QOI ---

Result<IrisImageSize> qoi_size(std::span<const std::uint8_t> b) {
    // The fixed header is 14 bytes: magic, width, height, channels and colour space. The sizes are
    // big-endian.
    if (!is_qoi(b) || b.size() < 14) return decode_error("not a QOI file");
    if (b[12] != 3 && b[12] != 4) return decode_error("a QOI file with neither 3 nor 4 channels");
    return IrisImageSize{be32(b.data() + 4), be32(b.data() + 8)};
}

// Turns the operation stream into pixels one by one, carrying the previous pixel, a table of 64
// recent colours and the rest of a run. It stops at the declared pixel count, so whatever follows
// in the data is not read.
Result<IrisRgba> decode_qoi(std::span<const std::uint8_t> b) {
    auto size = qoi_size(b);
    if (!size) return std::move(size).take_error();
    if (auto ok = check_size(*size); !ok) return std::move(ok).take_error();
    const std::size_t count = std::size_t{size->width} * size->height;
    IrisRgba out{size->width, size->height, std::vector<std::uint8_t>(count * 4)};
    std::uint8_t index[64][4] = {};
    // The format's starting state, opaque black with a zeroed table; the first operation may
    // already refer to either.
    std::uint8_t px[4] = {0, 0, 0, 255};
    std::size_t at = 14, run = 0;
    const std::size_t end = b.size() >= 8 ? b.size() - 8 : 0;  // the closing marker
    for (std::size_t i = 0; i < count; ++i) {
        if (run > 0) {
            --run;
        } else {
            if (at >= end) return decode_error("the QOI data is cut short");
            const std::uint8_t op = b[at++];
            // These two codes share their top bits with the runs, so they must be tested before
            // the run case at the end.
            if (op == 0xfe || op == 0xff) {
                // The three-byte form leaves the alpha of the previous pixel as it was.
                const std::size_t n = op == 0xfe ? 3 : 4;
                if (at + n > end) return decode_error("the QOI data is cut short");
                for (std::size_t k = 0; k < n; ++k) px[k] = b[at++];
            } else if ((op >> 6) == 0) {
                std::memcpy(px, index[op & 63], 4);
            } else if ((op >> 6) == 1) {
                // Each two-bit difference is stored with 2 added, giving -2 to 1, and the cast
                // wraps modulo 256: 0 with a difference of -2 becomes 254.
                px[0] = static_cast<std::uint8_t>(px[0] + ((op >> 4) & 3) - 2);
                px[1] = static_cast<std::uint8_t>(px[1] + ((op >> 2) & 3) - 2);
                px[2] = static_cast<std::uint8_t>(px[2] + (op & 3) - 2);
            } else if ((op >> 6) == 2) {
                if (at >= end) return decode_error("the QOI data is cut short");
                const std::uint8_t next = b[at++];
                // Green's change is stored with 32 added, and red and blue are given relative to
                // it with 8 added. Bytes 0xa3 0x95 mean green +3, red 3 + 1 = +4 and blue 3 - 3 =
                // 0.
                const int dg = (op & 63) - 32;
                px[0] = static_cast<std::uint8_t>(px[0] + dg - 8 + ((next >> 4) & 15));
                px[1] = static_cast<std::uint8_t>(px[1] + dg);
                px[2] = static_cast<std::uint8_t>(px[2] + dg - 8 + (next & 15));
            } else {
                // The stored number is one less than the run's length, and the current pixel is
                // its first: 0xc4 leaves 4 in `run` and yields 5 equal pixels.
                run = op & 63;
            }
            // The slot comes from the colour itself, as the encoder computes it, so both sides
            // must fill the table alike. Opaque black goes to 255 * 11 % 64 = 53.
            std::memcpy(index[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64], px, 4);
        }
        std::memcpy(out.pixels.data() + i * 4, px, 4);
    }
    return out;
}

// --- ICO ---

Result<IrisImageSize> ico_size(std::span<const std::uint8_t> b) {
    auto entry = ico_best_entry(b);
    if (!entry) return std::move(entry).take_error();
    if (is_png(entry->data)) return stb_size(entry->data);
    auto dib = dib_header(entry->data);
    if (!dib) return std::move(dib).take_error();
    return IrisImageSize{dib->width, dib->height};
}

// Repeats the size check for direct callers, and does so on the chosen entry before either decoder
// allocates for it.
Result<IrisRgba> decode_ico(std::span<const std::uint8_t> b) {
    auto entry = ico_best_entry(b);
    if (!entry) return std::move(entry).take_error();
    if (is_png(entry->data)) {
        auto size = stb_size(entry->data);
        if (!size) return std::move(size).take_error();
        if (auto ok = check_size(*size); !ok) return std::move(ok).take_error();
        return stb_decode(entry->data);
    }
    auto dib = dib_header(entry->data);
    if (!dib) return std::move(dib).take_error();
    if (auto ok = check_size({dib->width, dib->height}); !ok) return std::move(ok).take_error();
    return dib_decode(entry->data, *dib);
}

// --- all formats ---

Result<IrisImageSize> iris_image_size(std::span<const std::uint8_t> b) {
    if (b.empty()) return decode_error("the file is empty");
    if (is_qoi(b)) return qoi_size(b);
    if (is_tiff(b)) {
        TiffFile f(b);
        return tiff_dimensions(f);
    }
    if (is_webp(b)) return webp_size(b);
    if (is_ico(b)) return ico_size(b);
    return stb_size(b);
}

Result<IrisRgba> decode_iris_image(std::span<const std::uint8_t> b) {
    auto size = iris_image_size(b);
    if (!size) return std::move(size).take_error();
    if (auto ok = check_size(*size); !ok) return std::move(ok).take_error();
    // The tests run in the same order as in iris_image_size, so the decoder chosen is the one
    // whose header was measured. A format added to one must be added at the same place in the
    // other.
    Result<IrisRgba> decoded = is_qoi(b)    ? decode_qoi(b)
                               : is_tiff(b) ? tiff_decode(b)
                               : is_webp(b) ? webp_decode(b)
                               : is_ico(b)  ? decode_ico(b)
                                            : stb_decode(b);
    if (!decoded) return decoded;
    // A decoder may find a size other than the one its header declared (an animated GIF's first
    // frame): the limits hold for what was decoded as well.
    if (auto ok = check_size({decoded->width, decoded->height}); !ok) return std::move(ok).take_error();
    return decoded;
}

}  // namespace plix::synth_panels
