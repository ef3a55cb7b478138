/*
 * Saves the deployment settings and application version at construction and restores them, with
 * other engine globals, at destruction. Create it before the test changes any of these, or the
 * changed values are what gets put back.
 */
#include "tests/support/TestWorld.h"

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/player/Player.h"
#include "engine/render/RenderBackend.h"
#include "launchercore/foundation/DeploymentConfig.h"

namespace testsupport {

TestWorld::TestWorld()
    : deployment_(std::make_unique<launchercore::DeploymentConfig>(launchercore::DeploymentConfig::Current())),
      version_(engine::Application::Version()) {}

TestWorld::~TestWorld() {
    // The scene first: its components may still use the settings and folders while they end.
    engine::Scene::DestroyAll();
    engine::Player::SetRenderBackend(nullptr);
    engine::Time::Reset();
    engine::Debug::SetConsoleEnabled(true);
    engine::Application::ResetQuit();
    engine::Application::ResetFolders();
    engine::Application::SetVersion(version_);
    launchercore::DeploymentConfig::SetCurrent(*deployment_);
}

void TestWorld::Deploy(const std::function<void(launchercore::DeploymentConfig&)>& change) {
    // The change is made on a copy, so the settings in force stay as they were if it throws. Each
    // call starts from the current settings, so successive changes add up.
    launchercore::DeploymentConfig settings = launchercore::DeploymentConfig::Current();
    change(settings);
    launchercore::DeploymentConfig::SetCurrent(std::move(settings));
}

}  // namespace testsupport
