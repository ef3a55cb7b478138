#pragma once
#include <string>
#include <string_view>

#include "urlforwarder/ForwarderPlatform.h"

namespace urlforwarder {

// UTF-16 text as UTF-8 (an unpaired surrogate becomes U+FFFD); empty gives empty.
std::string ToUtf8(std::wstring_view text);
std::wstring ToWide(std::string_view text);

// The forwarder's services on Windows: module path, top-level windows, Winsock and the shell.
class WindowsPlatform final : public ForwarderPlatform {
public:
    std::filesystem::path OwnPath() override;
    std::optional<WindowHandle> FindTitledWindow(const std::string& title) override;
    void BringToFront(WindowHandle window) override;
    HandOverStatus HandOver(const std::string& address, const std::string& payload) override;
    StartResult Start(const std::filesystem::path& executable, const std::string& link) override;
};

}  // namespace urlforwarder
