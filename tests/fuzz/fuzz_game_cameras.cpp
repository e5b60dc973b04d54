// Fuzz target of the game's camera files: the root of any configuration
// text read as menu camera poses ("Menupos.pos"), as a camera-attach
// configuration (stepped through its cameras and every entry's attach
// points) and as selection menus ("menuitem.itm"). Every pose and every
// menu's place is a number, stepping names only listed names, and nothing
// steps for ever.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/app/race/CameraAttachConfig.h"
#include "game/app/menus/MenuCameraPresets.h"
#include "game/rules/SelectMenu.h"
#include "platform/win32/textcodec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool finite3(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool listed(const std::vector<std::wstring>& list, const std::wstring& name) {
  for (const std::wstring& item : list)
    if (item == name) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;

  MenuCameraPresets presets;
  presets.load(root);
  for (int state = 0; state < MenuCameraPresets::kCount; ++state) {
    const MenuCameraPreset& p = presets.get(state);
    check(finite3(p.lookAt) && finite3(p.direction));
    check(std::isfinite(p.distance) && p.distance >= 0.0f);
    for (float v : {p.zoomMin, p.zoomMax, p.fov, p.swingAngle, p.swingBlend}) check(std::isfinite(v));
  }

  CameraAttachConfig config;
  config.load(root);
  for (const Trov::XMLNode* child : root.getChildren()) config.load(*child);
  std::vector<std::wstring> cameras;
  for (const CameraAttachEntry& entry : config.getEntries()) cameras.push_back(entry.getCameraName());
  for (const CameraAttachEntry& entry : config.getEntries()) {
    check(listed(cameras, config.getNextCamera(entry.getCameraName())));
    check(listed(cameras, config.getPreviousCamera(entry.getCameraName())));
    check(entry.getAllAttachPoints().size() ==
          entry.getLocalAttachPoints().size() + entry.getGlobalAttachPoints().size());
    for (int mode = 0; mode <= 4; ++mode) {
      const std::vector<std::wstring>* list = entry.getList(mode);
      const std::wstring first = entry.getFirstAttachPoint(mode);
      if (list == nullptr || list->empty()) {
        check(first.empty());
        continue;
      }
      check(listed(*list, entry.getNextAttachPoint(first, mode)));
      check(listed(*list, entry.getPreviousAttachPoint(L"?", mode)));
    }
  }

  std::vector<SelectMenu*> menus;
  loadSelectMenus(root, menus);
  for (SelectMenu* menu : menus) {
    check(finite3(menu->getPosition()) && finite3(menu->getRotation()) && finite3(menu->getScale()));
    check(std::isfinite(menu->getFadeTime()));
    menu->selectNext(true);
    menu->update(0.1);
  }
  releaseSelectMenus(menus);
  return 0;
}
