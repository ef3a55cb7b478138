#pragma once
// Round-trips a sample text through zlib compression and Base64 when it starts, and shows the
// sample, the Base64 text and the decoded text (or the failure) in the text on its object.
#include "engine/Component.h"

namespace launchercore {

class CompressionSelfTest : public engine::Component {
public:
    static constexpr const char* Sample = "Corvessa compression self-test. ";
    static constexpr const char* ResultFormat = "Sample: {0}\nBase64: {1}\nDecoded: {2}";

protected:
    void Start() override;
};

}  // namespace launchercore
