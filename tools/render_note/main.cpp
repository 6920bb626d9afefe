// plix_render_note: renders one held note of a built-in instrument offline to a WAV file, so that
// outside tools (a pitch tracker, a spectrum view) can check a sound.
//   plix_render_note URI NOTE SECONDS OUT.wav [--rate HZ] [--set ID=VALUE]...
#include "export/wav_export.hpp"
#include "nodes/instrument_factory.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace plix;

// Succeeds only when the whole text is one number of type T: "12x", an empty text and a leading
// space are refused, and so is a minus sign for an unsigned T. After a refusal `out` may still
// have changed, since "12x" stores 12 before the end is compared, so callers use it only on
// success.
template <class T>
bool parse(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Returns the exit status, so that main can leave with one statement. Status 2 stands for a bad
// command line, 1 for an instrument or a file that failed.
int usage(const char* why) {
    std::fprintf(stderr, "%s\nusage: plix_render_note URI NOTE SECONDS OUT.wav [--rate HZ] [--set ID=VALUE]...\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return usage("missing arguments");
    const std::string uri = argv[1];
    int note = 0;
    double seconds = 0.0;
    // The note is read as an int and bounded here, which is what makes the later cast to uint8_t
    // lossless.
    if (!parse(argv[2], note) || note < 0 || note > 127) return usage("NOTE: a MIDI note from 0 to 127");
    // from_chars also reads "inf" and "nan", and a NaN would slip through both comparisons, so
    // finiteness is tested by itself. The upper limit bounds the buffer, which holds the whole
    // sound: 600 s at 48000 Hz are 57.6 million floats.
    if (!parse(argv[3], seconds) || !std::isfinite(seconds) || seconds <= 0.0 || seconds > 600.0)
        return usage("SECONDS: above 0, at most 600");
    const std::string out_path = argv[4];
    uint32_t rate = 48000;
    std::vector<core::ParamChange> changes;
    for (int i = 5; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that comes last without its value fails this test and ends in the "unknown
        // option" branch.
        if (arg == "--rate" && i + 1 < argc) {
            if (!parse(argv[++i], rate) || rate < 8000 || rate > 384000) return usage("--rate: 8000 to 384000 Hz");
        } else if (arg == "--set" && i + 1 < argc) {
            const std::string_view kv = argv[++i];
            // The split is at the first equals sign: "7=0.5" gives id 7 and value 0.5, while a
            // second sign stays in the value and makes it unreadable.
            const auto eq = kv.find('=');
            uint32_t id = 0;
            double value = 0.0;
            if (eq == std::string_view::npos || !parse(kv.substr(0, eq), id) || !parse(kv.substr(eq + 1), value) ||
                !std::isfinite(value))
                return usage("--set: ID=VALUE with a whole id and a finite value");
            changes.push_back({id, value, 0});
        } else {
            return usage("unknown option");
        }
    }
    auto node = nodes::create_plugin_node(uri, nodes::PluginHostMode::InProcess, rate);
    if (!node.ok()) {
        std::fprintf(stderr, "cannot create %s: %s\n", uri.c_str(), node.error().c_str());
        return 1;
    }
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<float> audio(2 * frames, 0.0f);
    const core::BlockEvent on{static_cast<uint8_t>(note), 100, 0, 0, 0};
    constexpr size_t block = 512;
    // Spans count floats and the loop counts frames, hence the factors of 2. The last block takes
    // what is left: 1000 frames go as 512 and 488.
    for (size_t start = 0; start < frames; start += block) {
        nodes::ProcessArgs a;
        a.buffer = std::span<float>(audio).subspan(2 * start, 2 * std::min(block, frames - start));
        // The note and the parameter values go in with the first block only. No later block
        // carries an event, so the note is held to the end of the file.
        if (start == 0) {
            a.events = std::span<const core::BlockEvent>(&on, 1);
            a.param_changes = changes;
        }
        a.sample_rate = static_cast<float>(rate);
        node.value()->process(a);
    }
    wav_export::WavExportOptions options;
    // The header has to carry the rate the node rendered at, or a reader would find the note at
    // another pitch and length.
    options.sample_rate = rate;
    if (auto st = wav_export::write_wav(out_path, audio, options); !st) {
        std::fprintf(stderr, "cannot write %s: %s\n", out_path.c_str(), st.error().c_str());
        return 1;
    }
    return 0;
}
