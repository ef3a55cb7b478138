// Compiled as a toolkit source by the test build.UpwardIncludeFails: the toolkit draws into the
// draw list and knows nothing of the backend that draws it, so this include must not be found.
#include "engine/ui/Text.h"
#include "engine/render/RenderBackend.h"
