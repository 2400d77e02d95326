// An opt-in trace of what goes wrong deep in the layer, for whoever wonders why an install
// did what it did. PATHMERE_DEBUG names the areas to trace, separated by commas ("path",
// "library", "registry", "shell", or "all"); each notable event of an area then writes one
// line "pathmere: <area>: <what>" to standard error. Off, it costs a flag test and changes
// nothing the program shows or writes.
#pragma once

#include <string_view>

namespace platform {

enum class TraceArea { Path, Library, Registry, Shell };

// Whether PATHMERE_DEBUG, as it was when first asked, names `area` (or "all").
bool Tracing(TraceArea area);

// Writes the line when the area is traced, in one piece, so that threads never mix.
void Trace(TraceArea area, std::string_view what);

} // namespace platform
