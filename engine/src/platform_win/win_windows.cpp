/*
 * Sizes, picks out and raises native windows on behalf of the editor threads. Each public function
 * returns early on a null handle, before any Win32 call. find_plugin_child and fit_children both
 * work on the list that children() builds: a snapshot of one level of the window tree, finished
 * before any child in it is measured or moved.
 */
#include "platform_win/win_windows.hpp"

#include <windows.h>

namespace plix::win32 {

void set_client_size(void* w, int32_t width, int32_t height) {
    if (!w || width <= 0 || height <= 0) return;
    HWND hwnd = static_cast<HWND>(w);
    RECT rc{0, 0, width, height};
    const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    const auto ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
    // The rectangle grows outwards from the client area, so left and top can turn negative: -8 and
    // 808 around a width of 800 give an outer width of 816. FALSE means that no menu bar is
    // counted.
    if (!AdjustWindowRectEx(&rc, style, FALSE, ex)) rc = RECT{0, 0, width, height};
    SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
}

namespace {
std::vector<HWND> children(HWND hwnd) {
    std::vector<HWND> out;
    // Passing the last child found resumes the search after it; a null result ends the walk.
    for (HWND c = FindWindowExW(hwnd, nullptr, nullptr, nullptr); c; c = FindWindowExW(hwnd, c, nullptr, nullptr))
        out.push_back(c);
    return out;
}
}  // namespace

void* find_plugin_child(void* w) {
    if (!w) return nullptr;
    HWND best = nullptr;
    uint64_t best_area = 0;
    for (HWND c : children(static_cast<HWND>(w))) {
        RECT r;
        if (GetWindowRect(c, &r) && r.right - r.left > 0 && r.bottom - r.top > 0) {
            const uint64_t area = static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top);
            // A sized child has an area of at least 1, so it replaces a provisional one.
            if (best_area == 0 || area > best_area) {
                best = c;
                best_area = area;
            }
        } else if (!best) {
            best = c;  // provisional, until a child with a size is seen
        }
    }
    return best;
}

std::vector<void*> fit_children(void* w, int32_t width, int32_t height) {
    std::vector<void*> out;
    if (!w || width <= 0 || height <= 0) return out;
    HWND hwnd = static_cast<HWND>(w);
    for (HWND c : children(hwnd)) {
        out.push_back(c);
        SetWindowPos(c, nullptr, 0, 0, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
        InvalidateRect(c, nullptr, TRUE);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    return out;
}

void bring_to_front(void* w) {
    if (!w) return;
    HWND hwnd = static_cast<HWND>(w);
    const DWORD me = GetCurrentThreadId();
    DWORD other = 0;
    BOOL attached = FALSE;
    if (HWND fg = GetForegroundWindow()) {
        other = GetWindowThreadProcessId(fg, nullptr);
        if (other != 0 && other != me) attached = AttachThreadInput(me, other, TRUE);
    }
    // Topmost and straight back lifts the window over the others without leaving it pinned there.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    BringWindowToTop(hwnd);
    SetForegroundWindow(hwnd);
    SetActiveWindow(hwnd);
    SetFocus(hwnd);
    // Undone only if it was done; otherwise the two threads would go on sharing one input queue.
    if (attached) AttachThreadInput(me, other, FALSE);
}

}  // namespace plix::win32
