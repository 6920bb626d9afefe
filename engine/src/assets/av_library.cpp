/*
 * Loads FFmpeg's three libraries at run time and fills a table of function pointers from them. The
 * first call of library or missing_reason does the work through loaded, and later calls read the
 * same stored result, be it success or failure.
 */
#include "assets/av_library.hpp"

#include "base/log.hpp"

#include <dlfcn.h>

#include <string_view>

namespace plix::assets::av {
namespace {

// Two steps are needed because # does not expand its argument: the outer macro first turns the
// version name into its number, so a major version of 60 gives "libavutil.so.60".
#define PLIX_AV_TEXT2(x) #x
#define PLIX_AV_TEXT(x) PLIX_AV_TEXT2(x)
// The major versions of the headers above: another major version has another layout.
constexpr const char* kFiles[] = {
    "libavutil.so." PLIX_AV_TEXT(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." PLIX_AV_TEXT(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." PLIX_AV_TEXT(LIBAVFORMAT_VERSION_MAJOR),
};
#undef PLIX_AV_TEXT
#undef PLIX_AV_TEXT2

struct Loaded {
    Library calls;
    bool ok = false;
    std::string reason;
};

// F is deduced from the table's field, so the pointer gets the signature the headers declare. The
// handles are tried in turn, and the caller need not know which library holds a name.
template <class F>
bool find(void* const (&handles)[3], const char* name, F& into, std::string& reason) {
    for (void* h : handles) {
        if (void* p = ::dlsym(h, name)) {
            into = reinterpret_cast<F>(p);
            return true;
        }
    }
    reason = std::string("FFmpeg's libraries lack ") + name;
    return false;
}

Loaded load() {
    Loaded out;
    void* handles[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        // RTLD_NOW makes unresolved functions fail here instead of in the middle of decoding.
        handles[i] = ::dlopen(kFiles[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            const char* why = ::dlerror();
            out.reason = std::string("FFmpeg's libraries could not be loaded: ") + (why ? why : kFiles[i]);
            return out;
        }
    }
    // They stay loaded for the program's life: decoders run on several threads.
    void* const (&h)[3] = handles;
    Library& c = out.calls;
    std::string& r = out.reason;
    // The chain stops at the first name not found: reason names that one, and the fields after it
    // stay null, so calls may be used only when ok is true.
    out.ok = find(h, "avformat_open_input", c.avformat_open_input, r) &&
             find(h, "avformat_find_stream_info", c.avformat_find_stream_info, r) &&
             find(h, "avformat_close_input", c.avformat_close_input, r) &&
             find(h, "av_find_best_stream", c.av_find_best_stream, r) && find(h, "av_read_frame", c.av_read_frame, r) &&
             find(h, "avcodec_alloc_context3", c.avcodec_alloc_context3, r) &&
             find(h, "avcodec_free_context", c.avcodec_free_context, r) &&
             find(h, "avcodec_parameters_to_context", c.avcodec_parameters_to_context, r) &&
             find(h, "avcodec_open2", c.avcodec_open2, r) && find(h, "avcodec_send_packet", c.avcodec_send_packet, r) &&
             find(h, "avcodec_receive_frame", c.avcodec_receive_frame, r) &&
             find(h, "av_packet_alloc", c.av_packet_alloc, r) && find(h, "av_packet_free", c.av_packet_free, r) &&
             find(h, "av_packet_unref", c.av_packet_unref, r) && find(h, "av_frame_alloc", c.av_frame_alloc, r) &&
             find(h, "av_frame_free", c.av_frame_free, r) && find(h, "av_frame_unref", c.av_frame_unref, r) &&
             find(h, "av_dict_set", c.av_dict_set, r) && find(h, "av_dict_free", c.av_dict_free, r) &&
             find(h, "av_strerror", c.av_strerror, r) &&
             find(h, "av_sample_fmt_is_planar", c.av_sample_fmt_is_planar, r) &&
             find(h, "av_get_packed_sample_fmt", c.av_get_packed_sample_fmt, r);
    return out;
}

// The static is initialised once even when several threads arrive together. A failure is kept too,
// so libraries installed later are not noticed until a restart.
const Loaded& loaded() {
    static const Loaded l = [] {
        Loaded once = load();
        if (!once.ok) log::warn("[Audio] {}; only the formats libsndfile reads can be opened", once.reason);
        return once;
    }();
    return l;
}

}  // namespace

const Library* library() {
    const Loaded& l = loaded();
    return l.ok ? &l.calls : nullptr;
}

// Loads the libraries if nothing has yet; empty when they loaded.
std::string missing_reason() { return loaded().reason; }

}  // namespace plix::assets::av
