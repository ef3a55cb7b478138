#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace urlforwarder {

// The bytes as valid UTF-8: each invalid sequence becomes U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view bytes);

// A path as UTF-8 text.
std::string PathText(const std::filesystem::path& path);

}  // namespace urlforwarder
