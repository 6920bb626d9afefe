/*
 * Builds plain parameter lists and records panel activity so that tests can compare both with
 * expected values. The list functions flatten each engine's parameters into one descriptor type of
 * id, minimum, maximum and default. The dialog double takes its replies from a queue the test
 * fills before the panel asks, and logs each request. The last function filters a recording
 * channel down to its instrument parameter commands.
 */
#pragma once
// What the synthesizer panel tests share: the engines' descriptor lists, a file dialog that answers
// from a script, and the parameter commands a channel received.

#include "../param_controls/commands_fixture.hpp"

#include "app/file_dialogs.hpp"
#include "synths/bass_synth/params.hpp"
#include "synths/polysynth/params.hpp"
#include "devices/param_owners.hpp"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace plix::synth_panels::test {

inline std::vector<devices::InstrumentParamDescriptor> polysynth_descriptor_list() {
    std::vector<devices::InstrumentParamDescriptor> out;
    // Ids come from the entries themselves, so they need not match table positions.
    for (const auto& p : synths::polysynth::param_table()) out.push_back({p.id, p.min, p.max, p.default_value});
    return out;
}

inline std::vector<devices::InstrumentParamDescriptor> bass_descriptor_list() {
    std::vector<devices::InstrumentParamDescriptor> out;
    const auto& t = synths::bass_synth::param_table();
    // Here the table position is the id, so reordering the table renumbers the parameters.
    for (std::uint32_t id = 0; id < t.size(); ++id) out.push_back({id, t[id].min, t[id].max, t[id].default_value});
    return out;
}

// The image synthesizer's list: ids 0 to 30 with their ranges and defaults.
inline std::vector<devices::InstrumentParamDescriptor> iris_descriptor_list() {
    // Columns are minimum, maximum, default; the sixth row, {1, 256, 96}, becomes id 5 with
    // default 96.
    const double t[][3] = {{20, 2000, 55}, {200, 20000, 8000}, {0, 2, 0},   {0, 23, 0},     {0, 11, 0},
                           {1, 256, 96},   {0.01, 10, 1},      {0, 1, 0.02}, {0, 1, 0},     {-1, 1, 1},
                           {0, 1, 0},      {0, 1, 0.5},        {0, 1, 1},    {0, 20, 1},    {0, 1, 0},
                           {0, 2, 0},      {0, 1, 1},          {0, 1, 1},    {0, 1, 0},     {0, 20, 1},
                           {0, 1, 0.5},    {0, 2, 0},          {0, 1, 1},    {0, 1, 0.7},   {0, 1, 0},
                           {0.1, 5000, 5}, {0.1, 10000, 200},  {0, 1, 0.7},  {0.1, 10000, 300}, {1, 16, 8},
                           {0, 1.5, 0.8}};
    std::vector<devices::InstrumentParamDescriptor> out;
    // The bound is the row count written by hand: change both together, since a larger bound reads
    // past the array.
    for (std::uint32_t id = 0; id < 31; ++id) out.push_back({id, t[id][0], t[id][1], t[id][2]});
    return out;
}

// Answers each dialog with the next scripted path (none: cancelled) and keeps what it was asked.
class ScriptedDialogs final : public app::FileDialogs {
public:
    // Save and open dialogs share this queue in call order; a nullopt entry cancels one dialog and
    // leaves later answers in place.
    std::deque<std::optional<std::string>> answers;
    std::vector<app::FileFilter> asked;
    // Parallel to `asked`: the same index describes the same dialog.
    std::vector<bool> was_save;
    std::optional<std::string> save_file(const app::FileFilter& f) override { return answer(f, true); }
    std::optional<std::string> open_file(const app::FileFilter& f) override { return answer(f, false); }

private:
    std::optional<std::string> answer(const app::FileFilter& f, bool save) {
        // Logged before the queue is checked, so cancelled dialogs are recorded too.
        asked.push_back(f);
        was_save.push_back(save);
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Keeps the order of `sent()` and returns copies, skipping other command types.
inline std::vector<commands::cmd::SetInstrumentParam> params_sent(devices::test::RecordingChannel& ch) {
    std::vector<commands::cmd::SetInstrumentParam> out;
    for (auto& c : ch.sent())
        if (const auto* p = c.get_if<commands::cmd::SetInstrumentParam>()) out.push_back(*p);
    return out;
}

}  // namespace plix::synth_panels::test
