#pragma once
// The launcher's real window: SDL2 with an OpenGL 3.3 core context. It feeds mouse, keyboard,
// text input and the clipboard to the event system, follows Screen::SetResolution, draws a
// frame only when the player hands it a changed list, and can write a screenshot. The window
// shows only once its first frame is drawn, so nobody sees an empty one. When its display goes
// away, the process ends at once with status 1 and a line in the player log, after saving the
// preferences; the window is not torn down.
//
//     engine::Player::SetRenderBackend(std::make_unique<engine::render::WindowBackend>("Corvessa"));
//     return engine::Player::Run();
#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/render/RenderBackend.h"

namespace engine::render {

class FontFace;
class GlRenderer;

class WindowBackend : public IRenderBackend {
public:
    static constexpr const char* DefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // Opens the window at Screen's size and sets Screen's current resolution and dpi from the
    // display. Throws std::runtime_error when there is no display or no OpenGL 3.3.
    explicit WindowBackend(const std::string& title, std::filesystem::path font = DefaultFont);
    ~WindowBackend() override;

    // After the first frames have settled (nothing changed for a few frames), writes the
    // window's pixels to a PNG file and asks the application to quit.
    void RequestScreenshot(std::filesystem::path file);
    // Draws the last frame again and writes its pixels to a PNG file now; false when it cannot.
    bool SaveScreenshot(const std::filesystem::path& file);

    Color ClearColor = Color::Rgb(0x14161B);

    void PollInput() override;
    void Draw(const DrawList& list) override;
    void EndFrame() override;
    void WaitUntil(std::chrono::steady_clock::time_point time) override;
    IFontMetrics& FontMetrics() override;

private:
    float PixelScale() const;
    // Follows Screen's size; answers whether the window changed size.
    bool FollowScreenSize();
    void Render(const DrawList& list);

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::unique_ptr<FontFace> font_;
    std::unique_ptr<GlRenderer> renderer_;
    DrawList last_;
    std::optional<std::filesystem::path> screenshot_;
    uint64_t frames_ = 0, lastDrawFrame_ = 0;
    bool shown_ = false;
};

}  // namespace engine::render
