// ".scratch" gesture files: both shapes back as written, the recording tried first, files that
// do not read (each with its reason), and values that would write a file no reader takes.

#include "model/scratch_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace plix::model::scratch_file {
namespace {

// The name holds quotes that need escaping, and 0.333333343 needs all its digits to come back as
// the same float, so a round trip of this curve tests more than plain values would.
ScratchCurveSpec sample_curve() {
    ScratchCurveSpec c;
    c.id = *Uuid::parse("5c8a4e51-b000-0001-0000-00000000000a");
    c.name = "Crab \"take\" 2";
    c.category = "User";
    c.position = {{0.0f, -1.0f}, {0.1f, 0.333333343f}, {1.0f, 0.7f}};
    c.gain = {{0.0f, 1.0f}, {0.52f, 0.0f}, {1.0f, 1.0f}};
    c.interp = CurveInterp::Hermite;
    c.length_beats_ref = 0.5f;
    return c;
}

TEST(ScratchFiles, BothShapesReadBackAsWrittenWithTheirKeysInOrder) {
    const ScratchCurveSpec curve = sample_curve();
    const std::string bare = write_curve(curve);
    auto back = read_curve(bare);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, curve);
    const std::string keys[] = {"\"id\"", "\"name\"", "\"category\"", "\"position\"", "\"gain\"", "\"interp\"",
                                "\"length_beats_ref\""};
    // Each search starts where the previous key was found, so a key that is written too early is
    // not found and the test fails.
    std::size_t at = 0;
    for (const auto& k : keys) {
        const std::size_t found = bare.find(k, at);
        ASSERT_NE(found, std::string::npos) << k;
        at = found;
    }
    EXPECT_NE(bare.find("\"id\": \"5c8a4e51-b000-0001-0000-00000000000a\""), std::string::npos) << bare;
    EXPECT_NE(bare.find("\n  \"name\": "), std::string::npos) << "two spaces a level";

    const ScratchRecording recording{2.75f, curve};
    const std::string wrapped = write_recording(recording);
    EXPECT_LT(wrapped.find("\"duration_sec\""), wrapped.find("\"spec\""));
    auto again = read_recording(wrapped);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, recording);

    // read_gesture takes either shape. The duration tells them apart afterwards: it is set for the
    // recording and absent for the bare curve.
    auto either = read_gesture(wrapped);
    ASSERT_TRUE(either) << either.error();
    EXPECT_EQ(either->spec, curve);
    EXPECT_EQ(either->duration_sec, 2.75f);
    either = read_gesture(bare);
    ASSERT_TRUE(either) << either.error();
    EXPECT_EQ(either->spec, curve);
    EXPECT_FALSE(either->duration_sec);
}

TEST(ScratchFiles, ARecordingIsTakenForOneBeforeABareCurveAndEmptyKeysTakeFieldDefaults) {
    // Read as a bare curve, this recording would succeed with empty curves.
    const std::string recording = R"({"duration_sec": 1.5, "spec": {"name": "Rec", "position": [{"u": 0, "q": 1}]}})";
    // The curve reader passes over keys it does not know, here "duration_sec" and "spec", and
    // fills the rest with defaults. Trying it first would therefore lose a recording without any
    // error.
    auto as_bare = read_curve(recording);
    ASSERT_TRUE(as_bare);
    EXPECT_TRUE(as_bare->position.empty());
    auto file = read_gesture(recording);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->spec.name, "Rec");
    ASSERT_EQ(file->spec.position.size(), 1u) << "the reader neither repairs nor pads a curve";
    EXPECT_EQ(file->duration_sec, 1.5f);

    // A duration without a "spec" is not a recording, so the second text falls back to a bare
    // curve and its 2.5 is dropped. An empty array reads like an empty object, with each field at
    // its default.
    for (const char* text : {"{}", R"({"duration_sec": 2.5})", "  []  "}) {
        auto f = read_gesture(text);
        ASSERT_TRUE(f) << text << ": " << f.error();
        EXPECT_FALSE(f->duration_sec) << text;
        EXPECT_TRUE(f->spec.id.is_nil());
        EXPECT_EQ(f->spec.name, "");
        EXPECT_TRUE(f->spec.position.empty() && f->spec.gain.empty());
        EXPECT_EQ(f->spec.interp, CurveInterp::Linear);
        EXPECT_EQ(f->spec.length_beats_ref, 1.0f);
    }
}

TEST(ScratchFiles, AFileThatDoesNotReadSaysWhy) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // The messages are matched as parts of the error, so the reader may add a position or other
    // context. The large text is 2 MiB of blanks before a valid "{}", so its size is the one thing
    // wrong with it. The bad "linear" must be reported from inside the spec: falling back to a
    // bare curve would succeed and hide it.
    const Case cases[] = {
        {"duplicate field", R"({"name": "a", "name": "b"})", "duplicate field `name`"},
        {"point without q", R"({"position": [{"u": 0.5}]})", "missing field `q`"},
        {"text in a number", R"({"length_beats_ref": "two"})", "invalid type: string \"two\""},
        {"too large", std::string(2u << 20, ' ') + "{}", "more than a gesture file's"},
        {"trailing text", R"({"name": "a"} and more)", "trailing characters"},
        {"recording without a readable spec", R"({"duration_sec": 1, "spec": {"interp": "linear"}})",
         "unknown variant `linear`"},
        {"not a record", "42", "invalid type"},
    };
    for (const auto& c : cases) {
        auto f = read_gesture(c.text);
        ASSERT_FALSE(f) << c.what;
        EXPECT_NE(f.error().find(c.message), std::string::npos) << c.what << ": " << f.error();
    }
}

// JSON has no way to write infinity or NaN, and a null in a number's place would keep the file
// from being read. The writer therefore puts in the default of the field concerned.
TEST(ScratchFiles, ValuesThatAreNotFiniteAreWrittenAsTheFieldsDefaultsSoTheFileReadsBack) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ScratchCurveSpec curve = sample_curve();
    curve.length_beats_ref = inf;
    // Both halves of this point are replaced, giving {0, 0}. In the next line only q is bad, so
    // that point keeps its u and becomes {1, 0}.
    curve.position[1] = {nan, -inf};
    curve.gain[2].q = nan;
    // Both writers get the same damaged curve, the second with a NaN duration as well. Reading
    // through read_gesture covers the two shapes with one set of checks.
    for (const std::string& text : {write_curve(curve), write_recording({nan, curve})}) {
        EXPECT_EQ(text.find("null"), std::string::npos) << text;
        auto back = read_gesture(text);
        ASSERT_TRUE(back) << back.error() << "\n" << text;
        EXPECT_EQ(back->spec.length_beats_ref, 1.0f);
        EXPECT_EQ(back->spec.position[1], (CurvePoint{0.0f, 0.0f}));
        EXPECT_EQ(back->spec.gain[2], (CurvePoint{1.0f, 0.0f}));
        EXPECT_EQ(back->spec.position[2], curve.position[2]) << "finite values are kept";
        // Only the recording has a duration, and its NaN comes back as 0.
        if (back->duration_sec) {
            EXPECT_EQ(*back->duration_sec, 0.0f);
        }
    }
}

}  // namespace
}  // namespace plix::model::scratch_file
