// The unsafe deployment warning on Windows: there is no root whom another
// user's program file could take over in the POSIX way, so nothing to say.
#include "runtime/deployment.h"

std::string UnsafeDeploymentWarning() { return std::string(); }

std::string ReplaceableProgramWarning(const std::string&) { return std::string(); }
