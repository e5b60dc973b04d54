// Parameter: a small expression tree that maps a surface point (u, v) to a
// number and, where asked, to a four-component vector.
//
// Terrain heights and blend layers, the clipmap's height and normal sources,
// tree placement and the arrangement of object copies are described in the
// configuration files by such trees: constants, radial falloffs, fractal
// noise, texture samples, bands of terrain height or slope, and the
// combinations maximum, minimum, sum and product. Coordinates are whatever
// the caller passes (the terrain passes 0..1 over its grid); distances,
// radii and scales are in the same units.
//
// Every node has an invert switch ("INVERT"): the node's raw value r becomes
// 1 - r, and each component c of its raw vector 1 - c (the range node
// inverts its child's value instead, see ParameterRANGE).
//
// Evaluation changes no state. A tree is built once by createFromNode (or
// the constructors below), evaluated any number of times and destroyed by
// its owner; a composite owns its children. Trees are built and evaluated on
// the logic thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class BaseObjekt;
class HeightMap;
class TextureSampler;
class TextureSamplerSource;
class XMLNode;
template <class T>
class MySingleObjektManager;

class Parameter {
 public:
  Parameter() = default;
  virtual ~Parameter();

  // The value at uv = (u, v).
  virtual float value(const float* uv) const = 0;
  // The vector at uv; kinds without a vector of their own give value() in
  // all four components.
  virtual D3DXVECTOR4 value4(const float* uv) const;
  // A new, independent deep copy of the node and its subtree.
  virtual std::unique_ptr<Parameter> clone() const = 0;

  // Builds a tree from a configuration node. "TYPE" (exact case) picks the
  // kind: "MUL", "STATIC", "DIST", "HEIGHT", "NORMAL", "MAX" or "OR", "MIN"
  // or "AND", "ADD" or "SUM", "MAP", "PERLIN", "RANGE"; anything else, the
  // empty text included, gives a constant. Missing keys keep their defaults;
  // nothing fails. Children nested deeper than kMaxDepth levels are left out
  // (logged), so hostile files cannot exhaust the stack.
  static std::unique_ptr<Parameter> createFromNode(const XMLNode& node);
  static constexpr int kMaxDepth = 64;

  bool getInvert() const { return m_invert; }
  void setInvert(bool invert) { m_invert = invert; }

  // The registry in which the height and slope bands look up their terrain
  // object by name at every evaluation. The engine installs its object
  // registry; without one the bands are 0.
  static void setObjektRegistry(const MySingleObjektManager<BaseObjekt*>* registry);
  static HeightMap* findHeightMap(const std::wstring& name);

 protected:
  Parameter(const Parameter&) = default;
  Parameter& operator=(const Parameter&) = default;

  // Reads the node's own keys ("INVERT" here; each kind adds its own).
  void readInvert(const XMLNode& node);
  float invert(float raw) const { return m_invert ? 1.0f - raw : raw; }
  D3DXVECTOR4 invert(const D3DXVECTOR4& raw) const;

  // The factory at a given depth of nesting (for the composites' children).
  static std::unique_ptr<Parameter> createFromNode(const XMLNode& node, int depth);

  bool m_invert = false;
};

// A constant: "VALUE" (default 1) and "VECTOR" (one to four numbers, missing
// components 0).
class ParameterStatic : public Parameter {
 public:
  ParameterStatic() = default;
  ParameterStatic(float value, const D3DXVECTOR4& vector) : m_value(value), m_vector(vector) {}
  explicit ParameterStatic(const XMLNode& node);

  float value(const float* uv) const override;
  // The vector, not the value.
  D3DXVECTOR4 value4(const float* uv) const override;
  std::unique_ptr<Parameter> clone() const override;

 private:
  float m_value = 1.0f;
  D3DXVECTOR4 m_vector{0.0f, 0.0f, 0.0f, 0.0f};
};

// A radial falloff around a centre: the inside value within the inner
// radius, the outside value beyond the outer radius, linear between. Keys
// "CENTER" (default 0.5 0.5), "FALLOFF" (inner, outer; default 0 0.5) and
// "VALUE" (inside, outside; default 0 0).
class ParameterDist : public Parameter {
 public:
  ParameterDist(const D3DXVECTOR2& centre, const D3DXVECTOR2& falloff, const D3DXVECTOR2& values);
  explicit ParameterDist(const XMLNode& node);

  float value(const float* uv) const override;
  std::unique_ptr<Parameter> clone() const override;

