#pragma once
// The clipboard of input fields: in memory unless the window backend connects the desktop's.
#include <functional>
#include <string>

namespace engine::Clipboard {

std::string GetText();
void SetText(const std::string& text);
// The window backend's clipboard; empty functions restore the in-memory one.
void SetProvider(std::function<std::string()> get, std::function<void(const std::string&)> set);

}  // namespace engine::Clipboard
