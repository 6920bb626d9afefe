// Fills the plug-in slots of the instrument factory with the in-process hosts this build has.
#include "nodes/instrument_factory.hpp"
#include "plugin_hosting/clap_node.hpp"
#include "plugin_hosting/vst3_node.hpp"
#include "plugin_hosting/sandbox_node.hpp"
#include "plugin_hosting/lv2_node.hpp"

namespace plix::plugin_hosting {

void register_plugin_instruments(nodes::InstrumentConstructors& constructors) {
    constructors.clap_in_process = [](const std::string& path, double rate) {
        return instantiate_in_process(path, rate);
    };
    // VST3 in process: the caller runs it on "vst3-init".
    constructors.vst3_in_process = [](const std::string& path, double rate) {
        return vst3::instantiate_instrument(path, rate);
    };
    // Out of process: a plix_plugin_host child per instance.
    constructors.sandbox = [](const std::string& path, double rate) {
        return sandbox::create_sandboxed_instrument(path, rate);
    };
    // LV2 plug-ins in process (run on "lv2-init").
    constructors.lv2_in_process = [](const std::string& path, double rate) -> Result<nodes::InstrumentNodePtr> {
        auto node = lv2::instantiate_node(path, rate);
        if (!node.ok()) return fail(node.error());
        return nodes::InstrumentNodePtr(std::move(node.value()));
    };
}

}  // namespace plix::plugin_hosting
