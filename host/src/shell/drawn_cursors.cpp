/*
 * Builds mouse cursors from 16 by 16 character pictures and sets the one the last frame asked for.
 * The pictures are compile-time constants, checked for shape by a static assertion, and
 * make_cursor turns each into an SDL cursor with its own hot spot. The first call that finds a
 * request builds the whole set, and later calls only pick from it. A frame that asks for nothing
 * leaves the cursor already set untouched, so the call has to come after the back end has set its
 * own.
 */
#include "shell/drawn_cursors.hpp"

#include "frame_io/drawn_cursor.hpp"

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

// The arrow's tip is its hot spot, with a plus below and right of it.
constexpr Picture kCopyArrow = {
    "#               ",
    "##              ",
    "#.#             ",
    "#..#            ",
    "#...#           ",
    "#....#          ",
    "#.....#         ",
    "#......#        ",
    "#.......#       ",
    "#....####  ###  ",
    "#.#..#     #.#  ",
    "##  #..# ###.###",
    "#   #..# #.....#",
    "     ##  ###.###",
    "           #.#  ",
    "           ###  ",
};

// The arrow with a question mark beside it.
constexpr Picture kHelpArrow = {
    "#               ",
    "##              ",
    "#.#      ####   ",
    "#..#    #....#  ",
    "#...#   #.##.#  ",
    "#....#   # #.#  ",
    "#.....#   #..#  ",
    "#......#  #.#   ",
    "#.......# #.#   ",
    "#....#### ###   ",
    "#.#..#    #.#   ",
    "##  #..#  ###   ",
    "#   #..#        ",
    "     ##         ",
    "                ",
    "                ",
};

// The one-pixel bars cross at column 8, row 7, and that cell is the hot spot given below. Moving
// the drawing means moving those numbers too.
constexpr Picture kCrosshair = {
    "       ###      ",
    "       #.#      ",
    "       #.#      ",
    "       #.#      ",
    "       #.#      ",
    "       #.#      ",
    "########.#######",
    "#..............#",
    "########.#######",
    "       #.#      ",
    "       #.#      ",
    "       #.#      ",
    "       #.#      ",
    "       #.#      ",
    "       ###      ",
    "                ",
};

// A picture with too few rows fails as well: the array fills the missing ones with empty views,
// whose size is 0.
constexpr bool square(const Picture& p) {
    for (std::string_view row : p)
        if (row.size() != kSide) return false;
    return true;
}
// make_cursor indexes rows without a bounds check, so a new picture belongs in this list too.
static_assert(square(kOpenHand) && square(kClosedHand) && square(kCopyArrow) && square(kCrosshair) && square(kHelpArrow));

// Returns null when SDL can make no surface or cursor. The hot spot counts pixels from the
// picture's top left.
SDL_Cursor* make_cursor(const Picture& picture, int hot_x, int hot_y) {
    std::array<std::uint32_t, kSide * kSide> pixels{};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const char c = picture[y][x];
            // Opaque black, opaque white or fully transparent, as ARGB. In the copy arrow, row 2,
            // column 1 is '.', so pixel 2 * 16 + 1 = 33 becomes white.
            pixels[y * kSide + x] = c == '#' ? 0xff000000u : c == '.' ? 0xffffffffu : 0u;
        }
    // The surface borrows `pixels` instead of copying them, so the array has to outlive it. A row
    // is 16 * 4 = 64 bytes.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSide, kSide, 32, kSide * 4,
                                                              SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return nullptr;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hot_x, hot_y);
    SDL_FreeSurface(surface);
    return cursor;
}

// Any of these may be null, each independently of the others, so one that fails does not take the
// rest with it.
struct Cursors {
    SDL_Cursor* open = make_cursor(kOpenHand, kSide / 2, kSide / 2);
    SDL_Cursor* closed = make_cursor(kClosedHand, kSide / 2, kSide / 2);
    SDL_Cursor* copy = make_cursor(kCopyArrow, 0, 0);
    // Not kSide / 2 for both: the bars cross one row above the middle.
    SDL_Cursor* crosshair = make_cursor(kCrosshair, 8, 7);
    SDL_Cursor* help = make_cursor(kHelpArrow, 0, 0);
};

}  // namespace

void show_drawn_cursor() {
    const frame_io::DrawnCursor asked = frame_io::drawn_cursor_asked();
    // Returning before the static below also means that no cursor is made until one is asked for.
    if (asked == frame_io::DrawnCursor::None) return;
    // Made once the video layer runs and kept for the program's life, as the back end keeps its own.
    static const Cursors cursors;
    SDL_Cursor* cursor = nullptr;
    switch (asked) {
        case frame_io::DrawnCursor::Grab: cursor = cursors.open; break;
        case frame_io::DrawnCursor::Grabbing: cursor = cursors.closed; break;
        case frame_io::DrawnCursor::Copy: cursor = cursors.copy; break;
        case frame_io::DrawnCursor::Crosshair: cursor = cursors.crosshair; break;
        case frame_io::DrawnCursor::Help: cursor = cursors.help; break;
        case frame_io::DrawnCursor::None: break;
    }
    // Where the window layer cannot make one, the back end's stand-in stays.
    if (cursor != nullptr) SDL_SetCursor(cursor);
}

}  // namespace plix::shell
