/*
 * Hands out kLinuxWords by reference, so callers share one object.
 */
#include "base/system_words.h"

namespace qv {

const SystemWords& system_words() { return kLinuxWords; }

}  // namespace qv
