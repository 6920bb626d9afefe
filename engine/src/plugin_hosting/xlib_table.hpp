#pragma once
// The X11 client library, loaded at run time and cached for the process, so that nothing links
// against it and a machine without it (or without a display) still loads and plays plug-ins.

#include "base/result.hpp"

namespace plix::plugin_hosting {

struct XlibTable;  // defined in xlib_table_impl.hpp, for the few files that speak X11

// The table, or the loader's error text. Loaded once; later calls answer the same.
Result<const XlibTable*> xlib_table();

}  // namespace plix::plugin_hosting
