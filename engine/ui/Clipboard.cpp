/*
 * Routes clipboard text through the connected functions, or through a string in memory where one
 * is not set; all calls share one Provider.
 */
#include "engine/ui/Clipboard.h"

namespace engine::Clipboard {
namespace {

struct Provider {
    std::string memory;
    std::function<std::string()> get;
    std::function<void(const std::string&)> set;
};

// Constructed on first use, so it does not depend on static initialization order.
Provider& State() {
    static Provider provider;
    return provider;
}

}  // namespace

std::string GetText() { return State().get ? State().get() : State().memory; }

void SetText(const std::string& text) {
    if (State().set) State().set(text);
    else State().memory = text;
}

void SetProvider(std::function<std::string()> get, std::function<void(const std::string&)> set) {
    State().get = std::move(get);
    State().set = std::move(set);
}

}  // namespace engine::Clipboard
