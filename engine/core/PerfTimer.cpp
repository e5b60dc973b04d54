/*
 * Turns clock readings into a real and a game step per update, sums both and broadcasts them. The
 * constructor registers the console commands, picks the clock source and takes the first reading,
 * from which the first update measures. A 32-bit pause mask gates game time only: one set bit
 * makes the game step 0 while real time runs on.
 */
#include "engine/core/PerfTimer.h"

#include <cmath>

#include "engine/core/MeasureTime.h"
#include "engine/core/MyLogger.h"
#include "platform/win32/clock.h"
#include "platform/win32/msvcnum.h"

namespace Trov {

namespace {

// The modulo keeps the shift below the width of the mask; slots 5 and 37 therefore share bit 5.
constexpr DWORD bitOf(unsigned char slot) { return DWORD(1) << (slot % 32u); }

}  // namespace

PerfTimer::PerfTimer(bool usePerformanceCounter) {
  addCommands({
      {L"TIME_Pause", 2, L"TIME_Pause 0/1 Pauseslot; pausiert oder aktiviert den Pauseslot",
       [this](TypedConsoleCommand& typed) {
         const bool on = typed.getBool(0);
         const unsigned char slot = static_cast<unsigned char>(typed.getInt(1) & 0xFF);
         setPauseSlot(slot, on);
         typed.setReply(L"");
       }},
      {L"TIME_UserTimeFaktor", 1,
       L"TIME_UserTimeFaktor faktor; multipliziert die echtzeit mit dem faktor um die spielzeit zu berechnen",
       [this](TypedConsoleCommand& typed) {
         setUserTimeFactor(typed.getDouble(0));
         typed.setReply(L"");
       }},
  });

  m_clock = ClockSource::choose(usePerformanceCounter);
  m_last = m_clock.read();
  m_current = m_last;
}

void PerfTimer::restartStep() {
  m_last = m_clock.read();
  m_current = m_last;
}

void PerfTimer::update() {
  m_current = m_clock.read();
  bool steppedBack = false;
  m_realDelta = m_clock.secondsBetween(m_last, m_current, &steppedBack);
  if (steppedBack) {
    const ULONGLONG back = static_cast<ULONGLONG>(m_last) - static_cast<ULONGLONG>(m_current);
    // Tick counts are compared in their low 32 bits only, while the performance counter uses the
    // full difference.
    const double backTicks =
        m_clock.usePerformanceCounter ? static_cast<double>(back) : static_cast<double>(static_cast<DWORD>(back));
    TROV_LOG(MyLogger::getInstance(), 50, LOG_TYPE_WARNING,
             L"Trov::PerfTimer::update: clock stepped back by " << win32::formatG(backTicks * m_clock.secondsPerTick)
                                                                << L"s; step ignored" << std::endl);
  }
  if (m_pauseMask == 0) {
    m_gameDelta = m_userTimeFactor * m_realDelta;
    m_gameTime += m_gameDelta;
  } else {
    m_gameDelta = 0.0;
  }
  m_realTime += m_realDelta;
  // Moved forward before the signals, so a listener that calls restartStep keeps its new start;
  // after a backward step, measuring resumes from the lower reading.
  m_last = m_current;
  gameStepSignal.emit(m_gameDelta);
  realStepSignal.emit(m_realDelta);
}

void PerfTimer::setPauseSlot(const unsigned char& slot, const bool& on) {
  const DWORD oldMask = m_pauseMask;
  const DWORD newMask = on ? (oldMask | bitOf(slot)) : (oldMask & ~bitOf(slot));
  m_pauseMask = newMask;
  // Copies: a slot may change the clock again while these signals run.
  const unsigned char slotNumber = slot;
  const bool running = newMask == 0;
  // Setting slot 3 on a running clock gives mask 0x8 and both signals; adding slot 5 gives 0x28
  // and only pauseSlotSignal. Clearing slot 3 then leaves 0x20, still paused.
  if ((oldMask == 0) != (newMask == 0)) {
    pauseSlotSignal.emit(slotNumber, running);
    const bool paused = !running;
    pausedSignal.emit(paused);
  } else if (oldMask != newMask) {
    pauseSlotSignal.emit(slotNumber, running);
  }
}

void PerfTimer::setPausedAll(const bool& on) {
  const DWORD oldMask = m_pauseMask;
  m_pauseMask = on ? 0xFFFFFFFFu : 0u;
  const bool paused = m_pauseMask != 0;
  // Going from one set slot to all 32 emits nothing, as the clock was already paused. Clearing
  // also drops slots that were set individually.
  if ((oldMask != 0) != paused) pausedSignal.emit(paused);
}

bool PerfTimer::isPauseSlotSet(const unsigned char& slot) const { return (m_pauseMask & bitOf(slot)) != 0; }

bool PerfTimer::setUserTimeFactor(const double& factor) {
  // An infinite factor times a step of 0 would give not-a-number, which the running sum could
  // never shed.
  if (!std::isfinite(factor)) {
    TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_WARNING,
             L"Trov::PerfTimer::setUserTimeFactor: invalid factor "
                 << win32::formatG(factor) << L" ignored; factor stays " << win32::formatG(m_userTimeFactor)
                 << std::endl);
    return false;
  }
  m_userTimeFactor = factor;
  return true;
}

}  // namespace Trov
