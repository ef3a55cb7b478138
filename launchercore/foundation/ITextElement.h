#pragma once
// The text element a LocalizedText shows its translation in: a text component on the same
// scene object implements it.
#include <string>

namespace launchercore {

class ITextElement {
public:
    virtual ~ITextElement();
    virtual void SetText(std::string text) = 0;
};

}  // namespace launchercore
