// Every visible track row's lane and the clips in the visible time range: body, content preview
// (fades, waveform, the shade where the source ends, the stretch overlay, warp handles, note
// miniature), header strip, name, mute mark, outline, takes toggle and take rows. Clips are found
// by bisection in the row's start order, so a frame costs what is visible, not the project size.

#include "arrangement/arrangement_view.hpp"
#include "arrangement/clip_edits.hpp"
#include "arrangement/clip_zones.hpp"
#include "arrangement/paint.hpp"
#include "arrangement/time_grid.hpp"
#include "assets/audio_pool.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::arrangement {

namespace {

using paint::Rgb;
using paint::scaled;

// The bisection in draw_clip_lanes starts this many samples left of the view, because the row's
// order is by start time and a clip that begins off screen can still reach into it. At 48 kHz it
// is 60 seconds.
constexpr std::uint64_t kLookBackSamples = 2'880'000;

// A clip's rectangle in screen pixels, with y growing downward. draw_clip makes it at least 2
// pixels wide and insets it 2 pixels from the row's top and bottom. The header strip covers the
// first 16 pixels, so content starts at y0 + 16.
struct ClipGeometry {
    float x0, x1, y0, y1;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

// Maps progress through a fade, clamped to 0..1, to a level in the same range; every curve gives 0
// at 0 and 1 at 1. Halfway, Linear and SCurve give 0.5, EqualPower and Logarithmic about 0.71, and
// Exponential 0.25.
float fade_shape(model::FadeCurve curve, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (curve) {
        case model::FadeCurve::Linear: return t;
        case model::FadeCurve::EqualPower: return std::sin(t * std::numbers::pi_v<float> * 0.5f);
        case model::FadeCurve::SCurve: return t * t * (3 - 2 * t);
        case model::FadeCurve::Exponential: return t * t;
        case model::FadeCurve::Logarithmic: return std::sqrt(t);
    }
    // Reached only by a value outside the cases above, which is then treated as linear.
    return t;
}

void draw_fades(ImDrawList* painter, const view_state::ArrangementViewState& s, const model::ArrangementClip& clip,
                const ClipGeometry& g, Rgb c) {
    const float W = g.width(), h = g.height();
    // A fade longer than the clip is drawn as wide as the clip. At 120 bpm, 48 kHz and 50 pixels
    // per beat, 24000 samples are one beat, so 50 pixels.
    auto px = [&](std::uint64_t samples) {
        return std::min(static_cast<float>(samples_to_beats(samples, s.frame_bpm, s.frame_sample_rate)) * s.pixels_per_beat, W);
    };
    const ImU32 shade = paint::pm(0, 0, 0, 60), curve = scaled(c, 0.6f, 153), handle = scaled(c, 0.9f, 230);
    if (clip.fade_in_samples > 0) {
        const float f = px(clip.fade_in_samples);
        painter->AddTriangleFilled(ImVec2(g.x0, g.y0), ImVec2(g.x0 + f, g.y0), ImVec2(g.x0, g.y1), shade);
        ImVec2 pts[17];
        for (int k = 0; k < 16; ++k) {
            const float t = static_cast<float>(k) / 16;
            pts[k] = ImVec2(g.x0 + t * f, g.y0 + fade_shape(clip.fade_curve, t) * h);
        }
        // The loop stops at 15/16 of the fade, so the last point is set by hand and the curve ends
        // exactly on the fade's edge.
        pts[16] = ImVec2(g.x0 + f, g.y1);
        painter->AddPolyline(pts, 17, curve, 0, 1.0f);
        painter->AddLine(ImVec2(g.x0 + f, g.y0), ImVec2(g.x0 + f, g.y0 + 0.35f * h), handle, 2.0f);
    }
    if (clip.fade_out_samples > 0) {
        const float f = px(clip.fade_out_samples);
        painter->AddTriangleFilled(ImVec2(g.x1, g.y0), ImVec2(g.x1 - f, g.y0), ImVec2(g.x1, g.y1), shade);
        ImVec2 pts[17];
        for (int k = 0; k < 16; ++k) {
            // t runs left to right across the fade, while the shape is read at 1 - t, which makes
            // this the mirror image of the fade-in with the same curve.
            const float t = static_cast<float>(k) / 16;
            pts[k] = ImVec2(g.x1 - f + t * f, g.y0 + fade_shape(clip.fade_curve, 1 - t) * h);
        }
        pts[16] = ImVec2(g.x1, g.y0);
        painter->AddPolyline(pts, 17, curve, 0, 1.0f);
        painter->AddLine(ImVec2(g.x1 - f, g.y0), ImVec2(g.x1 - f, g.y0 + 0.35f * h), handle, 2.0f);
    }
}

// The same sum as px in draw_fades. draw_clip passes it to the hit test, so the two must change
// together or the fade handles are grabbed away from where they are drawn.
float fade_px(const view_state::ArrangementViewState& s, std::uint64_t samples, float width) {
    return std::min(static_cast<float>(samples_to_beats(samples, s.frame_bpm, s.frame_sample_rate)) * s.pixels_per_beat, width);
}

// The modifier that turns a clip drag into a copy: Ctrl (or the super key), or Alt.
bool copy_modifier_held() {
    const ImGuiIO& io = ImGui::GetIO();
    const auto& m = ui::input().modifiers;
    return io.KeyCtrl || io.KeySuper || io.KeyAlt || m.ctrl || m.command || m.alt;
}

std::uint64_t round_frames(double v) { return saturate_samples(std::round(v)); }

// Frame q of the source under beat b of the clip, through the warp markers.
double warped_frame(const std::vector<model::WarpMarker>& wm, double b, double spb, double frames) {
    // The markers must not be empty and must be sorted by beat; draw_audio checks the first before
    // it calls draw_warped. Left of the first marker the source runs at spb frames per beat, its
    // unwarped rate, and stops at frame 0.
    if (b < wm.front().timeline_beat)
        return std::max(0.0, static_cast<double>(wm.front().source_sample) - (wm.front().timeline_beat - b) * spb);
    // Past the last marker the source runs on at the unwarped rate up to its last frame. With one
    // marker, this branch and the one above cover every beat.
    if (b >= wm.back().timeline_beat)
        return std::min(frames - 1, static_cast<double>(wm.back().source_sample) + (b - wm.back().timeline_beat) * spb);
    // The beat now lies between the first and last markers, so the search finds neither begin nor
    // end, and both `*it` and `*(it - 1)` are valid.
    const auto it = std::upper_bound(wm.begin(), wm.end(), b, [](double v, const auto& m) { return v < m.timeline_beat; });
    const auto& hi = *it;
    const auto& lo = *(it - 1);
    if (lo.timeline_beat == b) return static_cast<double>(lo.source_sample);
    // Markers this close would divide by almost nothing, so the left one's frame is used.
    if (hi.timeline_beat - lo.timeline_beat < 0.0001) return static_cast<double>(lo.source_sample);
    // With markers at beat 0 on frame 0 and beat 4 on frame 100000, beat 1 gives t = 0.25 and
    // frame 25000.
    const double t = (b - lo.timeline_beat) / (hi.timeline_beat - lo.timeline_beat);
    return static_cast<double>(lo.source_sample) + t * (static_cast<double>(hi.source_sample) - static_cast<double>(lo.source_sample));
}

// Draws one vertical line per pixel straight from the samples, since the peaks draw_audio uses
// have a constant number of samples per pixel and warping makes that vary. `v` is interleaved
// stereo, two floats to a frame.
void draw_warped(ImDrawList* painter, const view_state::ArrangementViewState& s, const model::ArrangementClip& clip,
                 const std::vector<float>& v, const ClipGeometry& g, float w, ImU32 wf) {
    if (v.size() < 2) return;
    const double n = static_cast<double>(v.size() / 2);
    float a = 0;
    // The step of 512 floats looks at one frame in 256, so the peak is an estimate, at a fraction
    // of the cost of a full scan on every draw.
    for (std::size_t i = 0; i + 1 < v.size(); i += 512) a = std::max({a, std::fabs(v[i]), std::fabs(v[i + 1])});
    a = std::max(a, 0.001f);
    // The waveform is scaled so that the estimated peak fills the lane: a peak of 0.5 gives a
    // scale of 2. A source that reads as silent keeps a scale of 1, so its noise is not blown up.
    const float scale = a <= 0.001f ? 1.0f : 1.0f / a;
    const float top = g.y0 + 16, cy = (top + g.y1) * 0.5f, half = (g.y1 - top - 4) * 0.5f;
    const ImU32 colour = ui::with_opacity(wf, 1.0f) ;
    // Takes one 8-bit channel to 85 percent and puts it back in its place; alpha goes through it
    // too, so 204 becomes 173.
    auto ch = [&](int shift) { return static_cast<ImU32>(static_cast<float>((colour >> shift) & 0xFF) * 0.85f) << shift; };
    const ImU32 col = ch(IM_COL32_R_SHIFT) | ch(IM_COL32_G_SHIFT) | ch(IM_COL32_B_SHIFT) | ch(IM_COL32_A_SHIFT);
    // Source frames per beat at the frame's tempo: 24000 at 48 kHz and 120 bpm.
    const double spb = static_cast<double>(s.frame_sample_rate) * 60.0 / static_cast<double>(s.frame_bpm);
    // Half the frames under one pixel at the unwarped rate, kept within 1 to 512 so that a far
    // zoom reads a bounded window. With 24000 frames per beat and 50 pixels per beat, it is 240.
    const double half_window = std::clamp(std::floor(spb / s.pixels_per_beat) / 2, 1.0, 512.0);
    for (int k = 0; static_cast<float>(k) < w; ++k) {
        const double q = warped_frame(clip.warp_markers, k / static_cast<double>(s.pixels_per_beat), spb, n);
        const auto first = static_cast<std::uint64_t>(std::max(q - half_window, 0.0));
        const auto last = static_cast<std::uint64_t>(std::min(q + half_window, n));
        // A marker can point past the end of the source, which puts `first` beyond `last`. The
        // test keeps the unsigned difference from wrapping, and the loop below then reads nothing.
        const std::uint64_t m = last > first ? last - first : 0;
        // Bounds the reads per column: 64 frames are all read, while 1024 are read 32 apart.
        const std::uint64_t step = m < 65 ? 1 : m / 32;
        // Both start at 0, so the line always touches the centre, even where the samples are all
        // of one sign.
        float lo = 0, hi = 0;
        for (std::uint64_t f = first; f < last; f += step) {
            const float mean = (v[2 * f] + v[2 * f + 1]) * 0.5f;
            lo = std::min(lo, mean), hi = std::max(hi, mean);
        }
        const float x = g.x0 + static_cast<float>(k);
        float ya = cy - hi * scale * half, yb = cy - lo * scale * half;
        // A silent or very quiet column still gets a line one pixel high, which keeps the waveform
        // unbroken.
        if (yb - ya < 1) ya = cy - 0.5f, yb = cy + 0.5f;
        painter->AddLine(ImVec2(x, ya), ImVec2(x, yb), col, 1.0f);
    }
}

// Works out which source frames the clip covers, then draws them as repeated loop passes, as a
// warped waveform, or as one piece with a shade where the source runs out.
void draw_audio(ImDrawList* painter, view_state::ArrangementViewState& s, const project::TrackState& track,
                const model::ArrangementClip& clip, const ClipGeometry& g, Rgb c, bool muted, const assets::AudioPool* pool) {
    std::uint32_t source = clip.source_id;
    std::uint64_t first = clip.start_offset.samples;
    int semis = clip.pitch_semitones, cents = clip.pitch_cents;
    std::optional<std::uint64_t> sample_end;
    // A linked slot whose sampler has a source overrides the clip's source and pitch, and its
    // sample_start is added to the clip's own offset: 1000 and 500 give frame 1500. The index is
    // checked because it may lie past the track's slots.
    if (clip.source_clip_index && *clip.source_clip_index < track.slots.size()) {
        const auto& sampler = track.slots[*clip.source_clip_index].clip.sampler;
        if (sampler.source_id != 0) {
            source = sampler.source_id;
            first = clip.start_offset.samples + sampler.sample_start;
            semis = sampler.pitch_shift, cents = sampler.fine_tune;
            sample_end = sampler.sample_end;
        }
    }
    if (!pool || source == 0) return;
    // Once a stretched clip has its rendered asset, that is what is shown. Until then the
    // unstretched source is drawn under the overlay at the end of this function.
    if (clip.stretch && clip.rendered_asset) source = *clip.rendered_asset;
    // Pitch in cents as a playback ratio: 12 semitones give 2.0, so a clip of 48000 samples covers
    // L = 96000 source frames.
    const double ratio = std::max(std::pow(2.0, (semis * 100.0 + cents) / 1200.0), 1e-6);
    const std::uint64_t L = round_frames(static_cast<double>(clip.length.samples) * ratio);
    // Source frames in one loop pass, with 0 meaning that the clip does not loop.
    const std::uint64_t C = clip.loop_length > 0 ? round_frames(ratio * static_cast<double>(clip.loop_length)) : 0;
    std::uint64_t R = L;
    // Only an unlooped clip can run out of source. With `first` at 1000, an end at 25000 and L =
    // 48000, R is 24000 and the waveform fills half the clip.
    if (C == 0 && sample_end && *sample_end > first) R = std::min(*sample_end - first, L);
    const float W = g.width();
    // L is a divisor below, so a clip with no frames has to leave here.
    if (W <= 2 || L == 0) return;
    const double Cp = C > 0 ? static_cast<double>(C) : static_cast<double>(L);
    // Source frames per pixel, at least 1: the frames of one pass over that pass's width. For L =
    // 96000 on 400 pixels it is 240, and a loop of 24000 frames takes 100 pixels and gives 240 as
    // well.
    const auto spp = static_cast<std::uint64_t>(std::max(1.0, Cp / std::max(1.0, W * Cp / static_cast<double>(L))));
    const ImU32 wf = muted ? scaled(c, 0.3f, 77) : scaled(c, 0.8f, 204);
    const assets::AudioAsset* asset = pool->find(source);
    const view_state::WaveformPeaks* peaks = asset && asset->samples ? s.waveform_cache->find_or_request(source, asset->samples, spp) : nullptr;
    const ImVec2 top(g.x0, g.y0 + 16);
    // Each piece is drawn from `first`, which is what makes every loop pass start again at the
    // same source frame. With an asset but no peaks yet a placeholder is drawn, and with no asset
    // nothing.
    auto draw_piece = [&](float from, float to) {
        if (peaks) view_state::draw_waveform(painter, *peaks, ImVec2(from, top.y), ImVec2(to, g.y1), first, spp, wf);
        else if (asset) view_state::draw_waveform_placeholder(painter, ImVec2(from, top.y), ImVec2(to, g.y1), wf);
    };
    // The peaks are being built: look again shortly, as nothing else may ask for a frame.
    if (asset && !peaks) ui::repaint().request_repaint_after(std::chrono::milliseconds(50));
    if (C > 0) {
        // At least one pixel, as this is the step of the loop below, which would not end with a
        // step of 0. A 100-pixel pass in a 250-pixel clip gives pieces of 100, 100 and 50, with
        // dashed lines at 100 and 200.
        const float p = std::max(1.0f, static_cast<float>(samples_to_beats(clip.loop_length, s.frame_bpm, s.frame_sample_rate)) * s.pixels_per_beat);
        for (float o = 0; o < W; o += p) {
            draw_piece(g.x0 + o, g.x0 + o + std::min(W - o, p));
            if (o > 0) paint::dashed_vline(painter, g.x0 + o, g.y0 + 16, g.y1, scaled(c, 0.5f, 128), 1.0f);
        }
    } else {
        const float w = R < L ? W * static_cast<float>(R) / static_cast<float>(L) : W;
        // Warping needs the samples themselves, not the peaks; until they are loaded the plain
        // piece stands in.
        if (!clip.warp_markers.empty() && asset && asset->samples)
            draw_warped(painter, s, clip, *asset->samples, g, w, wf);
        else
            draw_piece(g.x0, g.x0 + w);
        // The half pixel of slack keeps rounding from drawing a sliver of shade at the clip's
        // right edge.
        if (w < W - 0.5f) {
            painter->AddRectFilled(ImVec2(g.x0 + w, g.y0 + 16), ImVec2(g.x1, g.y1), paint::pm(0, 0, 0, 60));
            painter->AddLine(ImVec2(g.x0 + w, g.y0 + 16), ImVec2(g.x0 + w, g.y1), scaled(c, 0.4f, 102));
        }
    }
    if (clip.stretch && !clip.rendered_asset) {
        painter->AddRectFilled(ImVec2(g.x0, g.y0 + 16), ImVec2(g.x1, g.y1), paint::pm(16, 17, 20, 160));
        paint::text(painter, ImVec2((g.x0 + g.x1) * 0.5f, (g.y0 + 16 + g.y1) * 0.5f), paint::Anchor::Center, 11,
                    ui::rgb(200, 200, 210), "Stretching\u2026");
    }
}

// The handles are drawn whether or not the audio is loaded, so that they can be grabbed at once.
void draw_warp_handles(ImDrawList* painter, view_state::ArrangementViewState& s, const model::ArrangementClip& clip,
                       const ClipGeometry& g, std::size_t ti, std::uint32_t ci, const paint::Pointer& p) {
    for (std::size_t k = 0; k < clip.warp_markers.size(); ++k) {
        const float x = g.x0 + static_cast<float>(clip.warp_markers[k].timeline_beat) * s.pixels_per_beat;
        // Markers beyond the clip's edges are passed over without renumbering the rest: `k` stays
        // the index in warp_markers, which is what the hover hit reports.
        if (x < g.x0 || x > g.x1) continue;
        paint::dashed_vline(painter, x, g.y0 + 16, g.y1, paint::pm(204, 160, 40, 204), 1.5f);
        painter->AddCircleFilled(ImVec2(x, g.y1 - 8), 4, ui::rgb(255, 200, 50));
        if (p.known && p.over_view && warp_handle_hit(x, g.y1, p.pos)) {
            record_hover(s, ti, ci, view_state::ClipHitKind::WarpMarker, k);
            set_cursor(CursorShape::ResizeHorizontal);
        }
    }
}

void draw_notes(ImDrawList* painter, const view_state::ArrangementViewState& s, const project::TrackState& track,
                const model::ArrangementClip& clip, const ClipGeometry& g, Rgb c) {
    const std::vector<model::Note>* notes = &clip.midi_notes;
    double loop = clip.loop_length > 0 ? samples_to_beats(clip.loop_length, s.frame_bpm, s.frame_sample_rate) : 0;
    // A looped clip linked to a slot that has notes, and with no audio source, shows the slot's
    // notes instead of its own copy, repeated at the slot's pattern length.
    if (clip.source_id == 0 && clip.loop_length > 0 && clip.source_clip_index &&
        *clip.source_clip_index < track.slots.size() && !track.slots[*clip.source_clip_index].clip.notes.empty()) {
        notes = &track.slots[*clip.source_clip_index].clip.notes;
        loop = project::clip_pattern_length_beats(track.slots[*clip.source_clip_index]);
    }
    const double D = samples_to_beats(clip.length.samples, s.frame_bpm, s.frame_sample_rate);
    // Written as !(D > 0) so that a NaN length leaves here too, since D divides every position
    // below.
    if (notes->empty() || g.height() <= 20 || !(D > 0)) return;
    // The range starts inside out, so the first note sets both ends.
    int lo_key = 127, hi_key = 0;
    for (const auto& n : *notes) lo_key = std::min<int>(lo_key, n.key), hi_key = std::max<int>(hi_key, n.key);
    // Leaves room below the lowest key, but not below key 0. Keys 60 to 64 give lo = 58 and a span
    // of 8; in an 80-pixel area a key is then 10 pixels, cut to a bar of 4.
    const int lo = std::max(lo_key - 2, 0);
    const int span = (hi_key - lo) < 254 ? (hi_key - lo) + 2 : 1;
    const float a = g.y1 - (g.y0 + 16);
    const float r = std::clamp(a / static_cast<float>(span), 1.0f, 4.0f);
    const float W = g.width();
    // A clip trimmed at its left edge starts that far into its notes, as the engine plays it: a
    // note before the trim point does not sound, and the rest move left by it.
    const double trimmed = samples_to_beats(clip.start_offset.samples, s.frame_bpm, s.frame_sample_rate);
    // The last pass may be partial: a 10-beat clip over a 4-beat loop takes 3 passes. Without a
    // loop there is one.
    const int repeats = loop > 0 ? std::max(1, static_cast<int>(std::ceil(D / loop))) : 1;
    for (int j = 0; j < repeats; ++j) {
        const double offset = j * loop;
        if (j >= 1) {
            const float x = g.x0 + static_cast<float>(offset / D) * W;
            if (x > g.x0 && x < g.x1) paint::dashed_vline(painter, x, g.y0 + 16, g.y1, scaled(c, 0.5f, 128), 1.0f);
        }
        // Passes after the first are dimmed, to tell the repeats from the notes themselves.
        const float e = j == 0 ? 1.0f : 0.6f;
        for (const auto& n : *notes) {
            if (n.start < trimmed) continue;
            const double t = n.start - trimmed + offset;
            if (!(t < D)) continue;
            const float y = g.y1 - static_cast<float>(n.key - lo) / static_cast<float>(span) * a - r;
            if (y + r < g.y0 + 16 || y > g.y1) continue;
            const float nx = g.x0 + static_cast<float>(t / D) * W;
            if (nx > g.x1) continue;
            // A note is cut at the clip's end and is at least one pixel wide. In an 8-beat clip, a
            // 3-beat note at beat 7 takes an eighth of the width.
            const float right = nx + std::max(1.0f, static_cast<float>((std::min(t + n.duration, D) - t) / D) * W);
            if (right < g.x0) continue;
            // The 0.3 floor keeps soft notes visible: velocity 20 would give 0.16 and is drawn at
            // 0.3, or 0.18 in a repeat.
            const float v = std::clamp(n.velocity / 127.0f, 0.3f, 1.0f) * e;
            // The colour is darkened to 70 percent and then scaled by the same factor as the alpha
            // below. A channel of 200 becomes 140, and 84 at v = 0.6.
            auto ch = [&](std::uint8_t x) {
                const float base = std::clamp(x * 0.7f + 0.5f, 0.0f, 255.0f);
                return static_cast<std::uint8_t>(std::clamp(std::floor(base) * v + 0.5f, 0.0f, 255.0f));
            };
            painter->AddRectFilled(ImVec2(nx, y), ImVec2(right, y + r),
                                   paint::pm(ch(c[0]), ch(c[1]), ch(c[2]),
                                             static_cast<std::uint8_t>(std::clamp(v * 179 + 0.5f, 0.0f, 255.0f))),
                                   1);
        }
    }
}

// The clip's own colour wins, then that of the scene with the same index as its slot, then the
// track's.
Rgb clip_colour(const model::ArrangementClip& clip, const project::TrackState& track, const std::vector<model::SceneData>& scenes) {
    if (clip.color) return *clip.color;
    if (clip.source_clip_index && *clip.source_clip_index < scenes.size() && scenes[*clip.source_clip_index].color)
        return *scenes[*clip.source_clip_index].color;
    return track.data.color;
}

// Take rows hang below the clip's body, 26 pixels high and 30 apart: row 2 starts at y1 + 64. The
// hover test uses the same numbers as the drawing and must follow any change to them.
void draw_takes(ImDrawList* painter, view_state::ArrangementViewState& s, const model::ArrangementClip& clip, const ClipGeometry& g,
                Rgb c, std::size_t ti, std::uint32_t ci, const paint::Pointer& p) {
    for (std::size_t k = 0; k < clip.takes.size(); ++k) {
        const auto& take = clip.takes[k];
        const float y = g.y1 + 4 + 30.0f * static_cast<float>(k);
        if (p.known && p.over_view && p.pos.x >= g.x0 && p.pos.x <= g.x1 && p.pos.y >= y && p.pos.y <= y + 26) {
            record_hover(s, ti, ci, view_state::ClipHitKind::TakeRow, k);
            if (s.current_tool == view_state::ArrangementTool::Pointer) set_cursor(CursorShape::PointingHand);
        }
        const Rgb t = take.color ? *take.color : c;
        const float f = take.selected ? 0.5f : 0.2f;
        painter->AddRectFilled(ImVec2(g.x0, y), ImVec2(g.x1, y + 26), scaled(t, f, static_cast<std::uint8_t>(f * 255 + 0.5f)), 3);
        painter->AddRect(ImVec2(g.x0 - 0.5f, y - 0.5f), ImVec2(g.x1 + 0.5f, y + 26.5f), scaled(t, 0.6f, 153), 3);
        // Elided at the row's edge, as the clip's name is.
        paint::text(painter, ImVec2(g.x0 + 4, y + 13), paint::Anchor::LeftCenter, 9, ui::rgb(255, 255, 255),
                    paint::elided(9, take.name, g.width() - 8));
    }
}

// Later shapes cover earlier ones, so the order of calls matters: body, content, header strip,
// name, mute mark, outline, takes. `ci` is an index into the track's clips, not a place in the
// row's start order.
void draw_clip(ImDrawList* painter, view_state::ArrangementViewState& s, const ViewInputs& in, std::size_t ti, std::uint32_t ci,
               float row_top, float row_height) {
    const auto& track = in.tracks[ti];
    const auto& clip = track.data.arrangement.clips[ci];
    const double start_beats = samples_to_beats(clip.start_time.samples, s.frame_bpm, s.frame_sample_rate);
    const double len_beats = samples_to_beats(clip.length.samples, s.frame_bpm, s.frame_sample_rate);
    ClipGeometry g;
    g.x0 = beat_to_x(s, start_beats);
    // A clip too short for the zoom still gets 2 pixels, so that it can be seen.
    g.x1 = g.x0 + std::max(2.0f, static_cast<float>(len_beats) * s.pixels_per_beat);
    g.y0 = row_top + 2;
    g.y1 = row_top + row_height - 2;
    // Clips outside the lanes leave before any hover is recorded. The bisection lets such clips
    // through, because it starts well left of the view.
    if (g.x0 > s.lanes_max.x || g.x1 < s.lanes_min.x) return;
    const bool selected = std::find(s.selected_clips.begin(), s.selected_clips.end(), view_state::ClipRef{ti, ci}) != s.selected_clips.end();
    const bool muted = clip.muted || track.data.mute;
    const Rgb c = clip_colour(clip, track, in.scenes);
    const ImU32 body = muted ? scaled(c, 0.15f, 38) : selected ? scaled(c, 0.4f, 102) : scaled(c, 0.25f, 64);
    painter->AddRectFilled(ImVec2(g.x0, g.y0), ImVec2(g.x1, g.y1), body, 3);
    draw_fades(painter, s, clip, g, c);
    draw_audio(painter, s, track, clip, g, c, muted, in.audio_pool.get());
    const paint::Pointer p = paint::read_pointer();
    if (clip.source_id != 0 || !clip.warp_markers.empty()) draw_warp_handles(painter, s, clip, g, ti, ci, p);
    draw_notes(painter, s, track, clip, g, c);
    painter->AddRectFilled(ImVec2(g.x0, g.y0), ImVec2(g.x1, g.y0 + 16),
                           selected ? scaled(c, 0.6f, 153) : scaled(c, 0.4f, 102), 3, ImDrawFlags_RoundCornersTop);
    // Elided at the clip's edge: a long name would otherwise run over the clips after it.
    if (g.width() - 4 > 10)
        paint::text(painter, ImVec2(g.x0 + 4, g.y0 + 8), paint::Anchor::LeftCenter, 10,
                    selected ? ui::rgb(255, 255, 255) : ui::rgb(220, 220, 220), paint::elided(10, clip.name, g.width() - 8));
    if (muted)
        paint::text(painter, ImVec2((g.x0 + g.x1) * 0.5f, (g.y0 + g.y1) * 0.5f), paint::Anchor::Center, 14,
                    paint::pm(255, 80, 80, 100), "M");
    painter->AddRect(ImVec2(g.x0, g.y0), ImVec2(g.x1, g.y1), selected ? ui::rgb(255, 255, 255) : scaled(c, 0.7f, 179), 3, 0,
                     selected ? 2.0f : 1.0f);
    ClipZoneFacts facts;
    facts.fade_in_px = fade_px(s, clip.fade_in_samples, g.width());
    facts.fade_out_px = fade_px(s, clip.fade_out_samples, g.width());
    facts.has_visible_lane = std::any_of(clip.automation_lanes.begin(), clip.automation_lanes.end(),
                                         [](const auto& l) { return l.visible; });
    // The condition and rectangle must match those of the button drawn below, or the toggle would
    // answer where nothing is shown, or not answer where it is.
    if (!clip.takes.empty() && g.width() > 30) facts.takes_toggle = {ImVec2(g.x1 - 14, g.y0 + 2), ImVec2(g.x1 - 2, g.y0 + 14)};
    // Clips scrolled partly past the top or left edge of the lanes must not catch a pointer that
    // is outside them.
    if (p.known && p.over_view && p.pos.x >= s.lanes_min.x && p.pos.y >= s.lanes_min.y)
        if (auto zone = clip_zone(ClipRect{g.x0, g.x1, g.y0, g.y1}, facts, p.pos)) {
            record_hover(s, ti, ci, *zone);
            // The cursor follows the hit stored in hover_hit, with this zone as the fallback, so
            // that it agrees with what the view holds as hovered.
            set_cursor(clip_cursor(s.current_tool, s.hover_hit.kind.value_or(*zone), copy_modifier_held()));
        }
    if (!clip.takes.empty() && g.width() > 30) {
        const ImVec2 bmin(g.x1 - 14, g.y0 + 2), bmax(g.x1 - 2, g.y0 + 14);
        painter->AddRectFilled(bmin, bmax, scaled(c, 0.8f, 204), 2);
        paint::text(painter, ImVec2((bmin.x + bmax.x) * 0.5f, (bmin.y + bmax.y) * 0.5f), paint::Anchor::Center, 8,
                    ui::rgb(255, 255, 255), ui::icons::text(clip.show_takes ? 0xE13C : ui::icons::caret_down));
    }
    if (clip.show_takes) draw_takes(painter, s, clip, g, c, ti, ci, p);
    paint::log_region(fmt::format("clip:{}:{}", ti, ci), ImVec2(g.x0, g.y0), ImVec2(g.x1, g.y1));
}

// A collapsed track shows its clips as bars 18 pixels high in a 24-pixel row, with no content or
// name, and records no hover. It walks the whole row and skips clips outside the view one by one.
void draw_collapsed(ImDrawList* painter, view_state::ArrangementViewState& s, const ViewInputs& in, std::size_t ti, float top) {
    const auto& track = in.tracks[ti];
    const auto& clips = track.data.arrangement.clips;
    for (std::uint32_t ci : s.clip_order[ti]) {
        const auto& clip = clips[ci];
        const float x0 = beat_to_x(s, samples_to_beats(clip.start_time.samples, s.frame_bpm, s.frame_sample_rate));
        const float x1 = x0 + std::max(2.0f, static_cast<float>(samples_to_beats(clip.length.samples, s.frame_bpm,
                                                                                 s.frame_sample_rate)) * s.pixels_per_beat);
        if (x1 < s.lanes_min.x || x0 > s.lanes_max.x) continue;
        const Rgb c = clip_colour(clip, track, in.scenes);
        const bool muted = clip.muted || track.data.mute;
        painter->AddRectFilled(ImVec2(x0, top + 3), ImVec2(x1, top + 21), muted ? scaled(c, 0.2f, 51) : scaled(c, 0.55f, 140), 2);
        painter->AddRect(ImVec2(x0 + 0.25f, top + 3.25f), ImVec2(x1 - 0.25f, top + 20.75f), scaled(c, 0.9f, 230), 2, 0, 0.5f);
        paint::log_region(fmt::format("clip:{}:{}", ti, ci), ImVec2(x0, top + 3), ImVec2(x1, top + 21));
    }
}

// A dropped file still being read: a frame where its clip will start, saying so.
void draw_landing(ImDrawList* painter, const view_state::ArrangementViewState& s, const project::TrackState& track, std::size_t ti,
                  float top, float lane_h, bool by_lane) {
    for (const auto& d : s.landing_drops) {
        if (d.track != track.id) continue;
        // In an expanded row the frame goes to the sub-lane the file was dropped on; otherwise it
        // takes the whole height passed in.
        const float row_top = by_lane ? top + static_cast<float>(d.lane) * lane_h : top;
        const float x0 = beat_to_x(s, d.beat);
        // The width is fixed and does not stand for the clip's length.
        const float x1 = x0 + 72.0f;
        if (x1 < s.lanes_min.x || x0 > s.lanes_max.x) continue;
        const ImVec2 min(x0, row_top + 3), max(x1, row_top + lane_h - 3);
        painter->AddRectFilled(min, max, paint::pm(100, 180, 255, 30), 2);
        painter->AddRect(min, max, paint::pm(100, 180, 255, 160), 2, 0, 1.0f);
        paint::text(painter, ImVec2(x0 + 4, row_top + 5), paint::Anchor::LeftTop, 8, paint::pm(100, 180, 255, 255),
                    "Loading\u2026");
        paint::log_region(fmt::format("loading:{}:{}", ti, d.lane), min, max);
    }
}

}  // namespace

void draw_clip_lanes(view_state::ArrangementViewState& s, ImDrawList* painter, const ViewInputs& in) {
    // The engine's auto-warp answer and the slot markers come in before anything is drawn.
    apply_auto_warp_answer(s, in.tracks, in.bpm, in.command_tx);
    sync_linked_warp_markers(in.tracks, in.command_tx);
    // Drawing fills the hover in again, so the last frame's hit must go first; otherwise it would
    // outlast the pointer leaving the clip.
    s.hover_hit.kind.reset();
    const float vis_top = s.lanes_min.y, vis_bottom = s.lanes_max.y;
    const std::uint64_t view_start_raw =
        beats_to_samples(std::max(0.0f, s.scroll_x / s.pixels_per_beat), s.frame_bpm, s.frame_sample_rate);
    // The test keeps the unsigned subtraction from wrapping near the start: a view at sample
    // 1000000 begins its search at 0, one at 5000000 at 2120000.
    const std::uint64_t view_start = view_start_raw > kLookBackSamples ? view_start_raw - kLookBackSamples : 0;
    const std::uint64_t view_end = beats_to_samples((s.lanes_max.x - s.lanes_min.x + s.scroll_x) / s.pixels_per_beat,
                                                    s.frame_bpm, s.frame_sample_rate);
    for (std::size_t ti = 0; ti < in.tracks.size(); ++ti) {
        // A track without a laid-out row yet is skipped. row_tops, row_hidden and clip_order are
        // all read with the same track index, so they must be built together.
        if (ti >= s.row_tops.size() || s.row_hidden[ti]) continue;
        const auto& track = in.tracks[ti];
        const float top = s.row_tops[ti];
        if (track.data.collapsed) {
            if (top + 24 < vis_top || top > vis_bottom) continue;
            draw_collapsed(painter, s, in, ti, top);
            draw_landing(painter, s, track, ti, top, 24.0f, false);
            continue;
        }
        const float h = lane_height(s, track);
        const std::size_t n = sub_lane_count(s, track);
        const bool expanded = lanes_expanded(s, track);
        // An expanded row stacks one sub-lane of height h per slot: three of 60 pixels make 180.
        const float H = expanded ? h * static_cast<float>(n) : h;
        if (top + H < vis_top || top > vis_bottom) continue;
        painter->AddLine(ImVec2(s.lanes_min.x, top + H), ImVec2(s.lanes_max.x, top + H), paint::pm(255, 255, 255, 12));
        // The tint and the sub-lane lines and numbers are drawn before the clips, which therefore
        // lie over them.
        if (track.data.frozen)
            painter->AddRectFilled(ImVec2(s.lanes_min.x, top), ImVec2(s.lanes_max.x, top + H), paint::pm(40, 100, 180, 15));
        if (expanded && n >= 2) {
            for (std::size_t r = 1; r < n; ++r) {
                const float y = top + static_cast<float>(r) * h;
                painter->AddLine(ImVec2(s.lanes_min.x, y), ImVec2(s.lanes_max.x, y), paint::pm(255, 255, 255, 20), 0.5f);
                paint::text(painter, ImVec2(s.lanes_min.x + 2, y + 1), paint::Anchor::LeftTop, 8,
                            paint::pm(255, 255, 255, 40), fmt::format("{}", r + 1));
            }
            paint::text(painter, ImVec2(s.lanes_min.x + 2, top + 1), paint::Anchor::LeftTop, 8, paint::pm(255, 255, 255, 40), "1");
        }
        const auto& clips = track.data.arrangement.clips;
        const auto& order = s.clip_order[ti];
        // Valid only while `order` is sorted by start time and its indices fit `clips`; a stale
        // order would make the search miss clips.
        auto it = std::lower_bound(order.begin(), order.end(), view_start,
                                   [&](std::uint32_t ci, std::uint64_t v) { return clips[ci].start_time.samples < v; });
        for (; it != order.end(); ++it) {
            const auto& clip = clips[*it];
            // Every later clip in the order starts at or after this one, so none of them can be in
            // view.
            if (clip.start_time.samples > view_end) break;
            float row_top = top, row_height = H;
            if (expanded) {
                // The slot index picks the sub-lane: slot 2 at 60 pixels starts 120 below the
                // row's top. A clip with no slot goes in the first.
                row_top = top + static_cast<float>(clip.source_clip_index.value_or(0)) * h;
                row_height = h;
            }
            draw_clip(painter, s, in, ti, *it, row_top, row_height);
        }
        draw_landing(painter, s, track, ti, top, h, expanded);
    }
}

}  // namespace plix::arrangement
