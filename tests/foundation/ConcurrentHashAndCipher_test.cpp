// ctest-labels: threaded
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/HashUtil.h"
#include "launchercore/foundation/StringCipher.h"
#include "tests/support/TempDir.h"

using namespace launchercore;

// Installations are hashed and encrypted files read on several workers at once; each thread
// has its own read block, and the cipher's IV is set up once however many threads race to it.
TEST(ConcurrentUse, HashesAndCipherGiveTheSameAnswersOnEveryThread) {
    testsupport::TempDir dir;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 8; ++i) {
        files.push_back(dir / ("file" + std::to_string(i)));
        testsupport::WriteFile(files.back(), std::string(300000 + i * 7919, static_cast<char>('a' + i)));
    }
    std::vector<std::string> expected;
    for (const auto& f : files) expected.push_back(HashUtil::Sha1FileBase64(f));
    const std::string passPhrase = DeploymentConfig::Current().PassPhrase;

    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                size_t k = static_cast<size_t>(t + round) % files.size();
                if (HashUtil::Sha1FileBase64(files[k]) != expected[k]) ++wrong[t];
                if (StringCipher::Encrypt("1.2.3.4", passPhrase) != "dRHGttpkqRFwJGyUcgJjMQ==") ++wrong[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
