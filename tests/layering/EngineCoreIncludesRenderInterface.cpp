// Compiled as an engine core source by the test build.UpwardIncludeFails: the core is below the
// render interface, so this include must not be found.
#include "engine/Scene.h"
#include "engine/render/RenderBackend.h"
