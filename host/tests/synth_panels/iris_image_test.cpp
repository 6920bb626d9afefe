// The image synthesizer's picture source: every format of the file dialog decodes to the same
// pixels, the limits are read from the header before anything is decoded, the content hash is the
// one the project's files and Python's byte hash agree on, and the engine hand-off either happens
// whole or leaves the previous picture in place.

#include "../param_controls/commands_fixture.hpp"

#include "synth_panels/iris_image.hpp"
#include "synths/iris/table.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace plix::synth_panels::test {
namespace {

namespace fs = std::filesystem;
using devices::test::RecordingChannel;
namespace cmd = commands::cmd;
using Bytes = std::vector<std::uint8_t>;

// A picture of eight flat 8 x 8 blocks in saturated colours: lossless formats keep it exactly and
// JPEG, whose blocks line up with them, keeps it within a few steps.
IrisRgba pattern() {
    // The first four colours form the upper row of blocks and the last four the lower row.
    const std::uint8_t colours[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                                        {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    IrisRgba p{32, 16, std::vector<std::uint8_t>(32 * 16 * 4)};
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            // Pixel x = 20, y = 9 gives 1 * 4 + 2 = 6, the white block. Alpha is 255 throughout,
            // so formats without transparency lose nothing.
            const auto* c = colours[(y / 8) * 4 + x / 8];
            std::uint8_t* px = p.pixels.data() + (y * 32 + x) * 4;
            px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
        }
    return p;
}

// A file that cannot be opened yields an empty vector, so a missing picture surfaces later as a
// decode failure.
Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Writes binary PPM, which has no alpha: three of each four bytes are copied and the fourth is
// dropped.
void write_ppm(const fs::path& p, const IrisRgba& img) {
    std::string head = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) b.insert(b.end(), img.pixels.begin() + i, img.pixels.begin() + i + 3);
    write_file(p, b);
}

// The tests' own QOI encoder, with every operation of the format.
Bytes encode_qoi(const IrisRgba& img) {
    Bytes out = {'q', 'o', 'i', 'f'};
    // Width and height are stored big-endian, highest byte first: 32 becomes 0, 0, 0, 32.
    for (std::uint32_t v : {img.width, img.height})
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
    // Four channels, then colour space 0.
    out.push_back(4);
    out.push_back(0);
    // A decoder starts from the same state, a zeroed table and an opaque black previous pixel.
    // Changing either start value here would make the two sides drift apart.
    std::array<std::array<std::uint8_t, 4>, 64> index{};
    std::array<std::uint8_t, 4> prev{0, 0, 0, 255};
    int run = 0;
    const std::size_t n = img.pixels.size() / 4;
    for (std::size_t i = 0; i < n; ++i) {
        std::array<std::uint8_t, 4> px;
        std::copy_n(img.pixels.begin() + i * 4, 4, px.begin());
        if (px == prev) {
            // A run is closed at 62 because its length is stored minus one in six bits: 62 gives
            // 0xfd, while 63 and 64 would give 0xfe and 0xff, the tags of the full-colour
            // operations. The last pixel also closes it, as no later pixel would.
            if (++run == 62 || i + 1 == n) out.push_back(static_cast<std::uint8_t>(0xc0 | (run - 1))), run = 0;
            continue;
        }
        // A pending run has to be written before the operation for the new pixel, or the decoder
        // would place the pixels in the wrong order.
        if (run) out.push_back(static_cast<std::uint8_t>(0xc0 | (run - 1))), run = 0;
        // Slot of the 64-entry table of recent colours. Opaque red gives 765 + 2805 = 3570, and
        // 3570 % 64 = 50.
        const int h = (px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64;
        if (index[h] == px) {
            out.push_back(static_cast<std::uint8_t>(h));
        } else if (px[3] == prev[3]) {
            // Differences wrap at 256, so a step from 255 to 0 counts as +1. The pattern's first
            // step from white to black therefore has all three differences at 1 and takes the
            // one-byte form below, 0x7f.
            const int dr = static_cast<std::int8_t>(px[0] - prev[0]), dg = static_cast<std::int8_t>(px[1] - prev[1]),
                      db = static_cast<std::int8_t>(px[2] - prev[2]);
            if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
                out.push_back(static_cast<std::uint8_t>(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
            } else if (dg >= -32 && dg <= 31 && dr - dg >= -8 && dr - dg <= 7 && db - dg >= -8 && db - dg <= 7) {
                // Red and blue are stored relative to the green difference. With dr = 12, dg = 10,
                // db = 5 the bytes are 0x80 | 42 = 0xaa and 10 << 4 | 3 = 0xa3.
                out.push_back(static_cast<std::uint8_t>(0x80 | (dg + 32)));
                out.push_back(static_cast<std::uint8_t>((dr - dg + 8) << 4 | (db - dg + 8)));
            } else {
                out.insert(out.end(), {0xfe, px[0], px[1], px[2]});
            }
        } else {
            // Only a changed alpha needs the five-byte form; the opaque pattern never gets here.
            out.insert(out.end(), {0xff, px[0], px[1], px[2], px[3]});
        }
        // Stored after the lookup above, which has to see the slot's earlier content as a decoder
        // would. Pixels inside a run skip this.
        index[h] = px;
        prev = px;
    }
    // End marker of the format: seven zero bytes and a one.
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return out;
}

// The CRC that PNG chunks carry, computed bit by bit with the reflected polynomial, starting from
// all ones and inverted at the end.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The subtraction from zero gives a mask of all ones when the low bit is set and zero
        // otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

// A PNG that is only its signature and header: it declares a size and holds no pixels.
Bytes png_header_only(std::uint32_t w, std::uint32_t h) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    // Eight bits per channel, colour type 6 (RGBA), then default compression and filter and no
    // interlacing.
    b.insert(b.end(), {8, 6, 0, 0, 0});
    // A chunk's CRC covers its type and data but not its length: skip 8 signature and 4 length
    // bytes, then take 4 + 13 = 17.
    const std::uint32_t crc = crc32(b.data() + 12, 17);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(crc >> s));
    // The closing IEND chunk with its fixed CRC. It is 12 bytes long, and the allocation test
    // relies on that to insert a chunk in front of it.
    b.insert(b.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82});
    return b;
}

