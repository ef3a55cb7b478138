/*
 * Runs the round trip inside a try block, so an exception from it becomes the shown text, while a
 * missing text component throws out of Start.
 */
#include "launchercore/app/CompressionSelfTest.h"

#include <string>

#include "engine/ui/Text.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/StringCompression.h"

namespace launchercore {

void CompressionSelfTest::Start() {
    auto text = GetComponent<engine::Text>();
    if (!text) throw InvalidOperationError("the compression self-test on '" + Name() + "' has no text component");
    std::string shown;
    try {
        std::string sample;
        // Five copies of the 32-character sample make 160 characters of repetitive input.
        for (int i = 0; i < 5; ++i) sample += Sample;
        std::string encoded = StringCompression::CompressToBase64(sample, StringCompression::BestLevel);
        std::string decoded = StringCompression::DecompressFromBase64(encoded);
        shown = ResultFormat;
        const std::string parts[] = {sample, encoded, decoded};
        for (int i = 0; i < 3; ++i) {
            std::string mark = "{" + std::to_string(i) + "}";
            // Neither the sample nor Base64 contains braces, so an inserted part cannot be
            // mistaken for a later mark.
            shown.replace(shown.find(mark), mark.size(), parts[i]);
        }
    } catch (const std::exception& e) {
        shown = std::string("self-test failed: ") + e.what();
    }
    text->SetText(shown);
}

}  // namespace launchercore
