/*
 * Gives the interface's virtual destructor its single out-of-line definition.
 */
#include "launchercore/foundation/ILocalizable.h"

namespace launchercore {

ILocalizable::~ILocalizable() = default;

}  // namespace launchercore