// ImageMagick's own program: the tests make their pictures with the real one.
std::string convert_tool() {
    // An empty result means neither program exists; callers then skip the test or leave out the
    // icon files.
    for (const char* p : {"/usr/bin/convert", "/usr/bin/convert-im6.q16"})
        if (fs::exists(p)) return p;
    return {};
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A directory that lives as long as the object and is deleted with its contents. Pass it by
// reference, since a copy's destructor would remove the directory while the original still uses
// it.
struct TempDir {
    TempDir() {
        // This must be a writable array because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/plix-iris-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// A PNG of the pattern, made by ImageMagick from a plain pixel map.
Bytes pattern_png(const TempDir& dir, const std::string& convert) {
    write_ppm(dir.path / "pattern.ppm", pattern());
    // EXPECT is used because ASSERT returns without a value and cannot be used in a function that
    // returns bytes.
    EXPECT_TRUE(run(convert + " " + (dir.path / "pattern.ppm").string() + " " + (dir.path / "pattern.png").string()));
    return read_file(dir.path / "pattern.png");
}

TEST(ImageSourceFormats, EveryFormatOfTheFilterDecodesToThePngsPixels) {
    const std::string convert = convert_tool();
    if (convert.empty() || !fs::exists("/usr/bin/cwebp")) GTEST_SKIP() << "ImageMagick or cwebp is not installed";
    TempDir dir;
    const Bytes png = pattern_png(dir, convert);
    auto reference = decode_iris_image(png);
    ASSERT_TRUE(reference) << reference.error();
    // The reference is checked against the generated pattern first, so the comparisons below do
    // not rest on the PNG decoder merely agreeing with itself.
    EXPECT_EQ(reference->pixels, pattern().pixels);

    struct Case {
        const char* file;
        std::string make;  // empty: written by the test itself
        // Largest difference allowed in a single channel of a single pixel, alpha included. Only
        // the JPEG cases get a margin, and their 1x1 sampling keeps colour at full resolution.
        int tolerance;
    } cases[] = {
        {"p.jpg", convert + " -quality 100 -sampling-factor 1x1", 4},
        {"p.jpeg", convert + " -quality 100 -sampling-factor 1x1", 4},
        {"p.gif", convert, 0},
        {"p.bmp", convert, 0},
        {"p.tif", convert, 0},
        {"p.tiff", convert + " -compress lzw", 0},
        // ImageMagick 6 marks its TGA rows bottom-up unless told otherwise, yet writes them top-down.
        {"p.tga", convert + " -orient TopLeft", 0},
        {"p.ico", convert, 0},
        {"p.webp", "/usr/bin/cwebp -lossless -exact", 0},
        {"p.qoi", "", 0},
    };
    for (const auto& c : cases) {
        const fs::path out = dir.path / c.file;
        // Three ways to make the file: the encoder above, cwebp with its -o option, or
        // ImageMagick, which picks the format from the file extension.
        if (c.make.empty()) {
            write_file(out, encode_qoi(pattern()));
        } else if (c.make.starts_with("/usr/bin/cwebp")) {
            ASSERT_TRUE(run(c.make + " " + (dir.path / "pattern.png").string() + " -o " + out.string())) << c.file;
        } else {
            ASSERT_TRUE(run(c.make + " " + (dir.path / "pattern.png").string() + " " + out.string())) << c.file;
        }
        const Bytes bytes = read_file(out);
        // The size is also read on its own, so the header reader and the full decoder are both
        // checked for each format.
        auto size = iris_image_size(bytes);
        ASSERT_TRUE(size) << c.file << ": " << size.error();
        EXPECT_EQ(size->width, 32u) << c.file;
        EXPECT_EQ(size->height, 16u) << c.file;
        auto got = decode_iris_image(bytes);
        ASSERT_TRUE(got) << c.file << ": " << got.error();
        // Fatal on purpose, because the loop below indexes both buffers with the same i.
        ASSERT_EQ(got->pixels.size(), reference->pixels.size()) << c.file;
        int worst = 0;
        for (std::size_t i = 0; i < got->pixels.size(); ++i)
            worst = std::max(worst, std::abs(int{got->pixels[i]} - int{reference->pixels[i]}));
        EXPECT_LE(worst, c.tolerance) << c.file;
    }
}

TEST(ImageSourceFormats, IconBitmapsWithPalettesAndMasksAndQoiOddities) {
    // A 2 x 2 icon of 1 bit per pixel: palette black and white, the AND mask hides the top right.
    Bytes ico = {0, 0, 1, 0, 1, 0, 2, 2, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    // Header 40, two palette entries of 4 bytes, two colour rows and two mask rows, each row
    // padded to 4 bytes: 64 in total. The entry's offset of 22 is the 6-byte icon header plus one
    // 16-byte entry.
    const std::size_t bitmap_size = 40 + 8 + 8 + 8;
    ico[14] = static_cast<std::uint8_t>(bitmap_size);
    Bytes dib(40, 0);
    // The height field says 4 for a picture 2 pixels tall, because an icon's bitmap counts the
    // colour rows and the mask rows together.
    dib[0] = 40, dib[4] = 2, dib[8] = 4, dib[12] = 1, dib[14] = 1;
    dib.insert(dib.end(), {0, 0, 0, 0, 255, 255, 255, 0});  // palette: black, white
    // Colour rows bottom-up: bottom row white, black; top row black, white.
    dib.insert(dib.end(), {0x80, 0, 0, 0, 0x40, 0, 0, 0});
    // Mask rows bottom-up: bottom row all shown; top row's right pixel hidden.
    dib.insert(dib.end(), {0x00, 0, 0, 0, 0x40, 0, 0, 0});
    ico.insert(ico.end(), dib.begin(), dib.end());
    auto got = decode_ico(ico);
    ASSERT_TRUE(got) << got.error();
    // Rows come out top first. 0x40 is the bits 01, black then white, and the mask's 0x40 hides
    // the second pixel: it keeps its white and only its alpha becomes 0. The lower row, 0x80, is
    // white then black, both shown.
    const Bytes expected = {0, 0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 255, 0, 0, 0, 255};
    EXPECT_EQ(got->pixels, expected);

    struct Bad {
        const char* what;
        Bytes bytes;
    } bad[] = {
        {"an icon whose entry points past the file", Bytes{0, 0, 1, 0, 1, 0, 2, 2, 2, 0, 1, 0, 1, 0, 64, 0, 0, 0, 22, 0, 0, 0}},
        {"a QOI file cut short", Bytes{'q', 'o', 'i', 'f', 0, 0, 0, 2, 0, 0, 0, 2, 4, 0, 0xfe, 1}},
        {"a QOI file of two channels", Bytes{'q', 'o', 'i', 'f', 0, 0, 0, 1, 0, 0, 0, 1, 2, 0}},
    };
    // The icon entry claims 64 bytes at offset 22 of a 22-byte file, the short QOI file stops
    // inside a colour operation, and the last declares 2 channels where the format knows 3 and 4.
    for (const auto& b : bad) {
        auto r = decode_iris_image(b.bytes);
        ASSERT_FALSE(r) << b.what;
        EXPECT_TRUE(r.error().starts_with("Failed to decode image: ")) << b.what << ": " << r.error();
    }
}

// The project's own readers meet damaged files: every cut and a flipped byte anywhere either
// decode or fail with the decode message, never read past the data (the sanitizers watch).
TEST(ImageSourceFormats, DamagedQoiAndIconFilesFailCleanly) {
    std::vector<Bytes> fixtures = {encode_qoi(pattern())};
    const std::string convert = convert_tool();
    TempDir dir;
    if (!convert.empty()) {
        pattern_png(dir, convert);
        // Each option set gives an icon of a different make: the default, a two-colour palette,
        // and one file holding several sizes.
        for (const char* options : {"", "-colors 2 -type Palette", "-define icon:auto-resize=16,32"}) {
            const fs::path ico = dir.path / "p.ico";
            ASSERT_TRUE(run(convert + " " + (dir.path / "pattern.png").string() + " " + options + " " + ico.string()));
            fixtures.push_back(read_file(ico));
        }
    }
    for (const Bytes& f : fixtures) {
        ASSERT_TRUE(decode_iris_image(f)) << "the undamaged file decodes";
        // Short files are cut at each length and long ones at intervals, a 3000-byte file at every
        // tenth byte. The lower bound of 1 keeps the loop moving when the division gives 0.
        for (std::size_t n = 0; n < f.size(); n += std::max<std::size_t>(1, f.size() / 300)) {
            auto r = decode_iris_image(std::span(f.data(), n));
            if (!r) EXPECT_TRUE(r.error().starts_with("Failed to decode image: ") || r.error().starts_with("Image has zero"))
                        << n << ": " << r.error();
        }
        for (std::size_t i = 0; i < f.size(); i += std::max<std::size_t>(1, f.size() / 200)) {
            Bytes damaged = f;
            // XOR with a non-zero value is certain to change the byte.
            damaged[i] ^= 0xa5;
            auto r = decode_iris_image(damaged);
            // A damaged file may still decode, but its buffer must then match the size it reports.
            // Starting with size_t keeps the product out of 32-bit arithmetic.
            if (r) EXPECT_EQ(r->pixels.size(), std::size_t{r->width} * r->height * 4) << i;
        }
    }
}

// The limits come from the header: a file declaring too many pixels is refused whatever follows.
TEST(ImageSourceLimits, SizesAreCheckedBeforeDecodingAndNamedInTheMessages) {
    const std::string convert = convert_tool();
    if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const Bytes png = pattern_png(dir, convert);
    ui::AppMemory memory;
    RecordingChannel ch;

    const Uuid id = Uuid::new_v4();
    // A valid PNG padded with zeros to exactly the limit is accepted, and one more byte is
    // refused. The message shows whole megabytes, which is why it reads 64 on both sides.
    Bytes exact = png;
    exact.resize(iris_max_file_bytes, 0);  // a decoder stops at the picture's end marker
    EXPECT_TRUE(load_iris_image_texture(memory, ch.tx, 0, id, exact, "exact.png"));
    exact.push_back(0);
    auto over = load_iris_image_texture(memory, ch.tx, 0, id, exact, "over.png");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "Image file too large (64 MB, max 64 MB)");

    // 4000 x 4000 is 16,000,000 pixels and passes; the 4001 x 4000 header below declares
    // 16,004,000 and is refused. The # stands inside a word, so the shell does not start a comment
    // there.
    ASSERT_TRUE(run(convert + " -size 4000x4000 xc:#336699 " + (dir.path / "big.png").string()));
    EXPECT_TRUE(load_iris_image_texture(memory, ch.tx, 1, id, read_file(dir.path / "big.png"), "big.png"));
    struct Case {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {png_header_only(4001, 4000), "Image is too large (4001\u00d74000, max ~16 megapixels)"},
        {encode_qoi(IrisRgba{0, 0, {}}), "Image has zero width or height"},
        {png_header_only(60000, 60000), "Image is too large (60000\u00d760000, max ~16 megapixels)"},
    };
    // A width and height of 60000 still give a pixel count that fits 32 bits, 3.6 billion, but
    // four bytes for each pixel would not.
    for (const auto& c : cases) {
        auto r = decode_iris_image(c.bytes);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
    auto empty = load_iris_image_texture(memory, ch.tx, 2, id, {}, "empty.png");
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().starts_with("Failed to decode image: ")) << empty.error();
}

TEST(ImageSourceLimits, ADeclaredHugePngNeverMakesTheDecoderAllocateForIt) {
    std::size_t largest = 0;
    // The hook stays installed until it is replaced and refers to a local variable, so it is
    // cleared below before the result is asserted.
    set_decoder_allocation_hook([&](std::size_t n) { largest = std::max(largest, n); });
    // The declared 60,000 x 60,000 is followed by a data chunk, as a hostile file would be.
    Bytes huge = png_header_only(60000, 60000);
    const Bytes idat = {0, 0, 0, 4, 'I', 'D', 'A', 'T', 0x78, 0x9c, 0x03, 0x00, 0, 0, 0, 0};
    // Inserted ahead of the 12-byte IEND chunk. The file grows from 45 to 61 bytes, while its
    // declared pixels would take 14.4 GB.
    huge.insert(huge.end() - 12, idat.begin(), idat.end());
    ASSERT_LT(huge.size(), 100u);
    auto r = decode_iris_image(huge);
    set_decoder_allocation_hook({});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Image is too large (60000\u00d760000, max ~16 megapixels)");
    EXPECT_LE(largest, iris_max_file_bytes);
}

// Asks Python for the hash of the 8-byte little-endian length followed by the bytes. Seed 0 turns
// off the per-process randomisation, and the modulo turns a negative hash into its unsigned 64-bit
// form. Returns an empty string if Python cannot be run.
std::string python_hash(const Bytes& bytes) {
    std::string hex;
    for (std::uint8_t b : bytes) hex += fmt::format("{:02x}", b);
    const std::string command = "PYTHONHASHSEED=0 python3 -c \"import struct; b = bytes.fromhex('" + hex +
                                "'); print('%016x' % (hash(struct.pack('<Q', len(b)) + b) % 2**64))\" 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    std::string out = read ? line : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(ImageSourceHash, MatchesPythonsByteHashOverTheLengthPrefixedBytes) {
    EXPECT_EQ(iris_hash_text(iris_content_hash({})), "bd60acb658c79e45");
    EXPECT_EQ(iris_hash_text(0x1f), "000000000000001f");
    // The known value for empty input doubles as a probe: a missing Python, or one with another
    // hash algorithm, skips the comparison.
    if (python_hash({}) != "bd60acb658c79e45") GTEST_SKIP() << "no Python with a 1-3 byte hash";
    Bytes ramp;
    for (int i = 0; i < 300; ++i) ramp.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    // Lengths on both sides of the 8-byte word boundaries, where the handling of leftover bytes
    // changes, plus one long input.
    for (std::size_t n : {1, 7, 8, 9, 15, 16, 17, 300}) {
        const Bytes fixture(ramp.begin(), ramp.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(iris_hash_text(iris_content_hash(fixture)), python_hash(fixture)) << n << " bytes";
    }
}

// Finds the first picture command and reports its track through the reference. The pointer refers
// into sent, so the caller must keep that vector alive. Null means no such command, or an image of
// another type; track is left unchanged in the first case.
const synths::iris::IrisPictureMessage* sent_picture(std::vector<commands::EngineCommand>& sent, std::uint64_t& track) {
    for (auto& c : sent)
        if (auto* s = c.get_if<cmd::SetImageSynthImage>()) {
            track = s->track;
            return dynamic_cast<const synths::iris::IrisPictureMessage*>(s->image.get());
        }
    return nullptr;
}

TEST(ImageSourceLoad, TheEngineGetsTheDecodedPictureAndTheCacheEntryTheSameOnce) {
    ui::AppMemory memory;
    RecordingChannel ch;
    const Bytes qoi = encode_qoi(pattern());
    const std::string hash = iris_hash_text(iris_content_hash(qoi));
    const Uuid third = Uuid::new_v4(), fifth = Uuid::new_v4();
    ASSERT_TRUE(load_iris_image_texture(memory, ch.tx, 3, third, qoi, "/pictures/p.qoi"));
    ASSERT_TRUE(load_iris_image_texture(memory, ch.tx, 5, fifth, qoi, "/pictures/p.qoi"));
    auto sent = ch.sent();
    std::uint64_t track = 0;
    const auto* msg = sent_picture(sent, track);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(track, 3u);
    EXPECT_EQ(msg->path, "/pictures/p.qoi");
    EXPECT_EQ(msg->content_hash, hash);
    ASSERT_TRUE(msg->image);
    EXPECT_EQ(msg->image->width, 32u);
    EXPECT_EQ(msg->image->height, 16u);
    EXPECT_EQ(msg->image->pixels, pattern().pixels);

    // Equal bytes on two tracks still give two cache entries, told apart by the track's identity
    // in the texture name. The entry keeps the encoded file, not just the decoded pixels.
    const auto* a = iris_image_cache(memory, third);
    const auto* b = iris_image_cache(memory, fifth);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->texture->name, "iris_image_" + third.to_string() + "_" + hash);
    EXPECT_EQ(b->texture->name, "iris_image_" + fifth.to_string() + "_" + hash);
    EXPECT_EQ(a->content_hash, hash);
    EXPECT_EQ(*a->bytes, qoi);
    EXPECT_EQ(a->texture->width, 32u);
    EXPECT_EQ(a->texture->height, 16u);
}

TEST(ImageSourceLoad, AnEngineThatRefusesThePictureLeavesThePreviousOneShown) {
    ui::AppMemory memory;
    RecordingChannel ch;
    IrisRgba first = pattern();
    const Bytes shown = encode_qoi(first);
    const Uuid id = Uuid::new_v4();
    ASSERT_TRUE(load_iris_image_texture(memory, ch.tx, 0, id, shown, "shown.qoi"));
    // Turns the first pixel from red to black, so the refused picture has a different hash from
    // the one shown.
    first.pixels[0] ^= 0xff;
    const Bytes refused = encode_qoi(first);

    auto [full_tx, full_rx] = rt::bounded<commands::EngineCommand>(1);
    // Fills the only slot, so the next send fails because the channel is full. Its receiver stays
    // alive, which keeps this case distinct from the closed channel below.
    ASSERT_FALSE(full_tx.try_send(commands::EngineCommand(cmd::ClearImageSynthImage{9})));
    auto [closed_tx, closed_rx] = rt::bounded<commands::EngineCommand>(4);
    { auto gone = std::move(closed_rx); }
    // Both ways of failing must give the same message and leave the cache entry alone, so the
    // entry may be replaced only once the engine has taken the picture.
    for (commands::CommandSender* tx : {&full_tx, &closed_tx}) {
        auto r = load_iris_image_texture(memory, *tx, 0, id, refused, "refused.qoi");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Engine did not accept the image");
        const auto* entry = iris_image_cache(memory, id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->path, "shown.qoi");
        EXPECT_EQ(entry->content_hash, iris_hash_text(iris_content_hash(shown)));
    }
}

TEST(ImageSourceLoad, TheAssistantAndTheProjectLoaderNameTheTrackByIndexAndIdentity) {
    ui::AppMemory memory;
    RecordingChannel ch;
    auto loader = make_iris_image_loader(memory, ch.tx);
    const Bytes qoi = encode_qoi(pattern());
    const Uuid id = Uuid::new_v4();
    // Through this interface the path comes before the bytes, the reverse of the free function's
    // order.
    ASSERT_TRUE(loader->load_iris_image_texture(12, id, "pictures/p.qoi", qoi));
    std::uint64_t track = 0;
    auto sent = ch.sent();
    ASSERT_NE(sent_picture(sent, track), nullptr);
    EXPECT_EQ(track, 12u) << "the engine's track by its index";
    const auto* entry = iris_image_cache(memory, id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->path, "pictures/p.qoi") << "the path as the caller gave it, for the project to keep";
}

TEST(ImageSourceLoad, ThePreviewAveragesCoveredPixelsAndKeepsTheAspect) {
    IrisRgba wide{4 * preview_cells, preview_cells, std::vector<std::uint8_t>(4 * preview_cells * preview_cells * 4, 0)};
    // Steps over two pixels at a time; the skipped ones stay transparent black.
    for (std::size_t i = 0; i < wide.pixels.size(); i += 8) {
        wide.pixels[i] = 200, wide.pixels[i + 3] = 255;  // every other pixel opaque red
    }
    const IrisPreview p = make_iris_preview(wide, "n");
    // The longer side is reduced to preview_cells and the shorter in proportion, so each cell
    // covers 4 x 4 source pixels, half of them opaque.
    EXPECT_EQ(p.cells_x, preview_cells);
    EXPECT_EQ(p.cells_y, preview_cells / 4);
    EXPECT_EQ(p.width, 4 * preview_cells);
    // Transparent neighbours thin the alpha but do not darken the colour.
    EXPECT_EQ(p.cells[0], 200);
    // Mean alpha is 255 * 8 / 16 = 127.5, rounded up to 128. Colour is weighted by alpha; a plain
    // mean would have given 100 instead of 200.
    EXPECT_EQ(p.cells[3], 128);
    // A picture smaller than the grid keeps one cell per pixel and is not enlarged.
    const IrisPreview tiny = make_iris_preview(IrisRgba{3, 1, Bytes(12, 255)}, "t");
    EXPECT_EQ(tiny.cells_x, 3u);
    EXPECT_EQ(tiny.cells_y, 1u);
}

}  // namespace
}  // namespace plix::synth_panels::test
