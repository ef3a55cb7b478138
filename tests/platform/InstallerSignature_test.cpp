/*
 * Tests that an installer passes only with a matching Ed25519 signature, and that what is started
 * afterwards is what was checked. The fixture makes two key pairs once for the suite and signs a
 * small shell script in a fresh folder for each test. One group of cases damages the files before
 * Check; the others swap them after or during it, start the open file held by the result, and read
 * a marker file to learn which script ran.
 */
#include "platform/InstallerSignature.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/ProgramSpawn.h"
#include "tests/support/Eventually.h"
#include "tests/support/ReplaceOnFirstOpen.h"
#include "tests/support/SigningKey.h"
#include "tests/support/TempDir.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;
namespace sig = platform::InstallerSignature;

namespace {

// The tests that use this default content only check it. Those that start an installer pass a
// script with the marker's path written into it.
const std::string Installer = "#!/bin/sh\necho started > \"$1\"\n";

class InstallerSignatureTest : public ::testing::Test {
protected:
    // Key pairs are shared by the suite's tests, which only sign with them or read the public key;
    // their folder has to last until the suite ends.
    static void SetUpTestSuite() {
        keys = std::make_unique<TempDir>("installer-keys");
        good = testsupport::SigningKey::Make(keys->Path(), "good");
        other = testsupport::SigningKey::Make(keys->Path(), "other");
    }
    static void TearDownTestSuite() { keys.reset(); }

    // A signed installer in the folder: setup.sh and setup.sh.sig.
    fs::path SignedInstaller(const std::string& content = Installer) {
        const fs::path file = dir / "setup.sh";
        WriteFile(file, content);
        // Signs the file as it is on disk, so the content must be written first. Any later edit
        // makes the signature stale, which the cases rely on.
        good.Sign(file, file.string() + sig::SignatureSuffix);
        return file;
    }
    static fs::path SignatureOf(const fs::path& file) { return file.string() + sig::SignatureSuffix; }

