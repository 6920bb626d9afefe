// The three assistant jobs: their prompts and schemas, how answers are read, and each job
// end to end against a local server.

#include "../support/http_test_server.hpp"
#include "../support/key_scan.hpp"
#include "services/ai_image/image_job.hpp"
#include "services/ai_midi/melody_job.hpp"
#include "services/ai_progression/progression_job.hpp"
#include "theory/chords.hpp"
#include "theory/scales.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace plix;
using Json = nlohmann::json;
using services::ai_provider::AiGeneratedNote;
using settings::ai_midi::AiProvider;

namespace {

// Cuts the text at its newlines and drops them. A final newline adds no empty last line, so
// "a\n\nb\n" gives "a", "", "b"; blank lines count, which matters for the fixed line indexes used
// below. The text has to end with a newline.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Gives the same key, address and model to each listed provider, so a test can choose any of them
// and still reach its local server. "k-9" is the same text the tests hand to NoKeyInLog, so the
// two must change together.
settings::ai_midi::AiMidiSettings keyed(const std::string& base) {
    settings::ai_midi::AiMidiSettings s;
    for (AiProvider p : settings::ai_midi::all_providers) {
        s.config(p).api_key = "k-9";
        s.config(p).base_url = base;
        s.config(p).model = "m";
    }
    return s;
}

}  // namespace

TEST(AiJobsPrompts, MelodyPromptCarriesTheRowsSettings) {
    services::ai_midi::MelodyAiRequest r;
    r.bars = 4;
    r.beats_per_bar = 4;
    // A root above the first octave is reduced to its pitch class: 13 mod 12 is 1, which the
    // prompt names C#.
    r.root = 13;
    r.scale = static_cast<std::uint8_t>(theory::Scale::HarmonicMinor);
    r.register_ = 3;
    r.density = 4;
    r.tempo = 120.0f;
    std::string prompt = services::ai_midi::melody_system_prompt(r);
    // Asserted before the split because lines_of depends on the newline at the end of the prompt.
    ASSERT_TRUE(prompt.ends_with("(MIDI velocity / loudness).\n"));
    auto lines = lines_of(prompt);
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[13], "- Total length: exactly 4 bar(s) at 4 beats/bar = 16 beats. Do not start any note at or after beat 16.");
    EXPECT_TRUE(lines[14].starts_with("- Key/scale: root note C#, HarmonicMinor scale."));
    EXPECT_EQ(lines[15], "- Register: keep pitches roughly within MIDI 36-84 (Full).");
    EXPECT_EQ(lines[16], "- Rhythmic density: V.Dense.");
    EXPECT_TRUE(lines[17].starts_with("- Tempo: 120 BPM (for feel"));
    EXPECT_TRUE(lines[19].starts_with(R"(Output ONLY JSON, no prose, no markdown fences, as a single JSON object: {"reasoning": "...", "notes": [)"));

    // The other fields of r stay as set above. Numbers are printed without needless decimals: 2
    // bars of 3.5 beats give 7, not 7.0, and 92.5 keeps its half, while 120.0f above came out as
    // 120.
    r.bars = 2;
    r.beats_per_bar = 3.5;
    r.tempo = 92.5f;
    lines = lines_of(services::ai_midi::melody_system_prompt(r));
    EXPECT_TRUE(lines[13].starts_with("- Total length: exactly 2 bar(s) at 3.5 beats/bar = 7 beats."));
    EXPECT_TRUE(lines[17].starts_with("- Tempo: 92.5 BPM"));
}

