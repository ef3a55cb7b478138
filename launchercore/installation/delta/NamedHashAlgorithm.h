#pragma once
#include <memory>

#include "launchercore/installation/delta/IStrongHash.h"

namespace launchercore {

// An OpenSSL digest under the name written into signature and delta files.
class NamedHashAlgorithm final : public IStrongHash {
public:
    // digestName is the OpenSSL name ("SHA1"); name is the one stored in files.
    NamedHashAlgorithm(const std::string& digestName, std::string name);
    ~NamedHashAlgorithm() override;

    const std::string& Name() const override { return name_; }
    std::int32_t HashLength() const override { return hashLength_; }
    std::vector<std::uint8_t> ComputeHash(FileStream& stream) override;
    std::vector<std::uint8_t> ComputeHash(std::span<const std::uint8_t> buffer, std::int64_t offset,
                                          std::int64_t count) override;
    void Begin() override;
    void Append(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> End() override;

private:
    struct Digest;
    std::unique_ptr<Digest> digest_;
    std::string name_;
    std::int32_t hashLength_;
};

}  // namespace launchercore
