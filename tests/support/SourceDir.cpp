/*
 * Hands callers the source root that was fixed at compile time.
 */
#include "tests/support/SourceDir.h"

namespace testsupport {
// The macro's string must outlive the call, as a literal does.
const char* sourceDir() { return TOLVO_SOURCE_DIR_VALUE; }
}  // namespace testsupport