TEST(AiJobsPrompts, ProgressionPromptOffersTheClosedQualityList) {
    services::ai_progression::ProgressionAiRequest r;
    r.bars = 8;
    r.root = 2;
    r.scale = static_cast<std::uint8_t>(theory::Scale::Dorian);
    auto lines = lines_of(services::ai_progression::progression_system_prompt(r));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[11], "- Key: root note D, Dorian scale.");
    // chord_tool_quality is still unset here, so the line must stop at the sum rule with no
    // override sentence behind it.
    EXPECT_TRUE(lines[12].ends_with("must sum to exactly 8.")) << lines[12];
    EXPECT_EQ(lines[18],
              "- \"quality\": string, one of: Major, Minor, Diminished, Augmented, Sus2, Sus4, Maj7, Min7, Dom7, Dim7, "
              "MinMaj7, Aug7, HalfDim7, Major9, Minor9, Dom9, Add9, MinAdd9, Maj6, Min6, Power.");
    r.chord_tool_quality = static_cast<std::uint8_t>(theory::ChordQuality::Dom7);
    lines = lines_of(services::ai_progression::progression_system_prompt(r));
    // The override sentence is appended to the line of the sum rule instead of getting a line of
    // its own, so the same index 12 is read as before.
    EXPECT_TRUE(lines[12].ends_with(
        "must sum to exactly 8. The user has also selected a chord-flavor override (Dom7) that will be applied on top "
        "of your chosen qualities afterwards \u2014 pick base triad/seventh qualities as usual and don't try to "
        "anticipate this yourself."))
        << lines[12];
    // The schema's enum has to agree with the quality names the prompt lists. The prompt text
    // above names 21, from Major to Power; here the count and both ends are compared.
    const Json schema = services::ai_progression::progression_schema();
    const Json& qualities = schema["properties"]["chords"]["items"]["properties"]["quality"]["enum"];
    ASSERT_EQ(qualities.size(), 21u);
    EXPECT_EQ(qualities.front(), "Major");
    EXPECT_EQ(qualities.back(), "Power");
    // With an empty user text the length is that of the fixed wording, so an edit that adds or
    // removes bytes there has to change this number too.
    EXPECT_EQ(services::ai_image::full_image_prompt("").size(), 795u);
}

TEST(AiJobsAnswers, EnvelopesInTheirTwoShapes) {
    struct Case {
        const char* answer;
        std::optional<std::size_t> notes;  // none: unreadable
    };
    // An answer is either an object with a "notes" list or an array holding exactly one list. An
    // empty outer array, two inner lists or a flat list of notes are unreadable. An empty "notes"
    // list is a valid answer of zero notes, and an extra member such as "comment" is ignored.
    // Velocity 200 is read although MIDI stops at 127; 300, which does not fit a byte, makes the
    // whole answer unreadable.
    const Case cases[] = {
        {R"({"reasoning":"x","notes":[]})", 0},
        {R"({"notes":[{"note":"C4","start_beats":0,"duration_beats":1,"velocity":200}],"comment":1})", 1},
        {R"([[{"note":"C4","start_beats":0,"duration_beats":1,"velocity":1}]])", 1},
        {R"([[],[]])", std::nullopt},
        {R"([])", std::nullopt},
        {R"([{"note":"C4","start_beats":0,"duration_beats":1,"velocity":1}])", std::nullopt},
        {R"({"reasoning":"x"})", std::nullopt},
        {R"({"notes":[{"note":"C4","start_beats":0,"duration_beats":1,"velocity":300}]})", std::nullopt},
        {R"("notes")", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        auto notes = services::ai_midi::read_notes_envelope(Json::parse(c.answer));
        ASSERT_EQ(notes.ok(), c.notes.has_value()) << (notes ? "" : notes.error());
        // The assertion above made both sides agree, so c.notes holds a value whenever notes does.
        if (notes) EXPECT_EQ(notes->size(), *c.notes);
    }
    // Reading a chord checks its shape, not its musical sense: a degree of 14, beyond an octave,
    // and the lower-case "major", which is not in the schema's enum, both come through unchanged.
    auto steps = services::ai_progression::read_chords_envelope(
        Json::parse(R"([[{"degree_semitone":14,"quality":"major","bars":0.5}]])"));
    ASSERT_TRUE(steps);
    EXPECT_EQ((*steps)[0], (theory::AiGeneratedChordStep{14, "major", 0.5f}));
    // 256 is one more than a byte can hold, so the degree is refused and not wrapped round to 0.
    EXPECT_FALSE(services::ai_progression::read_chords_envelope(
        Json::parse(R"({"chords":[{"degree_semitone":256,"quality":"Major","bars":1}]})")));
}

TEST(AiJobsEndToEnd, MelodyAndProgressionThroughTheirProviders) {
    // Declared before the server, so it is destroyed after it and its lifetime spans the three
    // calls.
    const test::NoKeyInLog watch("k-9");
    test::HttpTestServer server;
    // In this reply the answer is a JSON object under "input", so it needs no second parse.
    server.answer(200, R"({"content":[{"type":"tool_use","name":"notes","input":{"reasoning":"r","notes":[{"note":"E4","start_beats":1,"duration_beats":0.5,"velocity":90}]}}]})");
    services::ai_midi::MelodyAiRequest melody;
    auto notes = services::ai_midi::generate_melody(keyed(server.base()), AiProvider::Anthropic, melody, "a calm tune");
    ASSERT_TRUE(notes) << notes.error();
    EXPECT_EQ(notes.value(), (std::vector<AiGeneratedNote>{{"E4", 1.0f, 0.5f, 90}}));

    // Here the answer is JSON text inside a JSON string, hence the escaped quotes: the reply is
    // parsed once for the envelope and the content once more for the chords.
    server.answer(200, R"({"choices":[{"message":{"content":"{\"reasoning\":\"r\",\"chords\":[{\"degree_semitone\":5,\"quality\":\"Min7\",\"bars\":2}]}"}}]})");
    services::ai_progression::ProgressionAiRequest chords;
    auto steps = services::ai_progression::generate_progression(keyed(server.base()), AiProvider::OpenAi, chords, "sad");
    ASSERT_TRUE(steps) << steps.error();
    EXPECT_EQ(steps.value(), (std::vector<theory::AiGeneratedChordStep>{{5, "Min7", 2.0f}}));

    // A markdown fence round the JSON is not stripped. The content therefore fails to parse, even
    // though the object inside the fence is well formed.
    server.answer(200, R"({"choices":[{"message":{"content":"```json\n{}\n```"}}]})");
    auto fenced = services::ai_progression::generate_progression(keyed(server.base()), AiProvider::DeepSeek, chords, "x");
    ASSERT_FALSE(fenced);
    EXPECT_TRUE(fenced.error().starts_with("Could not parse model output: ")) << fenced.error();

    // One server took the three calls, so the indexes follow the call order: 0 is the Anthropic
    // melody, 1 the OpenAI progression, 2 the fenced DeepSeek answer.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const Json sent = Json::parse(requests[0].body);
    EXPECT_EQ(sent["system"], services::ai_midi::melody_system_prompt(melody));
    // The forced tool has the same name as the tool_use block in the canned reply above.
    EXPECT_EQ(sent["tool_choice"]["name"], "notes");
    EXPECT_EQ(Json::parse(requests[1].body)["response_format"]["json_schema"]["schema"], services::ai_progression::progression_schema());
}

