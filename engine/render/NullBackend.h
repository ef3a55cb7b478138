#pragma once
// The headless backend: draws nothing, reads no input, and lays texts out with fixed-width
// metrics (every character 0.6 em wide). The player uses it until a window backend is set;
// tests step frames with it.
#include "engine/render/RenderBackend.h"

namespace engine {

class NullBackend final : public IRenderBackend {
public:
    void PollInput() override {}
    void Draw(const DrawList&) override {}
    IFontMetrics& FontMetrics() override { return metrics_; }

private:
    FixedWidthFontMetrics metrics_;
};

}  // namespace engine
