/*
 * Turns interleaved stereo samples into per-block minima and maxima, draws them as one vertical
 * line per pixel column, and keeps the results by audio id. A request travels from find_or_request
 * through jobs_ to the worker in run(), which computes without the lock and leaves its result in
 * finished_; the next find moves it into ready_. Both threads touch the two queues, in_flight_ and
 * stopping_, which therefore need mutex_, while ready_, requested_ and zoom_asked_ stay with the
 * calling thread and need no lock.
 */
#include "view_state/waveform_peaks.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>

namespace plix::view_state {

// A block of 0 counts as 1. Up to 200 frames, all are read; above that the stride skips some, so
// 256 frames give stride 2 and 128 reads, and a spike on a skipped frame does not show.
PeakLevel stereo_peaks(std::span<const float> samples, std::uint64_t block) {
    PeakLevel level;
    if (block == 0) block = 1;
    level.block_size = block;
    const std::uint64_t n = samples.size();
    const std::uint64_t frames = n / 2;
    const std::uint64_t stride = block <= 200 ? 1 : std::max<std::uint64_t>(block / 100, 1);
    level.blocks.reserve(static_cast<std::size_t>((frames + block - 1) / block));
    for (std::uint64_t t = 0; t < frames; t += block) {
        const std::uint64_t e = std::min(t + block, frames);
        StereoPeak p;
        // Seeding from the block's first frame, not from zero, keeps a block that lies wholly
        // above or below zero from being stretched to the centre line.
        p.min_l = p.max_l = samples[2 * t];
        p.min_r = p.max_r = samples[2 * t + 1];
        for (std::uint64_t f = t; f < e; f += stride) {
            const float l = samples[2 * f];
            const float r = samples[2 * f + 1];
            p.min_l = std::min(p.min_l, l);
            p.max_l = std::max(p.max_l, l);
            p.min_r = std::min(p.min_r, r);
            p.max_r = std::max(p.max_r, r);
        }
        level.peak_l = std::max({level.peak_l, std::fabs(p.min_l), std::fabs(p.max_l)});
        level.peak_r = std::max({level.peak_r, std::fabs(p.min_r), std::fabs(p.max_r)});
        level.blocks.push_back(p);
    }
    return level;
}

MonoPeaks mono_peaks(std::span<const float> samples, std::uint64_t block) {
    const PeakLevel stereo = stereo_peaks(samples, block);
    MonoPeaks out;
    out.blocks.reserve(stereo.blocks.size());
    // A block with minima -0.8 and -0.2 becomes -0.5. The peak stays that of the louder channel,
    // here at least 0.8, so no joined value can exceed it.
    for (const StereoPeak& p : stereo.blocks) out.blocks.push_back({(p.min_l + p.min_r) * 0.5f, (p.max_l + p.max_r) * 0.5f});
    out.peak = std::max(stereo.peak_l, stereo.peak_r);
    return out;
}

WaveformPeaks build_waveform_peaks(std::span<const float> samples) {
    WaveformPeaks peaks;
    peaks.levels.reserve(kPeakLevels);
    for (std::size_t k = 0; k < kPeakLevels; ++k) peaks.levels.push_back(stereo_peaks(samples, kFirstBlockFrames << k));
    return peaks;
}

// Needs at least one level, since front() of an empty vector is undefined, and block sizes in
// rising order, since the last match wins: 300 frames per point picks 256, and 10 falls back to
// 64.
const PeakLevel& level_for(const WaveformPeaks& peaks, std::uint64_t frames_per_point) {
    const PeakLevel* chosen = &peaks.levels.front();
    for (const PeakLevel& l : peaks.levels)
        if (l.block_size <= frames_per_point) chosen = &l;
    return *chosen;
}

// A peak of 0.5 gives 2; at 0.001 or less the gain stays 1, so near-silence is not blown up to
// full height.
float level_gain(const PeakLevel& level) {
    const float m = std::max(level.peak_l, level.peak_r);
    return m > 0.001f ? 1.0f / m : 1.0f;
}

namespace {
// Takes a as the minimum and b as the maximum. Screen y grows downwards, so the minimum has the
// larger y; a span under one pixel becomes a one-pixel mark on the centre line and stays visible.
void column(ImDrawList* painter, float x, float cy, float half, float a, float b, float k, ImU32 colour) {
    const float y_min = cy - a * k * half;
    const float y_max = cy - b * k * half;
    if (std::fabs(y_min - y_max) < 1.0f)
        painter->AddLine(ImVec2(x, cy - 0.5f), ImVec2(x, cy + 0.5f), colour, 1.0f);
    else
        painter->AddLine(ImVec2(x, y_max), ImVec2(x, y_min), colour, 1.0f);
}

ImU32 darkened(ImU32 c) {
    auto ch = [&](int shift) {
        const float v = static_cast<float>((c >> shift) & 0xFF) * 0.85f + 0.5f;
        return static_cast<ImU32>(std::clamp(v, 0.0f, 255.0f)) << shift;
    };
    return ch(IM_COL32_R_SHIFT) | ch(IM_COL32_G_SHIFT) | ch(IM_COL32_B_SHIFT) | ch(IM_COL32_A_SHIFT);
}
}  // namespace

void draw_waveform(ImDrawList* painter, const WaveformPeaks& peaks, ImVec2 min, ImVec2 max, std::uint64_t start,
                   std::uint64_t frames_per_point, ImU32 colour) {
    const float width = max.x - min.x;
    const auto w = width > 0 ? static_cast<std::uint64_t>(std::floor(width)) : 0;
    const float cy = (min.y + max.y) * 0.5f;
    const float half = (max.y - min.y - 4.0f) * 0.5f;
    if (peaks.levels.empty()) {
        const auto& zoom = peaks.zoom_peaks;
        if (frames_per_point == 0 || peaks.zoom_block_size != frames_per_point || zoom.empty()) return;
        const std::uint64_t first = start / frames_per_point;
        const std::uint64_t count = first >= zoom.size() ? 0 : std::min<std::uint64_t>(zoom.size() - first, w);
        const float k = peaks.zoom_peak > 0.001f ? 1.0f / peaks.zoom_peak : 1.0f;
        for (std::uint64_t i = 0; i < count; ++i) {
            const float x = min.x + static_cast<float>(i);
            if (x > max.x) break;
            const MonoPeak& p = zoom[first + i];
            column(painter, x, cy, half, p.min, p.max, k, colour);
        }
        return;
    }
    const PeakLevel& level = level_for(peaks, frames_per_point);
    const double b = static_cast<double>(level.block_size ? level.block_size : 1);
    const float k = level_gain(level);
    const ImU32 c = darkened(colour);
    // Blocks per column, kept fractional: 96 frames per point on blocks of 64 gives 1.5, so from
    // start 0 the first columns read blocks 0, 1, 3 and 4.
    const double step = static_cast<double>(frames_per_point) / b;
    const double first = static_cast<double>(start) / b;
    for (std::uint64_t i = 0; i < w; ++i) {
        const float x = min.x + static_cast<float>(i);
        if (x > max.x) break;
        const auto j = static_cast<std::uint64_t>(std::floor(static_cast<double>(i) * step + first));
        if (j >= level.blocks.size()) break;
        const StereoPeak& p = level.blocks[j];
        column(painter, x, cy, half, (p.min_l + p.min_r) * 0.5f, (p.max_l + p.max_r) * 0.5f, k, c);
    }
}

void draw_waveform_placeholder(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour) {
    const float cy = (min.y + max.y) * 0.5f;
    painter->AddLine(ImVec2(min.x, cy), ImVec2(max.x, cy), colour, 1.0f);
}

// Setting the flag under the mutex keeps the worker from missing the wake-up between testing its
// condition and going to sleep. A running build is finished first, and waiting jobs are dropped.
PeakCache::~PeakCache() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void PeakCache::collect_finished() {
    std::lock_guard lock(mutex_);
    for (auto& f : finished_) {
        auto& entry = ready_[f.id];
        // Zoom results go into the existing entry, which keeps its levels and its address;
        // replacing it would lose the pyramid.
        if (f.zoom_only && entry) {
            entry->zoom_peaks = std::move(f.peaks->zoom_peaks);
            entry->zoom_block_size = f.peaks->zoom_block_size;
            entry->zoom_peak = f.peaks->zoom_peak;
        } else {
            entry = std::move(f.peaks);
        }
    }
    finished_.clear();
}

void PeakCache::request_zoom(std::uint32_t id, SampleData samples, std::uint64_t frames_per_point) {
    auto [asked, fresh] = zoom_asked_.try_emplace(id, frames_per_point);
    if (!fresh && asked->second == frames_per_point) return;
    asked->second = frames_per_point;
    {
        std::lock_guard lock(mutex_);
        // A zoom that changes in every frame of a gesture queues one computation, for its latest value.
        for (Job& j : jobs_)
            if (j.id == id) {
                // A waiting full build takes the new zoom as well. The job is already counted in
                // in_flight_, so returning here keeps that count right.
                j.frames_per_point = frames_per_point;
                return;
            }
        jobs_.push_back({id, std::move(samples), frames_per_point, true});
        ++in_flight_;
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

const WaveformPeaks* PeakCache::find(std::uint32_t id) {
    collect_finished();
    const auto it = ready_.find(id);
    return it == ready_.end() ? nullptr : it->second.get();
}

const WaveformPeaks* PeakCache::find_or_request(std::uint32_t id, SampleData samples, std::uint64_t frames_per_point) {
    if (const WaveformPeaks* p = find(id)) {
        if (frames_per_point > 0 && samples && p->zoom_block_size != frames_per_point) request_zoom(id, std::move(samples), frames_per_point);
        return p;
    }
    if (!samples) return nullptr;
    if (!requested_.insert(id).second) {
        if (frames_per_point > 0) request_zoom(id, std::move(samples), frames_per_point);
        return nullptr;
    }
    // Noted here because this full build computes the zoom peaks too; otherwise the next frame's
    // request_zoom would take the same zoom for a new one.
    if (frames_per_point > 0) zoom_asked_[id] = frames_per_point;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({id, std::move(samples), frames_per_point, false});
        ++in_flight_;
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return nullptr;
}

std::size_t PeakCache::building() const {
    std::lock_guard lock(mutex_);
    return in_flight_;
}

// Results then sit in finished_; they become visible only through a later find.
void PeakCache::wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return in_flight_ == 0; });
}

void PeakCache::run() {
    pthread_setname_np(pthread_self(), "Plix-Peaks");
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        auto peaks = std::make_unique<WaveformPeaks>(job.zoom_only ? WaveformPeaks{} : build_waveform_peaks(*job.samples));
        if (job.frames_per_point > 0) {
            MonoPeaks zoom = mono_peaks(*job.samples, job.frames_per_point);
            peaks->zoom_peaks = std::move(zoom.blocks);
            peaks->zoom_block_size = job.frames_per_point;
            peaks->zoom_peak = zoom.peak;
        }
        // May free a large buffer if this is the last owner, so it happens before the lock is
        // taken again.
        job.samples.reset();
        lock.lock();
        finished_.push_back({job.id, std::move(peaks), job.zoom_only});
        --in_flight_;
        if (in_flight_ == 0) idle_.notify_all();
    }
}

}  // namespace plix::view_state
