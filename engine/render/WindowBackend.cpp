#include "engine/render/WindowBackend.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <SDL_image.h>
#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "engine/Screen.h"
#include "engine/render/FontFace.h"
#include "engine/render/GlRenderer.h"
#include "engine/ui/Clipboard.h"
#include "engine/ui/EventSystem.h"

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include <X11/Xlib.h>

namespace engine::render {
namespace {

constexpr uint64_t settleFrames = 10;  // frames without change before a screenshot

std::runtime_error SdlError(const std::string& what) { return std::runtime_error(what + ": " + SDL_GetError()); }

Key KeyOf(SDL_Keycode code) {
    switch (code) {
        case SDLK_TAB: return Key::Tab;
        case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_a: return Key::A;
        case SDLK_c: return Key::C;
        case SDLK_v: return Key::V;
        case SDLK_x: return Key::X;
        default: return Key::Other;
    }
}

XIOErrorHandler ioErrorHandlerBefore = nullptr;

// When the display goes away (the session ends, the X server is killed), Xlib's own handler
// calls exit(): the static destructors run, this backend's among them, and SDL's teardown then
// waits for answers from the dead server forever, spinning. The player ends here instead, at
// once, touching nothing of the window; like any sudden end it leaves work in progress to be
// recovered at the next start, but it keeps the preferences as every quit does.
int EndOnLostDisplay(Display* display) {
    Debug::LogError(std::string("the display ") + DisplayString(display) + " was lost; ending now");
    PlayerPrefs::SaveAtEnd();
    std::_Exit(1);
}

}  // namespace

WindowBackend::WindowBackend(const std::string& title, std::filesystem::path font) {
    // Mesa's software renderer allocates and frees buffers of several hundred KiB in every frame
    // it draws; glibc would map, fault in and unmap each of them every time (several times the
    // drawing's own cost). They stay on the heap instead.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    // Only a display a person sees: without one SDL would draw off screen, where nobody can see
    // or close the window. SDL_VIDEODRIVER still chooses.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,wayland", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw SdlError("no display for the window");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0) Screen::SetCurrentResolution({mode.w, mode.h, mode.refresh_rate});
    float dpi = 0;
    if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) == 0 && dpi > 0) Screen::SetDpi(dpi);
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Screen::Width(), Screen::Height(),
                               SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window_) throw SdlError("cannot open the window");
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) throw SdlError("no OpenGL 3.3 core context");
    SDL_GL_SetSwapInterval(0);  // the player paces frames
    if (!(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG)) throw std::runtime_error(std::string("SDL_image: ") + IMG_GetError());
    font_ = std::make_unique<FontFace>(std::move(font));
    font_->SetPixelScale(PixelScale());
    renderer_ = std::make_unique<GlRenderer>(*font_);
    Clipboard::SetProvider(
        [] {
            char* text = SDL_GetClipboardText();
            std::string copy = text ? text : "";
            SDL_free(text);
            return copy;
        },
        [](const std::string& text) { SDL_SetClipboardText(text.c_str()); });
    SDL_StartTextInput();
    ioErrorHandlerBefore = XSetIOErrorHandler(EndOnLostDisplay);
}

WindowBackend::~WindowBackend() {
    Clipboard::SetProvider(nullptr, nullptr);
    renderer_.reset();
    font_.reset();
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    IMG_Quit();
    SDL_Quit();
    XSetIOErrorHandler(ioErrorHandlerBefore);
}

void WindowBackend::RequestScreenshot(std::filesystem::path file) { screenshot_ = std::move(file); }

float WindowBackend::PixelScale() const {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GL_GetDrawableSize(window_, &pw, &ph);
    return w > 0 && pw > 0 ? static_cast<float>(pw) / w : 1.0f;
}

IFontMetrics& WindowBackend::FontMetrics() { return *font_; }

bool WindowBackend::FollowScreenSize() {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w == Screen::Width() && h == Screen::Height()) return false;
    SDL_SetWindowSize(window_, Screen::Width(), Screen::Height());
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    return true;
}

void WindowBackend::PollInput() {
    if (FollowScreenSize() && shown_) {
        lastDrawFrame_ = frames_;
        Render(last_);
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: Application::Quit(); break;
            case SDL_MOUSEMOTION:
                EventSystem::QueuePointerMove({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)});
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT)
                    EventSystem::QueuePointerDown({static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT)
                    EventSystem::QueuePointerUp({static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
                break;
            case SDL_TEXTINPUT: EventSystem::QueueText(e.text.text); break;
            case SDL_KEYDOWN: {
                KeyEvent key{KeyOf(e.key.keysym.sym), (e.key.keysym.mod & KMOD_SHIFT) != 0, (e.key.keysym.mod & KMOD_CTRL) != 0};
                if (key.key != Key::Other) EventSystem::QueueKey(key);
                break;
            }
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED) Render(last_);
                break;
            default: break;
        }
    }
}

void WindowBackend::Render(const DrawList& list) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    renderer_->Draw(list, w, h, PixelScale(), ClearColor);
    SDL_GL_SwapWindow(window_);
}

void WindowBackend::Draw(const DrawList& list) {
    last_ = list;
    lastDrawFrame_ = frames_;
    FollowScreenSize();  // the list is laid out for Screen's size already
    Render(last_);
    if (!shown_) {
        SDL_ShowWindow(window_);
        shown_ = true;
    }
}

void WindowBackend::EndFrame() {
    ++frames_;
    if (screenshot_ && frames_ >= settleFrames && frames_ - lastDrawFrame_ >= settleFrames) {
        if (!SaveScreenshot(*screenshot_)) Debug::LogError("the screenshot " + screenshot_->string() + " could not be written");
        screenshot_.reset();
        Application::Quit();
    }
}

void WindowBackend::WaitUntil(std::chrono::steady_clock::time_point time) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(time - std::chrono::steady_clock::now()).count();
    if (left > 0) SDL_WaitEventTimeout(nullptr, static_cast<int>(left));
}

bool WindowBackend::SaveScreenshot(const std::filesystem::path& file) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    renderer_->Draw(last_, w, h, PixelScale(), ClearColor);
    glFinish();
    int pw = 0, ph = 0;
    SDL_GL_GetDrawableSize(window_, &pw, &ph);
    std::vector<uint8_t> pixels(static_cast<std::size_t>(pw) * ph * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<uint8_t> flipped(pixels.size());  // OpenGL's rows run bottom-up
    for (int y = 0; y < ph; ++y)
        std::copy_n(&pixels[static_cast<std::size_t>(ph - 1 - y) * pw * 4], pw * 4, &flipped[static_cast<std::size_t>(y) * pw * 4]);
    for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;  // the window is opaque
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(flipped.data(), pw, ph, 32, pw * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!surface) return false;
    bool ok = IMG_SavePNG(surface, file.c_str()) == 0;
    SDL_FreeSurface(surface);
    Debug::Log("screenshot written to " + file.string());
    return ok;
}

}  // namespace engine::render