 private:
  D3DXVECTOR2 m_centre{0.5f, 0.5f};
  D3DXVECTOR2 m_falloff{0.0f, 0.5f};
  D3DXVECTOR2 m_values{0.0f, 0.0f};
};

// The fractal value noise at (u x u factor, v x v factor). Keys
// "PERSISTANCE" (default 0.5), "SCALE" (default 1 1), "ANZAHL" (octaves,
// default 3, at most kMaxOctaves) and "SEED" (default the tick count when
// the node is built).
class ParameterPerlin : public Parameter {
 public:
  ParameterPerlin(double persistence, int octaves, int seed, const D3DXVECTOR2& scale);
  explicit ParameterPerlin(const XMLNode& node);

  float value(const float* uv) const override;
  std::unique_ptr<Parameter> clone() const override;

  static constexpr int kMaxOctaves = 32;

 private:
  double m_persistence = 0.5;
  int m_octaves = 3;
  int m_seed = 0;
  D3DXVECTOR2 m_scale{1.0f, 1.0f};
};

// Maps its child's value into min..max, or limits it to min..max with
// "CLAMP". Keys "MIN" (default 0), "MAX" (default 1): one to four numbers,
// a component without a number of its own takes the last number given;
// "CLAMP"; the first child "PARAMETER". Without a child the value is min
// (max when inverted).
class ParameterRANGE : public Parameter {
 public:
  ParameterRANGE(std::unique_ptr<Parameter> child, const D3DXVECTOR4& min, const D3DXVECTOR4& max, bool clamp);
  explicit ParameterRANGE(const XMLNode& node, int depth = 0);
  ParameterRANGE(const ParameterRANGE& other);

  float value(const float* uv) const override;
  D3DXVECTOR4 value4(const float* uv) const override;
  std::unique_ptr<Parameter> clone() const override;

 private:
  std::unique_ptr<Parameter> m_child;
  D3DXVECTOR4 m_min{0.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 m_max{1.0f, 1.0f, 1.0f, 1.0f};
  bool m_clamp = false;
};

// The band weight of a value h between min and max with a transition T:
// 0 outside the band (its edges included), rising linearly over T above min
// and falling linearly over T below max, 1 between; hard edges for T = 0.
float bandWeight(float h, float min, float max, float transition);

// The band weight of the terrain height at (u, v). Keys "MIN" (default 0),
// "MAX" (default 90), "TRANSITION" (default 0) and "HEIGHTMAP" (the name of
// the terrain object, looked up at every evaluation; 0 without one).
class ParameterHeight : public Parameter {
 public:
  ParameterHeight(const std::wstring& heightMap, float min, float max, float transition);
  explicit ParameterHeight(const XMLNode& node);

  float value(const float* uv) const override;
  std::unique_ptr<Parameter> clone() const override;

 private:
  float m_min = 0.0f;
  float m_max = 90.0f;
  float m_transition = 0.0f;
  std::wstring m_heightMap;
};

// The band weight of the terrain slope at (u, v) in degrees (0 flat, 90
// vertical), from the terrain's smooth normal. Keys as ParameterHeight.
class ParameterNormal : public Parameter {
 public:
  ParameterNormal(const std::wstring& heightMap, float min, float max, float transition);
  explicit ParameterNormal(const XMLNode& node);

  float value(const float* uv) const override;
  std::unique_ptr<Parameter> clone() const override;

 private:
  float m_min = 0.0f;
  float m_max = 90.0f;
  float m_transition = 0.0f;
  std::wstring m_heightMap;
};

// The common part of the combinations: an ordered list of owned children,
// every "PARAMETER" child node in order.
class ParameterComposite : public Parameter {
 public:
  // Appends a child and takes it over; an empty one is ignored.
  void addParameter(std::unique_ptr<Parameter> child);
  std::size_t getParameterCount() const { return m_children.size(); }

  float value(const float* uv) const override;
  D3DXVECTOR4 value4(const float* uv) const override;

 protected:
  ParameterComposite() = default;
  ParameterComposite(const ParameterComposite& other);
  void readChildren(const XMLNode& node, int depth);

  // The raw value without children, and how two values combine.
  virtual float identity() const = 0;
  virtual float combine(float a, float b) const = 0;
  // The raw value after combining (the sum limits it).
  virtual float finish(float raw) const { return raw; }

