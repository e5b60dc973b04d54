/*
 * Lets callers that know lights only as NamedObject create, add and remove them through the
 * renderer. Without a renderer, or with null or another kind of object, the calls do nothing;
 * creation returns null.
 */
#include "engine/render/DeferredLightHost.h"

#include "engine/render/DeferredLight.h"
#include "engine/render/DeferredRenderer.h"

namespace Trov {

NamedObject* DeferredLightHost::createLightFromTemplate(const std::wstring& templateName, AttachPoint* point) {
  if (m_renderer == nullptr) return nullptr;
  DeferredLight* source = m_renderer->getLightTemplate(templateName);
  if (source == nullptr) return nullptr;
  // A clone, so attaching it leaves the template untouched; it is not yet added to the renderer.
  DeferredLight* light = source->clone();
  light->setAttachPoint(point);
  return light;
}

void DeferredLightHost::addLight(NamedObject* light) {
  if (auto* deferred = dynamic_cast<DeferredLight*>(light); deferred != nullptr && m_renderer != nullptr) {
    m_renderer->addLight(deferred);
  }
}

void DeferredLightHost::removeLight(NamedObject* light) {
  if (auto* deferred = dynamic_cast<DeferredLight*>(light); deferred != nullptr && m_renderer != nullptr) {
    m_renderer->removeLight(deferred);
  }
}

}  // namespace Trov
