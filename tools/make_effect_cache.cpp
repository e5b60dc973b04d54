// make_effect_cache: compiles the demo's effects ahead of time, into the
// compiled-effect cache the archive ships, so that a player's first start
// loads them instead of compiling every one.
//
//   make_effect_cache <output folder> <data folder> [<effect configuration>...]
//
// The data folder is the tree the demo archive is packed from (data/); the
// configurations are data-file names in it ("data\fx\fx_config.cfg" when none
// is given). The tool reads them as the game does: the data folder packed
// into an archive mounted first in the search order, the effect manager
// loading each configuration on a device (the null device here; the compiled
// form does not depend on it), with the effect cache on. The cache files are
// the ones the engine itself writes then, under its names, into
// "<output folder>\FXCache". That folder is replaced only when every effect
// was built; on any error it stays as it was and the exit code is 1.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/GOBWriter.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "platform/win32/textcodec.h"

namespace fs = std::filesystem;

namespace {

// Where the tool works: the packed sources and the cache being written, so a
// run cut short never leaves a half-filled cache in the output folder.
constexpr const char* kStagingName = ".make_effect_cache";
constexpr const wchar_t* kSourcesArchive = L"effect_sources.gob";

class NullDeviceD3D : public Trov::D3DInterface {
 public:
  NullDeviceD3D() {
    setDirect3DFactory([](UINT) { return d3d9::createNullDirect3D(); });
  }
};

int fail(const std::string& message) {
  std::fprintf(stderr, "make_effect_cache: %s\n", message.c_str());
  return 1;
}

std::string utf8(const std::wstring& text) { return win32::wideToUtf8(text); }

// The permutations and effects a configuration lists that the effect manager
// did not end up with, loaded ("Bundle/Permutation" or the effect's name).
std::vector<std::wstring> missingEffects(const Trov::XMLNode& config, Trov::EffectManager& manager) {
  std::vector<std::wstring> missing;
  for (const Trov::XMLNode* child : config.getChildren()) {
    const Trov::XMLAttribute* name = child->getAttribute(L"NAME");
    const std::wstring childName = name ? name->getValue() : std::wstring();
    if (child->getName() == L"EFFECT") {
      const Trov::Effect* effect = manager.getEffect(childName);
      if (effect == nullptr || !effect->isLoaded()) missing.push_back(childName);
    } else if (child->getName() == L"EFFECT_BUNDLE") {
      const Trov::EffectBundle* bundle = manager.getEffectBundle(childName);
      for (const Trov::XMLNode* perm : child->getChildren()) {
        if (perm->getName() != L"PERMUTATION") continue;
        std::wstring permName;
        if (const Trov::XMLAttribute* a = perm->getAttribute(L"NAME")) {
          permName = a->getValue();
        } else if (const Trov::XMLAttribute* e = perm->getAttribute(L"EXISTING_EFFECT")) {
          // "<bundle> <permutation>": listed here under the permutation's name.
          const std::wstring& value = e->getValue();
          const std::size_t space = value.find_last_of(L' ');
          permName = space == std::wstring::npos ? value : value.substr(space + 1);
        }
        const Trov::Effect* effect = bundle ? bundle->getPermutationEffect(permName) : nullptr;
        if (effect == nullptr || !effect->isLoaded()) missing.push_back(childName + L"/" + permName);
      }
    }
  }
  return missing;
}

// Packs the data folder into the staging folder's sources archive.
bool packSources(const fs::path& dataFolder, const fs::path& archive, std::string& why) {
  std::vector<Trov::GOBWriterEntry> entries;
  std::vector<std::wstring> skipped;
  std::wstring error;
  if (!Trov::collectGOBEntries(dataFolder.wstring(), entries, skipped, error) ||
      !Trov::writeGOBArchive(archive.wstring(), entries, error)) {
    why = utf8(error);
    return false;
  }
  return true;
}

// Builds every effect of the configurations with the working folder as the
// game's folder; the engine writes the cache into "FXCache" there.
int buildEffects(const std::vector<std::wstring>& configs) {
  Trov::GOBManager& archives = Trov::GOBManager::getInstance();
  auto* sources = new Trov::GOBFile(L"BASEGOB", kSourcesArchive, 0);
  if (!sources->isLoaded()) {
    sources->release();
    return fail("cannot read the packed data folder");
  }
  archives.addGOBFile(sources);
  archives.createDefaultOrder(1);
  // As the game's order without a shipped cache: the cache on the disk only,
  // so every effect is compiled afresh.
  archives.createOrder(Trov::Effect::cacheFolder(), 0).setSources({nullptr});

  Trov::Window window;
  Trov::D3DInitParams params(&window);
  params.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
  NullDeviceD3D d3d;
  if (!d3d.init(params)) return fail("cannot start the null device");
  Trov::Effect::setDeviceInterface(&d3d);
  Trov::Effect::useEffectCache = true;
  Trov::Effect::writeEffectCache = true;
  Trov::Effect::forceEffectCompile = false;

  Trov::EffectManager& manager = *Trov::EffectManager::getInstance();
  std::vector<std::wstring> missing;
  for (const std::wstring& name : configs) {
    Trov::XMLNode config;
    if (!config.load(name)) {
      missing.push_back(name);
      continue;
    }
    manager.load(config);
    for (const std::wstring& effect : missingEffects(config, manager)) missing.push_back(name + L": " + effect);
  }
  const int effects = static_cast<int>(manager.getEffects().size());
  const int compiles = Trov::Effect::compileCount();
  manager.clear();
  Trov::Effect::setDeviceInterface(nullptr);

  // A compiler's complaint already went to stderr with its message box.
  const bool complained = !win32::takeMessageBoxes().empty();
  if (!missing.empty()) {
    // The first ones name the fault; a missing file fails every effect made from it.
    constexpr std::size_t kListed = 20;
    std::string list;
    for (std::size_t i = 0; i < missing.size() && i < kListed; ++i) list += "\n  " + utf8(missing[i]);
    if (missing.size() > kListed) list += "\n  and " + std::to_string(missing.size() - kListed) + " more";
    return fail("not built:" + list);
  }
  if (complained) return fail("an effect reported errors (see above)");
  std::printf("make_effect_cache: %d effects loaded, %d compiled\n", effects, compiles);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_effect_cache <output folder> <data folder> [<effect configuration>...]\n");
    return 2;
  }
  // Nothing is shown: no window, no message box waiting for a click.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);

