#pragma once
// The screen and the player's window. This stand-in opens no window: the values are what the
// player (or a test) sets, with a 1920 x 1080 screen at 96 dpi and a 1280 x 720 window by
// default. Safe from any thread.

namespace engine {

struct Resolution {
    int width = 0;
    int height = 0;
    int refreshRate = 0;
};

namespace Screen {

// The window's size in pixels.
int Width();
int Height();
float Dpi();
// The screen's current mode.
Resolution CurrentResolution();

void SetResolution(int width, int height);
void SetCurrentResolution(Resolution resolution);
void SetDpi(float dpi);

}  // namespace Screen
}  // namespace engine
