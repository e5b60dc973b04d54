/*
 * Draws the race map as lines and boxes over a GUI window and aims a texture render pass straight
 * down at the level's objects. The constructor makes the line object and hooks up device resets
 * and menu changes; setup connects the map window, whose drawn signal then runs drawMap. That
 * gathers the cars' progress, has maplogic::buildMap turn it and the street's spline into points
 * and rectangles, and draws edges, start line and squares in that order. One mode value decides
 * between drawing and sliding the frame out: toggle changes it, drawMap and onRaceResumed read it.
 */
#include "game/app/race/MiniMap.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/SpritePair.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/objectkinds/Street.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/render/ForwardRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/scene/CameraKinds.h"
#include "game/app/base/DeviceResetOrder.h"
#include "game/app/base/GameIds.h"
#include "game/app/base/MenuChangeOrder.h"
#include "game/app/race/MapLogic.h"
#include "game/rules/GameLog.h"
#include "platform/d3dx9/d3dx9core.h"

namespace {

// The frame slides in and out at this speed.
constexpr double kMapFrameSpeed = 2.0;
// The map pass camera: above the top of the map area, looking straight down
// (the direction is stored pointing back to the eye), north up.
constexpr float kMapEyeHeight = 100.0f;
constexpr float kMapDepthMargin = 200.0f;
constexpr double kMapZoom = 0.5;
constexpr double kMapNearPlane = 1.0;

void mapLog(int priority, unsigned type, const std::wstring& text) { gameLogLine(priority, type, text); }

// Besides infinities and NaN this rejects a box whose minimum exceeds its maximum, which is how
// setup's area still looks when no object was merged into it.
bool finiteBox(const Trov::BoundingBox& box) {
  for (const D3DXVECTOR3* v : {&box.min, &box.max})
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
  return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

}  // namespace

MiniMap::MiniMap(std::unique_ptr<MiniMapHost> host, const EngineLinks& links)
    : m_host(std::move(host)), m_links(links) {
  // Without a device no line object is asked for and m_line stays null; drawMap then returns
  // before it draws anything, the cars' squares included.
  if (m_links.d3d != nullptr && m_links.d3d->getDevice() != nullptr &&
      FAILED(D3DXCreateLine(m_links.d3d->getDevice(), &m_line))) {
    m_line = nullptr;
    mapLog(25, Trov::LOG_TYPE_ERROR, L"MiniMap::MiniMap: no line object");
  }
  // The line object draws over the finished picture.
  if (m_links.deviceResets != nullptr)
    m_deviceResets = m_links.deviceResets->add(
        DeviceResetOrder::Stage::kOverlay, [this] { onLostDevice(); }, [this] { onResetDevice(); });
  if (m_links.menuChanges != nullptr)
    m_menuChanges =
        m_links.menuChanges->add(MenuChangeOrder::Listener::kMiniMap, [this](Trov::GUIMenu*, Trov::GUIMenu* newMenu) {
          if (newMenu != nullptr && newMenu->getName() == GameIds::kIngameMenu) onRaceResumed();
        });
}

MiniMap::~MiniMap() {
  // Both registrations hold callbacks that capture this, and the device ones reach m_line, so they
  // end before the line object is released.
  m_menuChanges.reset();
  m_deviceResets.reset();
  if (m_line != nullptr) m_line->Release();
  m_line = nullptr;
}

void MiniMap::onLostDevice() {
  if (m_line != nullptr) m_line->OnLostDevice();
}

void MiniMap::onResetDevice() {
  if (m_line != nullptr) m_line->OnResetDevice();
}

void MiniMap::toggle(bool frameInView) {
  if (m_mode != 0) {
    // Only the mode changes here; the frame starts to slide out at the next drawn signal, when
    // drawMap finds mode 0.
    m_mode = 0;
    return;
  }
  m_mode = 1;
  if (!frameInView) return;
  if (Trov::GUIWindow* frame = m_links.gui->findWindow(GameIds::kHudMap))
    frame->startAnimation(GameIds::kGoalShown, kMapFrameSpeed);
}

void MiniMap::onRaceResumed() {
  if (m_mode != 0) return;
  if (Trov::GUIWindow* frame = m_links.gui->findWindow(GameIds::kHudMap))
    frame->startAnimation(GameIds::kGoalHidden, kMapFrameSpeed);
}

void MiniMap::drawMap(Trov::GUIWindow& window, const bool& drawn) {
  if (m_mode == 0) {
    if (Trov::GUIWindow* frame = m_links.gui->findWindow(GameIds::kHudMap))
      frame->startAnimation(GameIds::kGoalHidden, kMapFrameSpeed);
    return;
  }
  if (m_mode != 1 || !drawn || m_host->isMenuLevel() || m_line == nullptr || m_links.streets == nullptr) return;
  Trov::Street* street = m_links.streets->getActiveStreet();
  Trov::CarObjekt* player = m_host->playerCar();
  if (street == nullptr || player == nullptr || player->getRennwagenData() == nullptr) return;

  // The computer cars, then the human cars; a car without race data is left
  // out.
  std::vector<maplogic::MapCar> cars;
  for (const std::vector<Trov::CarObjekt*>* list : {&m_host->aiCars(), &m_host->humanCars()}) {
    for (Trov::CarObjekt* car : *list) {
      const Trov::RennwagenData* data = car != nullptr ? car->getRennwagenData() : nullptr;
      if (data == nullptr) continue;
      cars.push_back(maplogic::MapCar{data->progress, car == player});
    }
  }
  maplogic::MapPicture picture;
  if (!maplogic::buildMap(street->getSpline(), cars, window.getRect(), picture)) return;

  // The lines draw outside the sprite batch, which is ended for them and
  // goes on afterwards with its own settings.
  Trov::D3DXSprite* sprite = nullptr;
  if (Trov::SpritePair* sprites = m_links.d3d != nullptr ? m_links.d3d->getSprites() : nullptr)
    sprite = &sprites->getD3DXSprite();
  const bool batching = sprite != nullptr && sprite->isBegun();
  if (batching) sprite->suspend();
  m_line->SetWidth(maplogic::kLineWidth);
  // End belongs only to a Begin that succeeded; if Begin fails the edges are left out and the
  // drawing goes on with the start line and the squares.
  if (SUCCEEDED(m_line->Begin())) {
    m_line->Draw(picture.leftEdge.data(), static_cast<DWORD>(picture.leftEdge.size()), maplogic::kEdgeColour);
    m_line->Draw(picture.rightEdge.data(), static_cast<DWORD>(picture.rightEdge.size()), maplogic::kEdgeColour);
    m_line->End();
  }
  if (picture.hasStartLine) {
    m_line->SetWidth(maplogic::kLineWidth);
    if (SUCCEEDED(m_line->Begin())) {
      m_line->Draw(picture.startLine, 2, maplogic::kStartLineColour);
      m_line->End();
    }
  }
  if (batching) sprite->resume();

  // The cars' squares, in their order: later cars may cover the player's.
  for (const maplogic::MapSquare& square : picture.squares) m_host->drawBox(square.rect, square.colour);
}

void MiniMap::setup() {
  // The map draws into its window of the level's race display.
  std::vector<Trov::GUIWindow*> views;
  m_links.gui->findWindowsByUserId(GameIds::kHudMapView, views);
  for (Trov::GUIWindow* view : views) {
    // Dropping this object's old connection first keeps a repeated setup from connecting drawMap
    // twice to one window, which would draw the map twice per signal.
    view->drawnSignal.disconnect(this);
    view->drawnSignal.connect(this, &MiniMap::drawMap);
  }

  // The cast gives null both for a level without this pass and for a pass of another kind; the
  // window connections made above stay in either case.
  auto* pass = dynamic_cast<Trov::RenderPassToTexture*>(m_links.renderManager->getRenderPass(GameIds::kMapPass));
  if (pass == nullptr) return;
  // The area of the objects drawn into the map.
  Trov::BoundingBox area(D3DXVECTOR3(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::max()),
                         D3DXVECTOR3(-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                     -std::numeric_limits<float>::max()));
  std::vector<Trov::BaseObjekt*> objects;
  m_links.objects->findObjectsContaining(L"", objects);
  const Trov::RenderPassPath path{GameIds::kMapPass};
  // The area starts inverted, with the largest float as its minimum and the lowest as its maximum,
  // so the first merged box sets both corners.
  for (Trov::BaseObjekt* object : objects)
    if (object != nullptr && object->isInRenderPass(path)) area.merge(object->getBoundingBox());
  const D3DXVECTOR3 size = area.getSize();
  // The size is tested apart from the corners because two finite corners can lie so far apart that
  // their difference overflows a float. An area with neither width nor depth is refused too, as
  // the far value below is half the larger of the two.
  if (!finiteBox(area) || !std::isfinite(size.x) || !std::isfinite(size.y) || !std::isfinite(size.z) ||
      std::fmax(size.x, size.z) <= 0.0f) {
    mapLog(50, Trov::LOG_TYPE_WARNING,
           L"MiniMap::setup: no objects with an area in the render pass \"" + std::wstring(GameIds::kMapPass) +
               L"\"; the map texture is not drawn");
    return;
  }
  auto* camera = new Trov::DirectionalCamera(L"");
  // The fractions 0.5, 1, 0.5 pick the middle of the area's top face. With that top at y = 20 the
  // eye stands at y = 120.
  camera->setEyePosition(area.getPoint(D3DXVECTOR3(0.5f, 1.0f, 0.5f)) + D3DXVECTOR3(0.0f, kMapEyeHeight, 0.0f));
  camera->setLookAtPosition(D3DXVECTOR3(0.0f, 1.0f, 0.0f));
  // The view runs along y, so y cannot serve as the up vector; z takes its place.
  camera->setUpVector(D3DXVECTOR3(0.0f, 0.0f, 1.0f));
  camera->setAspectRatio(1.0f);
  camera->setDist(static_cast<double>(size.y) + kMapDepthMargin);
  camera->setZoom(kMapZoom);
  camera->setNearFar(kMapNearPlane, 0.5 * static_cast<double>(std::fmax(size.x, size.z)));
  pass->setCamera(camera, true);
  pass->setRenderCount(1);
  m_links.renderManager->getForwardRenderer()->addRenderPass(pass, -1);
  camera->release();
}
