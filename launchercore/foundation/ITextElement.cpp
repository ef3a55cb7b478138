/*
 * Holds the out-of-line definition of the interface's virtual destructor.
 */
#include "launchercore/foundation/ITextElement.h"

namespace launchercore {

ITextElement::~ITextElement() = default;

}  // namespace launchercore
