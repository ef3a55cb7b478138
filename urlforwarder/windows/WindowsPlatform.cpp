/*
 * Finds and raises windows, hands links over by TCP and starts programs through the Windows API.
 * Text is UTF-8 on the outside and UTF-16 in the system calls, with ToUtf8 and ToWide converting
 * between them. A window search passes a WindowSearch through EnumWindows to its callback, which
 * leaves the result there. Window handles travel as plain WindowHandle values and are cast back
 * before use.
 */
#include "urlforwarder/windows/WindowsPlatform.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "urlforwarder/CommandLineQuoting.h"

namespace urlforwarder {
namespace {

struct WindowSearch {
    std::wstring WantedTitle;
    HWND Found = nullptr;
};

// EnumWindows callback: stops at the first window whose title is exactly the wanted one.
BOOL CALLBACK MatchWindowTitle(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    wchar_t title[1024];
    int length = GetWindowTextW(window, title, 1024);
    // Zero means no title or a failed read; TRUE goes on to the next window.
    if (length <= 0) return TRUE;
    if (std::wstring_view(title, static_cast<std::size_t>(length)) != search->WantedTitle) return TRUE;
    search->Found = window;
    return FALSE;
}

}  // namespace

std::string ToUtf8(std::wstring_view text) {
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The first call measures, the second fills. As the length is passed explicitly, no
    // terminating null is counted, and a failed measurement gives an empty string.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                            nullptr);
    return out;
}

std::wstring ToWide(std::string_view text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::filesystem::path WindowsPlatform::OwnPath() {
    // Paths may be longer than the classic 260 characters: grow until the whole path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A path that does not fit is cut and the returned length equals the buffer size, so a
        // smaller length proves it is whole. The size doubles from 260 through 520 and 1040 up to
        // 66560, where the search gives up with an empty path.
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
        if (buffer.size() >= 65536) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<WindowHandle> WindowsPlatform::FindTitledWindow(const std::string& title) {
    WindowSearch search{ToWide(title)};
    // The return value says nothing useful here, since EnumWindows also returns FALSE when the
    // callback stops at a match; Found decides.
    EnumWindows(MatchWindowTitle, reinterpret_cast<LPARAM>(&search));
    if (!search.Found) return std::nullopt;
    return reinterpret_cast<WindowHandle>(search.Found);
}

void WindowsPlatform::BringToFront(WindowHandle window) {
    HWND handle = reinterpret_cast<HWND>(window);
    // Restored first, because a minimized window would stay minimized when it becomes the
    // foreground window.
    ShowWindow(handle, SW_RESTORE);
    SetForegroundWindow(handle);
}

HandOverStatus WindowsPlatform::HandOver(const std::string& address, const std::string& payload) {
    return SendLink(address, HandOverPort, payload, nullptr);
}

StartResult WindowsPlatform::Start(const std::filesystem::path& executable, const std::string& link) {
    std::wstring file = executable.wstring();
    std::wstring parameters = link.empty() ? std::wstring() : ToWide(QuoteArgument(link));
    HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), link.empty() ? nullptr : parameters.c_str(),
                                     nullptr, SW_SHOWNORMAL);
    auto code = reinterpret_cast<INT_PTR>(result);
    // The returned HINSTANCE is not a real handle but a number: above 32 means success, and lower
    // values are error codes, passed on for the caller.
    return {code > 32, static_cast<long long>(code)};
}

}  // namespace urlforwarder
