// Compiled as a toolkit source by the test build.UpwardIncludeFails: the frame loop stands above
// the toolkit, so this include must not be found.
#include "engine/ui/Text.h"
#include "engine/player/Player.h"
