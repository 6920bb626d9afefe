#include "document/master_chain.hpp"

#include "base/log.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "model/effect_names.hpp"
#include "project_convert/effect_slots.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace plix::document::master_chain {

namespace {

constexpr auto master_code = EditedChain::Master;

void notice(ChainEdits* notices, ChainEdit edit) {
    if (notices) notices->push_back(edit);
}

bool same_effect(const model::FxSlotData& a, const model::FxSlotData& b) {
    return a.fx_type == b.fx_type && a.plugin_path.value_or("") == b.plugin_path.value_or("");
}

// The held effect `slot` takes: one with the very record first, else the oldest of that effect.
std::optional<std::size_t> claim(const ParkedEffects& parked, const std::vector<bool>& claimed, const model::FxSlotData& slot) {
    std::optional<std::size_t> any;
    for (std::size_t p = 0; p < parked.held.size(); ++p) {
        if (claimed[p] || !same_effect(parked.held[p].slot, slot)) continue;
        if (parked.held[p].slot == slot) return p;
        if (!any) any = p;
    }
    return any;
}

// Gone for good: the engine lets the node go and the references waiting at its key go with it.
void drop(const ParkedEffect& p, commands::CommandSender& tx, ChainEdits* notices) {
    (void)tx.try_send(commands::cmd::UnparkMasterEffect{p.key, 0, true, {}});
    notice(notices, chain_edit::RemoveSlot{master_code, 0, commands::parked_slot(p.key)});
}

}  // namespace

bool is_file_effect(const model::FxSlotData& slot) { return slot.plugin_path && !slot.plugin_path->empty(); }

