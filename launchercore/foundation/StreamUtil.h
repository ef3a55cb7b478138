#pragma once
#include <istream>
#include <ostream>

namespace launchercore {

class StreamUtil {
public:
    static constexpr size_t BufferSize = 16384;

    // Copies until the source has no more bytes; a failed write raises IoError.
    static void Copy(std::istream& source, std::ostream& target);
};

}  // namespace launchercore
