// The source tree's root folder for tests and benchmarks that read the demo
// data or seed files straight from the checkout.
//
// The folder is compiled into one small object (SourceDir.cpp) instead of
// into every test file, so that the compiler cache shares the test objects
// between checkouts in different folders. Every test and benchmark target
// includes this header through the compiler's forced include.
#pragma once

namespace testsupport {
// Absolute path of the source tree, without a trailing slash.
const char* sourceDir();
}  // namespace testsupport

#define TOLVO_SOURCE_DIR (::testsupport::sourceDir())
