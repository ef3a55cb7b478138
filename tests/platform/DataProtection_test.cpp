/*
 * Exercises DataProtection with real key files in temporary folders. The key folder stands for the
 * user: it is a process-wide setting, and switching it plays another user. Protect creates the key
 * on first use, while Unprotect never does. Two kinds of failure are kept apart: bytes the current
 * key cannot open answer nullopt, and a key file that is not acceptable throws ProtectionError.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/DataProtection.h"
#include "tests/support/TempDir.h"

using namespace platform;
using testsupport::ModeOf;
using testsupport::TempDir;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class DataProtectionTest : public ::testing::Test {
protected:
    // Must stay declared before the two paths, which are built from it. Neither key folder exists
    // at the start; SetUp selects A's before each test, since a test may leave B's selected.
    TempDir temp{"dataprotection"};
    std::filesystem::path userA = temp / "a" / "keys";
    std::filesystem::path userB = temp / "b" / "keys";
    void SetUp() override { DataProtection::SetKeyFolder(userA); }
};

TEST_F(DataProtectionTest, RoundTripsForTheSameUserOnly) {
    for (const std::string& text : {std::string(), std::string("secret"), std::string(5000, '\0')}) {
        // The round before ended with B's folder selected.
        DataProtection::SetKeyFolder(userA);
        auto protectedBytes = DataProtection::Protect(Bytes(text));
        EXPECT_EQ(DataProtection::Unprotect(protectedBytes), Bytes(text));
        // Random nonce: the same plain bytes never give the same protected bytes.
        EXPECT_NE(DataProtection::Protect(Bytes(text)), protectedBytes);

        DataProtection::SetKeyFolder(userB);
        EXPECT_EQ(DataProtection::Unprotect(protectedBytes), std::nullopt) << "another user without a key";
        // Called for its side effect: B now has a key of its own, so the next check meets a
        // different key rather than none.
        DataProtection::Protect(Bytes("make B's key"));
        EXPECT_EQ(DataProtection::Unprotect(protectedBytes), std::nullopt) << "another user with a key";
    }
}

TEST_F(DataProtectionTest, KeyFileAndFolderArePrivate) {
    EXPECT_EQ(DataProtection::Unprotect(DataProtection::Protect(Bytes("x"))), Bytes("x"));
    EXPECT_EQ(ModeOf(userA), 0700u);
    // The missing parent folder is created along with the key folder, and must be as private.
    EXPECT_EQ(ModeOf(userA.parent_path()), 0700u);
    EXPECT_EQ(ModeOf(userA / "protection.key"), 0600u);
    EXPECT_EQ(std::filesystem::file_size(userA / "protection.key"), 32u);
    // Only the key file is left behind, no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(userA), std::filesystem::directory_iterator()), 1);
}

TEST_F(DataProtectionTest, BytesThatWereNotProtectedOrWereDamagedAnswerNothing) {
    auto good = DataProtection::Protect(Bytes("the token record"));
    std::vector<std::vector<uint8_t>> bad = {{}, Bytes("CVP1"), Bytes("plain bytes of an earlier release, long enough")};
    // Flips the lowest bit of every seventh byte, from byte 0 on, one per copy, so damage is tried
    // along the whole length. The copy one byte short covers truncation.
    for (size_t i = 0; i < good.size(); i += 7) {
        auto flipped = good;
        flipped[i] ^= 0x01;
        bad.push_back(flipped);
    }
    bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));
    for (const auto& bytes : bad) EXPECT_EQ(DataProtection::Unprotect(bytes), std::nullopt);
    // The undamaged bytes still open, so the refusals above came from the bytes and not from the
    // key.
    EXPECT_EQ(DataProtection::Unprotect(good), Bytes("the token record"));
}

TEST_F(DataProtectionTest, UnprotectDoesNotCreateAKey) {
    EXPECT_EQ(DataProtection::Unprotect(Bytes("CVP1 and some more bytes to reach the minimum")), std::nullopt);
    // Not even the folder may appear: reading leaves no trace on disk.
    EXPECT_FALSE(std::filesystem::exists(userA));
}

TEST_F(DataProtectionTest, KeyFileThatOthersCanReadOrThatIsALinkIsRefused) {
    auto protectedBytes = DataProtection::Protect(Bytes("x"));
    auto key = userA / "protection.key";

    ASSERT_EQ(::chmod(key.c_str(), 0640), 0);
    EXPECT_THROW(DataProtection::Protect(Bytes("x")), DataProtection::ProtectionError);
    EXPECT_THROW(DataProtection::Unprotect(protectedBytes), DataProtection::ProtectionError);
    // With the mode restored the old bytes open again, which shows that the refusals left the key
    // unchanged.
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    EXPECT_EQ(DataProtection::Unprotect(protectedBytes), Bytes("x"));

    // A link planted in place of the key file is not followed, even to a private file.
    std::filesystem::rename(key, temp / "elsewhere.key");
    // The rename kept the key's content and its 0600 mode, so the link is the only reason left to
    // refuse it.
    std::filesystem::create_symlink(temp / "elsewhere.key", key);
    EXPECT_THROW(DataProtection::Protect(Bytes("x")), DataProtection::ProtectionError);
    EXPECT_THROW(DataProtection::Unprotect(protectedBytes), DataProtection::ProtectionError);

    // A truncated key file is damaged, not silently replaced.
    std::filesystem::remove(key);
    testsupport::WriteFile(key, "short");
    // Mode 0600 rules out the permission check, so the refusal comes from the length: 5 bytes
    // instead of 32.
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    EXPECT_THROW(DataProtection::Protect(Bytes("x")), DataProtection::ProtectionError);
}

TEST_F(DataProtectionTest, ConcurrentFirstUseAgreesOnOneKey) {
    // Sized before the threads start, so each writes its own element and nothing is reallocated
    // under them.
    std::vector<std::vector<uint8_t>> results(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = DataProtection::Protect(Bytes("same")); });
    for (auto& t : threads) t.join();
    // The threads raced to create the key. Had one used a key that did not end up in the file, its
    // result would answer nullopt here.
    for (const auto& r : results) EXPECT_EQ(DataProtection::Unprotect(r), Bytes("same"));
}

}  // namespace
