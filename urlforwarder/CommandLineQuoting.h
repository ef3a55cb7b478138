#pragma once
#include <string>
#include <string_view>

namespace urlforwarder {

// Writes `argument` as one Windows command-line argument: enclosed in quotation marks, each
// embedded quotation mark preceded by a backslash, and the backslashes that stand right before
// a quotation mark or before the closing mark doubled, so that the usual Windows split of a
// command line gives back exactly `argument`.
std::string QuoteArgument(std::string_view argument);

}  // namespace urlforwarder
