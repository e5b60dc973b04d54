#include "game/app/Tolvo.h"

#include "engine/core/MeasureManager.h"
#include "engine/core/TrovEngine.h"

namespace {

constexpr double kMaxFps = 60.0;

}  // namespace

Tolvo::Tolvo() : m_engine(&Trov::TrovEngine::getInstance()) {
  m_engine->updateSignal.connect(this, &Tolvo::update);
  m_engine->renderSignal.connect(this, &Tolvo::render);
  m_engine->setMaxFps(kMaxFps);
  Trov::Measures::setProfilingEnabled(false);
}

Tolvo::~Tolvo() { disconnect_all(); }

void Tolvo::update() {}

void Tolvo::render() {}
