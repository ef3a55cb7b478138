/*
 * Builds the text of a desktop entry, writes it as an executable link file, and reads the started
 * program back out of such text. Writing wraps a path in layers: printf escapes where a path is
 * not UTF-8, then argument quoting, then key-file escapes. Reading takes the layers off in the
 * reverse order. Both directions share the script texts in the header, and reading recognises them
 * by exact comparison, so a link written with another script text reads back as /bin/sh.
 */
#include "platform/DesktopLink.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/Utf8.h"
#include "platform/UniqueFd.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A line break in a value would start a new line of the entry: the name "a\nExec=b" would add an
// Exec key. Taking the bytes as unsigned keeps UTF-8 bytes, 0x80 and up, from counting as below
// 0x20.
void RefuseControlCharacters(const std::string& text, const char* what) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            throw std::invalid_argument(std::string("control character in desktop link ") + what);
    }
}

// Key-file string escapes: the backslash, and a leading space (which readers would drop); other
// characters that need one are control characters, refused before.
std::string EscapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        // Only the first character can meet an empty result, so of two leading spaces the first
        // becomes "\s" and the second stays plain.
        if (c == ' ' && out.empty()) {
            out += "\\s";
            continue;
        }
        out += c;
    }
    return out;
}

std::string UnescapeValue(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (const char c = text[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            // Also turns a doubled backslash into one; an unknown escape loses only its backslash.
            default: out += c; break;
        }
    }
    return out;
}

// One Exec argument in double quotes: inside them " ` $ \ take a backslash, and a literal '%'
// is "%%" so it is not taken for a field code.
std::string QuotedArgument(std::string_view argument) {
    // Example: a$b% comes out as "a\$b%%", with the outer quotes included.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + '"';
}

// The arguments of an Exec value (key-file escapes already undone): split at spaces, double
// quotes with their backslash escapes, "%%" as '%' and other field codes left out.
std::vector<std::string> ExecArguments(std::string_view exec) {
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string raw;
        bool quoted = false;
        if (exec[i] == '"') {
            quoted = true;
            for (++i; i < exec.size() && exec[i] != '"'; ++i) {
                if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
                raw += exec[i];
            }
            // Steps over the closing quote; where it is missing, i ends one past the size and the
            // loop stops.
            ++i;
        } else {
            for (; i < exec.size() && exec[i] != ' '; ++i) raw += exec[i];
        }
        std::string argument;
        // Field codes are taken out after the quotes: a%%b%fc gives a%bc, and a lone '%' at the
        // end is dropped.
        for (size_t j = 0; j < raw.size(); ++j) {
            if (raw[j] != '%') {
                argument += raw[j];
            } else if (j + 1 < raw.size() && raw[++j] == '%') {
                argument += '%';
            }
        }
        // A bare field code such as %U leaves no argument, while "" stays as an empty one.
        if (quoted || !argument.empty()) arguments.push_back(std::move(argument));
    }
    return arguments;
}

// The bytes as printf's %b reads them back: each byte that is not ASCII, and the backslash, as
// an octal escape.
std::string PrintfEscaped(const std::string& bytes) {
    static constexpr char Digits[] = "01234567";
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80 && c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        // The escape has a fixed three digits after "\0", so a digit that follows in the text is
        // not drawn into it: byte 0xC3 becomes \0303.
        out += "\\0";
        out += Digits[c >> 6];
        out += Digits[(c >> 3) & 7];
        out += Digits[c & 7];
    }
    return out;
}

