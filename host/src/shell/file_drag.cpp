/*
 * Turns X11 drag-and-drop client messages into the program's own drag steps. file_drag_message
 * checks that a message comes from X11 and is meant for the given window, matches its type against
 * the interned atoms, and passes the name on to xdnd_message, which works without any X11 types.
 * The atoms and the Xlib function that makes them are looked up at run time and cached in statics.
 */
#include "shell/file_drag.hpp"

#include <dlfcn.h>

// Last: Xlib's names clash with ours.
#include <SDL_syswm.h>

namespace plix::shell {

namespace {

// The program does not link Xlib: the window library has loaded it already where X11 runs.
using InternAtom = Atom (*)(Display*, const char*, int);

// RTLD_NOLOAD finds the library only if it is already in the process and never loads it. The
// lookup runs once, and its result is kept even when it is null.
InternAtom intern_atom() {
    static const InternAtom call = [] {
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!lib) lib = dlopen("libX11.so", RTLD_LAZY | RTLD_NOLOAD);
        return lib ? reinterpret_cast<InternAtom>(dlsym(lib, "XInternAtom")) : nullptr;
    }();
    return call;
}

struct DragAtoms {
    Display* display = nullptr;
    Atom enter = 0, position = 0, leave = 0, drop = 0;
};

// Atoms belong to one X server, so the cache holds those of a single display and is refilled when
// another is passed. Null when XInternAtom was not found.
const DragAtoms* drag_atoms(Display* display) {
    static DragAtoms atoms;
    if (atoms.display != display) {
        const InternAtom intern = intern_atom();
        if (!intern) return nullptr;
        atoms = {display, intern(display, "XdndEnter", 0), intern(display, "XdndPosition", 0), intern(display, "XdndLeave", 0),
                 intern(display, "XdndDrop", 0)};
    }
    return &atoms;
}

}  // namespace

std::optional<frame_io::FileDragMessage> xdnd_message(std::string_view type, long packed_root, int window_x, int window_y) {
    using frame_io::FileDragStep;
    if (type == "XdndEnter") return frame_io::FileDragMessage{FileDragStep::enter};
    if (type == "XdndLeave") return frame_io::FileDragMessage{FileDragStep::leave};
    if (type == "XdndDrop") return frame_io::FileDragMessage{FileDragStep::drop};
    if (type != "XdndPosition") return std::nullopt;
    // Example: 0x012C00C8 unpacks to x 300, y 200; with the window at 100, 50 the step carries
    // 200, 150. The mask drops whatever a 64-bit long holds above the low 32 bits. Left of or
    // above the window's origin the result is negative.
    const auto root_x = static_cast<int>((static_cast<unsigned long>(packed_root) >> 16) & 0xFFFF);
    const auto root_y = static_cast<int>(static_cast<unsigned long>(packed_root) & 0xFFFF);
    return frame_io::FileDragMessage{FileDragStep::position, static_cast<float>(root_x - window_x),
                                     static_cast<float>(root_y - window_y)};
}

std::optional<frame_io::FileDragMessage> file_drag_message(const SDL_SysWMmsg& message, SDL_Window* window) {
    // `msg` is a union, so its x11 member may be read only after this check.
    if (message.subsystem != SDL_SYSWM_X11) return std::nullopt;
    const XEvent& event = message.msg.x11.event;
    if (event.type != ClientMessage) return std::nullopt;
    SDL_SysWMinfo info;
    // SDL reads the version from the caller's struct and fails the query if it is not set.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || event.xclient.window != info.info.x11.window)
        return std::nullopt;
    const DragAtoms* atoms = drag_atoms(event.xclient.display);
    if (!atoms) return std::nullopt;
    const Atom type = event.xclient.message_type;
    const char* name = type == atoms->enter      ? "XdndEnter"
                       : type == atoms->position ? "XdndPosition"
                       : type == atoms->leave    ? "XdndLeave"
                       : type == atoms->drop     ? "XdndDrop"
                                                 : "";
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    // The packed position is handed over for every step, but only XdndPosition uses it.
    return xdnd_message(name, event.xclient.data.l[2], x, y);
}

}  // namespace plix::shell
