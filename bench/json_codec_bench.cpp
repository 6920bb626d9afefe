// Throughput of the JSON record reader and writer on a large generated project-like document,
// next to nlohmann/json parsing and dumping the same text.
#include "base/random.hpp"
#include "json/record.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace bench {

using namespace plix;

// One note of the generated document. Notes make up the bulk of the text: 150 per clip, so 2,000
// clips hold 300,000 of them.
struct Note {
    std::uint8_t pitch = 60;
    std::uint8_t velocity = 100;
    double start = 0.0;
    double length = 1.0;
    float probability = 1.0f;
    bool muted = false;
    std::optional<std::uint8_t> channel;
};
// The Tag parameter carries no data: it selects the overload for its type, and because Note
// belongs to this namespace, an unqualified call finds it by argument-dependent lookup.
inline const json::Record<Note>& json_record(json::Tag<Note>) {
    using T = Note;
    // Built on the first call and kept, so the returned reference stays valid. A member added to
    // Note has to be listed here too, or the record does not know it.
    static const json::Record<T> r{"Note", {
        json::field<&T::pitch>("pitch"),
        json::field<&T::velocity>("velocity"),
        json::field<&T::start>("start"),
        json::field<&T::length>("length"),
        json::field<&T::probability>("probability").or_default(1.0f),
        json::field<&T::muted>("muted").or_default(false),
        json::field<&T::channel>("channel"),
    }};
    return r;
}

struct Clip {
    std::string name;
    Uuid id;
    Color color;
    double length_beats = 4.0;
    std::vector<Note> notes;
    std::vector<float> gains;
};
inline const json::Record<Clip>& json_record(json::Tag<Clip>) {
    using T = Clip;
    static const json::Record<T> r{"Clip", {
        json::field<&T::name>("name"),
        json::field<&T::id>("id"),
        json::field<&T::color>("color"),
        json::field<&T::length_beats>("length_beats"),
        json::field<&T::notes>("notes"),
        json::field<&T::gains>("gains"),
    }};
    return r;
}

struct Document {
    std::string name;
    std::vector<Clip> clips;
    std::map<std::uint32_t, std::string> labels;
};
inline const json::Record<Document>& json_record(json::Tag<Document>) {
    using T = Document;
    // Clips nest through their own record, and each clip's notes through theirs, so one Document
    // covers the whole tree.
    static const json::Record<T> r{"Document", {
        json::field<&T::name>("name"),
        json::field<&T::clips>("clips"),
        json::field<&T::labels>("labels"),
    }};
    return r;
}

// Builds the document on the first call and hands out the same one afterwards, so reading and
// writing are measured on equal content.
const Document& document() {
    static const Document doc = [] {
        // The fixed seed repeats the notes, colours and gains from run to run; the clip ids do not
        // come from this generator.
        WyRand rng(12345);
        Document d;
        // The quotes need escaping in JSON, and the last two bytes are one UTF-8 character.
        d.name = "Benchmark \"song\" \xC3\xA9";
        for (int c = 0, clips = plix::bench::sized(2000, 100); c < clips; ++c) {
            Clip clip;
            // Every seventh clip, from clip 0 on, has a tab in its name, a control character that
            // JSON strings must escape.
            clip.name = "Clip " + std::to_string(c) + (c % 7 == 0 ? "\twith tab" : "");
            clip.id = Uuid::new_v4();
            clip.color = Color{static_cast<std::uint8_t>(rng.below_u32(256)), static_cast<std::uint8_t>(rng.below_u32(256)),
                               static_cast<std::uint8_t>(rng.below_u32(256))};
            clip.length_beats = 4.0 * (1 + rng.below_u32(8));
            for (int n = 0; n < 150; ++n) {
                Note note;
                note.pitch = static_cast<std::uint8_t>(rng.below_u32(128));
                note.velocity = static_cast<std::uint8_t>(1 + rng.below_u32(127));
                // Steps of 1/96 give many fractions without a short decimal form: 100 / 96 is
                // 1.041666..., which makes number conversion work at full length.
                note.start = rng.below_u32(64 * 96) / 96.0;
                note.length = (1 + rng.below_u32(96)) / 48.0;
                note.probability = rng.next_f32();
                note.muted = rng.below_u32(10) == 0;
                // About two notes in three keep an empty channel, so both states of the optional
                // occur.
                if (rng.below_u32(3) == 0) note.channel = static_cast<std::uint8_t>(rng.below_u32(16));
                clip.notes.push_back(note);
            }
            for (int g = 0; g < 16; ++g) clip.gains.push_back(rng.next_f32() * 2.0f - 1.0f);
            d.clips.push_back(std::move(clip));
            // Keys run 0, 3, 6 and so on, one distinct label per clip.
            d.labels[static_cast<std::uint32_t>(c * 3)] = "label " + std::to_string(c);
        }
        return d;
    }();
    return doc;
}

const std::string& text() {
    // The input of both parsers is this writer's output, so nlohmann/json must accept it as well.
    static const std::string t = json::write(document());
    return t;
}

void read_plix(benchmark::State& state) {
    // Fetched before the loop, so generating the document and writing it stay out of the timing.
    const std::string& t = text();
    for (auto _ : state) {
        auto doc = json::read<Document>(t);
        if (!doc.ok()) state.SkipWithError(doc.error().c_str());
        // The result is destroyed at the end of each pass, so freeing it counts towards the time.
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
    state.counters["MB"] = static_cast<double>(t.size()) / 1e6;
}

void write_plix(benchmark::State& state) {
    const Document& d = document();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = json::write(d);
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    // Every pass writes the same document, so the last size holds for all of them.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void parse_nlohmann(benchmark::State& state) {
    const std::string& t = text();
    for (auto _ : state) {
        auto j = nlohmann::json::parse(t);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}

void dump_nlohmann(benchmark::State& state) {
    // Parsed once outside the loop; only the dump is timed.
    const auto j = nlohmann::json::parse(text());
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = j.dump(2);
        // The rate counts the bytes of this indented output, not those of the text that was
        // parsed.
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(read_plix)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(write_plix)->Unit(benchmark::kMillisecond);
BENCHMARK(dump_nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace bench