// A plain nlohmann parse accepts a repeated member without complaint, so the refusal has to come
// from a check of its own. It must hold both for answers sent as text and for the tool input
// object.
TEST(AiJobsEndToEnd, AnAnswerGivingItsListTwiceIsRefusedOnEveryRoute) {
    test::HttpTestServer server;
    // The backslashes are real characters of this raw string, because the fragment is pasted
    // inside a JSON string. The Anthropic cases below write the note unescaped, as their input is
    // an object.
    const std::string e4 = R"({\"note\":\"E4\",\"start_beats\":1,\"duration_beats\":0.5,\"velocity\":90})";
    const std::string twice = R"({\"notes\":[],\"notes\":[)" + e4 + "]}";
    // Only the list is guarded: a repeated "reasoning" leaves the notes readable, as the DeepSeek
    // case expects.
    const std::string reasoning_twice = R"({\"reasoning\":\"a\",\"reasoning\":\"b\",\"notes\":[)" + e4 + "]}";
    struct Case {
        AiProvider provider;
        std::string reply;
        bool read;
    };
    const Case cases[] = {
        {AiProvider::OpenAi, R"({"choices":[{"message":{"content":")" + twice + R"("}}]})", false},
        {AiProvider::DeepSeek, R"({"choices":[{"message":{"content":")" + reasoning_twice + R"("}}]})", true},
        {AiProvider::Gemini, R"({"candidates":[{"content":{"parts":[{"text":")" + twice + R"("}]}}]})", false},
        {AiProvider::Anthropic,
         R"({"content":[{"type":"text","text":"x"},{"type":"tool_use","name":"notes","input":{"notes":[],"notes":[{"note":"E4","start_beats":1,"duration_beats":0.5,"velocity":90}]}}]})",
         false},
        // The same member twice elsewhere in the reply is not the answer's business.
        {AiProvider::Anthropic,
         R"({"id":"a","id":"b","content":[{"type":"tool_use","name":"notes","input":{"notes":[{"note":"E4","start_beats":1,"duration_beats":0.5,"velocity":90}]}}]})",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        server.answer(200, c.reply);
        auto notes = services::ai_midi::generate_melody(keyed(server.base()), c.provider, {}, "a tune");
        ASSERT_EQ(notes.ok(), c.read) << (notes ? "" : notes.error());
        if (notes) {
            EXPECT_EQ(notes.value(), (std::vector<AiGeneratedNote>{{"E4", 1.0f, 0.5f, 90}}));
        } else {
            // The message names the repeated field and is the same whichever provider sent the
            // answer.
            EXPECT_EQ(notes.error(), "Could not parse model output: duplicate field `notes`");
        }
    }
    // Both lists are empty and equal, yet the answer is refused: the repetition itself counts, not
    // a difference between the values.
    server.answer(200, R"({"choices":[{"message":{"content":"{\"chords\":[],\"chords\":[]}"}}]})");
    auto steps = services::ai_progression::generate_progression(keyed(server.base()), AiProvider::OpenAi, {}, "sad");
    ASSERT_FALSE(steps);
    EXPECT_EQ(steps.error(), "Could not parse model output: duplicate field `chords`");
}

