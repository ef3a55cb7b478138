#include "platform/DesktopLink.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/AtomicFile.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

void RefuseControlCharacters(const std::string& text, const char* what) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            throw std::invalid_argument(std::string("control character in desktop link ") + what);
    }
}

// Key-file string escapes: only the backslash needs one once control characters are refused.
std::string EscapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

[[noreturn]] void Fail(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

std::string DesktopLink::ExecValue(const std::string& program) {
    // Inside double quotes the characters " ` $ \ are escaped with a backslash; a literal '%'
    // is written "%%" so it is not taken for a field code; then the key-file escapes apply.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return EscapeValue(quoted);
}

std::string DesktopLink::Entry(const fs::path& target, const fs::path& workingFolder, const std::string& name,
                               const std::string& icon) {
    RefuseControlCharacters(target.string(), "target");
    RefuseControlCharacters(workingFolder.string(), "folder");
    RefuseControlCharacters(name, "name");
    RefuseControlCharacters(icon, "icon");
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + EscapeValue(name) + "\n";
    if (!icon.empty()) text += "Icon=" + EscapeValue(icon) + "\n";
    text += "Exec=" + ExecValue(target.string()) + "\nPath=" + EscapeValue(workingFolder.string()) +
            "\nTerminal=false\n";
    return text;
}

fs::path DesktopLink::Create(const fs::path& folder, const std::string& fileName, const fs::path& target,
                             const fs::path& workingFolder, const std::string& name) {
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
        throw std::invalid_argument("desktop link file name must be a plain name");
    }
    const std::string text = Entry(target, workingFolder, name);

    fs::path link = folder / fileName;
    AtomicFile file(link);
    file.Write(text);
    // Desktops start only links marked executable.
    if (::fchmod(file.Fd(), 0755) != 0) Fail("cannot write desktop link", link);
    file.Commit(true);
    return link;
}

}  // namespace platform
