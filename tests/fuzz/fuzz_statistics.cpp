// Fuzz target of the track statistics: any configuration text is read as
// "statistiken.stats"; what the manager holds (counts never negative,
// records sorted, bounded and with valid times) is saved and read again
// into the same values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/SpeedwayStatistik.h"
#include "game/rules/StatistikManager.h"
#include "platform/win32/textcodec.h"

namespace {

// Aborts rather than using assert, so a broken rule still ends the run when NDEBUG is defined.
void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  // Text that does not parse is no failure; the input simply ends here.
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  StatistikManager manager;
  manager.load(root);
  for (const SpeedwayStatistik* track : manager.getStatistiken()) {
    // The finite test is needed besides the comparison, because infinity also passes ">= 0.0".
    check(track->getRuns() >= 0 && track->getTimeDriven() >= 0.0 && std::isfinite(track->getTimeDriven()));
    const auto records = track->getRecords();
    check(records.size() <= SpeedwayStatistik::kMaxRecords);
    for (std::size_t i = 0; i < records.size(); ++i) {
      check(std::isfinite(records[i]->getTime()) && records[i]->getTime() >= 0.0);
      // Equal times may stand side by side; the guard keeps i - 1 from wrapping around at the
      // first record.
      if (i > 0) check(records[i - 1]->getTime() <= records[i]->getTime());
    }
  }
  Trov::XMLNode saved(L"STATISTIKEN");
  manager.save(saved);
  Trov::XMLNode back;
  // Loading from the text, not from the saved tree, puts the writing and parsing of every value
  // under test too.
  check(back.load(saved.toText(), 1));
  StatistikManager again;
  again.load(back);
  // Must come before the loop, which uses one index for both lists and so also demands the same
  // track order.
  check(again.getStatistiken().size() == manager.getStatistiken().size());
  for (std::size_t i = 0; i < manager.getStatistiken().size(); ++i) {
    const SpeedwayStatistik& a = *manager.getStatistiken()[i];
    const SpeedwayStatistik& b = *again.getStatistiken()[i];
    // Times are compared exactly, so the saved text must carry enough digits to restore the same
    // double.
    check(a.getTrackName() == b.getTrackName() && a.getRuns() == b.getRuns() && a.getTimeDriven() == b.getTimeDriven());
    const auto ra = a.getRecords();
    const auto rb = b.getRecords();
    check(ra.size() == rb.size());
    for (std::size_t k = 0; k < ra.size(); ++k)
      check(ra[k]->getTime() == rb[k]->getTime() && ra[k]->getDriverName() == rb[k]->getDriverName() &&
            ra[k]->getYear() == rb[k]->getYear() && ra[k]->getMinute() == rb[k]->getMinute());
  }
  return 0;
}
