// Dropped MIDI files: URI lists, reading, and the channel to the main thread.
#include "plugin_hosting/vst3_dnd.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "midi_file/midi_file.hpp"
#include "rt/channel.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>

namespace plix::vst3 {

namespace {

// Carries parsed notes, one list per dropped file, from the drop handler to whoever calls
// take_dropped_notes. The mutex covers the receiving end alone.
struct NotesChannel {
    NotesChannel() {
        auto [tx, rx] = rt::bounded<std::vector<model::Note>>(dropped_notes_room);
        sender = std::move(tx);
        receiver = std::move(rx);
    }
    rt::Sender<std::vector<model::Note>> sender;
    std::mutex receive_mutex;
    rt::Receiver<std::vector<model::Note>> receiver;
};
NotesChannel& channel() {
    static NotesChannel c;
    return c;
}

// Returns -1 for anything but a hex digit, which percent_decode uses to spot a broken escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Also strips the "\r" that stays on each line when a CRLF list is split at "\n".
std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string lower_extension(const std::string& path) {
    // The name is cut off first, so a dot in a directory does not count: "/a.b/c" has no
    // extension, "/a.b/c.MID" gives "mid".
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two more characters; a broken one is kept as it stands, so "100%" stays
        // "100%" and "%41%zz" becomes "A%zz".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    // Checked after all escapes are decoded, because one character can span several: "%C3%A9" is a
    // single letter, and neither byte is valid alone.
    return utf8::lossy(out);
}

std::vector<DroppedPath> dropped_paths(std::string_view uri_list) {
    // The lines below are views into this copy, so whatever goes into `out` is copied to its own
    // string.
    const std::string text = utf8::lossy(uri_list);
    std::vector<DroppedPath> out;
    size_t at = 0;
    // The last line needs no "\n": its `end` is the text's size, `at` moves one past that, and the
    // loop stops. An empty text gives one empty line, which is skipped.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = trim(std::string_view(text).substr(at, end - at));
        at = end + 1;
        // "#" marks a comment line in a URI list.
        if (line.empty() || line.front() == '#') continue;
        constexpr std::string_view scheme = "file://";
        if (line.substr(0, scheme.size()) != scheme) {
            // Without the scheme the line is taken as a plain path and not decoded, so a "%20" in
            // it stays.
            out.push_back({std::string(line), false});
            continue;
        }
        std::string_view rest = line.substr(scheme.size());
        // The authority ends at the next "/": empty or "localhost" is this machine. Another
        // host's file is refused: read as a path here it would name a file the user never dropped.
        const auto slash = rest.find('/');
        const std::string_view authority = rest.substr(0, slash);
        if (slash == std::string_view::npos || (!authority.empty() && authority != "localhost")) {
            out.push_back({std::string(line), true});
            continue;
        }
        out.push_back({percent_decode(rest.substr(slash)), false});
    }
    return out;
}

// Each path is judged alone: a failure is logged and the next one tried. The result counts the
// files whose notes were queued, not the notes.
size_t handle_dropped_text(std::string_view uri_list) {
    size_t sent = 0;
    for (const auto& d : dropped_paths(uri_list)) {
        if (d.refused) {
            log::warn("[XDND] Refusing a drop from another host: {}", d.path);
            continue;
        }
        const std::string ext = lower_extension(d.path);
        if (ext != "mid" && ext != "midi") {
            log::debug("[XDND] Ignoring non-MIDI drop: {}", d.path);
            continue;
        }
        struct stat st{};
        // Asked before opening, so that the size is known before any byte is read.
        if (::stat(d.path.c_str(), &st) != 0) {
            log::error("[XDND] Failed to read dropped file {}: {}", d.path, std::strerror(errno));
            continue;
        }
        // Read whole on the editor thread: a huge file would hold every open editor meanwhile.
        if (static_cast<uint64_t>(st.st_size) > max_dropped_file_bytes) {
            log::error("[XDND] Failed to read dropped file {}: larger than 16 MiB", d.path);
            continue;
        }
        std::ifstream in(d.path, std::ios::binary);
        if (!in) {
            log::error("[XDND] Failed to read dropped file {}: {}", d.path, std::strerror(errno));
            continue;
        }
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        auto notes = midi_file::parse_midi_file(bytes);
        if (!notes.ok()) {
            log::error("[XDND] Failed to parse MIDI file {}: {}", d.path, notes.error());
            continue;
        }
        // An empty list is not sent, so it takes up no room in the channel.
        if (notes->empty()) {
            log::warn("[XDND] MIDI file contained no notes: {}", d.path);
            continue;
        }
        log::info("[XDND] Received MIDI drop: {} notes from {}", notes->size(), d.path);
        // try_send returns something truthy on failure, hence the negation for a success.
        if (!channel().sender.try_send(std::move(notes.value()))) ++sent;  // a full channel drops it
    }
    return sent;
}

std::optional<std::vector<model::Note>> take_dropped_notes() {
    auto& c = channel();
    // Does not wait: if another caller is receiving, this one gets nullopt, the same as for an
    // empty channel, and can ask again later. Each call yields the notes of one file at most.
    std::unique_lock lock(c.receive_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return c.receiver.try_recv();
}

}  // namespace plix::vst3
