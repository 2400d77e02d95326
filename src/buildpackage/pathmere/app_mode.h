// How the installer was started: "/S" makes it silent. Set once at start-up, read by the
// install steps that behave differently without a user watching.
#pragma once

namespace pathmere {

bool IsSilentMode();
void SetSilentMode(bool silent);

} // namespace pathmere
