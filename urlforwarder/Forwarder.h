#pragma once
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "urlforwarder/ForwarderPlatform.h"

namespace urlforwarder {

constexpr std::string_view FirstEditionPattern = "Corvessa Tavrin";
constexpr std::string_view SecondEditionPattern = "Corvessa Quenly";
constexpr std::string_view FirstEditionWord = "Tavrin";
constexpr std::string_view FirstEditionAddress = "127.0.0.5";
constexpr std::string_view SecondEditionAddress = "127.0.0.55";

// The file name of a candidate without its extension, as UTF-8.
std::string CandidateStem(const std::filesystem::path& candidate);

// Every edition executable below `folder` in walk order: depth first, a sub-folder's contents
// right after its own entry, links to folders not entered. Folders that cannot be opened and
// entries whose status cannot be read are skipped.
std::vector<std::filesystem::path> FindCandidates(const std::filesystem::path& folder);

// Ordering of the candidate sort: the second edition's executables come first.
bool CandidateComesFirst(const std::filesystem::path& a, const std::filesystem::path& b);

// The address that receives the link for a running candidate.
std::string HandOverAddress(const std::filesystem::path& candidate);

// Forwards the link (args[1], UTF-8) and answers the process exit code: 0 when the link was
// handed over (also when sending it failed), an edition was started or none was found; 1 when
// another step failed. Messages go to `errors`.
int RunForwarder(const std::vector<std::string>& args, ForwarderPlatform& platform, std::ostream& errors);

}  // namespace urlforwarder
