// The ".x" file reader behind the mesh and hierarchy loaders: text, binary
// (32- and 64-bit floats) and MSZIP-compressed files, read into plain
// structures of frames, meshes and animation sets.
//
// The reader flattens each data object into its values (numbers and strings,
// in file order) and its child objects and references; the standard
// templates are then taken apart by position, so the text and binary forms
// share one interpretation. Template declarations and objects of unknown
// templates are skipped. Every count is checked against the values that are
// really there, so a broken file gives an error text, never a crash.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/d3dx9math.h"

namespace d3dx::xfile {

struct Material {
  D3DCOLORVALUE diffuse{};
  float power = 0.0f;
  D3DCOLORVALUE specular{};
  D3DCOLORVALUE emissive{};
  std::string textureFile;  // empty without a texture
};

struct SkinWeights {
  std::string boneName;
  std::vector<DWORD> vertices;
  std::vector<float> weights;
  D3DXMATRIX offset;
};

struct Mesh {
  std::string name;
  std::vector<D3DXVECTOR3> positions;
  // Polygons: faceStart[i] .. faceStart[i + 1] index into faceIndices.
  std::vector<DWORD> faceStart;
  std::vector<DWORD> faceIndices;
  // Normals with their own polygons (same shape as the faces).
  std::vector<D3DXVECTOR3> normals;
  std::vector<DWORD> normalFaceIndices;  // empty without normals
  std::vector<D3DXVECTOR2> texcoords;    // one per position, or empty
  std::vector<D3DCOLORVALUE> colors;     // one per position, or empty
  std::vector<Material> materials;
  std::vector<DWORD> faceMaterials;  // one per polygon, or empty
  bool hasMaterialList = false;
  std::vector<DWORD> duplicationIndices;
  bool hasSkinHeader = false;
  WORD maxSkinWeightsPerVertex = 0, maxSkinWeightsPerFace = 0, numBones = 0;
  std::vector<SkinWeights> skinWeights;
  // Declared vertex data: extra elements (stream 0, offsets counted from 0)
  // and their values, one vertex after the other in DWORDs.
  std::vector<D3DVERTEXELEMENT9> declElements;
  std::vector<DWORD> declData;
  UINT declStride = 0;  // bytes per vertex of declData

  DWORD faceCount() const { return faceStart.empty() ? 0 : static_cast<DWORD>(faceStart.size() - 1); }
};

struct Frame {
  std::string name;
  D3DXMATRIX matrix;  // identity unless the file gives one
  std::vector<Mesh> meshes;
  std::vector<Frame> children;
};

struct Animation {
  std::string name;
  std::string frameName;
  // Keys in ticks.
  struct RotationKey {
    DWORD time;
    D3DXQUATERNION value;
  };
  struct VectorKey {
    DWORD time;
    D3DXVECTOR3 value;
  };
  struct MatrixKey {
    DWORD time;
    D3DXMATRIX value;
  };
  std::vector<RotationKey> rotations;
  std::vector<VectorKey> scales;
  std::vector<VectorKey> positions;
  std::vector<MatrixKey> matrices;
  bool openClosed = true;  // the AnimationOptions value (1 = closed / looping)
};

struct AnimationSet {
  std::string name;
  std::vector<Animation> animations;
};

struct File {
  // The top-level frames in file order; top-level meshes outside a frame
  // each get an unnamed frame of their own.
  std::vector<Frame> frames;
  std::vector<AnimationSet> animationSets;
  DWORD ticksPerSecond = 4800;
  bool hasTicksPerSecond = false;
};

// Reads a whole ".x" file from memory. False with a one-line reason in
// *error for anything that is not a readable ".x" file.
bool parse(const void* data, std::size_t size, File& out, std::string* error);

// The MSZIP payload of a compressed file (the bytes after the 16-byte
// header) inflated; false with a reason when it is broken. Exposed for tests.
bool inflateMSZIP(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out, std::string* error);

}  // namespace d3dx::xfile