// What PrintfEscaped wrote, read back.
std::string PrintfUnescaped(std::string_view text) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string_view escape = text.substr(i, 5);
        if (escape.size() == 5 && escape[0] == '\\' && escape[1] == '0' && octal(escape[2]) && octal(escape[3]) &&
            octal(escape[4])) {
            out += static_cast<char>(((escape[2] - '0') << 6) | ((escape[3] - '0') << 3) | (escape[4] - '0'));
            // With the loop's own step this passes all five characters of the escape.
            i += 4;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Takes the reason from errno, so it has to be called before anything else can change it.
[[noreturn]] void Fail(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

std::string DesktopLink::ExecValue(const std::string& program) {
    std::string exec = QuotedArgument(program);
    if (program.find('%') != std::string::npos) {
        // The shell takes the argument after the script as $0. For /opt/a%b the value before
        // EscapeValue is /bin/sh -c "exec \"\$0\"" "/opt/a%%b", whose first argument holds no '%'.
        exec = std::string(Shell) + " -c " + QuotedArgument(ShellScript) + " " + exec;
    }
    return EscapeValue(exec);
}

std::string DesktopLink::Entry(const fs::path& target, const fs::path& workingFolder, const std::string& name,
                               const std::string& icon) {
    RefuseControlCharacters(target.string(), "target");
    RefuseControlCharacters(workingFolder.string(), "folder");
    RefuseControlCharacters(name, "name");
    RefuseControlCharacters(icon, "icon");
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + EscapeValue(Utf8::Sanitize(name)) + "\n";
    if (!icon.empty()) text += "Icon=" + EscapeValue(icon) + "\n";
    // One path that is not UTF-8 is enough for the other form, since Path would have to carry the
    // folder as well.
    if (Utf8::IsValid(target.string()) && Utf8::IsValid(workingFolder.string())) {
        text += "Exec=" + ExecValue(target.string()) + "\nPath=" + EscapeValue(workingFolder.string()) + "\n";
    } else {
        // No Path key here: the script changes folder itself, with the folder as $0 and the target
        // as $1, and a failed cd keeps the program from starting.
        text += "Exec=" +
                EscapeValue(std::string(Shell) + " -c " + QuotedArgument(EscapedShellScript) + " " +
                            QuotedArgument(PrintfEscaped(workingFolder.string())) + " " +
                            QuotedArgument(PrintfEscaped(target.string()))) +
                "\n";
    }
    return text + "Terminal=false\n";
}

std::optional<fs::path> DesktopLink::ProgramOf(std::string_view entry) {
    bool inEntryGroup = false;
    while (!entry.empty()) {
        const size_t end = entry.find('\n');
        std::string_view line = entry.substr(0, end);
        entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) {
            // Set anew at each group header, so an Exec in another group, such as a desktop
            // action, is passed over.
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inEntryGroup || equals == std::string_view::npos) continue;
        std::string_view key = line.substr(0, equals);
        while (key.ends_with(' ')) key.remove_suffix(1);
        if (key != "Exec") continue;
        std::string_view value = line.substr(equals + 1);
        while (value.starts_with(' ')) value.remove_prefix(1);
        // Key-file escapes come off first because EscapeValue put them on last.
        const std::vector<std::string> arguments = ExecArguments(UnescapeValue(value));
        if (arguments.empty()) return std::nullopt;
        if (arguments.size() == 4 && arguments[0] == Shell && arguments[1] == "-c" && arguments[2] == ShellScript) {
            return fs::path(arguments[3]);
        }
        if (arguments.size() == 5 && arguments[0] == Shell && arguments[1] == "-c" && arguments[2] == EscapedShellScript) {
            return fs::path(PrintfUnescaped(arguments[4]));
        }
        return fs::path(arguments[0]);
    }
    return std::nullopt;
}

std::optional<fs::path> DesktopLink::ReadProgram(const fs::path& link) {
    // Non-blocking, so that a pipe planted at its place cannot hold the reader.
    UniqueFd file(::open(link.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > MaxEntrySize) {
        return std::nullopt;
    }
    std::string text;
    // The size is checked again because the file may have grown since fstat.
    if (!ReadAll(file.Get(), text) || text.size() > MaxEntrySize) return std::nullopt;
    return ProgramOf(text);
}

fs::path DesktopLink::Create(const fs::path& folder, const std::string& fileName, const fs::path& target,
                             const fs::path& workingFolder, const std::string& name) {
    // With no slash and no dot name, the link stays directly inside the folder.
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
        throw std::invalid_argument("desktop link file name must be a plain name");
    }
    // Built before the AtomicFile is made, so a refused text throws with nothing written.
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
