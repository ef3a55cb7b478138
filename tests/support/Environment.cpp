/*
 * Set saves a variable's value before first changing it, and the destructor restores the saved
 * ones, clearing those that did not exist.
 */
#include "tests/support/Environment.h"

#include <cstdlib>

namespace testsupport {

namespace {

void Put(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

}  // namespace

Environment::~Environment() {
    for (const auto& [name, value] : saved_) Put(name, value);
}

void Environment::Set(const std::string& name, const std::optional<std::string>& value) {
    // A later Set would find the test's own value, so only the first saves.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    Put(name, value);
}

}  // namespace testsupport
