/*
 * Writes an object's transforms and its camera's into a D3DX effect, through handles that the
 * constructor looks up once by name. A parameter that the effect lacks gives a null handle, and
 * each write tests its handle first. A single draw calls set, which runs both halves. For several
 * copies setView is enough once, followed by setWorld for each copy, because setWorld takes the
 * view from the camera and not from the effect.
 */
#include "engine/objects/EffectMatrices.h"

#include "engine/objects/Camera.h"

namespace Trov {

EffectMatrices::EffectMatrices(ID3DXEffect* effect, const Camera& camera)
    : m_effect(effect),
      m_camera(camera),
      m_view(effect->GetParameterByName(nullptr, "g_View")),
      m_viewInverse(effect->GetParameterByName(nullptr, "g_ViewInv")),
      m_world(effect->GetParameterByName(nullptr, "g_World")),
      m_worldView(effect->GetParameterByName(nullptr, "g_WorldView")),
      m_worldViewInverse(effect->GetParameterByName(nullptr, "g_WorldViewInv")),
      m_worldTransposeInverse(effect->GetParameterByName(nullptr, "g_WorldTransposeInv")),
      m_worldViewProjection(effect->GetParameterByName(nullptr, "g_WorldViewProjection")) {}

void EffectMatrices::set(const D3DXMATRIX* world) const {
  setView();
  setWorld(world);
}

void EffectMatrices::setView() const {
  if (m_view != nullptr) m_effect->SetMatrix(m_view, &m_camera.getViewMatrix());
  if (m_viewInverse != nullptr) m_effect->SetMatrix(m_viewInverse, &m_camera.getInverseViewMatrix());
}

void EffectMatrices::setWorld(const D3DXMATRIX* world) const {
  const D3DXMATRIX& view = m_camera.getViewMatrix();
  D3DXMATRIX worldViewProjection;
  // With the identity as world, world * view is the view itself and its inverse is the camera's
  // stored one, so this branch needs no matrix inversion.
  if (world == nullptr) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    if (m_world != nullptr) m_effect->SetMatrix(m_world, &identity);
    if (m_worldView != nullptr) m_effect->SetMatrix(m_worldView, &view);
    if (m_worldViewInverse != nullptr) m_effect->SetMatrix(m_worldViewInverse, &m_camera.getInverseViewMatrix());
    if (m_worldTransposeInverse != nullptr) m_effect->SetMatrix(m_worldTransposeInverse, &identity);
    D3DXMatrixMultiply(&worldViewProjection, &view, &m_camera.getProjectionMatrix());
  } else {
    D3DXMATRIX worldView;
    D3DXMatrixMultiply(&worldView, world, &view);
    if (m_world != nullptr) m_effect->SetMatrix(m_world, world);
    if (m_worldView != nullptr) m_effect->SetMatrix(m_worldView, &worldView);
    D3DXMATRIX inverse;
    if (m_worldViewInverse != nullptr && D3DXMatrixInverse(&inverse, nullptr, &worldView) != nullptr) {
      m_effect->SetMatrix(m_worldViewInverse, &inverse);
    }
    if (m_worldTransposeInverse != nullptr && D3DXMatrixInverse(&inverse, nullptr, world) != nullptr) {
      // The inverse transpose keeps normals perpendicular to a surface under uneven scale: a world
      // matrix that doubles x halves the x part of a normal.
      m_effect->SetMatrixTranspose(m_worldTransposeInverse, &inverse);
    }
    D3DXMatrixMultiply(&worldViewProjection, &worldView, &m_camera.getProjectionMatrix());
  }
  if (m_worldViewProjection != nullptr) m_effect->SetMatrix(m_worldViewProjection, &worldViewProjection);
}

}  // namespace Trov
