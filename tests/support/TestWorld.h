#pragma once
#include <functional>
#include <memory>
#include <string>

namespace launchercore {
struct DeploymentConfig;
}

namespace testsupport {

// The process-wide state a test may change, put back when the object goes away: every scene
// object is destroyed (the toolkit's frame lists with them), the null render backend, a fresh
// frame clock, the log on the console again, no quit request, the application's own folders and
// version, and the deployment settings that were in force when the object was made.
//
// A fixture holds one as a member declared after the folders and servers its scene uses, so
// that the scene ends before they go.
class TestWorld {
public:
    TestWorld();
    ~TestWorld();
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    // Changes the deployment settings for the rest of the test.
    void Deploy(const std::function<void(launchercore::DeploymentConfig&)>& change);

private:
    std::unique_ptr<launchercore::DeploymentConfig> deployment_;
    std::string version_;
};

}  // namespace testsupport
