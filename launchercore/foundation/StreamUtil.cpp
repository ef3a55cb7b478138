/*
 * Copies one stream into another through a fixed buffer, so memory use does not grow with the
 * length of the data.
 */
#include "launchercore/foundation/StreamUtil.h"

#include <vector>

#include "launchercore/foundation/Errors.h"

namespace launchercore {

void StreamUtil::Copy(std::istream& source, std::ostream& target) {
    std::vector<char> buffer(BufferSize);
    for (;;) {
        source.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize count = source.gcount();
        // The count decides, not the stream's state: a short last read sets the fail bit but still
        // delivers bytes. A source of 40000 bytes gives 16384, 16384, 7232 and then 0.
        if (count <= 0) break;
        if (!target.write(buffer.data(), count)) throw IoError("Cannot write to the target stream");
    }
    // Only bad() marks a real read error here, as reaching the end normally sets the fail bit too.
    if (source.bad()) throw IoError("Cannot read from the source stream");
}

}  // namespace launchercore