  std::error_code ec;
  const fs::path output = fs::absolute(argv[1], ec);
  const fs::path data = fs::absolute(argv[2], ec);
  if (ec || !fs::is_directory(data)) return fail(std::string("no data folder ") + argv[2]);
  std::vector<std::wstring> configs;
  for (int i = 3; i < argc; ++i) configs.push_back(win32::utf8ToWide(argv[i]));
  if (configs.empty()) configs.push_back(L"data\\fx\\fx_config.cfg");

  const fs::path staging = output / kStagingName;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) return fail("cannot make " + staging.string() + ": " + ec.message());
  std::string why;
  if (!packSources(data, staging / kSourcesArchive, why)) {
    fs::remove_all(staging, ec);
    return fail("cannot pack " + data.string() + ": " + why);
  }

  const fs::path previous = fs::current_path();
  fs::current_path(staging, ec);
  if (ec) return fail("cannot enter " + staging.string());
  int result = buildEffects(configs);
  fs::current_path(previous, ec);

  const fs::path built = staging / utf8(Trov::Effect::cacheFolder());
  const fs::path target = output / utf8(Trov::Effect::cacheFolder());
  if (result == 0) {
    // An empty cache (only effects that are never cached) is still a cache.
    fs::create_directories(built, ec);
    fs::remove_all(target, ec);
    if (!ec) fs::rename(built, target, ec);
    if (ec) result = fail("cannot move the cache to " + target.string() + ": " + ec.message());
  }
  fs::remove_all(staging, ec);
  if (result == 0) std::printf("make_effect_cache: written to %s\n", target.string().c_str());
  return result;
}
