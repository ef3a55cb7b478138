/*
 * Finds the edition executables below the forwarder's own folder and passes the link to one of
 * them. The candidates are sorted by edition, then the first one with an open window of its name
 * gets the link over TCP; if none has a window, the first candidate is started with it. System
 * calls for windows, sockets and starting go through ForwarderPlatform, while the folder walk is
 * done here.
 */
#include "urlforwarder/Forwarder.h"

#include <algorithm>
#include <ostream>
#include <system_error>

#include "urlforwarder/Utf8Text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace urlforwarder {
namespace fs = std::filesystem;
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool isExeExtension(const fs::path& file) {
    std::string extension = PathText(file.extension());
    if (extension.size() != 4) return false;
    // Only ASCII letters are folded, so the result doesn't depend on the locale: ".EXE" matches,
    // and bytes of other UTF-8 characters stay as they are.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return extension == ".exe";
}

// A link or junction to a folder is listed but not entered (the Windows runtime's file-system
// library does not see links, so ask for reparse points there).
bool isLink(const fs::directory_entry& entry) {
#ifdef _WIN32
    DWORD attributes = GetFileAttributesW(entry.path().c_str());
    // A folder whose attributes cannot be read counts as a link, so the walk stays out of it.
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    std::error_code ec;
    return entry.is_symlink(ec) || ec;
#endif
}

void walk(const fs::path& folder, std::vector<fs::path>& found) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // An error while opening or advancing ends this folder only; what was found so far is kept and
    // the caller's walk goes on.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code statusError;
        fs::file_status status = entry.status(statusError);  // the target's, for a link
        if (statusError) continue;
        if (fs::is_directory(status)) {
            if (!isLink(entry)) walk(entry.path(), found);
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        fs::path name = entry.path().filename();
        if (name.empty() || !isExeExtension(name)) continue;
        std::string stem = CandidateStem(name);
        // The pattern may stand anywhere in the stem, but its case must match: "Corvessa Quenly
        // 2.EXE" is taken, "corvessa quenly.exe" is not.
        if (contains(stem, FirstEditionPattern) || contains(stem, SecondEditionPattern)) found.push_back(entry.path());
    }
}

int handOver(ForwarderPlatform& platform, const fs::path& candidate, const std::string& link,
             std::ostream& errors) {
    std::string address = HandOverAddress(candidate);
    switch (platform.HandOver(address, link)) {
    case HandOverStatus::Sent:
        return 0;
    case HandOverStatus::SendFailed:
        errors << "send() failed\n";
        return 0;
    case HandOverStatus::StartupFailed:
        errors << "WSAStartup failed\n";
        return 1;
    case HandOverStatus::SocketFailed:
        errors << "socket() failed\n";
        return 1;
    case HandOverStatus::InvalidAddress:
        errors << "invalid ip: " << address << "\n";
        return 1;
    case HandOverStatus::ConnectFailed:
        errors << "connect() failed to " << address << ":" << HandOverPort << "\n";
        return 1;
    case HandOverStatus::ForeignListener:
        errors << "link not sent: the listener at " << address << ":" << HandOverPort
               << " belongs to another user\n";
        return 1;
    }
    return 1;
}

}  // namespace

std::string CandidateStem(const fs::path& candidate) { return PathText(candidate.filename().stem()); }

std::vector<fs::path> FindCandidates(const fs::path& folder) {
    std::vector<fs::path> found;
    // The folder is empty when the program's own path could not be read; the run then ends with
    // code 0 for lack of candidates.
    if (!folder.empty()) walk(folder, found);
    return found;
}

bool CandidateComesFirst(const fs::path& a, const fs::path& b) {
    // A stem holding both patterns counts as the first edition. Two candidates of the same edition
    // compare as equal, as a sort needs.
    return !contains(CandidateStem(a), FirstEditionPattern) && contains(CandidateStem(b), FirstEditionPattern);
}

std::string HandOverAddress(const fs::path& candidate) {
    return std::string(contains(CandidateStem(candidate), FirstEditionWord) ? FirstEditionAddress
                                                                            : SecondEditionAddress);
}

int RunForwarder(const std::vector<std::string>& args, ForwarderPlatform& platform, std::ostream& errors) {
    std::string link = args.size() > 1 ? args[1] : std::string();
    std::vector<fs::path> candidates = FindCandidates(platform.OwnPath().parent_path());
    if (candidates.empty()) return 0;
    // Stability keeps the walk order within an edition, so the front is the second edition's first
    // find, if it has one.
    std::stable_sort(candidates.begin(), candidates.end(), CandidateComesFirst);

    for (const fs::path& candidate : candidates) {
        // The title looked for is the file's stem. With only "Corvessa Tavrin" open, the second
        // edition's candidates are passed over and the link goes to 127.0.0.5.
        if (auto window = platform.FindTitledWindow(CandidateStem(candidate))) {
            platform.BringToFront(*window);
            // The first window found settles the run: if the hand-over fails, no other candidate
            // is tried or started.
            return handOver(platform, candidate, link, errors);
        }
    }

    const fs::path& chosen = candidates.front();
    StartResult started = platform.Start(chosen, link);
    if (started.Started) return 0;
    errors << "Failed to start: " << PathText(chosen) << " (ShellExecute error " << started.Code << ")\n";
    return 1;
}

}  // namespace urlforwarder
