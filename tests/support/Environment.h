#pragma once
#include <map>
#include <optional>
#include <string>

namespace testsupport {

// Environment variables set or cleared for a test, each put back as it was when the object
// goes away.
class Environment {
public:
    Environment() = default;
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Sets the variable; nullopt clears it.
    void Set(const std::string& name, const std::optional<std::string>& value);

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testsupport
