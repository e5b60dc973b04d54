// The software driver's shader disk cache for the game tests' players.
//
// Every start of the game compiles the same shaders, and on Mesa's software
// driver that compiling is about a third of the start's work. The tests run
// without the cache (TestEnvironment.cpp) because it stores through a thread
// of its own that a forked child does not have: a child that forked after its
// parent opened OpenGL with the cache would wait forever. So a process turns
// the cache on only where no fork follows its OpenGL: in a forked player
// before its game starts, or in a test that runs the game itself and forks
// nothing afterwards. The cache is shared by all test programs of the build
// folder ("test-shader-cache" beside "bin"), so only the first start of a
// test run compiles.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace testsupport {

inline void useSharedShaderCache() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  const fs::path dir = program.parent_path().parent_path() / "test-shader-cache";
  fs::create_directories(dir, ec);
  if (ec) return;
  setenv("MESA_SHADER_CACHE_DIR", dir.c_str(), 1);
  setenv("MESA_SHADER_CACHE_MAX_SIZE", "256M", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
}

}  // namespace testsupport
