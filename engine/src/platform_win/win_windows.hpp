#pragma once
// Window operations the editor threads share. Handles are HWNDs passed as void*, so that callers
// need not include <windows.h>.

#include <cstdint>
#include <vector>

namespace plix::win32 {

// Sizes a window so that its client area is width x height (nothing when either is not
// positive); the plain size when the frame cannot be computed.
void set_client_size(void* hwnd, int32_t width, int32_t height);

// The plug-in's main window among a host window's direct children: the largest with a positive
// size (the earlier on equal areas), else the first child, else null.
void* find_plugin_child(void* hwnd);

// Moves and sizes every direct child to (0, 0, width, height), shows and repaints them and the
// window; gives back the children (none when width or height is not positive or hwnd is null).
std::vector<void*> fit_children(void* hwnd, int32_t width, int32_t height);

// Raises a window above others and gives it the focus, borrowing the foreground thread's input
// for the moment when it belongs to another thread.
void bring_to_front(void* hwnd);

}  // namespace plix::win32
