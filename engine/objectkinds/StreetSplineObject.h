// StreetSplineObject: two tubes along the edges of a track, half a track
// width (the spline points' USERDATA x) to either side of a spline along
// each point's binormal.
//
// The tubes have an elliptic cross-section of "ANZ_PTS_SHAPE" points
// ("RADIUS": sideways, then upwards; "WINKEL" turns the ring) and can be
// dropped onto whatever lies below by physics ray casts ("RAYCAST"). The
// object gets its spline only at run time (setSpline, usually the active
// street's spline); without one it draws nothing. Every build samples
// max("MIN_PTS_PATH", 4 x control points) points along the spline. On a
// looped spline the last ring joins the first; on an open one the tubes end
// at the last ring.
//
//   <OBJEKT NAME="Randsteine" TYPE="STREETSPLINE">
//     <BASE_DATA EFFECT="Mesh"/>
//     <STREETSPLINE_DATA ANZ_PTS_SHAPE="6" RADIUS="0.3 0.15" RAYCAST="1" MIN_PTS_PATH="128"
//                        UV_TILING="1 100" COLOR="FFC02020" SPECULAR_AMOUNT="0.2"/>
//     <TEXTURES TEX_DIFFUSE="Randstein"/>
//   </OBJEKT>
//
// The factory builds it for "STREETSPLINE" (registerKind). Main thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/BoundingSphere.h"
#include "engine/objectkinds/StreetObjekt.h"
#include "engine/objects/BaseObjekt.h"
#include "platform/d3d9/d3d9.h"

namespace Trov {

class Spline;
class Texture2D;

class StreetSplineObject : public BaseObjekt {
 public:
  // The most vertices one build makes (more are refused, logged).
  static constexpr std::size_t kMaxVertices = 1u << 22;

  StreetSplineObject(const XMLNode& node, ObjektManager* manager);
  // The settings, the local bounds and the spline (a new reference); nothing
  // built and no device resources.
  StreetSplineObject(const StreetSplineObject& other);
  ~StreetSplineObject() override;

  static void registerKind();

  // The common configuration, "TYPE" "STREETSPLINE", the
  // "STREETSPLINE_DATA" it was made from and its three texture names, so a
  // saved object loads back as it was.
  void save(XMLNode& node) override;
  BaseObjekt* clone() const override { return new StreetSplineObject(*this); }
  // Builds the tubes anew (the pass number does not matter).
  void postInit(const int& pass) override;
  void render(Camera& camera) override;
  bool readsDiffuseTexture() const override { return m_diffuseTexture != nullptr; }
  // Its draws set "g_Emissive" to its emissive amount.
  bool mayGlow() override { return m_emissiveAmount != 0.0f; }

  // Takes the spline (may be null), builds and announces the change.
  void setSpline(Spline* spline);
  Spline* getSpline() const { return m_spline; }
  void onLostDevice();
  void onResetDevice();

  unsigned getPathPoints() const { return m_pathPoints; }
  unsigned getShapePoints() const { return m_shapePoints; }
  bool getRaycast() const { return m_raycast; }
  float getRadius1() const { return m_radius1; }
  float getRadius2() const { return m_radius2; }
  int getMinPathPoints() const { return m_minPathPoints; }
  float getStartAngle() const { return m_startAngle; }
  float getUTiling() const { return m_uTiling; }
  float getVTiling() const { return m_vTiling; }
  float getBumpAmount() const { return m_bumpAmount; }
  const float* getParallaxAmount() const { return m_parallax; }
  const int* getParallaxSamples() const { return m_parallaxSamples; }
  int getParallaxLOD() const { return m_parallaxLOD; }
  float getReflectionAmount() const { return m_reflectionAmount; }
  float getSpecularAmount() const { return m_specularAmount; }
  float getSpecularPower() const { return m_specularPower; }
  float getEmissiveAmount() const { return m_emissiveAmount; }
  const float* getColour() const { return m_colour; }
  Texture2D* getBumpTexture() const { return m_bumpTexture; }
  Texture2D* getReflectionTexture() const { return m_reflectionTexture; }
  Texture2D* getDiffuseTexture() const { return m_diffuseTexture; }
  const std::vector<StreetVertex>& getVertices() const { return m_vertices; }
  const std::vector<std::uint32_t>& getIndices() const { return m_indices; }
  const BoundingBox& getLocalBox() const { return m_localBox; }
  const BoundingSphere& getLocalSphere() const { return m_localSphere; }
  IDirect3DVertexBuffer9* getVertexBuffer() const { return m_vertexBuffer; }
  IDirect3DIndexBuffer9* getIndexBuffer() const { return m_indexBuffer; }

 protected:
  void calcBoundingBox() override;
  void calcBoundingSphere() override;

 private:
  void releaseDeviceResources();
  void connectDevice();

  unsigned m_pathPoints = 0;
  unsigned m_shapePoints = 4;
  Spline* m_spline = nullptr;  // one reference
  IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  bool m_raycast = false;
  float m_radius1 = 1.0f;
  float m_radius2 = 1.0f;
  int m_minPathPoints = 96;
  float m_startAngle = 0.0f;
  float m_uTiling = 1.0f;
  float m_vTiling = 100.0f;
  float m_bumpAmount = 0.0f;
  float m_parallax[2] = {0.0f, 0.0f};
  int m_parallaxSamples[2] = {5, 50};
  int m_parallaxLOD = 1;
  Texture2D* m_bumpTexture = nullptr;  // not owned
  float m_reflectionAmount = 0.0f;
  Texture2D* m_reflectionTexture = nullptr;  // not owned
  float m_specularAmount = 0.0f;
  float m_specularPower = 55.0f;
  float m_emissiveAmount = 0.0f;
  float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  Texture2D* m_diffuseTexture = nullptr;  // not owned
  BoundingBox m_localBox;
  BoundingSphere m_localSphere;
  std::vector<StreetVertex> m_vertices;
  std::vector<std::uint32_t> m_indices;
  XMLNode m_dataNode;  // "STREETSPLINE_DATA" as read
  bool m_hasData = false;
  std::vector<std::pair<std::wstring, std::wstring>> m_textureNames;  // key and name, as read
};

}  // namespace Trov