TEST(AiJobsImage, PicturesOutOfGeminisAnswer) {
    const test::NoKeyInLog watch("k-9");
    // Twelve characters with one "=" decode to eight bytes, the ones compared below. The
    // "unpadded" case is this text without its "=".
    const std::string png_b64 = "iVBORw0KGgo=";  // the PNG signature
    auto reply = [](const std::string& parts) {
        return R"({"candidates":[{"content":{"parts":)" + parts + "}}]}";
    };
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string outcome;  // "png"/"jpeg" for a picture, else the error text's start
    };
    // The declared type is passed on without a look at the bytes, so PNG bytes labelled image/jpeg
    // stay JPEG; a missing type means image/png, and the comparison is case-sensitive. A reply of
    // the wrong shape gives "Invalid response", while a well-formed reply without a usable picture
    // gives "Could not parse model output".
    const std::vector<Case> cases = {
        {"text then image", 200, reply(R"([{"text":"here"},{"inlineData":{"mimeType":"image/jpeg","data":")" + png_b64 + R"("}}])"), "image/jpeg"},
        {"no type", 200, reply(R"([{"inlineData":{"data":")" + png_b64 + R"("}}])"), "image/png"},
        {"capital type", 200, reply(R"([{"inlineData":{"mimeType":"IMAGE/PNG","data":"AAAA"}}])"),
         "Could not parse model output: unexpected image MIME type from Gemini: IMAGE/PNG"},
        {"data a number", 200, reply(R"([{"inlineData":{"data":5}}])"), "Invalid response from server."},
        {"unpadded", 200, reply(R"([{"inlineData":{"data":"iVBORw0KGgo"}}])"), "Could not parse model output: invalid base64 image data: "},
        {"blocked", 200, R"({"promptFeedback":{}})", "Invalid response from server."},
        {"text only", 200, reply(R"([{"text":"no"}])"),
         "Could not parse model output: model did not return an image (it may have refused the prompt)"},
        {"rate limited", 429, R"({"error":{"message":"later"}})", "Rate limited or quota exceeded: later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case keeps the request count at one and the recorded request at
        // index 0.
        test::HttpTestServer server;
        server.answer(c.status, c.body);
        // Neither the configured model nor the trailing slashes may show in the request: the
        // target checked below names a fixed image model and starts with a single slash.
        settings::ai_midi::ProviderConfig gemini{"k-9", "ignored-model", server.base() + "//"};
        auto image = services::ai_image::generate_image(gemini, "a sunrise");
        if (c.outcome.starts_with("image/")) {
            ASSERT_TRUE(image) << image.error();
            EXPECT_EQ(image->media_type, c.outcome);
            EXPECT_EQ(image->bytes, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
        } else {
            ASSERT_FALSE(image);
            EXPECT_TRUE(image.error().starts_with(c.outcome)) << image.error();
            // Error text can end up in front of the user, so the key must not appear in it.
            EXPECT_EQ(image.error().find("k-9"), std::string::npos);
        }
        // Checked after failures as well: even the 429 reply is not followed by a second attempt.
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, "/v1beta/models/gemini-2.5-flash-image:generateContent");
        EXPECT_EQ(requests[0].header("x-goog-api-key"), "k-9");
        const Json body = Json::parse(requests[0].body);
        EXPECT_EQ(body["contents"][0]["parts"][0]["text"], services::ai_image::full_image_prompt("a sunrise"));
        EXPECT_EQ(body["generationConfig"]["responseModalities"], Json::array({"IMAGE"}));
    }
    test::HttpTestServer server;
    // A key made of blanks counts as missing, and that is found before anything is sent, as the
    // request count of zero shows.
    auto no_key = services::ai_image::generate_image({"  ", "", server.base()}, "x");
    ASSERT_FALSE(no_key);
    EXPECT_EQ(no_key.error(), "Gemini API key not configured");
    EXPECT_EQ(server.request_count(), 0u);
}
