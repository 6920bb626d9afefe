#pragma once
// Puts a CLAP plug-in's editor into the X11 window the shared GUI thread made for it, and takes
// it out again. Only on "shared-gui". Display and window are X11's, passed as plain words here so
// that this header needs no X11 header.

#include "base/result.hpp"
#include "plugin_hosting/shared_gui.hpp"

#include <cstdint>
#include <utility>

typedef struct _XDisplay Display;

namespace plix::plugin_hosting {

struct XlibTable;

inline constexpr uint32_t default_editor_width = 800;
inline constexpr uint32_t default_editor_height = 600;

// The editor's size, or why it could not be attached.
Result<std::pair<uint32_t, uint32_t>> attach_gui(const clap::clap_plugin* plugin, Display* display,
                                                 unsigned long window, const XlibTable& x, HostHandle host);
void destroy_gui(const clap::clap_plugin* plugin, HostHandle host);

}  // namespace plix::plugin_hosting
