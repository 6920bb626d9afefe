#include "ui/master_chain.hpp"

#include "base/log.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "model/effect_names.hpp"
#include "ui/context.hpp"
#include "ui/mod_requests.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace plix::master_chain {

namespace {

constexpr std::uint8_t master_code = 2;

void notice(update_logic::ChainEdit edit) {
    if (ui::has_current_window()) update_logic::queue_chain_edit(ui::memory(), edit);
}

bool same_effect(const model::FxSlotData& a, const model::FxSlotData& b) {
    return a.fx_type == b.fx_type && a.plugin_path.value_or("") == b.plugin_path.value_or("");
}

}  // namespace

bool is_file_effect(const model::FxSlotData& slot) { return slot.plugin_path && !slot.plugin_path->empty(); }

std::vector<std::string> apply(std::vector<model::FxSlotData>& chain, std::vector<model::FxSlotData> next,
                               commands::CommandSender& tx, float sample_rate) {
    // Which live slot each new slot keeps (none: a new effect).
    std::vector<bool> kept(chain.size(), false);
    std::vector<std::optional<std::size_t>> source(next.size());
    for (std::size_t j = 0; j < next.size(); ++j)
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (!kept[i] && same_effect(chain[i], next[j])) {
                kept[i] = true;
                source[j] = i;
                break;
            }
    // A file effect without a live instance has only its path here: it is not made up.
    std::vector<std::string> skipped;
    {
        std::vector<model::FxSlotData> accepted;
        std::vector<std::optional<std::size_t>> accepted_source;
        for (std::size_t j = 0; j < next.size(); ++j) {
            if (!source[j] && is_file_effect(next[j])) {
                log::warn("apply_master_chain: skipping plugin slot '{}' \u2014 load via the plugin browser instead",
                          *next[j].plugin_path);
                skipped.push_back(*next[j].plugin_path);
                continue;
            }
            accepted.push_back(std::move(next[j]));
            accepted_source.push_back(source[j]);
        }
        next = std::move(accepted);
        source = std::move(accepted_source);
    }
    // The effects that go, last first, so that each removal's index is the engine's.
    std::vector<std::optional<std::size_t>> live;  // the engine's chain: old index, none for new
    for (std::size_t i = 0; i < chain.size(); ++i) live.emplace_back(i);
    for (std::size_t i = chain.size(); i-- > 0;) {
        if (kept[i]) continue;
        (void)tx.try_send(commands::cmd::RemoveMasterEffect{i});
        notice(update_logic::chain_edit::RemoveSlot{master_code, 0, i});
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Then position by position: the kept effect moved up to its place, or a new one appended and
    // moved there; built-in effects take the new slot's values and bypass.
    for (std::size_t k = 0; k < next.size(); ++k) {
        std::size_t at = 0;
        if (source[k]) {
            at = static_cast<std::size_t>(std::find(live.begin(), live.end(), source[k]) - live.begin());
        } else {
            const auto kind = model::fx_kind_from_name(next[k].fx_type);
            (void)tx.try_send(commands::prepare_add_master_effect(kind, sample_rate));
            live.emplace_back(std::nullopt);
            at = live.size() - 1;
        }
        if (at != k) {
            (void)tx.try_send(commands::cmd::MoveMasterEffect{at, k});
            notice(update_logic::chain_edit::MoveSlot{master_code, 0, at, k});
            auto moved = live[at];
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
            live.insert(live.begin() + static_cast<std::ptrdiff_t>(k), moved);
        }
        const auto& slot = next[k];
        if (!is_file_effect(slot)) {
            const auto kind = model::fx_kind_from_name(slot.fx_type);
            (void)tx.try_send(
                commands::cmd::LoadMasterEffectState{nodes::EffectState{builtin_fx::FxKind{kind}, slot.values, slot.bypass}, k});
        }
        if (slot.bypass || (source[k] && chain[*source[k]].bypass != slot.bypass))
            (void)tx.try_send(commands::cmd::SetMasterEffectEnabled{k, !slot.bypass});
    }
    chain = std::move(next);
    return skipped;
}

}  // namespace plix::master_chain
