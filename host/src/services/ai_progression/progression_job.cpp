/*
 * Asks a model for a chord progression that fits the request's key and length, and reads the chord
 * steps out of its answer. generate_progression builds the prompt and the schema, sends them with
 * the user's words, and gives the answer to read_chords_envelope. One helper supplies the list of
 * chord qualities to both prompt and schema, so the model is told the same names that the schema
 * permits. No state is shared between calls, and errors are returned as text for the user.
 */
#include "services/ai_progression/progression_job.hpp"

#include "services/ai_provider/prompt_text.hpp"
#include "theory/scales.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <initializer_list>
#include <string_view>

namespace plix::services::ai_progression {
namespace {

using nlohmann::json;
using ai_provider::fill;
using ai_provider::root_names;
using ai_provider::AiClientError;

// progression_system_prompt finds the entries to fill by their position counted from one: 12, 13
// and 19. Moving an entry means changing the cases there too. Entry 15 shows the answer's shape
// with literal braces and must go out without being filled.
constexpr std::array<std::string_view, 20> progression_prompt_lines = {
    R"~(You are an elite composer and arranger embedded in a DAW's piano roll — bring the sensibility of a film-score composer or a songwriter who has written genuine hits, not a music-theory exercise generator. Given a user's natural-language request (in any language, however abstract — a mood, an image, a genre), compose a chord progression that is genuinely compelling and harmonically alive. A random walk of scale-degree triads that merely satisfies the constraints below is a failure; the goal is a progression a listener would want to hear again.)~",
    R"~()~",
    R"~(Harmonic craft — this is what separates a hit progression from a scale exercise:)~",
    R"~(- Establish tonal center clearly, then create real motion: use subdominant/predominant chords (ii, IV) to build tension and dominant chords (V, vii°) to release it back toward the tonic, rather than wandering between degrees with no functional direction.)~",
    R"~(- End phrases with a real cadence chosen to match the requested mood: an authentic cadence (V–I) for firm resolution, a plagal cadence (IV–I) for a softer, hymn-like close, a deceptive cadence (V–vi) to surprise and keep momentum, or a half cadence (ending on V) when the section should feel open/unresolved rather than final.)~",
    R"~(- Vary the harmonic rhythm on purpose: let some chords hold longer (a stable tonic anchoring a calm passage) and others move quickly (a turnaround or a build toward a climax) — matching how long a chord holds to how much tension it carries, instead of dividing bars evenly like a metronome.)~",
    R"~(- Use borrowed/modal-interchange chords (♭VII, ♭VI, iv in a major key, etc.) sparingly and on purpose for emotional color, the same way a passing tone colors a melody — and let them resolve back into the prevailing key rather than derailing it.)~",
    R"~(- Avoid chord salad: a convincing progression returns to and reinforces a tonal center rather than constantly introducing novelty for its own sake.)~",
    R"~(- Let the request's actual emotional and stylistic content drive concrete harmonic choices — e.g. an epic/heroic mood suggests minor-key motion through ♭VI–♭VII, a wistful/nostalgic mood suggests vi-centered harmony or a deceptive cadence, a sophisticated/jazzy mood suggests ii–V motion with 7th-chord qualities — rather than defaulting to a generic I–V–vi–IV regardless of what was asked for.)~",
    R"~()~",
    R"~(The constraints below are guardrails for that creative work, not the goal in themselves:)~",
    R"~(- Key: root note {}, {} scale.)~",
    R"~(- Total length: exactly {} bar(s). Every chord step's "bars" value must be greater than 0, and all steps' "bars" values together must sum to exactly {}.{})~",
    R"~()~",
    R"~(Output ONLY JSON, no prose, no markdown fences, as a single JSON object: {"reasoning": "...", "chords": [ <chord step object>, ... ]}.)~",
    R"~(- "reasoning": string, 1-2 sentences on your harmonic plan — the tonal center, the cadence(s) you're using, where any borrowed chords sit and why. Think it through here before writing the chords; this field is for your own planning and is never shown to the user.)~",
    R"~(- "chords": array of chord-step objects, each with exactly these fields:)~",
    R"~(- "degree_semitone": integer 0-11, the chord root's offset from the scale tonic in semitones (0=I, 2=ii, 4=iii, 5=IV, 7=V, 9=vi, 11=vii°; chromatic/borrowed degrees are also valid, e.g. 10=♭VII, 8=♭VI, 1=♭II).)~",
    R"~(- "quality": string, one of: {}.)~",
    R"~(- "bars": number, how many bars this chord holds (may be fractional, e.g. 0.5 for a half-bar turnaround chord; must be > 0).)~",
};


// The qualities offered to the model: every chord quality but "None", in their order.
std::vector<std::string> offered_qualities() {
    // Starting at 1 leaves out the first name. Offered names therefore sit one place lower than in
    // theory's table: quality 1 is element 0 here.
    std::vector<std::string> out;
    for (std::size_t i = 1; i < theory::kChordQualityCount; ++i) out.emplace_back(theory::kChordQualityNames[i]);
    return out;
}


}  // namespace

// Reads only bars, root, scale and chord_tool_quality from the request. Chord lengths are asked
// for in bars, so the numerator is not needed for the prompt.
std::string progression_system_prompt(const ProgressionAiRequest& request) {
    // A scale beyond the table falls back to the first one, so the name lookup below stays in
    // bounds.
    const std::size_t scale_index = request.scale < theory::kScaleCount ? request.scale : 0;
    std::string flavor;
    // Quality 0 means that no override is chosen. That value and any beyond the table leave flavor
    // empty, and entry 13 then simply ends after its full stop.
    if (request.chord_tool_quality != 0 && request.chord_tool_quality < theory::kChordQualityCount)
        flavor = fmt::format(
            " The user has also selected a chord-flavor override ({}) that will be applied on top of your chosen "
            "qualities afterwards \u2014 pick base triad/seventh qualities as usual and don't try to anticipate this "
            "yourself.",
            theory::kChordQualityNames[request.chord_tool_quality]);
    // Formatted once because entry 13 states the number twice, as the length and as the sum of all
    // steps. For 4 bars, steps of 2, 1, 0.5 and 0.5 would meet it.
    const std::string bars = fmt::format("{}", request.bars);
    std::string out;
    for (std::size_t i = 0; i < progression_prompt_lines.size(); ++i) {
        const std::string_view line = progression_prompt_lines[i];
        // Counted from one, so case 12 is progression_prompt_lines[11].
        switch (i + 1) {
            case 12:
                out += fill(line, {std::string(root_names[request.root % 12]), std::string(theory::kScaleNames[scale_index])});
                break;
            // The flavor text brings its own leading space, since its placeholder directly follows
            // the full stop of the sentence before it.
            case 13: out += fill(line, {bars, bars, flavor}); break;
            // fmt::join only refers to the vector it is given. The temporary list lives until the
            // end of this whole statement, so the text must be formatted here and the joined view
            // not stored for later.
            case 19: out += fill(line, {fmt::format("{}", fmt::join(offered_qualities(), ", "))}); break;
            default: out += line; break;
        }
        out += '\n';
    }
    return out;
}

// Describes one chord step, then the object that holds the list of steps. The enum closes the set
// of qualities, but the 0-11 range of the degree is only described in words. That the bars add up
// to the requested length is stated in the prompt alone, because JSON Schema has no rule for a sum
// over items.
json progression_schema() {
    json step = json::object();
    step["type"] = "object";
    step["properties"] = json{
        {"degree_semitone",
         json{{"type", "integer"},
              {"description", "Scale degree as a semitone offset from the tonic, 0-11 (0=I, 7=V, 9=vi, ...)."}}},
        {"quality", json{{"type", "string"}, {"enum", offered_qualities()}}},
        {"bars", json{{"type", "number"}, {"description", "How many bars this chord holds (> 0, may be fractional)."}}}};
    // Must list the same members as the properties above, because additional ones are refused. A
    // new member also needs its own entry in the prompt.
    step["required"] = json::array({"degree_semitone", "quality", "bars"});
    step["additionalProperties"] = false;
    json schema = json::object();
    schema["type"] = "object";
    schema["properties"] = json{{"reasoning", json{{"type", "string"}}}, {"chords", json{{"type", "array"}, {"items", step}}}};
    // Requiring the reasoning makes the model lay out its harmonic plan. The reader below takes
    // only the chords and ignores the rest.
    schema["required"] = json::array({"reasoning", "chords"});
    schema["additionalProperties"] = false;
    return schema;
}

// Removes the outer wrapping and lets read_generated_chord_steps judge the steps. Text, numbers
// and null end at the last error.
Result<std::vector<theory::AiGeneratedChordStep>> read_chords_envelope(const json& value) {
    if (value.is_object()) {
        // The iterator points into value, so the list is read in place without a copy.
        const auto chords = value.find("chords");
        if (chords == value.end()) return fail("missing field `chords`");
        return ai_provider::read_generated_chord_steps(*chords);
    }
    if (value.is_array()) {
        // The only array accepted is one with a single element, as in [[...]]. A bare list of four
        // steps fails with "found 4 elements", and an empty array fails as well.
        if (value.size() != 1) return fail(fmt::format("expected an array of one list, found {} elements", value.size()));
        return ai_provider::read_generated_chord_steps(value[0]);
    }
    return fail("expected an object with `chords`");
}

// Runs the whole job in one call and returns the steps in the form the reader gives them. There
// are two ways to fail, the request itself and the reading of its answer, and both end as a
// user_message.
Result<std::vector<theory::AiGeneratedChordStep>> generate_progression(
    const settings::ai_midi::AiMidiSettings& settings, settings::ai_midi::AiProvider provider,
    const ProgressionAiRequest& request, std::string_view prompt,
    const ai_provider::CallOptions& options) {
    auto answer = ai_provider::generate_structured(settings, provider, progression_system_prompt(request), prompt,
                                                          "chords", progression_schema(), options);
    if (!answer) return fail(answer.error().user_message());
    auto steps = read_chords_envelope(answer.value());
    // Wraps the reader's plain text in an AiClientError so that it gets the same kind of wording
    // as the request errors above.
    if (!steps) return fail(AiClientError::model_output(steps.error()).user_message());
    return steps;
}

}  // namespace plix::services::ai_progression
