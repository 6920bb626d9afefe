/*
 * Draws an open and a closed hand from character pictures and sets the one the last frame asked
 * for. Each picture becomes an SDL cursor through a temporary pixel array and surface, both gone
 * once the cursor exists. The pair is made on the first request and reused from then on; without a
 * request the function returns early and the current cursor stays.
 */
#include "shell/hand_cursors.hpp"

#include "frame_io/hand_cursor.hpp"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace plix::shell {
namespace {

constexpr int kSide = 16;
using Picture = std::array<std::string_view, kSide>;

// '#' outline, '.' fill, ' ' clear.
constexpr Picture kOpenHand = {
    "      ##        ",
    "   ## #..###    ",
    "  #..##..#..#   ",
    "  #..##..#..# # ",
    "   #..#..#..##.#",
    "   #..#..#..#..#",
    " ## #.......#..#",
    "#..##..........#",
    "#...#.........# ",
    " #............# ",
    "  #...........# ",
    "  #..........#  ",
    "   #.........#  ",
    "    #.......#   ",
    "     #......#   ",
    "     #......#   ",
};

constexpr Picture kClosedHand = {
    "                ",
    "                ",
    "                ",
    "    ## ## ##    ",
    "   #..#..#..##  ",
    "   #........#.# ",
    "    #.........# ",
    "   ##.........# ",
    "  #...........# ",
    "  #...........# ",
    "   #..........# ",
    "    #........#  ",
    "     #.......#  ",
    "      #......#  ",
    "      #......#  ",
    "                ",
};

// Runs at compile time only, so a row that is a character short or long stops the build.
constexpr bool square(const Picture& p) {
    for (std::string_view row : p)
        if (row.size() != kSide) return false;
    return true;
}
static_assert(square(kOpenHand) && square(kClosedHand));

// Both hands take their hot spot at 8, 8, the middle of the picture, so switching from open to
// closed does not shift the point they act on.
SDL_Cursor* make_cursor(const Picture& picture) {
    std::array<std::uint32_t, kSide * kSide> pixels{};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const char c = picture[y][x];
            // Rows follow one another in the array: in the closed hand, row 4, column 3 is '#', so
            // pixel 4 * 16 + 3 = 67 becomes opaque black.
            pixels[y * kSide + x] = c == '#' ? 0xff000000u : c == '.' ? 0xffffffffu : 0u;
        }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSide, kSide, 32, kSide * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return nullptr;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, kSide / 2, kSide / 2);
    // Only the surface is freed here; the pixels live on the stack and go with the function.
    SDL_FreeSurface(surface);
    return cursor;
}

struct Cursors {
    SDL_Cursor* open = make_cursor(kOpenHand);
    SDL_Cursor* closed = make_cursor(kClosedHand);
};

}  // namespace

void show_hand_cursor() {
    const frame_io::HandCursor asked = frame_io::hand_cursor_asked();
    if (asked == frame_io::HandCursor::None) return;
    // Made once the video layer runs and kept for the program's life, as the back end keeps its own.
    static const Cursors cursors;
    // Where the window layer cannot make one, the back end's pointing hand stays.
    SDL_Cursor* cursor = asked == frame_io::HandCursor::Grab ? cursors.open : cursors.closed;
    // A null here would not select a cursor: SDL takes it as a request to redraw the current one.
    if (cursor != nullptr) SDL_SetCursor(cursor);
}

}  // namespace plix::shell
