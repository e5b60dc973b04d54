// Fuzz target of the selectable parts: the root of any configuration text and
// each of its children are read as part files. Prices are never negative,
// spline scales never 0 or no number, and every start place has a rotation.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/textcodec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  std::vector<const Trov::XMLNode*> nodes{&root};
  for (const Trov::XMLNode* child : root.getChildren()) nodes.push_back(child);
  for (const Trov::XMLNode* node : nodes) {
    SelectableScenePart* part = ScenePartManager::createFromXml(*node);
    check(part->getPrice() >= 0);
    if (auto* track = dynamic_cast<SpeedwayScenePart*>(part)) {
      for (float scale : {track->getSplineScaleX(), track->getSplineScaleZ()})
        check(std::isfinite(scale) && scale != 0.0f);
      check(track->getStartPositions().size() == track->getStartRotations().size());
    }
    part->release();
  }
  return 0;
}
