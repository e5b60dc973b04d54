// Fuzz target of the profile file: the input is "profile.prf" in a folder of
// its own, read by a profile manager (a damaged file is kept aside). Every
// profile it holds must come back unchanged through its own save.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// A folder of this process's own, removed at exit.
struct Folder {
  Folder() : path(std::filesystem::temp_directory_path() / ("tolvo-fuzz-profiles-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
  std::filesystem::path path;
};

const std::filesystem::path& folder() {
  static const Folder folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  const std::filesystem::path file = folder() / "profile.prf";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) std::filesystem::remove(entry, error);
  if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }

  ProfilManager manager;
  manager.load(file.wstring());
  check(manager.getActiveProfil() == nullptr || manager.findProfil(manager.getActiveProfil()->getName()) != nullptr);
  for (int i = 0; i < manager.getProfilCount(); ++i) {
    Profil* profile = manager.getProfil(i);
    check(!manager.checkNewName(profile->getName()).empty());  // taken by itself: names are unique
    check(profile->getTime() >= 0.0 && profile->getDistance() >= 0.0);
    Trov::XMLNode node(L"PROFIL");
    profile->save(node);
    Trov::XMLNode back;
    check(back.load(node.toText(), 1));
    Profil again(back);
    check(again.getName() == profile->getName());
    check(again.getMoney() == profile->getMoney());
    check(again.getTime() == profile->getTime());
    check(again.getDistance() == profile->getDistance());
    check(again.getUnlocked() == profile->getUnlocked());
  }
  manager.load(L"");  // nothing is written when the manager goes
  return 0;
}
