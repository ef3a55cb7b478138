#pragma once
// What laying out a text needs of its font, in window pixels for a font size in window pixels.
// The render backend supplies the metrics of the font it draws with; FixedWidthFontMetrics is
// the null backend's stand-in for headless tests.
namespace engine {

class IFontMetrics {
public:
    virtual ~IFontMetrics() = default;
    // How far the pen moves after the code point.
    virtual float Advance(char32_t codePoint, float fontSize) = 0;
    // Added to the advance of `left` when `right` follows it (0 or negative, mostly).
    virtual float Kerning(char32_t left, char32_t right, float fontSize) = 0;
    virtual float LineHeight(float fontSize) = 0;
};

// Every character 0.6 em wide, lines 1.25 em high, no kerning.
class FixedWidthFontMetrics final : public IFontMetrics {
public:
    float Advance(char32_t, float fontSize) override { return fontSize * 0.6f; }
    float Kerning(char32_t, char32_t, float) override { return 0; }
    float LineHeight(float fontSize) override { return fontSize * 1.25f; }
};

// The metrics texts are laid out with: the render backend's (the player installs them with the
// backend), by default a FixedWidthFontMetrics. Setting them marks the scene changed, so every
// text is laid out again; nullptr sets the default. Main thread only.
IFontMetrics& CurrentFontMetrics();
void SetCurrentFontMetrics(IFontMetrics* metrics);

}  // namespace engine
