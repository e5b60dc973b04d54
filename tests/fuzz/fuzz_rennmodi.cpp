// Fuzz target of the race modes: any configuration text is read as
// "data\rennmodi.rm". Every mode's driving-data shares rise to exactly 1,
// its car count stays within the limit, and a mode started with one human in
// a car of the input's first "CAR" node starts a round with a whole grid and
// ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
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
  RennmodusManager manager;
  manager.load(root);
  const Trov::XMLNode* carNode = root.getChild(L"CAR");
  SelectableScenePart* part = ScenePartManager::createFromXml(carNode != nullptr ? *carNode : Trov::XMLNode(L"CAR"));
  auto* car = dynamic_cast<CarScenePart*>(part);

  for (int i = 0; i < manager.getModusCount(); ++i) {
    Rennmodus& modus = *manager.getModus(i);
    const std::vector<KIDataProp>& shares = modus.getKIDataShares();
    check(!shares.empty() && shares.back().share == 1.0);
    for (std::size_t k = 0; k < shares.size(); ++k) {
      check(shares[k].share >= 0.0 && shares[k].share <= 1.0);
      if (k > 0) check(shares[k - 1].share <= shares[k].share);
    }
    check(modus.getComputerCarCount() >= 0 && modus.getComputerCarCount() <= Rennmodus::kMaxCars);
    check(modus.getLapCount() != 0 || dynamic_cast<Einzelrennen*>(&modus) == nullptr);
    check(modus.startModus(1));
    check(!modus.startRound());  // the human has no car yet
    modus.setHumanCar(car, 0);
    if (car != nullptr) {
      check(modus.startRound());
      const auto grid = modus.getStartGrid();
      check(grid.size() == modus.getAllParticipants().size());
      std::vector<bool> seen(grid.size(), false);
      for (const Participant* p : grid) {
        check(p->startPosition >= 0 && static_cast<std::size_t>(p->startPosition) < grid.size());
        check(!seen[static_cast<std::size_t>(p->startPosition)]);
        seen[static_cast<std::size_t>(p->startPosition)] = true;
        check(p->carPart != nullptr);
      }
      modus.update(1.0);
      modus.finishRound();
    }
    modus.nextRound();
    check(modus.getModeState() == Rennmodus::STATE_IDLE || dynamic_cast<Meisterschaft*>(&modus) != nullptr);
    modus.endModus();
  }
  part->release();
  return 0;
}
