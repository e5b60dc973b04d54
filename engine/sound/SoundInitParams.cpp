/*
 * Reads the sound start settings from an XML node and writes them back. load lays the node over
 * the current values, and an absent part does not mean the same everywhere: creation flags are
 * cleared, while a missing RUNTIME_PARAMS or INIT_3D keeps the old value. save writes its nodes to
 * suit these rules.
 */
#include "engine/sound/SoundInitParams.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"

namespace Trov {

bool SoundInitParams::load(const XMLNode& node) {
  MyLogger& log = MyLogger::getInstance();
  log.write(10, LOG_TYPE_INFO, L"Trov::SoundInitParams::load\n", true);
  log.beginBlock();
  // Rebuilt from zero, so a flag set by an earlier load goes off when its node or attribute is
  // missing.
  m_CreationFlags = 0;
  if (const XMLNode* flags = node.getChild(L"CREATION_FLAGS")) {
    if (const XMLAttribute* a = flags->getAttribute(L"AUDITION_MODE"); a && a->getBool())
      m_CreationFlags |= kAuditionMode;
    if (const XMLAttribute* a = flags->getAttribute(L"DEBUG_MODE"); a && a->getBool()) m_CreationFlags |= kDebugMode;
  }
  if (const XMLNode* runtime = node.getChild(L"RUNTIME_PARAMS")) {
    if (const XMLAttribute* a = runtime->getAttribute(L"LOOK_AHEAD_TIME")) {
      const int value = a->getInt();
      // Tested before the cast, which would turn -1 into 4294967295.
      if (value >= 0) {
        m_runtime_params.lookAheadTime = static_cast<std::uint32_t>(value);
      } else {
        TROV_LOG(log, 50, LOG_TYPE_WARNING,
                 L"Trov::SoundInitParams::load: LOOK_AHEAD_TIME " << value << L" is negative, keeping "
                                                                  << m_runtime_params.lookAheadTime << std::endl);
      }
    } else {
      // Written without the time: the writer's way of saying 250.
      m_runtime_params.lookAheadTime = kDefaultLookAheadTime;
    }
  }
  if (const XMLAttribute* a = node.getAttribute(L"INIT_3D")) m_init3D = a->getBool();
  log.endBlock();
  return true;
}

bool SoundInitParams::save(XMLNode& node) const {
  MyLogger::getInstance().write(10, LOG_TYPE_INFO, L"Trov::SoundInitParams::save\n", true);
  auto* flags = new XMLNode(L"CREATION_FLAGS");
  // A cleared flag is simply left out, which load reads as off.
  if (m_CreationFlags & kAuditionMode) flags->addAttribute(new XMLAttribute(L"AUDITION_MODE", 1));
  if (m_CreationFlags & kDebugMode) flags->addAttribute(new XMLAttribute(L"DEBUG_MODE", 1));
  node.addChild(flags);
  auto* runtime = new XMLNode(L"RUNTIME_PARAMS");
  runtime->addAttribute(
      new XMLAttribute(L"LOOK_AHEAD_TIME", static_cast<unsigned int>(m_runtime_params.lookAheadTime)));
  node.addChild(runtime);
  // Written even when false, unlike the flags above: load would otherwise keep whatever value the
  // object already had.
  node.addAttribute(new XMLAttribute(L"INIT_3D", m_init3D ? 1 : 0));
  return true;
}

}  // namespace Trov
