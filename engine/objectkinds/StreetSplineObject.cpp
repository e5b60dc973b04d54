/*
 * Builds and draws two parallel tubes that follow a spline, one on each side of it. The
 * constructor only reads settings; the mesh appears when setSpline takes a reference to the spline
 * and calls postInit, which computes vertices, indices and local bounds and uploads them to the
 * device. Losing the device drops the buffers and a reset runs postInit again, so the spline must
 * stay referenced for the life of the object. render draws only when all buffers exist, and save
 * writes back the data node as it was read.
 */
#include "engine/objectkinds/StreetSplineObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/MyLogger.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureLookup.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/StreetLog.h"
#include "engine/objects/Camera.h"
#include "engine/objects/EffectMatrices.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/SectionReader.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/spline/Spline.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace Trov {

namespace {

BaseObjekt* makeStreetSpline(const XMLNode& node, ObjektManager* manager) {
  return new StreetSplineObject(node, manager);
}

// A pair of one or two values: the first sets both fields, a second then
// replaces the second field.
void readPair(const SectionReader& data, const wchar_t* key, float& first, float& second) {
  // Seeded with the current values, so a missing key leaves both fields alone. "3" gives 3 and 3,
  // "3 5" gives 3 and 5.
  float values[2] = {first, second};
  const int n = data.readFloats(key, values, 2);
  if (n >= 1) first = second = values[0];
  if (n >= 2) second = values[1];
}

// Falls back to zero for a vector without a usable length, such as the ring offset when both radii
// are 0, where dividing would put NaN into the vertices.
D3DXVECTOR3 unitOrZero(const D3DXVECTOR3& v) {
  const float length = D3DXVec3Length(&v);
  return length > 0.0f && std::isfinite(length) ? v / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

}  // namespace

// Ties the maker to the same type name that save writes, so the two strings have to stay equal.
void StreetSplineObject::registerKind() { registerObjektKind(L"STREETSPLINE", &makeStreetSpline); }

StreetSplineObject::StreetSplineObject(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {
  if (const XMLNode* section = node.getChild(L"STREETSPLINE_DATA")) {
    // A full copy of the section, kept so that save can write it back, including keys that are not
    // read here.
    m_dataNode = *section;
    m_hasData = true;
    const SectionReader data(section, L"Trov::StreetSplineObject \"" + getName() + L"\"");
    readPair(data, L"RADIUS", m_radius1, m_radius2);
    readPair(data, L"UV_TILING", m_uTiling, m_vTiling);
    data.readFloat(L"WINKEL", m_startAngle);
    data.readInt(L"MIN_PTS_PATH", m_minPathPoints);
    data.readBool(L"RAYCAST", m_raycast);
    data.readHexColour(L"COLOR", m_colour);
    // Goes through a signed value first: a negative count cast straight to unsigned would become a
    // huge one. A missing key leaves m_shapePoints as it was.
    int shape = 0;
    // No points (or fewer) builds nothing, logged when the spline comes.
    if (data.readInt(L"ANZ_PTS_SHAPE", shape)) m_shapePoints = shape > 0 ? static_cast<unsigned>(shape) : 0u;
    data.readFloat(L"REFLECTION_AMOUNT", m_reflectionAmount);
    data.readFloat(L"BUMP_AMOUNT", m_bumpAmount);
    data.readFloats(L"PARALLAX_AMOUNT", m_parallax, 2);
    data.readInts(L"PARALLAX_SAMPLES", m_parallaxSamples, 2);
    data.readInt(L"PARALLAX_LOD", m_parallaxLOD);
    data.readFloat(L"SPECULAR_AMOUNT", m_specularAmount);
    data.readFloat(L"SPECULAR_POWER", m_specularPower);
    data.readFloat(L"EMISSIVE_AMOUNT", m_emissiveAmount);
  }
  if (const XMLNode* textures = node.getChild(L"TEXTURES")) {
    const auto read = [&](const wchar_t* key, Texture2D*& texture) {
      const XMLAttribute* a = textures->getAttribute(key);
      if (a == nullptr) return;
      // Recorded whatever the lookup returns, so save keeps the name even if the texture cannot be
      // found.
      m_textureNames.emplace_back(key, a->getValue());
      texture = lookupDeviceTexture(a->getValue());
    };
    read(L"TEX_REFLECTION", m_reflectionTexture);
    read(L"TEX_BUMP", m_bumpTexture);
    read(L"TEX_DIFFUSE", m_diffuseTexture);
  }
  connectDevice();
}

// Shares the spline and copies the settings and local bounds, but not the vertices, indices or
// device buffers. The copy needs its own postInit, through setSpline or a device reset, before it
// has a mesh to draw.
StreetSplineObject::StreetSplineObject(const StreetSplineObject& other)
    : BaseObjekt(other),
      m_shapePoints(other.m_shapePoints),
      m_spline(other.m_spline),
      m_raycast(other.m_raycast),
      m_radius1(other.m_radius1),
      m_radius2(other.m_radius2),
      m_minPathPoints(other.m_minPathPoints),
      m_startAngle(other.m_startAngle),
      m_uTiling(other.m_uTiling),
      m_vTiling(other.m_vTiling),
      m_bumpAmount(other.m_bumpAmount),
      m_parallaxLOD(other.m_parallaxLOD),
      m_bumpTexture(other.m_bumpTexture),
      m_reflectionAmount(other.m_reflectionAmount),
      m_reflectionTexture(other.m_reflectionTexture),
      m_specularAmount(other.m_specularAmount),
      m_specularPower(other.m_specularPower),
      m_emissiveAmount(other.m_emissiveAmount),
      m_diffuseTexture(other.m_diffuseTexture),
      m_localBox(other.m_localBox),
      m_localSphere(other.m_localSphere),
      m_dataNode(other.m_dataNode),
      m_hasData(other.m_hasData),
      m_textureNames(other.m_textureNames) {
  std::copy(std::begin(other.m_parallax), std::end(other.m_parallax), m_parallax);
  std::copy(std::begin(other.m_parallaxSamples), std::end(other.m_parallaxSamples), m_parallaxSamples);
  std::copy(std::begin(other.m_colour), std::end(other.m_colour), m_colour);
  // The destructor releases the spline once per object, so the copied pointer needs a reference of
  // its own.
  if (m_spline != nullptr) m_spline->addRef();
  // The device signals are bound to one object, so the copy has to connect itself.
  connectDevice();
}

StreetSplineObject::~StreetSplineObject() {
  if (m_spline != nullptr) m_spline->release();
  m_spline = nullptr;
  releaseDeviceResources();
}

// Writes the section as it was loaded, not the current field values, so a field changed at run
// time is not saved by this code.
void StreetSplineObject::save(XMLNode& node) {
  BaseObjekt::save(node);
  if (XMLAttribute* type = node.getAttribute(L"TYPE")) type->setValue(L"STREETSPLINE");
  else node.addAttribute(new XMLAttribute(L"TYPE", L"STREETSPLINE"));
  if (m_hasData) node.addChild(new XMLNode(m_dataNode));
  if (m_textureNames.empty()) return;
  XMLNode* textures = node.getChild(L"TEXTURES");
  if (textures == nullptr) {
    textures = new XMLNode(L"TEXTURES");
    node.addChild(textures);
  }
  // Attributes already in the TEXTURES node are left alone; only missing keys are added.
  for (const auto& [key, name] : m_textureNames) {
    if (textures->getAttribute(key) == nullptr) textures->addAttribute(new XMLAttribute(key, name));
  }
}

// The buffers live in D3DPOOL_DEFAULT, and Direct3D 9 refuses to reset a device while such
// resources exist. They must therefore go when the device is lost and be made again after the
// reset.
void StreetSplineObject::connectDevice() {
  D3DInterface& d3d = BaseTexture::deviceInterface();
  d3d.lostAt(D3DInterface::ResetStage::kScene).connect(this, &StreetSplineObject::onLostDevice);
  d3d.resetAt(D3DInterface::ResetStage::kScene).connect(this, &StreetSplineObject::onResetDevice);
}

// Can be called repeatedly and on a half-built set, since null pointers are skipped and released
// ones are cleared.
void StreetSplineObject::releaseDeviceResources() {
  if (m_vertexBuffer != nullptr) m_vertexBuffer->Release();
  if (m_indexBuffer != nullptr) m_indexBuffer->Release();
  if (m_declaration != nullptr) m_declaration->Release();
  m_vertexBuffer = nullptr;
  m_indexBuffer = nullptr;
  m_declaration = nullptr;
}

void StreetSplineObject::onLostDevice() {
  releaseDeviceResources();
  // Makes render return early until postInit has built the mesh again.
  m_pathPoints = 0;
}

// Does the whole build again, not just the upload, so with RAYCAST on the points are dropped anew
// onto whatever the scene holds by then.
void StreetSplineObject::onResetDevice() { postInit(-1); }

// The new spline is referenced before the old one is released. In the other order, setting the
// same spline again could destroy it when this object held the last reference. The signal goes out
// after postInit, so listeners meet the rebuilt mesh.
void StreetSplineObject::setSpline(Spline* spline) {
  if (spline != nullptr) spline->addRef();
  if (m_spline != nullptr) m_spline->release();
  m_spline = spline;
  postInit(-1);
  transformChanged.emit(*this);
}

// Rebuilds everything from the current spline and settings. The old mesh is dropped first, so an
// early return leaves nothing to draw. The pass number has no influence.
void StreetSplineObject::postInit(const int& pass) {
  (void)pass;
  releaseDeviceResources();
  m_pathPoints = 0;
  m_vertices.clear();
  m_indices.clear();
  if (m_spline == nullptr) return;
  const std::size_t n = m_spline->getControlPoints().size();
  // At least four rings per control point: 5 points with a minimum of 10 give 20 rings, with a
  // minimum of 50 they give 50. A negative minimum is raised to 0 before the cast, which would
  // otherwise turn it into a huge number.
  const std::size_t P = std::max<std::size_t>(static_cast<std::size_t>(std::max(m_minPathPoints, 0)), 4 * n);
  const std::size_t S = m_shapePoints;
  // Divides instead of computing 2 * P * S, which could overflow; S is tested for 0 first because
  // it is a divisor. Too many vertices end here as well, with the same message.
  if (P == 0 || S == 0 || P > kMaxVertices / 2 / S) {
    TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
             L"Trov::StreetSplineObject \"" << getName() << L"\": " << P << L" Pfadpunkte, " << S
                                            << L" Formpunkte: nichts zu bauen" << std::endl);
    return;
  }
  const bool loop = m_spline->isLoop();
  // Stays null without RAYCAST or without an active scene, and dropped then returns its point
  // unchanged.
  PhysXScene* scene = m_raycast ? PhysXEngine::getInstance()->getActiveScene() : nullptr;
  const auto dropped = [&](const D3DXVECTOR3& p) {
    if (scene == nullptr) return p;
    NxRaycastHit hit;
    // Starts 10 above the point and looks straight down, so ground slightly above the spline is
    // found too. A point at height 3 casts from 13. Without a hit the point stays on the spline.
    if (scene->raycastClosest(hit, NxVec3(p.x, p.y + 10.0f, p.z), NxVec3(0.0f, -1.0f, 0.0f), 50.0f, nullptr, 0xFFFF,
                              NxVec3(0.0f, 0.0f, 0.0f)) == 0) {
      return p;
    }
    return D3DXVECTOR3(hit.worldImpact.x, hit.worldImpact.y, hit.worldImpact.z);
  };

  // Two tubes of P rings with S vertices each. 20 rings of 8 give 320 vertices and room for 1920
  // indices, six per quad; an open spline needs one ring of quads less.
  const std::size_t count = 2 * P * S;
  m_vertices.assign(count, StreetVertex());
  m_indices.reserve(12 * P * S);
  constexpr float kDeg = 0.017453292f;
  for (std::size_t i = 0; i < P; ++i) {
    // i / P stays below 1, so a closed spline does not get its first ring twice. With n = 5 and P
    // = 20 the parameter runs 0, 0.25 and so on up to 4.75.
    const SplinePoint pt =
        m_spline->getPointAtParam(static_cast<float>(n) * static_cast<float>(i) / static_cast<float>(P));
    const float w = pt.userData.x;
    // userData.x is the distance of each tube from the spline, so w = 2 puts the centres 4 apart.
    // The sides are dropped separately and may land at different heights. Only the ring centres
    // move; the ring keeps the spline's orientation.
    const D3DXVECTOR3 A = dropped(pt.position - pt.binorm * w), B = dropped(pt.position + pt.binorm * w);
    for (std::size_t o = 0; o < S; ++o) {
      // Spreads the vertices around the ring beginning at WINKEL degrees: 4 vertices and 45 give
      // 45, 135, 225 and 315. At 0 the offset lies along the spline's normal with m_radius2, at 90
      // along the binormal with m_radius1.
      const float angle = (static_cast<float>(o) / static_cast<float>(S) * 360.0f + m_startAngle) * kDeg;
      const D3DXVECTOR3 offset = pt.norm * (std::cos(angle) * m_radius2) + pt.binorm * (std::sin(angle) * m_radius1);
      StreetVertex v;
      v.normal = unitOrZero(offset);
      D3DXVec3Cross(&v.tangent, &v.normal, &pt.dir);
      v.binormal = pt.dir;
      // Runs from -m_uTiling towards 0 around the ring: with 4 vertices and a tiling of 1 it is
      // -1, -0.75, -0.5, -0.25.
      v.u = (static_cast<float>(o) / static_cast<float>(S) - 1.0f) * m_uTiling;
      v.v = static_cast<float>(i) / static_cast<float>(P) * m_vTiling;
      // The tubes are interleaved: even vertices belong to side A and odd ones to side B, so a
      // neighbour in the same tube is 2 away. Ring 1, vertex 2 with S = 8 gives 20 and 21.
      const std::size_t k = 2 * (i * S + o);
      m_vertices[k] = v;
      m_vertices[k].position = A + offset;
      m_vertices[k + 1] = v;
      m_vertices[k + 1].position = B + offset;
      // The last ring of an open spline does not join the first.
      if (!loop && i + 1 == P) continue;
      // Step to the next vertex in the ring; the last one steps back to the first. 2 - 2 * S wraps
      // around in unsigned arithmetic, but adding it to base wraps back to the right index: with S
      // = 4, vertex 6 leads to 0.
      const std::size_t a = o + 1 < S ? 2 : 2 - 2 * S;
      const std::size_t r = 2 * S;
      for (std::size_t side = 0; side < 2; ++side) {
        const std::size_t base = k + side;
        // Two triangles per quad, sharing the edge from base + a to base + r; the order fixes
        // which side faces out. The modulo joins the last ring of a closed spline to the first:
        // with 320 vertices and r = 16, 304 + 16 becomes 0.
        for (std::size_t index : {base, base + a, base + r, base + a, base + a + r, base + r})
          m_indices.push_back(static_cast<std::uint32_t>(index % count));
      }
    }
  }
  // Starts from a real vertex so that the origin does not get into the box. The check on P and S
  // above guarantees there is one.
  m_localBox = BoundingBox(m_vertices[0].position, m_vertices[0].position);
  for (const StreetVertex& v : m_vertices) m_localBox.addPoint(v.position);
  D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
  float radius = 0.0f;
  D3DXComputeBoundingSphere(&m_vertices[0].position, static_cast<DWORD>(count), sizeof(StreetVertex), &centre, &radius);
  m_localSphere = BoundingSphere(centre, radius);
  // Set before the upload, so the mesh data and bounds remain valid without a device; render tests
  // the buffers separately.
  m_pathPoints = static_cast<unsigned>(P);

  if (IDirect3DDevice9* device = BaseTexture::device()) {
    void* data = nullptr;
    const UINT vertexBytes = static_cast<UINT>(count * sizeof(StreetVertex));
    const UINT indexBytes = static_cast<UINT>(m_indices.size() * sizeof(std::uint32_t));
    // Each step runs only if the one before succeeded, and Unlock follows only a successful Lock.
    bool ok = SUCCEEDED(device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &m_vertexBuffer,
                                                   nullptr)) &&
              m_vertexBuffer != nullptr && SUCCEEDED(m_vertexBuffer->Lock(0, 0, &data, 0)) && data != nullptr;
    if (ok) {
      std::memcpy(data, m_vertices.data(), vertexBytes);
      m_vertexBuffer->Unlock();
      data = nullptr;
      // An open path with a single ring has no quads, and an index buffer of zero bytes cannot be
      // created.
      ok = !m_indices.empty() &&
           SUCCEEDED(device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT,
                                               &m_indexBuffer, nullptr)) &&
           m_indexBuffer != nullptr && SUCCEEDED(m_indexBuffer->Lock(0, 0, &data, 0)) && data != nullptr;
    }
    if (ok) {
      std::memcpy(data, m_indices.data(), indexBytes);
      m_indexBuffer->Unlock();
      ok = SUCCEEDED(device->CreateVertexDeclaration(kStreetVertexElements, &m_declaration));
    }
    if (!ok) {
      TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
               L"Trov::StreetSplineObject \"" << getName() << L"\": Geraetepuffer fehlgeschlagen" << std::endl);
      // Drops whatever was created before the failure, so render finds either the complete set or
      // nothing.
      releaseDeviceResources();
    }
  }
  markBoundsDirty();
  m_sphereDirty = true;
}

