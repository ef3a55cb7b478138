/*
 * Holds the font metrics in use, with fixed-width ones while none are installed.
 */
#include "engine/draw/FontMetrics.h"

#include "engine/Scene.h"

namespace engine {
namespace {

IFontMetrics*& Installed() {
    static IFontMetrics* installed = nullptr;
    return installed;
}

}  // namespace

IFontMetrics& CurrentFontMetrics() {
    static FixedWidthFontMetrics standIn;
    IFontMetrics* installed = Installed();
    return installed ? *installed : standIn;
}

void SetCurrentFontMetrics(IFontMetrics* metrics) {
    Installed() = metrics;
    Scene::MarkChanged();
}

}  // namespace engine