  std::vector<std::unique_ptr<Parameter>> m_children;
};

// The largest of the children's values (0 without children).
class ParameterMAX : public ParameterComposite {
 public:
  ParameterMAX() = default;
  explicit ParameterMAX(const XMLNode& node, int depth = 0);
  std::unique_ptr<Parameter> clone() const override;

 protected:
  float identity() const override { return 0.0f; }
  float combine(float a, float b) const override { return b > a ? b : a; }
};

// The smallest of the children's values (1 without children).
class ParameterMIN : public ParameterComposite {
 public:
  ParameterMIN() = default;
  explicit ParameterMIN(const XMLNode& node, int depth = 0);
  std::unique_ptr<Parameter> clone() const override;

 protected:
  float identity() const override { return 1.0f; }
  float combine(float a, float b) const override { return b < a ? b : a; }
};

// The product of the children's values (1 without children).
class ParameterMUL : public ParameterComposite {
 public:
  ParameterMUL() = default;
  explicit ParameterMUL(const XMLNode& node, int depth = 0);
  std::unique_ptr<Parameter> clone() const override;

 protected:
  float identity() const override { return 1.0f; }
  float combine(float a, float b) const override { return a * b; }
};

// The sum of the children's values (0 without children); with "CLAMP" the
// value (not the vector) is limited to 0..1 before the inversion.
class ParameterSUM : public ParameterComposite {
 public:
  explicit ParameterSUM(bool clamp = false) : m_clamp(clamp) {}
  explicit ParameterSUM(const XMLNode& node, int depth = 0);
  std::unique_ptr<Parameter> clone() const override;

 protected:
  float identity() const override { return 0.0f; }
  float combine(float a, float b) const override { return a + b; }
  float finish(float raw) const override;

 private:
  bool m_clamp = false;
};

// A texture sample. The value is the mean of the channels of the mask (bit 1
// alpha, 2 red, 4 green, 8 blue); the vector is offset + scale x channel for
// red, green, blue and alpha (a normal map decodes to -1..1 with the default
// scale 2 and offset -1). When the texture cannot be sampled the raw value is
// 0 and the vector is the value in all four components.
//
// Keys: "TEXTUREN" (child: a texture list) and "TEXTUR" (the name of the
// texture of that list), "CHANNEL" (letters "A", "R", "G", "B" separated by
// blanks, or the unnamed values of a child "CHANNEL"; default all four),
// "INTERPOLATION" ("POINT", "LINEAR" or "CATMULL"), "VEC_OFFSET" (default
// -1), "VEC_FAKTOR" (default 2).
//
// Textures come from the installed source (setTextureSource; from the start
// the graphics library's textures, Texture2DSamplerSource); without one a
// map logs that it cannot sample and is 0 everywhere. Copies share the
// texture.
class ParameterMap : public Parameter {
 public:
  enum Interpolation { INTERPOLATION_POINT = 0, INTERPOLATION_LINEAR = 1, INTERPOLATION_CATMULL = 2 };

  // A map of a texture file: all four channels, point sampling, scale 2,
  // offset -1.
  explicit ParameterMap(const std::wstring& fileName);
  explicit ParameterMap(const XMLNode& node);
  // A map of a texture already held (tests, tools).
  ParameterMap(std::shared_ptr<TextureSampler> texture, unsigned channels, int interpolation);

  float value(const float* uv) const override;
  D3DXVECTOR4 value4(const float* uv) const override;
  std::unique_ptr<Parameter> clone() const override;

  void setVecScale(float scale) { m_vecScale = scale; }
  void setVecOffset(float offset) { m_vecOffset = offset; }
  // Sets the channel mask and counts its bits 1, 2, 4 and 8.
  void setChannels(unsigned mask);
  unsigned getChannels() const { return m_channels; }
  int getChannelCount() const { return m_channelCount; }
  int getInterpolation() const { return m_interpolation; }
  bool isReady() const { return m_texture != nullptr; }

  // The process-wide texture source (not owned; null removes it).
  static void setTextureSource(TextureSamplerSource* source);
  static TextureSamplerSource* getTextureSource();

 private:
  bool sample(float rgba[4], const float* uv) const;

  std::shared_ptr<TextureSampler> m_texture;  // null while not ready
  unsigned m_channels = 15;
  int m_channelCount = 4;
  int m_interpolation = INTERPOLATION_POINT;
  float m_vecScale = 2.0f;
  float m_vecOffset = -1.0f;
};

}  // namespace Trov
