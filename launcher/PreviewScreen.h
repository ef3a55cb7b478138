#pragma once
// The screen the launcher shows until its real screens are composed: the update card with a
// rounded image, a progress bar, Cyrillic and Latin text, a tinted button, a language
// drop-down and the version label, on a 960 x 720 canvas. The layout constants are shared
// with the screenshot test.
#include "engine/ui/UiMath.h"

namespace launcher::preview {

inline constexpr engine::Vector2 ReferenceSize{960, 720};
inline constexpr engine::Rect Card{180, 140, 600, 400};
inline constexpr float CardRadius = 24;
inline constexpr engine::Rect Title{220, 170, 520, 40};
inline constexpr engine::Rect Status{220, 230, 520, 30};
inline constexpr engine::Rect Bar{220, 300, 520, 16};
inline constexpr float BarValue = 0.42f;
inline constexpr engine::Rect Percent{220, 326, 520, 24};
inline constexpr engine::Rect Button{380, 450, 200, 44};
inline constexpr engine::Rect Language{800, 20, 140, 32};
inline constexpr engine::Rect Version{700, 680, 240, 24};

inline constexpr unsigned Backdrop = 0x14161B;
inline constexpr unsigned CardColor = 0x1E2129;
inline constexpr unsigned Track = 0x2A2E38;
inline constexpr unsigned Accent = 0x3D8BFD;

// Builds the screen (and the debug tools when the deployment turns them on).
void Build(bool debugTools);

}  // namespace launcher::preview
