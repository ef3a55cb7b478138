#pragma once
// Desktop links: a freedesktop ".desktop" launcher file that starts one program in a folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class DesktopLink {
public:
    // Starts the program given as its one argument, for a program path that a desktop cannot
    // take as the first argument of Exec (see ExecValue).
    static constexpr std::string_view Shell = "/bin/sh";
    static constexpr std::string_view ShellScript = "exec \"$0\"";
    // Goes to the folder given as its first argument and starts the program given as its second,
    // both written as printf's %b escapes, for paths that are not UTF-8 (see Entry).
    static constexpr std::string_view EscapedShellScript = "cd \"$(printf %b \"$0\")\" && exec \"$(printf %b \"$1\")\"";
    // The most a link file may hold to be read back.
    static constexpr std::size_t MaxEntrySize = 64 * 1024;

    // Writes (or replaces, atomically) `folder/fileName`, mode 0755, that starts `target` with no
    // arguments in `workingFolder`, shown as `name`. Texts with control characters are refused
    // with std::invalid_argument; file errors raise std::filesystem::filesystem_error.
    static std::filesystem::path Create(const std::filesystem::path& folder, const std::string& fileName,
                                        const std::filesystem::path& target,
                                        const std::filesystem::path& workingFolder, const std::string& name);

    // The text of a desktop entry that starts `target` with no arguments in `workingFolder`, shown
    // as `name` (its bytes that are not UTF-8 replaced) with `icon` (an icon name or image file;
    // none when empty). Texts with control
    // characters are refused with std::invalid_argument. A desktop (GLib) reads no value that is
    // not UTF-8; where the target or the folder is not, the entry has Shell run
    // EscapedShellScript with both written in escapes, which are ASCII.
    static std::string Entry(const std::filesystem::path& target, const std::filesystem::path& workingFolder,
                             const std::string& name, const std::string& icon = {});

    // The Exec value that runs `program` with no arguments: the program quoted as one argument,
    // with the quoting escapes, a literal '%' written "%%", then the key-file escapes. A desktop
    // (GLib) looks the first argument up as written, before it turns "%%" back into '%', and
    // refuses an entry whose program it cannot find; so a program path holding '%' is started
    // through Shell, which runs exactly its one argument.
    static std::string ExecValue(const std::string& program);

    // The program a desktop entry starts: the first argument of its Exec, or the argument Shell
    // runs in the forms ExecValue and Entry write. Nothing when the text has no Exec in its
    // [Desktop Entry] group.
    static std::optional<std::filesystem::path> ProgramOf(std::string_view entry);
    // ProgramOf the link file; nothing when it is not a regular file (a link to one is not
    // followed), is larger than MaxEntrySize or cannot be read.
    static std::optional<std::filesystem::path> ReadProgram(const std::filesystem::path& link);
};

}  // namespace platform
