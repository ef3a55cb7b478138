#pragma once
// Something that shows a text: the text component implements it, and localized texts write
// their translation through it.
#include <string>

namespace engine {

class ITextElement {
public:
    virtual ~ITextElement() = default;
    virtual void SetText(std::string text) = 0;
};

}  // namespace engine
