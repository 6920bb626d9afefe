// How an automation lane's breakpoints and curve look: the copied shapes and glyphs are the
// toolkit's own, a sparse lane shows every handle where its breakpoint is, and a dense lane shows
// one handle for each run of breakpoints that could not be told apart while every breakpoint is
// still found by the pointer.

#include "view_fixture.hpp"

#include "arrangement/auto_lane.hpp"
#include "arrangement/auto_lane_shapes.hpp"
#include "arrangement/paint.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace plix::arrangement::test {
namespace {

using auto_lane::CurveReader;
using auto_lane::GlyphStamp;
using auto_lane::ShapeStamp;

// Checks the lane's drawing at three levels, each resting on the one before. CurveReader must give
// the same values as the model's own curve function; ShapeStamp and GlyphStamp must put the same
// vertices into the draw list as the toolkit's calls; then a whole view is drawn and its triangles
// are read back by colour and shape to find handles, glyphs and the filled area. The view tests
// place one segment on track 0 and turn beats and values into screen positions with x_of and y_of,
// so those two must match the view's layout. `point` builds the breakpoints used throughout.
model::AutomationPoint point(double t, float v, model::CurveKind k = model::CurveKind::Linear, float curve = 0) {
    model::AutomationPoint p;
    p.time_beats = t;
    p.value = v;
    p.curve = curve;
    p.curve_kind = k;
    return p;
}

// Compares bits, so the smallest rounding difference counts, and so does 0 against -0. NaN never
// equals itself and can have many bit patterns, so two NaNs are accepted as the same.
bool same_value(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST(AutomationLaneShapes, CurveReaderGivesWhatValueAtGives) {
    using K = model::CurveKind;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<model::AutomationPoint> dense;
    // The kinds repeat every 4 points and the curve amounts, from -0.9 to 0.9, every 7, so each
    // pairing turns up within 28 points.
    for (int i = 0; i < 500; ++i)
        dense.push_back(point(i * 0.1, 0.5f + 0.4f * std::sin(0.05f * static_cast<float>(i)), static_cast<K>(i % 4),
                              0.3f * static_cast<float>(i % 7 - 3)));
    // Edge cases for finding the right pair of breakpoints: no points, one point, two at the same
    // beat with a third 1e-12 later, times that go backwards, and a time that is NaN.
    const std::vector<std::vector<model::AutomationPoint>> lists = {
        {},
        {point(1, 0.25f)},
        {point(0, 0), point(1, 1, K::Bezier, 0.8f), point(1, 0.5f), point(1 + 1e-12, 0.2f, K::Sine), point(3, 0.9f, K::Step),
         point(4, 0.1f)},
        dense,
        {point(0, 0), point(2, 1), point(1, 0.5f), point(3, 0)},  // out of order, as a damaged file may be
        {point(0, 0), point(nan, 1), point(2, 0.5f)},
    };
    std::vector<std::vector<double>> times;
    std::vector<double> rising, looping, falling;
    // Runs from before the first breakpoint to about beat 50.2, past the dense list's last one at
    // 49.9.
    for (int i = -10; i <= 600; ++i) rising.push_back(i * 0.0837);
    // Jumps back to near the start each time it passes 7.3, as playback round a loop does: 23
    // steps give 7.13, the next gives 0.14.
    for (int i = 0; i <= 600; ++i) looping.push_back(std::fmod(i * 0.31, 7.3));
    for (int i = 600; i >= -5; --i) falling.push_back(i * 0.09);
    times = {rising, looping, falling, {0.0, 1.0, 1.0, 1.0 + 1e-12, 3.0, nan, 2.5, -1.0, 1e300, 49.9, 0.05}};
    for (std::size_t l = 0; l < lists.size(); ++l) {
        for (std::size_t s = 0; s < times.size(); ++s) {
            // One reader answers a whole run of times, so whatever it keeps from one call to the
            // next is tested against value_at, which is given the full list each time.
            CurveReader reader(lists[l]);
            for (const double t : times[s]) {
                const float want = model::automation::value_at(lists[l], t), got = reader.at(t);
                ASSERT_TRUE(same_value(want, got))
                    << "list " << l << ", times " << s << ", t " << t << ": " << got << " instead of " << want;
            }
        }
    }
}

struct Drawn {
    std::vector<ImDrawVert> vertices;
    std::vector<unsigned> indices;  // from the first vertex of the range
};

// Remembers how full the draw list is when constructed, and later copies out whatever was added
// since. The painter is only pointed to, so it must outlive the range.
class DrawnRange {
public:
    explicit DrawnRange(const ImDrawList* painter)
        : painter_(painter), vertices_(painter->VtxBuffer.Size), indices_(painter->IdxBuffer.Size),
          base_(painter->_VtxCurrentIdx) {}
    Drawn taken() const {
        Drawn d;
        for (int i = vertices_; i < painter_->VtxBuffer.Size; ++i) d.vertices.push_back(painter_->VtxBuffer[i]);
        // Indices in the buffer count from earlier drawing too. Taking off the base makes the same
        // shape give the same numbers wherever it lies in the list.
        for (int i = indices_; i < painter_->IdxBuffer.Size; ++i) d.indices.push_back(painter_->IdxBuffer[i] - base_);
        return d;
    }

private:
    const ImDrawList* painter_;
    int vertices_, indices_;
    unsigned base_;
};

void expect_same(const Drawn& copy, const Drawn& toolkit, float tolerance, const char* what) {
    // Two empty drawings would otherwise compare as equal and prove nothing.
    ASSERT_FALSE(toolkit.vertices.empty()) << what;
    ASSERT_EQ(copy.vertices.size(), toolkit.vertices.size()) << what;
    // Indices must match exactly, as they fix which vertices form each triangle and the order of
    // painting; only positions get a tolerance.
    ASSERT_EQ(copy.indices, toolkit.indices) << what;
    for (std::size_t i = 0; i < copy.vertices.size(); ++i) {
        const ImDrawVert &a = copy.vertices[i], &b = toolkit.vertices[i];
        EXPECT_NEAR(a.pos.x, b.pos.x, tolerance) << what << " vertex " << i;
        EXPECT_NEAR(a.pos.y, b.pos.y, tolerance) << what << " vertex " << i;
        EXPECT_EQ(a.uv.x, b.uv.x) << what;
        EXPECT_EQ(a.uv.y, b.uv.y) << what;
        EXPECT_EQ(a.col, b.col) << what;
    }
}

// The shapes are copied from the toolkit's own drawing, with and without anti-aliasing fringes;
// glyphs land on the same pixels as the toolkit's text, and are skipped where it skips them.
TEST(AutomationLaneShapes, CopiesDrawWhatTheToolkitDraws) {
    for (const bool smooth : {false, true}) {
        ui::test::HeadlessUi ui(ImVec2(800, 600));
        // Set before the frame begins, because the toolkit passes these style settings to its draw
        // lists at the start of a frame.
        ImGui::GetStyle().AntiAliasedLines = smooth;
        ImGui::GetStyle().AntiAliasedFill = smooth;
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("shapes", nullptr, ImGuiWindowFlags_NoDecoration);
            ImDrawList* painter = ImGui::GetWindowDrawList();
            // The same calls serve for recording and for reference: with a record each primitive
            // is enclosed by mark and keep, and with null it is simply drawn.
            auto shape = [&](ImVec2 c, ShapeStamp* record) {
                auto primitive = [&](auto&& draw) {
                    if (record) record->mark(painter);
                    draw();
                    if (record) record->keep(painter);
                };
                // Top, right, bottom and left corners of a diamond with half-diagonal 5, the size
                // that `diamonds` looks for in the view tests.
                const ImVec2 a(c.x, c.y - 5), b(c.x + 5, c.y), d(c.x, c.y + 5), e(c.x - 5, c.y);
                primitive([&] { painter->AddQuadFilled(a, b, d, e, ui::rgb(200, 40, 90)); });
                primitive([&] { painter->AddQuad(a, b, d, e, ui::rgb(20, 20, 30), 1.5f); });
                primitive([&] { painter->AddCircleFilled(ImVec2(c.x + 20, c.y), 4, ui::rgba(200, 40, 90, 220)); });
                primitive([&] { painter->AddCircle(ImVec2(c.x + 20, c.y), 4, ui::rgb(30, 30, 40), 0, 1.25f); });
            };
            ShapeStamp stamp;
            // The origin given here must be the centre the shape is then drawn at, since stamping
            // shifts the recorded vertices from it to the new place.
            stamp.begin(ImVec2(100.3f, 50.7f));
            shape(ImVec2(100.3f, 50.7f), &stamp);
            ASSERT_TRUE(stamp.ready());
            // The last position is the recorded one itself, where the shift is zero.
            for (const ImVec2 at : {ImVec2(333.55f, 120.25f), ImVec2(612.0f, 480.9f), ImVec2(100.3f, 50.7f)}) {
                const DrawnRange copied(painter);
                stamp.stamp(painter, at);
                // Taken before the reference is drawn, as a range runs to the end of the buffer at
                // the time of the call and would otherwise hold both drawings.
                const Drawn copy = copied.taken();
                const DrawnRange drawn(painter);
                shape(at, nullptr);
                expect_same(copy, drawn.taken(), 1e-3f, smooth ? "smooth shape" : "plain shape");
            }

            ImFont* font = ui.window().shared().fonts.font(9, ui::FontFamily::Proportional);
            for (const char* glyph : {"\u25e0", "\u25ac", "\u223f"}) {
                GlyphStamp g;
                ASSERT_TRUE(g.set(font, 9, ui::rgb(160, 160, 180), glyph));
                for (const ImVec2 at : {ImVec2(10.0f, 10.0f), ImVec2(123.7f, 45.2f), ImVec2(640.99f, 300.01f)}) {
                    const DrawnRange copied(painter);
                    g.stamp(painter, at);
                    const Drawn copy = copied.taken();
                    const DrawnRange drawn(painter);
                    paint::text(painter, at, paint::Anchor::LeftTop, 9, ui::rgb(160, 160, 180), glyph);
                    // No tolerance here: glyphs must have exactly the toolkit's positions, even
                    // when asked for at fractions of a pixel.
                    expect_same(copy, drawn.taken(), 0.0f, glyph);
                }
                // False makes this rectangle replace the current one rather than be cut down by
                // it. The four positions lie left, right, above and below it, so each side's test
                // is needed.
                painter->PushClipRect(ImVec2(200, 200), ImVec2(300, 300), false);
                for (const ImVec2 outside :
                     {ImVec2(150.0f, 250.0f), ImVec2(310.0f, 250.0f), ImVec2(250.0f, 150.0f), ImVec2(250.0f, 301.0f)}) {
                    const DrawnRange copied(painter);
                    g.stamp(painter, outside);
                    EXPECT_TRUE(copied.taken().vertices.empty()) << "a glyph outside the clip rectangle is skipped";
                }
                painter->PopClipRect();
            }
            ImGui::End();
        });
    }
}

