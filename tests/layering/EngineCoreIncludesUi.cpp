// Compiled as an engine core source by the test build.UpwardIncludeFails: the core is below the
// toolkit, so this include must not be found.
#include "engine/Scene.h"
#include "engine/ui/Text.h"
