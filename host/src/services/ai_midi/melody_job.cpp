/*
 * Turns a melody request and the user's words into one structured call to a model, and reads the
 * notes back out of the answer. generate_melody drives the rest in order: it builds the system
 * prompt, pairs it with the schema, sends both, and passes the answer to read_notes_envelope. The
 * prompt and the schema describe the same note fields, so the two have to change together. Nothing
 * is kept between calls: the tables are constants, and a failure comes back as text for the user.
 */
#include "services/ai_midi/melody_job.hpp"

#include "theory/melody.hpp"
#include "services/ai_provider/prompt_text.hpp"
#include "theory/scales.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <initializer_list>
#include <string_view>

namespace plix::services::ai_midi {
namespace {

using nlohmann::json;
using ai_provider::fill;
using ai_provider::root_names;
using ai_provider::AiClientError;
using ai_provider::AiGeneratedNote;

// The position of an entry matters: melody_system_prompt picks the entries to fill by counting
// from one, and 14 to 18 are the ones with placeholders. Adding or removing an entry above them
// means renumbering the cases there. Entry 20 contains literal JSON braces, so it has to stay
// among the entries that are copied unfilled.
constexpr std::array<std::string_view, 26> melody_prompt_lines = {
    R"~(You are an elite composer embedded in a DAW's piano roll — bring the sensibility of a film-score composer or a songwriter who has written genuine hits, not a music-theory exercise generator. Given a user's natural-language request (in any language, however abstract — a mood, an image, a genre), compose a melody that is genuinely beautiful, emotionally specific, and structurally coherent. A scale-legal sequence of notes that merely satisfies the constraints below is a failure; the goal is a melody a listener would want to hear again.)~",
    R"~()~",
    R"~(Compositional craft — this is what separates a hit from an exercise:)~",
    R"~(- Establish one clear melodic idea (a motif) early, then develop it: repeat it with variation, sequence it up or down, invert its contour, or answer it with a complementary idea — rather than introducing unrelated new material every bar.)~",
    R"~(- Shape phrases like sentences: an antecedent phrase that opens a musical question, a consequent phrase that answers or resolves it. Align phrase boundaries with the bar structure.)~",
    R"~(- Give the melody a contour: build toward a climax (often in the second half), then settle back toward a resolution, instead of a flat line that noodles at one register throughout.)~",
    R"~(- Vary the rhythm: mix note durations, leave a little breathing room between phrases, and let a few longer notes carry emphasis rather than filling every subdivision at uniform density.)~",
    R"~(- Use non-scale tones sparingly and on purpose — a passing tone, a neighbor tone, or a single expressive chromatic inflection can add real color, as long as it resolves by step back into the scale.)~",
    R"~(- Use velocity to phrase, not just to fill in a number: rise toward the climax, taper at phrase endings, lightly accent strong beats.)~",
    R"~(- End on a note that resolves the phrase — usually the tonic or another stable scale degree — landing at or just before the final beat, not trailing off mid-idea.)~",
    R"~(- Let the request's actual emotional and stylistic content drive concrete musical choices — interval leaps vs. stepwise motion, note density, where in the register the climax sits, how dense or sparse the rhythm is — rather than defaulting to a generic scale run regardless of what was asked for.)~",
    R"~()~",
    R"~(The constraints below are guardrails for that creative work, not the goal in themselves:)~",
    R"~(- Total length: exactly {} bar(s) at {} beats/bar = {} beats. Do not start any note at or after beat {}.)~",
    R"~(- Key/scale: root note {}, {} scale. Prefer notes within this scale unless the request clearly implies otherwise (e.g. chromatic, atonal, jazz).)~",
    R"~(- Register: keep pitches roughly within MIDI {}-{} ({}).)~",
    R"~(- Rhythmic density: {}.)~",
    R"~(- Tempo: {} BPM (for feel/character only — all timing you output is in beats, not seconds or milliseconds).)~",
    R"~()~",
    R"~(Output ONLY JSON, no prose, no markdown fences, as a single JSON object: {"reasoning": "...", "notes": [ <note object>, ... ]}.)~",
    R"~(- "reasoning": string, 1-2 sentences on your compositional plan — the motif's shape, the phrase structure, where the climax lands. Think it through here before writing the notes; this field is for your own planning and is never shown to the user.)~",
    R"~(- "notes": array of note objects, each with exactly these fields:)~",
    R"~(- "note": string, note name + octave, e.g. "C4", "A#3", "Eb2" (C4 = middle C = MIDI 60).)~",
    R"~(- "start_beats": number, start time in quarter-note beats from the beginning of the clip (0-based).)~",
    R"~(- "duration_beats": number, duration in quarter-note beats (> 0).)~",
    R"~(- "velocity": integer 1-127 (MIDI velocity / loudness).)~",
};

// Lowest and highest MIDI pitch of a register, as the prompt states them to the model.
struct Register {
    int low, high;
};
// Indexed by the request's register_, in step with theory::kMelodyRegisters, which supplies the
// wording for the same index. The default register_ of 1 gives 48-72, an octave either side of
// middle C (60). The last entry spans the other three.
constexpr std::array<Register, 4> registers = {{{36, 60}, {48, 72}, {60, 84}, {36, 84}}};


}  // namespace

// Copies the prompt entries in order and fills five of them from the request. Indexes from the
// request are brought into range before any table is read, so an odd value still yields a complete
// prompt. The track, clip and clear_first members play no part here.
std::string melody_system_prompt(const MelodyAiRequest& request) {
    // Length in quarter-note beats, the unit in which the model must also answer. Four bars of 6/8
    // have beats_per_bar 6 x 4 / 8 = 3, so the total is 12.
    const double total = static_cast<double>(request.bars) * request.beats_per_bar;
    const std::string beats = fmt::format("{}", request.beats_per_bar);
    const std::string total_text = fmt::format("{}", total);
    // An unknown scale falls back to the first one, while register and density below fall back to
    // their last entry: a register_ of 9 becomes 3, the widest range.
    const std::size_t scale_index = request.scale < theory::kScaleCount ? request.scale : 0;
    // The template argument is spelled out because the request's field is a std::uint8_t and the
    // size is a std::size_t, from which std::min could not deduce one type.
    const std::size_t reg = std::min<std::size_t>(request.register_, registers.size() - 1);
    const std::size_t density = std::min<std::size_t>(request.density, theory::kMelodyDensities.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < melody_prompt_lines.size(); ++i) {
        const std::string_view line = melody_prompt_lines[i];
        // Cases count from one, so case 14 is melody_prompt_lines[13]. The values in each list
        // follow the order of the placeholders in that entry.
        switch (i + 1) {
            // The total appears twice: once as the length, and once as the beat at which no note
            // may start any more. With 4 bars of 4 beats both are 16, so the last permitted start
            // lies just before beat 16.
            case 14: out += fill(line, {fmt::format("{}", request.bars), beats, total_text, total_text}); break;
            case 15:
                // The remainder keeps the root within the twelve names: 14 selects index 2.
                out += fill(line, {std::string(root_names[request.root % 12]), std::string(theory::kScaleNames[scale_index])});
                break;
            case 16:
                out += fill(line, {fmt::format("{}", registers[reg].low), fmt::format("{}", registers[reg].high),
                                   std::string(theory::kMelodyRegisters[reg])});
                break;
            case 17: out += fill(line, {std::string(theory::kMelodyDensities[density])}); break;
            case 18: out += fill(line, {fmt::format("{}", request.tempo)}); break;
            default: out += line; break;
        }
        // Blank entries add nothing but this newline, which is what separates the prompt's
        // sections.
        out += '\n';
    }
    return out;
}

// Builds the JSON Schema for the answer from the inside out: first one note, then the object that
// holds the list. Types and required names are fixed here, whereas limits such as velocity 1-127
// or a duration above 0 are stated only in the prompt.
json melody_schema() {
    json note = json::object();
    note["type"] = "object";
    note["properties"] = json{{"note", json{{"type", "string"}, {"description", "Note name, e.g. C4, A#3, Eb2"}}},
                              {"start_beats", json{{"type", "number"}}},
                              {"duration_beats", json{{"type", "number"}}},
                              {"velocity", json{{"type", "integer"}}}};
    // Has to name the same four members as the properties above. Since additional properties are
    // refused, a new field must be added in both places.
    note["required"] = json::array({"note", "start_beats", "duration_beats", "velocity"});
    note["additionalProperties"] = false;
    json schema = json::object();
    schema["type"] = "object";
    schema["properties"] = json{{"reasoning", json{{"type", "string"}}}, {"notes", json{{"type", "array"}, {"items", note}}}};
    // The reasoning text is required so that the model plans before it writes notes, as the prompt
    // asks. read_notes_envelope never looks at it.
    schema["required"] = json::array({"reasoning", "notes"});
    schema["additionalProperties"] = false;
    return schema;
}

// Strips the outer wrapping and leaves the notes themselves to read_generated_notes. A value that
// is neither an object nor an array, such as a string or null, is refused.
Result<std::vector<AiGeneratedNote>> read_notes_envelope(const json& value) {
    if (value.is_object()) {
        const auto notes = value.find("notes");
        if (notes == value.end()) return fail("missing field `notes`");
        return ai_provider::read_generated_notes(*notes);
    }
    if (value.is_array()) {
        // Accepts [[...]], a list wrapped once more. A bare list of three notes is refused with
        // "found 3 elements", and an empty array with "found 0 elements".
        if (value.size() != 1) return fail(fmt::format("expected an array of one list, found {} elements", value.size()));
        return ai_provider::read_generated_notes(value[0]);
    }
    return fail("expected an object with `notes`");
}

Result<std::vector<AiGeneratedNote>> generate_melody(const settings::ai_midi::AiMidiSettings& settings,
                                                     settings::ai_midi::AiProvider provider,
                                                     const MelodyAiRequest& request, std::string_view prompt,
                                                     const ai_provider::CallOptions& options) {
    // The user's words travel as a separate argument and are not mixed into the system prompt.
    auto answer = ai_provider::generate_structured(settings, provider, melody_system_prompt(request), prompt,
                                                          "notes", melody_schema(), options);
    if (!answer) return fail(answer.error().user_message());
    auto notes = read_notes_envelope(answer.value());
    // The reader's error is plain text, so it is first made an AiClientError. That way it reaches
    // the user through the same user_message wording as a failed request.
    if (!notes) return fail(AiClientError::model_output(notes.error()).user_message());
    return notes;
}

}  // namespace plix::services::ai_midi