// Moves the eight corners of the local box into the world and fits a new axis-aligned box around
// them. This avoids visiting the vertices, but a turned box grows: 2 by 2 turned by 45 degrees
// becomes about 2.83 wide.
void StreetSplineObject::calcBoundingBox() {
  D3DXVECTOR3 corners[8], moved[8];
  m_localBox.getCorners(corners);
  D3DXVec3TransformCoordArray(moved, sizeof(D3DXVECTOR3), corners, sizeof(D3DXVECTOR3), &m_worldMatrix, 8);
  D3DXVECTOR3 lo, hi;
  D3DXComputeBoundingBox(moved, 8, sizeof(D3DXVECTOR3), &lo, &hi);
  m_boundingBox = BoundingBox(lo, hi);
}

void StreetSplineObject::calcBoundingSphere() { m_boundingSphere = m_localSphere; }

void StreetSplineObject::render(Camera& camera) {
  if (m_pathPoints == 0 || m_vertexBuffer == nullptr || m_indexBuffer == nullptr || m_declaration == nullptr) return;
  if (m_effect == nullptr || m_effect->getD3DXEffect() == nullptr) return;
  IDirect3DDevice9* device = BaseTexture::device();
  if (device == nullptr) return;
  // Pass kind 8 gets the bump values but not the environment ones; for other kinds outside these
  // lists both groups are left unset.
  const bool bumpGroup = m_passKind == 0 || m_passKind == 4 || m_passKind == 9 || m_passKind == 8;
  const bool environmentGroup = m_passKind == 0 || m_passKind == 4 || m_passKind == 9;
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  D3DXMATRIX world;
  D3DXMatrixTransformation(&world, nullptr, nullptr, &m_scale, nullptr, &m_rotation, &m_worldPosition);
  EffectMatrices(fx, camera).set(&world);
  fx->SetValue("g_MaskColor", &m_maskColor, 16);
  fx->SetValue("g_CameraPosWorld", &m_cameraPosition, 12);
  device->SetVertexDeclaration(m_declaration);
  // The declaration was set directly on the device, so whatever MeshObjekt remembers as current no
  // longer holds and has to be forgotten.
  MeshObjekt::resetDeclarationCache();
  device->SetStreamSource(0, m_vertexBuffer, 0, sizeof(StreetVertex));
  device->SetIndices(m_indexBuffer);

  fx->SetValue("g_MaskColor", &m_maskColor, 16);
  const D3DXVECTOR4 farDist = getFarDistanceParam();
  fx->SetVector("g_fardist", &farDist);
  fx->SetFloat("g_SpecExpon", m_specularPower);
  fx->SetFloat("g_Ks", m_specularAmount);
  fx->SetFloat("g_Emissive", m_emissiveAmount);
  fx->SetBool("g_useDiffTextur", m_diffuseTexture != nullptr);
  fx->SetTexture("g_Textur", d3dTexture(m_diffuseTexture));
  // The alpha comes from the object itself, not from COLOR.
  const D3DXVECTOR4 colour(m_colour[0], m_colour[1], m_colour[2], m_alpha);
  fx->SetValue("g_materialcolor", &colour, 16);
  if (bumpGroup) {
    if (m_bumpTexture != nullptr) {
      fx->SetTexture("g_BumpTextur", d3dTexture(m_bumpTexture));
      fx->SetFloat("g_Bump", m_bumpAmount);
      fx->SetValue("g_Parallax", m_parallax, 8);
      fx->SetInt("g_nMinSamples", m_parallaxSamples[0]);
      fx->SetInt("g_nMaxSamples", m_parallaxSamples[1]);
      fx->SetInt("g_nLODThreshold", m_parallaxLOD);
    } else {
      // Effect parameters keep their values between draws, so the bump and parallax strengths are
      // zeroed explicitly; otherwise those of the previously drawn object would apply here.
      const float noParallax[2] = {0.0f, 0.0f};
      fx->SetFloat("g_Bump", 0.0f);
      fx->SetValue("g_Parallax", noParallax, 8);
    }
  }
  if (environmentGroup) {
    // Records that one of the two branches ran, with the standard map taking precedence over the
    // object's own; the texture itself is not tested.
    bool cubeSet = false;
    if (m_useStandardEnv) {
      fx->SetTexture("g_CubeMap", d3dTexture(getStandardEnvCubeMap()));
      cubeSet = true;
    } else if (m_envTexture != nullptr) {
      fx->SetTexture("g_CubeMap", d3dTexture(m_envTexture));
      cubeSet = true;
    }
    fx->SetTexture("g_RefTextur", d3dTexture(m_reflectionTexture));
    fx->SetBool("g_useRefTextur", m_reflectionTexture != nullptr);
    fx->SetFloat("g_Kr", cubeSet ? m_reflectionAmount : 1.0f);
  }
  // Values changed while an effect pass is active reach the device only through this call, so it
  // must come after the last Set call and before the draw.
  fx->CommitChanges();
  device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(m_vertices.size()), 0,
                               static_cast<UINT>(m_indices.size() / 3));
}

}  // namespace Trov
