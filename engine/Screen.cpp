/*
 * Keeps the screen's mode, the window's size and the dpi as process-wide values, read and replaced
 * under one mutex.
 */
#include "engine/Screen.h"

#include <mutex>

namespace engine::Screen {
namespace {

// Guards the four values below. It is not recursive, so a function holding it must not call
// another one here.
std::mutex lock;
int windowWidth = 1280;
int windowHeight = 720;
float dpi = 96.0f;
Resolution screen{1920, 1080, 60};

}  // namespace

int Width() {
    std::lock_guard guard(lock);
    return windowWidth;
}

int Height() {
    std::lock_guard guard(lock);
    return windowHeight;
}

float Dpi() {
    std::lock_guard guard(lock);
    return dpi;
}

Resolution CurrentResolution() {
    std::lock_guard guard(lock);
    return screen;
}

void SetResolution(int width, int height) {
    std::lock_guard guard(lock);
    windowWidth = width;
    windowHeight = height;
}

void SetCurrentResolution(Resolution resolution) {
    std::lock_guard guard(lock);
    screen = resolution;
}

void SetDpi(float value) {
    std::lock_guard guard(lock);
    dpi = value;
}

}  // namespace engine::Screen