// Track 0's first lane, 50 points per beat from x 180, value band from y 184 (1) to 228 (0).
constexpr float kLeft = 180, kRight = 1240;
// Beat 2 is at x 280, or 242.7 when scrolled by 37.3.
float x_of(double beat, float scroll = 0) { return kLeft + static_cast<float>(beat) * 50 - scroll; }
float y_of(float value) { return 228 - value * 44; }

class AutomationLaneDrawing : public ViewFixture {
protected:
    static constexpr std::array<std::uint8_t, 3> kColour = {200, 40, 90};
    void SetUp() override {
        add("a");
        state.automation_shown.of(tracks[0].id) = true;
        state.snap_enabled = false;
    }
    // Adds the lane to track 0 and returns the stored segment, not the local one that was moved
    // from. The reference holds until the lane or segment lists change. As the first lane with
    // segment id 7, it is what {0, 0, 7} means in selections and hovers.
    model::AutomSegment& lane_with(std::vector<model::AutomationPoint> points, double length) {
        model::AutomationLane l;
        l.visible = true;
        l.param_name = "Volume";
        l.color = kColour;
        model::AutomSegment g;
        g.id = 7;
        g.length_beats = length;
        g.points = std::move(points);
        l.segments.push_back(std::move(g));
        project::note_segment_id(7);
        return tracks[0].data.automation.lanes.emplace_back(std::move(l)).segments.back();
    }
    // Centres of the diamonds drawn in `fill`, of half-diagonal d, in drawing order.
    std::vector<ImVec2> diamonds(ImU32 fill, float d) const {
        std::vector<ImVec2> out;
        auto near = [](float a, float b) { return std::fabs(a - b) < 1e-3f; };
        // A filled quad is two triangles, and just the first, top-right-bottom, fits this pattern,
        // so each diamond counts once. With d 5, the corners (100, 95), (105, 100) and (100, 105)
        // give the centre (100, 100).
        for (const auto& t : ui.triangles())
            if (t.uniform && t.colour == fill && near(t.a.x, t.c.x) && near(t.b.x, t.a.x + d) && near(t.b.y, t.a.y + d) &&
                near(t.c.y, t.a.y + 2 * d))
                out.emplace_back(t.a.x, t.a.y + d);
        return out;
    }
    std::size_t triangles_of(ImU32 colour) const {
        return static_cast<std::size_t>(
            std::count_if(ui.triangles().begin(), ui.triangles().end(), [&](const auto& t) { return t.colour == colour; }));
    }
    static ImU32 plain() { return ui::rgb(kColour[0], kColour[1], kColour[2]); }
    // Centres of the filled circles in `fill`: each is a fan of triangles from one rim vertex.
    std::vector<ImVec2> circles(ImU32 fill) const {
        std::vector<ImVec2> out;
        // The far-off rim marks that no circle has been started, so `close` adds nothing before
        // the first one.
        ImVec2 lo, hi, rim(-1e9f, -1e9f);
        auto close = [&] {
            if (rim.x > -1e9f) out.emplace_back((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f);
        };
        for (const auto& t : ui.triangles()) {
            if (t.colour != fill) continue;
            // A new first vertex means a new fan, so the finished circle is put out and the bounds
            // start again. The centre is that of the bounding box, which for a many-sided polygon
            // may be slightly off; the checks on curve handles allow 0.05 for this.
            if (t.a.x != rim.x || t.a.y != rim.y) {
                close();
                rim = t.a, lo = t.a, hi = t.a;
            }
            for (const ImVec2 p : {t.a, t.b, t.c}) {
                lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
                hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
            }
        }
        // No further triangle follows to end the last fan, so it is closed here.
        close();
        return out;
    }
};

TEST_F(AutomationLaneDrawing, SparseLaneShowsEveryHandleWhereItsBreakpointIs) {
    using K = model::CurveKind;
    std::vector<model::AutomationPoint> points;
    for (int i = 0; i < 12; ++i) points.push_back(point(0.5 + i, 0.1f + 0.07f * static_cast<float>(i), static_cast<K>(i % 4)));
    // Marked before the list is copied into the lane. Breakpoints 3 and 5 are drawn in other
    // colours, so they are left out of the plain ones expected below.
    points[3].selected = true;
    auto& seg = lane_with(points, 13);
    // Curve handles are checked at the end of this test, and they belong to a selected segment.
    state.selected_segments = {{0, 0, 7}};
    ui.move_pointer(ImVec2(x_of(5.5), y_of(seg.points[5].value)));
    frames(3);  // the first frame lays the rows out, the second finds the hover, the third lights it
    ASSERT_EQ(state.hovered_point, (view_state::PointRef{0, 0, 7, 5}));

    std::vector<ImVec2> want_plain;
    std::size_t glyphs = 0, curve_handles = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i != 3 && i != 5) want_plain.emplace_back(x_of(points[i].time_beats), y_of(points[i].value));
        if (points[i].curve_kind != K::Linear) ++glyphs;
        // A curve handle sits between a breakpoint and the next, so the last breakpoint has none.
        if (i + 1 < points.size() && (points[i].curve_kind == K::Bezier || points[i].curve_kind == K::Sine)) ++curve_handles;
    }
    const auto drawn = diamonds(plain(), 5);
    ASSERT_EQ(drawn.size(), want_plain.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_NEAR(drawn[i].x, want_plain[i].x, 1e-3f) << i;
        EXPECT_NEAR(drawn[i].y, want_plain[i].y, 1e-3f) << i;
    }
    // The selected diamond keeps its size and changes colour; the hovered one is larger as well,
    // with half-diagonal 7.
    const auto chosen = diamonds(ui::rgb(255, 220, 80), 5), lit = diamonds(ui::rgb(255, 255, 255), 7);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_NEAR(chosen[0].x, x_of(3.5), 1e-3f);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_NEAR(lit[0].x, x_of(5.5), 1e-3f);
    // An outline has four edges of two triangles each, making 8 per diamond, with the selected and
    // hovered ones included.
    EXPECT_EQ(triangles_of(ui::rgb(20, 20, 30)), 8 * points.size()) << "every diamond keeps its outline";
    EXPECT_EQ(triangles_of(ui::rgb(160, 160, 180)), 2 * glyphs) << "one glyph per curved, stepped or sine breakpoint";
    // Under the curve, two triangles per 2-point column, from each curve sample to the next and
    // down to the body's bottom, the sample's height the curve's value there.
    std::vector<ui::test::DrawnTriangle> under;
    for (const auto& t : ui.triangles())
        if (t.colour == ui::rgba(kColour[0], kColour[1], kColour[2], 60)) under.push_back(t);
    // 13 beats are 650 points wide, so columns of 2 points make about 325 pairs of triangles.
    ASSERT_GE(under.size(), 2 * 300u);
    ASSERT_EQ(under.size() % 2, 0u);
    const float bottom = 240 - 8;
    float covered_to = under[0].a.x;
    EXPECT_NEAR(covered_to, x_of(0), 1e-3f);
    // The first triangle of a pair runs from the left sample to the right one and down to the
    // bottom; the second shares the left sample and that bottom corner and fills in the left side.
    for (std::size_t i = 0; i < under.size(); i += 2) {
        const auto &first = under[i], &second = under[i + 1];
        EXPECT_NEAR(first.a.x, covered_to, 1e-3f) << "columns follow each other without gaps";
        EXPECT_LE(first.b.x - first.a.x, 2.0f + 1e-3f);
        EXPECT_NEAR(first.c.x, first.b.x, 1e-4f);
        EXPECT_NEAR(first.c.y, bottom, 1e-4f);
        EXPECT_EQ(second.a.x, first.a.x);
        EXPECT_EQ(second.a.y, first.a.y);
        EXPECT_EQ(second.b.x, first.c.x);
        EXPECT_NEAR(second.c.x, first.a.x, 1e-4f);
        EXPECT_NEAR(second.c.y, bottom, 1e-4f);
        const double beat = (first.a.x - kLeft) / 50.0;
        // Turns the sample's x back into a beat and asks the model for the value there, so the
        // outline is checked against the curve and not against the drawing code.
        EXPECT_NEAR(first.a.y, y_of(model::automation::value_at(seg.points, beat)), 2e-3f) << "at beat " << beat;
        covered_to = first.b.x;
    }
    // The fill goes on to the segment's end at beat 13, past the last breakpoint at 11.5.
    EXPECT_NEAR(covered_to, x_of(13), 1e-3f);

    // The curve handles of the selected segment: every one of them, each the same circle.
    const std::size_t circle = triangles_of(ui::rgba(kColour[0], kColour[1], kColour[2], 220));
    ASSERT_GT(curve_handles, 0u);
    // How many triangles make a circle is left to the toolkit, so the total is only required to
    // divide evenly among the handles.
    EXPECT_EQ(circle % curve_handles, 0u);
    EXPECT_GT(circle, 0u);
}

