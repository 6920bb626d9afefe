// The host protocol's bytes and lines: the worked examples, every variant through both codecs,
// and the decoder's refusals.
#include "plugin_hosting/sandbox_protocol.hpp"
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace plix::sandbox;
using plix::Uuid;
using Bytes = std::vector<uint8_t>;

namespace {

// Compares encoded messages with hand-written bytes, sends a list of commands and answers through
// frame and the matching line parser, and gives the decoders malformed input. Expected bytes are
// pieced together from literal number lists and readable strings, so each length prefix stays
// visible beside the text it counts. The last test covers the line layer: outer whitespace is
// dropped, but the base64 inside has to be exact.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(HostProtocol, WorkedExamplesEncodeToTheirExactBytes) {
    struct Case {
        const char* what;
        Bytes encoded;
        Bytes expected;
    };
    // Numbers are little-endian: a four-byte variant index comes first, then the fields, and a
    // string is preceded by its length in eight bytes. For SetParameter the index is 5, the id 3,
    // and 0.5f (0x3F000000) ends in 0x3F; 48000.0 is the double 0x40E7700000000000, so its bytes
    // end in 0x70, 0xE7, 0x40.
    const Case cases[] = {
        {"GetParameters", encode(HostCommand{cmd::GetParameters{}}), {6, 0, 0, 0}},
        {"Initialized", encode(HostResponse{resp::Initialized{}}), {0, 0, 0, 0}},
        {"PluginLoaded", encode(HostResponse{resp::PluginLoaded{}}), {1, 0, 0, 0}},
        {"SetParameter 3 0.5", encode(HostCommand{cmd::SetParameter{3, 0.5f}}),
         {5, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0x3F}},
        {"Error", encode(HostResponse{resp::Error{"No plugin loaded"}}),
         cat({{3, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}, text("No plugin loaded")})},
        {"LoadPlugin", encode(HostCommand{cmd::LoadPlugin{"/p/x.so", 48000.0}}),
         cat({{1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}, text("/p/x.so"), {0, 0, 0, 0, 0, 0x70, 0xE7, 0x40}})},
        {"empty Parameters", encode(HostResponse{resp::Parameters{}}), {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.what;
    // Four bytes make eight base64 characters: 6, 0, 0 become "BgAA", and the lone last 0 becomes
    // "AA==".
    EXPECT_EQ(frame(HostCommand{cmd::GetParameters{}}), "BgAAAA==\n");
}

TEST(HostProtocol, EveryVariantSurvivesEncodeAndDecode) {
    const Uuid id = Uuid::new_v4();
    const std::vector<HostCommand> commands = {
        cmd::Init{id, {"/plix_" + id.to_string(), 65536}},
        cmd::LoadPlugin{"/a/b.clap::plix.test.synth", 44100.0},
        cmd::Process{1024},
        cmd::ProcessWithMidi{256, {{60, 100, 0, 12, 0.25f}, {60, 0, 1, 200, 0.0f}}},
        cmd::Shutdown{},
        cmd::SetParameter{7, -1.5f},
        cmd::GetParameters{},
        cmd::OpenEditor{},
        cmd::GetNoteNames{},
        cmd::GetState{},
        cmd::SetState{{1, 2, 3, 0, 255}},
    };
    // The variant index is printed on failure because it is the quickest way back to the list
    // entry.
    for (const auto& c : commands) {
        auto back = parse_command_line(frame(c));
        ASSERT_TRUE(back.ok()) << c.index() << ": " << back.error();
        EXPECT_EQ(back.value(), c) << c.index();
    }
    // The State answer takes 4 + 8 + 100000 bytes, which is 133352 base64 characters, so a long
    // message must still travel as one line.
    const std::vector<HostResponse> answers = {
        resp::Initialized{},
        resp::PluginLoaded{},
        resp::Unnamed{},
        resp::Error{"GetState failed: State save failed"},
        resp::Processed{},
        resp::Parameters{{{0, "Gain", 0.0, 2.0, 1.0, 0x20}, {1, "Cutoff \xE2\x9C\x93", 20.0, 20000.0, 1000.0, 0}}},
        resp::NoteNames{"plix.test.synth", {{36, -1, "Kick"}, {38, -1, "Snare"}}},
        resp::State{Bytes(100000, 7)},
    };
    for (const auto& a : answers) {
        auto back = parse_response_line(frame(a));
        ASSERT_TRUE(back.ok()) << a.index() << ": " << back.error();
        EXPECT_EQ(back.value(), a) << a.index();
    }
    // A ParamInfo is 40 bytes plus its name, a NoteName 12 plus its name; a WireMidiEvent 11.
    EXPECT_EQ(encode(HostResponse{resp::Parameters{{{0, "ab", 0, 0, 0, 0}}}}).size(), 4u + 8 + 40 + 2);
    // The two eights are the length of the empty string and the number of entries.
    EXPECT_EQ(encode(HostResponse{resp::NoteNames{"", {{1, 2, "abc"}}}}).size(), 4u + 8 + 8 + 12 + 3);
    // Index 4, frame count 4, entry count 8, then 11 for the event. A struct holding a float would
    // be padded to a multiple of four, so the fields have to be written one by one.
    EXPECT_EQ(encode(HostCommand{cmd::ProcessWithMidi{0, {{}}}}).size(), 4u + 4 + 8 + 11);
}

TEST(HostProtocol, DecodersRefuseWhatIsNotAMessage) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool command;
        // An empty part is found in any string, so those rows only require that some error is
        // reported.
        const char* error_part;
    };
    Bytes huge_params = {5, 0, 0, 0};
    // The count is little-endian, so a 1 in its byte 5 is worth 2^(8*5). The decoder has to report
    // an error for it, not fail while making room for that many entries.
    for (int i = 0; i < 8; ++i) huge_params.push_back(i == 5 ? 1 : 0);  // 2^40 entries, none there
    Bytes huge_state = {7, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    const Case cases[] = {
        {"command index 11", {11, 0, 0, 0}, true, "variant index 0 <= i < 11"},
        {"answer index 8", {8, 0, 0, 0}, false, "variant index 0 <= i < 8"},
        {"short UUID", cat({{0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4}}), true, "UUID parsing failed"},
        {"truncated index", {6, 0}, true, ""},
        {"string past the end", {1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 'a'}, true, ""},
        {"2^40 parameters", huge_params, false, ""},
        {"2^40 state bytes", huge_state, false, ""},
    };
    for (const auto& c : cases) {
        // A decode that succeeds yields an empty string here, which the first check below turns
        // into a failure.
        const std::string error = c.command ? (decode_command(c.bytes).ok() ? "" : decode_command(c.bytes).error())
                                            : (decode_response(c.bytes).ok() ? "" : decode_response(c.bytes).error());
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": " << error;
    }
    // Bytes after a complete message are ignored.
    auto extra = decode_command(Bytes{6, 0, 0, 0, 9, 9});
    ASSERT_TRUE(extra.ok());
    EXPECT_TRUE(std::holds_alternative<cmd::GetParameters>(extra.value()));
}

TEST(HostProtocol, LinesAreTrimmedAndBase64IsStrict) {
    // The last line starts with a no-break space and ends with an em space, both in UTF-8, so
    // trimming has to know more than ASCII blanks. Its literal is split because the B would
    // otherwise be read as another hex digit of \xA0.
    for (const char* line : {"BgAAAA==\n", "  BgAAAA==\r\n", "\tBgAAAA==", "\xC2\xA0" "BgAAAA==\xE2\x80\x83"}) {
        auto c = parse_command_line(line);
        ASSERT_TRUE(c.ok()) << line;
        EXPECT_TRUE(std::holds_alternative<cmd::GetParameters>(c.value()));
    }
    EXPECT_EQ(trim_line(" \r\n\t"), "");
    // In order: one padding sign short, a character outside the alphabet, padding in the middle,
    // unused low bits that are not zero (B where A belongs), padding alone, and two padded texts
    // joined.
    for (const char* bad : {"BgAAAA=", "BgAA*A==", "B=AAAA==", "BgAAAB==", "====", "BgAAAA==BgAAAA=="})
        EXPECT_FALSE(plix::base64::decode(bad).ok()) << bad;
    // Lengths 0 to 7 meet each remainder modulo 3, and so no padding, one sign and two.
    for (size_t n = 0; n < 8; ++n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0xF0 + i);
        auto back = plix::base64::decode(plix::base64::encode(b));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value(), b);
    }
}
