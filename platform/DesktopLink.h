#pragma once
// Desktop links: a freedesktop ".desktop" launcher file that starts one program in a folder.
#include <filesystem>
#include <string>

namespace platform {

class DesktopLink {
public:
    // Writes (or replaces, atomically) `folder/fileName`, mode 0755, that starts `target` with no
    // arguments in `workingFolder`, shown as `name`. Texts with control characters are refused
    // with std::invalid_argument; file errors raise std::filesystem::filesystem_error.
    static std::filesystem::path Create(const std::filesystem::path& folder, const std::string& fileName,
                                        const std::filesystem::path& target,
                                        const std::filesystem::path& workingFolder, const std::string& name);

    // The text of a desktop entry that starts `target` with no arguments in `workingFolder`, shown
    // as `name` with `icon` (an icon name or image file; none when empty). Texts with control
    // characters are refused with std::invalid_argument.
    static std::string Entry(const std::filesystem::path& target, const std::filesystem::path& workingFolder,
                             const std::string& name, const std::string& icon = {});

    // The Exec value that runs `program` as one argument: quoted, with the quoting and the
    // key-file escapes applied.
    static std::string ExecValue(const std::string& program);
};

}  // namespace platform
