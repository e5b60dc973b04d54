// DeferredLightHost: the deferred renderer's side of the lights that scene
// objects carry on their light attach points.
//
// The engine object installs one for its render manager's deferred
// renderer (BaseObjekt::setAttachedLightHost). Lights are made as copies of
// the renderer's templates, attached to the object's attach point, and
// added to and removed from its active lights. Anything that is not a
// deferred light is ignored. Main thread only.
#pragma once

#include <string>

#include "engine/objects/LightAttachPoint.h"

namespace Trov {

class DeferredRenderer;

class DeferredLightHost : public AttachedLightHost {
 public:
  explicit DeferredLightHost(DeferredRenderer* renderer) : m_renderer(renderer) {}

  NamedObject* createLightFromTemplate(const std::wstring& templateName, AttachPoint* point) override;
  void addLight(NamedObject* light) override;
  void removeLight(NamedObject* light) override;

 private:
  DeferredRenderer* m_renderer;  // not owned
};

}  // namespace Trov
