#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "launchercore/installation/delta/IStrongHash.h"

namespace launchercore {

// Supplies a delta: its expected hash and its commands in file order.
class IDeltaSource {
public:
    using WriteDataAction = std::function<void(std::span<const std::uint8_t> bytes)>;
    using CopyAction = std::function<void(std::int64_t start, std::int64_t length)>;

    virtual ~IDeltaSource() = default;
    virtual const std::vector<std::uint8_t>& ExpectedHash() = 0;
    virtual std::shared_ptr<IStrongHash> HashAlgorithm() = 0;
    virtual void Apply(const WriteDataAction& writeData, const CopyAction& copy) = 0;
};

}  // namespace launchercore
