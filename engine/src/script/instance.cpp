/*
 * Builds a script's starting parameter values and passes on a compiled script only when its mode
 * is the wanted one.
 */
#include "script/instance.hpp"

#include <fmt/format.h>

namespace plix::script {

ParamValues default_params(std::span<const ParamDecl> decls) {
    ParamValues out{};
    for (const auto& d : decls)
        if (d.index < param_count) out[d.index] = d.default_value;
    return out;
}

Result<CompiledScript> compile_for(std::string_view path, ScriptMode wanted) {
    auto compiled = compile(path);
    if (!compiled) return compiled;
    // The mode is read from the compiled result, so compile errors are reported before a mismatch.
    if (compiled->mode != wanted)
        return fail(fmt::format("Script '{}' is {} mode, expected {}", compiled->name, mode_name(compiled->mode),
                                mode_name(wanted)));
    return compiled;
}

}  // namespace plix::script
