// Sections not drawn yet show the kind's name only.
#include "ui/modulators/sections.hpp"

#include <imgui.h>

namespace plix::modulators {
namespace {
void pending(const char* kind) { ImGui::TextDisabled("%s", kind); }
}  // namespace
void adsr_section(const SectionArgs&) { pending("ADSR"); }
void random_section(const SectionArgs&) { pending("Random"); }
void macro_section(const SectionArgs&) { pending("Macro"); }
void script_section(const SectionArgs&) { pending("Script"); }
void sidechain_section(const SectionArgs&) { pending("Sidechain Analyzer"); }
}  // namespace plix::modulators