    static inline std::unique_ptr<TempDir> keys;
    // Installers are signed with good alone; other serves as the key that must not match.
    static inline testsupport::SigningKey good, other;
    TempDir dir{"installer"};
};

// Starts the checked bytes and answers what they wrote into the marker ("" when they did not run).
std::string StartAndRead(const sig::CheckResult& result, const fs::path& dir, const fs::path& marker) {
    pid_t pid = 0;
    if (platform::ProgramSpawn::StartOpenFile(result.Installer.Get(), dir, true, pid) != 0) return {};
    // Waits for content and not just for the file, because the shell creates the marker when it
    // opens the redirection, before echo has written to it.
    if (!testsupport::Eventually([&] { return fs::exists(marker) && !ReadFile(marker).empty(); })) return {};
    return ReadFile(marker);
}

// The steps are plain function pointers, so their lambdas capture nothing and get the paths as
// arguments. The refusal is a part of the expected message, not all of it.
struct Case {
    const char* name;
    // Changes the signed installer setup.sh (and its signature) before the check.
    void (*arrange)(const fs::path& dir, const fs::path& installer);
    bool useOtherKey;
    const char* refusal;  // empty: the check passes
};

TEST_F(InstallerSignatureTest, AcceptsOnlyAnIntactSignedRegularFile) {
    const Case cases[] = {
        {"good", [](const fs::path&, const fs::path&) {}, false, ""},
        {"tampered byte",
         [](const fs::path&, const fs::path& file) {
             std::string bytes = ReadFile(file);
             // Turns the b of "#!/bin/sh" into a c. The length stays the same, so only the
             // signature can reveal the change.
             bytes[3] ^= 1;
             WriteFile(file, bytes);
         },
         false, "does not match"},
        {"wrong key", [](const fs::path&, const fs::path&) {}, true, "does not match"},
        {"missing signature", [](const fs::path&, const fs::path& file) { fs::remove(SignatureOf(file)); }, false,
         "signature is missing"},
        {"empty signature", [](const fs::path&, const fs::path& file) { WriteFile(SignatureOf(file), ""); }, false,
         "signature is empty"},
        {"short signature",
         [](const fs::path&, const fs::path& file) { WriteFile(SignatureOf(file), ReadFile(SignatureOf(file)).substr(1)); },
         false, "not a 64-byte"},
        {"installer is a link to a signed file",
         [](const fs::path& dir, const fs::path& file) {
             // The target keeps its signed bytes and the signature still lies beside the link's
             // name, so being a link is the only ground for refusal.
             fs::rename(file, dir / "real.sh");
             fs::create_symlink(dir / "real.sh", file);
         },
         false, "installer is a link"},
        {"signature is a link",
         [](const fs::path& dir, const fs::path& file) {
             fs::rename(SignatureOf(file), dir / "real.sig");
             fs::create_symlink(dir / "real.sig", SignatureOf(file));
         },
         false, "signature is a link"},
        {"installer is a FIFO",
         [](const fs::path&, const fs::path& file) {
             fs::remove(file);
             // With no writer on the FIFO, a check that opened it in the ordinary blocking way
             // would never return.
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         false, "not a regular file"},
        {"installer is a folder",
         [](const fs::path&, const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         false, "not a regular file"},
        {"installer missing", [](const fs::path&, const fs::path& file) { fs::remove(file); }, false, "installer is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a folder, a FIFO or a link under this name; remove_all
        // takes each of them and does not follow a link. Every case then starts from a newly
        // signed installer.
        fs::remove_all(dir / "setup.sh");
        for (const char* name : {"setup.sh.sig", "real.sh", "real.sig"}) fs::remove(dir / name);
        const fs::path file = SignedInstaller();
        c.arrange(dir.Path(), file);
        auto result = sig::Check(file, SignatureOf(file), (c.useOtherKey ? other : good).PublicKey);
        if (*c.refusal == '\0') {
            EXPECT_TRUE(result.Passed()) << result.Refusal;
            EXPECT_EQ(result.Refusal, "");
        } else {
            EXPECT_FALSE(result.Passed());
            EXPECT_NE(result.Refusal.find(c.refusal), std::string::npos) << result.Refusal;
        }
    }
}

TEST_F(InstallerSignatureTest, RefusesAPublicKeySettingThatIsNoEd25519Key) {
    const fs::path file = SignedInstaller();
    // Cutting four characters removes one whole base64 group, so the rest may still decode but is
    // three bytes short of a key.
    for (const std::string& key : {std::string(), std::string("not a key"), good.PublicKey.substr(4)}) {
        auto result = sig::Check(file, SignatureOf(file), key);
        EXPECT_FALSE(result.Passed()) << key;
        EXPECT_NE(result.Refusal.find("not an Ed25519 public key"), std::string::npos) << result.Refusal;
    }
    // PublicKey is the bare base64 text, so adding the two marker lines is enough to form a PEM
    // key.
    const std::string pem = "-----BEGIN PUBLIC KEY-----\n" + good.PublicKey + "\n-----END PUBLIC KEY-----\n";
    EXPECT_TRUE(sig::Check(file, SignatureOf(file), pem).Passed()) << "the PEM form is accepted too";
}

TEST_F(InstallerSignatureTest, StartsExactlyTheCheckedBytesWhateverHappensToTheFileAfterTheCheck) {
    // Hides the outer Case within this test; its change step runs after the check, not before it.
    struct Case {
        const char* name;
        // Puts the other program in the installer's place after the check.
        void (*change)(const fs::path& dir, const fs::path& installer, const std::string& other);
    };
    const Case cases[] = {
        {"another file under its name",
         [](const fs::path& dir, const fs::path& installer, const std::string& other) {
             // A rename gives the name to another file, while the file that was checked lives on
             // for whoever holds it open.
             WriteFile(dir / "swap.sh", other);
             fs::permissions(dir / "swap.sh", fs::perms(0755));
             fs::rename(dir / "swap.sh", installer);
         }},
        {"the same file rewritten in place",
         [](const fs::path&, const fs::path& installer, const std::string& other) {
             // The inode comparison proves that the file itself was rewritten. An open handle to
             // it would now read the new bytes, so passing this case takes a separate copy.
             struct stat before {}, after {};
             ASSERT_EQ(::stat(installer.c_str(), &before), 0);
             WriteFile(installer, other);  // truncates and rewrites the same inode
             ASSERT_EQ(::stat(installer.c_str(), &after), 0);
             ASSERT_EQ(after.st_ino, before.st_ino);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path marker = dir / "marker.txt";
        // A marker left by the previous case also says "checked" and would hide a program that did
        // not start.
        fs::remove(marker);
        const fs::path file = SignedInstaller("#!/bin/sh\necho checked > '" + marker.string() + "'\n");
        auto result = sig::Check(file, SignatureOf(file), good.PublicKey);
        ASSERT_TRUE(result.Passed()) << result.Refusal;
        c.change(dir.Path(), file, "#!/bin/sh\necho changed > '" + marker.string() + "'\n");

        // What was checked can no longer change either.
        const int seals = ::fcntl(result.Installer.Get(), F_GET_SEALS);
        // F_GET_SEALS fails with -1 on a file that cannot carry seals, such as one on an ordinary
        // disk.
        ASSERT_GE(seals, 0) << "the checked bytes are not in a sealed memory file";
        // Together these seals forbid changing, extending and cutting the content; the mask lets
        // further seals be present.
        EXPECT_EQ(seals & (F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK), F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK);
        EXPECT_LT(::pwrite(result.Installer.Get(), "x", 1, 0), 0);

        EXPECT_EQ(StartAndRead(result, dir.Path(), marker), "checked\n");
    }
}

}  // namespace

// The installer is opened once: whatever takes its name the moment the check has opened it is
// neither what gets checked nor what gets started.
TEST_F(InstallerSignatureTest, OpensTheInstallerOnceSoAFileSwappedInDuringTheCheckIsNeverRun) {
    const fs::path marker = dir / "marker.txt";
    const fs::path file = SignedInstaller("#!/bin/sh\necho checked > '" + marker.string() + "'\n");
    const fs::path swap = dir / "swap.sh";
    WriteFile(swap, "#!/bin/sh\necho swapped > '" + marker.string() + "'\n");
    fs::permissions(swap, fs::perms(0755));

    // Declared outside the block so that the result outlives the replacer, which is needed only
    // during the check.
    sig::CheckResult result;
    {
        testsupport::ReplaceOnFirstOpen replace(file, swap);
        if (!replace.Available()) GTEST_SKIP() << replace.Problem();
        result = sig::Check(file, SignatureOf(file), good.PublicKey);
        EXPECT_TRUE(replace.Replaced());
        // A second open by path would have reached the swapped file, so the count has to be
        // exactly one.
        EXPECT_EQ(replace.Opens(), 1);
    }
    ASSERT_TRUE(result.Passed()) << result.Refusal;
    // Confirms that the swap took effect; otherwise the "checked" below would prove nothing.
    EXPECT_NE(ReadFile(file).find("swapped"), std::string::npos) << "the path now holds the other file";

    EXPECT_EQ(StartAndRead(result, dir.Path(), marker), "checked\n");
}
