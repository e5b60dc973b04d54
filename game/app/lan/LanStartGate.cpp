#include "game/app/lan/LanStartGate.h"

bool LanStartGate::mayContinue(LoadStage stage) {
  if (!m_side.gameOpen()) return true;
  switch (stage) {
    case LoadStage::Begin:
      return !m_side.hosting() || m_side.racePlayersSettled();
    case LoadStage::Agree:
      if (m_side.hosting()) {
        m_side.sendStartParams();
      } else {
        if (!m_side.startParamsReceived()) return false;
        if (!m_side.takeStartParams()) return false;
      }
      m_side.sendOwnCarChoice();
      return true;
    case LoadStage::CarChoices:
      return m_side.carChoicesComplete();
    case LoadStage::Go:
      if (!m_side.hosting()) return m_side.startReceived();
      if (!m_side.allClientsLoaded()) return false;
      if (m_side.allClientsStarted()) return true;
      // Unsigned difference: the tick count may wrap.
      if (m_side.now() - m_lastStartSend > kStartResendMs) {
        m_side.sendStart();
        m_lastStartSend = m_side.now();
      }
      return false;
  }
  return true;
}

void LanStartGate::onLevelLoaded() {
  if (m_side.gameOpen() && !m_side.hosting()) m_side.sendLoadFinished();
}