std::vector<std::string> apply(std::vector<model::FxSlotData>& chain, std::vector<model::FxSlotData> next,
                               commands::CommandSender& tx, float sample_rate, ParkedEffects* parked,
                               const MakeFileEffect* make, ChainEdits* notices) {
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
    // A file effect without a live instance comes back from the held ones; without one there it
    // has only its path here and is not made up.
    std::vector<bool> claimed(parked ? parked->held.size() : 0, false);
    std::vector<std::optional<std::size_t>> held_source;
    std::vector<bool> remade;
    std::vector<std::string> skipped;
    {
        std::vector<model::FxSlotData> accepted;
        std::vector<std::optional<std::size_t>> accepted_source;
        for (std::size_t j = 0; j < next.size(); ++j) {
            std::optional<std::size_t> from_held;
            bool again = false;
            if (!source[j] && is_file_effect(next[j])) {
                if (parked) from_held = claim(*parked, claimed, next[j]);
                again = !from_held && make && *make;
                if (!from_held && !again) {
                    log::warn("apply_master_chain: skipping plugin slot '{}' \u2014 load via the plugin browser instead",
                              *next[j].plugin_path);
                    skipped.push_back(*next[j].plugin_path);
                    continue;
                }
                if (from_held) claimed[*from_held] = true;
            }
            accepted.push_back(std::move(next[j]));
            accepted_source.push_back(source[j]);
            held_source.push_back(from_held);
            remade.push_back(again);
        }
        next = std::move(accepted);
        source = std::move(accepted_source);
    }
    // Room for the file effects about to be held (those coming back leave the engine's room only
    // after): the oldest held ones nobody claimed go first. Beyond the engine's room what leaves
    // is removed.
    std::size_t room = 0;
    if (parked) {
        std::size_t leaving = 0;
        for (std::size_t i = 0; i < chain.size(); ++i) leaving += !kept[i] && is_file_effect(chain[i]);
        std::size_t holding = parked->held.size();
        for (std::size_t p = 0; p < parked->held.size() && holding + leaving > commands::max_parked_master_effects; ++p) {
            if (claimed[p]) continue;
            drop(parked->held[p], tx, notices);
            claimed[p] = true;  // leaves the set below, as the claimed ones do
            --holding;
        }
        room = commands::max_parked_master_effects - std::min(holding, commands::max_parked_master_effects);
    }
    // The effects that go, last first, so that each removal's index is the engine's; file effects
    // are held rather than destroyed when the caller keeps them.
    std::vector<ParkedEffect> now_held;
    std::vector<std::optional<std::size_t>> live;  // the engine's chain: old index, none for new
    for (std::size_t i = 0; i < chain.size(); ++i) live.emplace_back(i);
    for (std::size_t i = chain.size(); i-- > 0;) {
        if (kept[i]) continue;
        if (parked && is_file_effect(chain[i]) && room > 0) {
            --room;
            const std::uint64_t key = parked->next_key++;
            const std::uint64_t last = live.size() - 1;
            (void)tx.try_send(commands::cmd::ParkMasterEffect{i, key});
            // As the engine does it: to the end, then off it to its key's number.
            if (i != last) notice(notices, chain_edit::MoveSlot{master_code, 0, i, last});
            notice(notices, chain_edit::RenumberSlot{master_code, 0, last, commands::parked_slot(key)});
            now_held.push_back({key, chain[i]});
        } else {
            (void)tx.try_send(commands::cmd::RemoveMasterEffect{i});
            notice(notices, chain_edit::RemoveSlot{master_code, 0, i});
        }
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Then position by position: the kept effect moved up to its place, a held one put back there,
    // or a new one appended and moved there; built-in effects take the new slot's values and
    // bypass.
    for (std::size_t k = 0; k < next.size(); ++k) {
        const auto& slot = next[k];
        bool was_bypassed = false;
        if (held_source[k]) {
            const auto& back = parked->held[*held_source[k]];
            const std::uint64_t end = live.size();
            (void)tx.try_send(commands::prepare_unpark_master_effect(back.key, k));
            notice(notices, chain_edit::RenumberSlot{master_code, 0, commands::parked_slot(back.key), end});
            if (end != k) notice(notices, chain_edit::MoveSlot{master_code, 0, end, k});
            live.insert(live.begin() + static_cast<std::ptrdiff_t>(k), std::nullopt);
            was_bypassed = back.slot.bypass;
        } else {
            std::size_t at = 0;
            if (source[k]) {
                at = static_cast<std::size_t>(std::find(live.begin(), live.end(), source[k]) - live.begin());
                was_bypassed = chain[*source[k]].bypass;
            } else if (remade[k]) {
                was_bypassed = slot.bypass;
                // A stand-in keeps the record until the effect made from it takes its place.
                const auto kind = project_convert::plugin_fx_kind(*slot.plugin_path);
                auto stand_in = builtin_fx::make_placeholder(kind);
                stand_in->load_state(nodes::EffectState{kind, slot.values, slot.bypass});
                (void)tx.try_send(commands::prepared_master_effect(std::move(stand_in)));
                live.emplace_back(std::nullopt);
                at = live.size() - 1;
            } else {
                const auto kind = model::fx_kind_from_name(slot.fx_type);
                (void)tx.try_send(commands::prepare_add_master_effect(kind, sample_rate));
                live.emplace_back(std::nullopt);
                at = live.size() - 1;
            }
            if (at != k) {
                (void)tx.try_send(commands::cmd::MoveMasterEffect{at, k});
                notice(notices, chain_edit::MoveSlot{master_code, 0, at, k});
                auto moved = live[at];
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
                live.insert(live.begin() + static_cast<std::ptrdiff_t>(k), moved);
            }
        }
        if (remade[k]) (*make)(slot, k);
        if (!is_file_effect(slot)) {
            const auto kind = model::fx_kind_from_name(slot.fx_type);
            (void)tx.try_send(
                commands::cmd::LoadMasterEffectState{nodes::EffectState{builtin_fx::FxKind{kind}, slot.values, slot.bypass}, k});
        }
        const bool known = source[k] || held_source[k] || remade[k];
        if (known ? was_bypassed != slot.bypass : slot.bypass)
            (void)tx.try_send(commands::cmd::SetMasterEffectEnabled{k, !slot.bypass});
    }
    if (parked) {
        std::vector<ParkedEffect> still;
        for (std::size_t p = 0; p < parked->held.size(); ++p)
            if (!claimed[p]) still.push_back(std::move(parked->held[p]));
        // Oldest first: those held now were taken last first.
        for (auto it = now_held.rbegin(); it != now_held.rend(); ++it) still.push_back(std::move(*it));
        parked->held = std::move(still);
    }
    chain = std::move(next);
    return skipped;
}

void drop_unclaimed(ParkedEffects& parked, const std::vector<model::FxSlotData>& live,
                    std::initializer_list<const std::vector<model::FxSlotData>*> keep, commands::CommandSender& tx,
                    ChainEdits* notices) {
    std::vector<bool> needed(parked.held.size(), false);
    for (const auto* held_chain : keep) {
        if (!held_chain) continue;
        std::vector<bool> live_taken(live.size(), false);
        std::vector<bool> taken(parked.held.size(), false);
        for (const auto& slot : *held_chain) {
            if (!is_file_effect(slot)) continue;
            bool found = false;
            for (std::size_t i = 0; i < live.size() && !found; ++i)
                if (!live_taken[i] && same_effect(live[i], slot)) live_taken[i] = found = true;
            if (found) continue;
            if (auto p = claim(parked, taken, slot)) {
                taken[*p] = true;
                needed[*p] = true;
            }
        }
    }
    std::vector<ParkedEffect> still;
    for (std::size_t p = 0; p < parked.held.size(); ++p) {
        if (needed[p]) still.push_back(std::move(parked.held[p]));
        else drop(parked.held[p], tx, notices);
    }
    parked.held = std::move(still);
}

std::function<void(std::vector<model::FxSlotData>& chain, const std::vector<model::FxSlotData>& next)> replacer(
    commands::CommandSender& tx, float sample_rate, ParkedEffects* parked, MakeFileEffect make, ChainEdits* notices) {
    return [&tx, sample_rate, parked, make = std::move(make), notices](std::vector<model::FxSlotData>& chain,
                                                                       const std::vector<model::FxSlotData>& next) {
        (void)apply(chain, next, tx, sample_rate, parked, make ? &make : nullptr, notices);
    };
}

}  // namespace plix::document::master_chain
