/*
 * Assembles the default makers: the effect makers are moved out of the converter's defaults, and
 * run_job starts a job in the program's registry.
 */
#include "project/fx_file_makers.hpp"

#include "base/job_registry.hpp"
#include "project_convert/effect_slots.hpp"

#include <pthread.h>

#include <thread>

namespace plix::project {

FxFileMakers FxFileMakers::make_default() {
    FxFileMakers f;
    auto slot_makers = project_convert::SlotFxMakers::make_default();
    f.native_fx = std::move(slot_makers.native_fx);
    f.script_fx = std::move(slot_makers.script_fx);
    f.run_job = [](std::function<void()> job) {
        // target() is null for other callables, which get the general name. The name is copied
        // before the job is moved away.
        const auto* named = job.target<NamedLoadJob>();
        std::string name = named ? named->thread_name : std::string("Plix-FxLoadJob");
        (void)jobs::program_jobs().start(std::move(name), std::move(job));
    };
    return f;
}

}  // namespace plix::project