TEST_F(AutomationLaneDrawing, DenseLaneShowsOneHandlePerRunAndEveryBreakpointIsStillHit) {
    // One breakpoint per point of width, 40 beats long.
    std::vector<model::AutomationPoint> points;
    // 0.02 beats is one point on screen. The 2,000 breakpoints reach past the lane's right edge,
    // and about 1,060 are in view.
    for (int i = 0; i < 2000; ++i)
        points.push_back(point(i * 0.02, 0.5f + 0.45f * std::sin(0.01f * static_cast<float>(i)), model::CurveKind::Bezier));
    auto& seg = lane_with(points, 40);
    state.automation_tool = view_state::AutomationTool::Pointer;
    // Keeps the pointer off the lane, since a hovered breakpoint is drawn in white and would be
    // missing from the plain handles.
    ui.move_pointer(ImVec2(5, 5));
    frame();

    const auto drawn = diamonds(plain(), 5);
    std::size_t visible = 0;
    for (const auto& p : seg.points) {
        const float x = x_of(p.time_beats), y = y_of(p.value);
        if (x < kLeft || x > kRight) continue;
        ++visible;
        const bool represented = std::any_of(drawn.begin(), drawn.end(), [&](ImVec2 c) {
            // The sum of the two distances is below 5 exactly inside a diamond of half-diagonal 5,
            // so this asks whether the breakpoint is covered by a handle.
            return std::fabs(c.x - x) + std::fabs(c.y - y) < 5.0f + 1e-3f;
        });
        EXPECT_TRUE(represented) << "a breakpoint at " << x << " lies under no handle";
    }
    ASSERT_GT(visible, 1000u);
    // Neighbours are 1 point apart across and at most about 0.2 up or down, so a new handle is due
    // at about every fifth breakpoint, well under a third of them.
    EXPECT_LT(drawn.size(), visible / 3) << "breakpoints that cannot be told apart share a handle";
    for (std::size_t i = 1; i < drawn.size(); ++i)
        EXPECT_GE(std::fabs(drawn[i].x - drawn[i - 1].x) + std::fabs(drawn[i].y - drawn[i - 1].y), 5.0f - 1e-3f);
    // A glyph goes with each handle shown, up and right of it (the clip rectangle takes those
    // past the lane's right edge, as it does any text).
    EXPECT_LE(triangles_of(ui::rgb(160, 160, 180)), 2 * drawn.size());
    // Handles near the right edge are passed over, as their glyphs may be clipped away.
    for (const ImVec2 c : drawn) {
        if (c.x > 1200) continue;
        const bool glyph = std::any_of(ui.triangles().begin(), ui.triangles().end(), [&](const auto& t) {
            return t.colour == ui::rgb(160, 160, 180) && t.a.x >= c.x + 5 && t.a.x <= c.x + 12 && t.a.y >= c.y - 16 &&
                   t.a.y <= c.y - 4;
        });
        EXPECT_TRUE(glyph) << "no glyph beside the handle at " << c.x;
    }

    // The selected segment's curve handles thin out the same way: each one shown keeps its centre
    // clear of the next, and every handle lies under one that is shown.
    state.selected_segments = {{0, 0, 7}};
    frame();
    const auto bends = circles(ui::rgba(kColour[0], kColour[1], kColour[2], 220));
    std::size_t bend_count = 0;
    for (std::size_t i = 0; i + 1 < seg.points.size(); ++i) {
        // A curve handle stands halfway in time between two breakpoints, at the height the curve
        // has there, which need not be halfway between their values.
        const double m = (seg.points[i].time_beats + seg.points[i + 1].time_beats) * 0.5;
        const float x = x_of(m), y = y_of(model::automation::value_at(seg.points, m));
        if (x < kLeft || x > kRight) continue;
        ++bend_count;
        // These handles are circles of radius 4, so straight-line distance takes the place of the
        // diamond's sum.
        EXPECT_TRUE(std::any_of(bends.begin(), bends.end(), [&](ImVec2 c) { return std::hypot(c.x - x, c.y - y) < 4.0f + 0.05f; }))
            << "a curve handle at " << x << " lies under no shown one";
    }
    EXPECT_LT(bends.size(), bend_count / 2);
    for (std::size_t i = 1; i < bends.size(); ++i)
        EXPECT_GE(std::hypot(bends[i].x - bends[i - 1].x, bends[i].y - bends[i - 1].y), 4.0f - 0.05f);
    // Without this the curve handles would go on being drawn in the frames that follow.
    state.selected_segments.clear();

    // Scrolling moves the handles with the song and keeps which breakpoints stand for the run.
    state.scroll_x = 37.3f;
    frame();
    const auto scrolled = diamonds(plain(), 5);
    auto song_xs = [](const std::vector<ImVec2>& cs, float scroll) {
        std::vector<float> out;
        // Adding the scroll back gives the place in the song, rounded to hundredths of a point: x
        // 342.7 at scroll 37.3 becomes 200, kept as 20,000. The range from 100 to 900 leaves out
        // handles that scrolling brings in or takes out at the edges.
        for (const ImVec2 c : cs)
            if (c.x + scroll - kLeft > 100 && c.x + scroll - kLeft < 900) out.push_back(std::round((c.x + scroll - kLeft) * 100));
        return out;
    };
    EXPECT_EQ(song_xs(scrolled, 37.3f), song_xs(drawn, 0));
    // The positions below are worked out with no scroll.
    state.scroll_x = 0;

    // Every breakpoint is still found under the pointer and lit where it is, drawn or not.
    for (const std::size_t k : {std::size_t{101}, std::size_t{102}, std::size_t{333}, std::size_t{777}}) {
        const ImVec2 at(x_of(seg.points[k].time_beats), y_of(seg.points[k].value));
        ui.move_pointer(at);
        // The first frame finds the breakpoint under the pointer and the second draws it lit.
        frames(2);
        // Breakpoints 101 and 102 are one point apart, so the hover must pick the nearest and not
        // just one within reach.
        ASSERT_EQ(state.hovered_point, (view_state::PointRef{0, 0, 7, k})) << k;
        const auto lit = diamonds(ui::rgb(255, 255, 255), 7);
        ASSERT_EQ(lit.size(), 1u) << k;
        EXPECT_NEAR(lit[0].x, at.x, 1e-3f);
        EXPECT_NEAR(lit[0].y, at.y, 1e-3f);
    }
}

}  // namespace
}  // namespace plix::arrangement::test
