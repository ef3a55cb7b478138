// The account-service stand-in as its own program, for the launcher's local demo:
//
//   account-service --port 8444 --cert server.pem --key server.key --users users.json
//                   [--deployment deployment.json]
//
// The client id and secret are the deployment's (default: the file named by CORVESSA_DEPLOYMENT).
// Port 0 takes a free one. Prints "listening on <base address>" once ready, then serves until
// SIGTERM or SIGINT. Prints nothing it receives.
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "launchercore/foundation/DeploymentConfig.h"
#include "tests/support/AccountService.h"

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    for (const char* required : {"--port", "--cert", "--key", "--users"}) {
        if (!options.count(required)) {
            std::cerr << "usage: account-service --port N --cert FILE --key FILE --users FILE [--deployment FILE]\n";
            return 2;
        }
    }
    // Block the stop signals before any thread starts, so only sigwait below receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        auto deployment = options.count("--deployment")
                              ? launchercore::DeploymentConfig::Load(options["--deployment"])
                              : launchercore::DeploymentConfig::Current();
        testsupport::AccountService service({options["--cert"], options["--key"]}, deployment.ClientId,
                                            deployment.ClientSecret, testsupport::AccountService::ReadUsers(options["--users"]));
        service.Start(static_cast<uint16_t>(std::stoul(options["--port"])));
        std::cout << "listening on " << service.BaseUrl() << std::endl;
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::cerr << "account-service: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
