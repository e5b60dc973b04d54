// Helpers of the render tests: a device object of the test's own on the null
// or the OpenGL back end, a scene object that draws a coloured screen quad
// and counts its draws, and a camera.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/scene/SceneTestSupport.h"

namespace rendertest {

class TestDevice : public Trov::D3DInterface {
 public:
  explicit TestDevice(bool openGL) {
    setDirect3DFactory([openGL](UINT version) -> IDirect3D9* {
      if (version != D3D_SDK_VERSION) return nullptr;
      return openGL ? d3d9::createGLDirect3D() : d3d9::createNullDirect3D();
    });
  }
  bool start(UINT width, UINT height) {
    win32::takeMessageBoxes();
    params = std::make_unique<Trov::D3DInitParams>(&window);
    params->m_displayMode = D3DDISPLAYMODE{width, height, 60, D3DFMT_X8R8G8B8};
    const bool ok = init(*params);
    if (ok) Trov::BaseTexture::setDeviceInterface(this);
    return ok;
  }
  ~TestDevice() override { Trov::BaseTexture::setDeviceInterface(nullptr); }

  Trov::Window window;
  std::unique_ptr<Trov::D3DInitParams> params;
};

// Draws a screen rectangle (pre-transformed, one colour) and records the
// passes it was drawn in.
class QuadObjekt : public scenetest::BoxObjekt {
 public:
  QuadObjekt(const std::wstring& name, const D3DXVECTOR3& centre, Trov::D3DInterface* d3d)
      : BoxObjekt(name, centre), m_d3d(d3d) {}
  void setRect(float x0, float y0, float x1, float y1, float z, D3DCOLOR colour) {
    m_rect[0] = x0, m_rect[1] = y0, m_rect[2] = x1, m_rect[3] = y1, m_z = z, m_colour = colour;
  }
  void setRenderTechnique(const unsigned& passKind, const int& quality) override {
    techniques.push_back(static_cast<int>(passKind));
    (void)quality;
  }
  void render(Trov::Camera&) override {
    ++draws;
    IDirect3DDevice9* dev = m_d3d->getDevice();
    DWORD cull = 0;
    dev->GetRenderState(D3DRS_CULLMODE, &cull);
    cullModes.push_back(cull);
    struct V {
      float x, y, z, rhw;
      D3DCOLOR c;
    } v[4] = {{m_rect[0], m_rect[1], m_z, 1, m_colour},
              {m_rect[2], m_rect[1], m_z, 1, m_colour},
              {m_rect[0], m_rect[3], m_z, 1, m_colour},
              {m_rect[2], m_rect[3], m_z, 1, m_colour}};
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  }

  int draws = 0;
  std::vector<int> techniques;
  std::vector<DWORD> cullModes;  // the cull mode found at each draw

 private:
  Trov::D3DInterface* m_d3d;
  float m_rect[4] = {0, 0, 1, 1};
  float m_z = 0.5f;
  D3DCOLOR m_colour = 0xffffffff;
};

inline std::unique_ptr<Trov::LookAtCamera> makeCamera() {
  auto camera = std::make_unique<Trov::LookAtCamera>(L"TestCamera");
  camera->setAspectRatio(1.0f);
  camera->setNearFar(1.0, 101.0);
  camera->setEyePosition(D3DXVECTOR3(0, 0, -10));
  camera->setLookAtPosition(D3DXVECTOR3(0, 0, 0));
  camera->updateMatrices();
  return camera;
}

}  // namespace rendertest

namespace rendertest {

// A square in the world (two triangles, one colour) drawn with the camera's
// transforms: centre, the two half-extent axes.
class WorldQuad : public scenetest::BoxObjekt {
 public:
  WorldQuad(const std::wstring& name, const D3DXVECTOR3& centre, const D3DXVECTOR3& axisU, const D3DXVECTOR3& axisV,
            D3DCOLOR colour, Trov::D3DInterface* d3d)
      : BoxObjekt(name, centre, 3.0f), m_centre(centre), m_u(axisU), m_v(axisV), m_colour(colour), m_d3d(d3d) {}
  void render(Trov::Camera& camera) override {
    ++draws;
    IDirect3DDevice9* dev = m_d3d->getDevice();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    dev->SetTransform(D3DTS_WORLD, &identity);
    dev->SetTransform(D3DTS_VIEW, &camera.getViewMatrix());
    dev->SetTransform(D3DTS_PROJECTION, &camera.getProjectionMatrix());
    struct V {
      float x, y, z;
      D3DCOLOR c;
    };
    const D3DXVECTOR3 p[4] = {m_centre - m_u - m_v, m_centre + m_u - m_v, m_centre - m_u + m_v, m_centre + m_u + m_v};
    V v[4];
    for (int i = 0; i < 4; ++i) v[i] = {p[i].x, p[i].y, p[i].z, m_colour};
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  }
  int draws = 0;

 private:
  D3DXVECTOR3 m_centre, m_u, m_v;
  D3DCOLOR m_colour;
  Trov::D3DInterface* m_d3d;
};

// The demo's crate (mesh "Kiste", half a unit across) as an object file
// writes it, named "GLUT", at x y z and glowing by the amount.
inline std::wstring glowingCrate(float x, float y, float z, float glow) {
  return L"<OBJEKTE><OBJEKT NAME=\"GLUT\" TYPE=\"MESH\"><BASE_DATA EFFECT=\"Mesh\"><RENDERPASSES DEFAULT=\"1\"/>"
         L"<POSITION X=\"" +
         std::to_wstring(x) + L"\" Y=\"" + std::to_wstring(y) + L"\" Z=\"" + std::to_wstring(z) +
         L"\"/><SCALE X=\"0.5\" Y=\"0.5\" Z=\"0.5\"/></BASE_DATA><MESH_DATA NAME=\"Kiste\" EMISSIVE_AMOUNT=\"" +
         std::to_wstring(glow) + L"\"/></OBJEKT></OBJEKTE>";
}

// Loads the objects of an object file's text into the manager (and so into
// the graph), adds them to loaded (the fixture's list, taken out of the graph
// at its end) and sorts the graph's hierarchy anew; the objects loaded (none
// when the text does not parse).
inline std::vector<Trov::BaseObjekt*> addObjects(Trov::ObjektManager& objects, Trov::SceneGraph& graph,
                                                 std::vector<Trov::BaseObjekt*>& loaded, const std::wstring& text) {
  Trov::XMLNode node;
  if (!node.load(text.c_str(), 1)) return {};
  const std::vector<Trov::BaseObjekt*> added = objects.loadObjects(node);
  loaded.insert(loaded.end(), added.begin(), added.end());
  graph.updateHierarchy(nullptr);
  return added;
}

}  // namespace rendertest
