#pragma once
// The master chain as a whole: the two comparison slots A and B that the console header offers
// beside "CHAIN", and the master-chain preset files (".plmc") saved and loaded there.
//
// A preset file is outside input: it is read only up to a size limit, every slot must name a
// built-in effect (or a plug-in or script file) and a built-in one must hold exactly as many
// values as its effect saves, each value is clamped to its range, and a failure changes nothing
// and is shown in the header. A save goes through a temporary file renamed over the target, so
// a failed save leaves the old preset.

#include "app/master_panel_context.hpp"
#include "base/result.hpp"
#include "model/fx_slots.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plix::json {
template <class T> struct Tag;
template <class T> class Record;
}  // namespace plix::json

namespace plix::master_panel {

// The content of a ".plmc" file.
struct MasterChainPreset {
    std::uint32_t schema_version = 1;
    std::string name;
    std::vector<model::FxSlotData> slots;
};
const json::Record<MasterChainPreset>& json_record(json::Tag<MasterChainPreset>);

// Larger files are not read.
inline constexpr std::size_t chain_preset_size_limit = std::size_t{1} << 20;

// The preset's name for a file path: the file name without its last extension, "master_chain"
// when there is none or it is not UTF-8.
std::string preset_name_for(const std::filesystem::path& path);
// The file's text.
std::string write_chain_preset(std::string_view name, const std::vector<model::FxSlotData>& chain);
// The slots of a file's text, checked and clamped; the error says what is wrong.
Result<std::vector<model::FxSlotData>> read_chain_preset(std::string_view text);

// Writes the chain to `path`; the error is the text the header shows.
Status save_master_chain(const std::filesystem::path& path, const std::vector<model::FxSlotData>& chain);
// Replaces the master chain with the file's: one undo step. On failure nothing changes and the
// error is the text the header shows.
Status load_master_chain(const app::MasterPanelContext& app, const std::filesystem::path& path);

// Replaces the master chain (interface and engine) by `next` as one undo step; effects on both
// sides keep their nodes. With `keep_plugins` (a comparison slot's recall) the plug-in inserts
// that leave are held by the engine, and those `next` names come back from there, the same
// instances; without it (a preset) those that leave are removed for good.
void replace_master_chain(const app::MasterPanelContext& app, std::vector<model::FxSlotData> next, bool keep_plugins);
// Lets go of the held plug-in inserts that neither slot needs any more.
void drop_unneeded(const app::MasterPanelContext& app);
// The master chain's parameter list is asked for again after its effects changed, so that the
// automation and learn menus offer what the chain now holds.
void ask_param_list(const app::MasterPanelContext& app);

// The comparison slots. The active one that holds a chain follows the live chain (`follow_live`,
// every frame before the bar is drawn). A primary click fills an empty slot with the live chain
// or recalls a filled one; a secondary click stores the live chain; both make the slot active.
enum class ChainSlot : std::uint8_t { A = 0, B = 1 };
void follow_live_chain(app::MasterConsoleState& console, const std::vector<model::FxSlotData>& chain);
void press_chain_slot(const app::MasterPanelContext& app, ChainSlot slot);
void store_chain_slot(const app::MasterPanelContext& app, ChainSlot slot);

// The group at the right of the console header: "A", "B", then the save and load buttons, laid
// out from the right edge leftwards. Its error line, when the last file action failed, is drawn
// by `chain_file_error_line`.
void chain_slot_bar(const app::MasterPanelContext& app);
void chain_file_error_line(const app::MasterPanelContext& app);

}  // namespace plix::master_panel
