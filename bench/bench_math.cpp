// Math library speed next to the same work written as plain loops over
// arrays, so that later changes to either can be compared.
//   matrix multiply      D3DXMatrixMultiply vs a 4x4 triple loop
//   point transform      10,000 points: D3DXVec3TransformCoordArray, a loop of
//                        D3DXVec3TransformCoord, and a plain float loop
//   frustum test         boxes against six planes: D3DXPlaneDotCoord on the
//                        eight corners vs the plain n/p-vertex test
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/d3dx9/d3dx9math.h"

namespace {

// Small deterministic generator so runs are comparable.
struct Lcg {
  // Default seed for randomPoints and randomBoxes. They build a fresh Lcg on each call, so every
  // benchmark that calls them gets the same values.
  std::uint32_t state = 12345u;
  float next(float lo, float hi) {
    // Unsigned arithmetic wraps modulo 2^32, so the overflow here is well defined and is part of
    // the sequence.
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly; dividing by 2^24 (16777216) brings them into 0 to
    // just below 1. For example state >> 8 = 8388608 gives 0.5, so next(-2, 2) returns 0.
    return lo + (hi - lo) * static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
  }
};

// Equal n and seed give equal matrices. Both multiply benchmarks ask for seeds 1 and 2 and so work
// on the same pairs; change the seeds in one and they must change in the other.
std::vector<D3DXMATRIX> randomMatrices(std::size_t n, std::uint32_t seed) {
  Lcg rng;
  rng.state = seed;
  std::vector<D3DXMATRIX> out(n);
  for (auto& m : out)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m.m[r][c] = rng.next(-2.0f, 2.0f);
  return out;
}

constexpr std::size_t kMatrices = 256;

void BM_MatrixMultiply_D3DX(benchmark::State& state) {
  const auto a = randomMatrices(kMatrices, 1), b = randomMatrices(kMatrices, 2);
  std::vector<D3DXMATRIX> out(kMatrices);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kMatrices; ++i) D3DXMatrixMultiply(&out[i], &a[i], &b[i]);
    // DoNotOptimize lets the buffer's address escape and ClobberMemory makes the compiler assume
    // it is read. Without the pair the products, which nobody uses, could be dropped from the
    // loop.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // One item is one matrix product, here and in the plain loop, so the two items-per-second
  // figures can be set side by side.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMatrices));
}
BENCHMARK(BM_MatrixMultiply_D3DX);

void BM_MatrixMultiply_PlainLoop(benchmark::State& state) {
  const auto am = randomMatrices(kMatrices, 1), bm = randomMatrices(kMatrices, 2);
  std::vector<float> a(kMatrices * 16), b(kMatrices * 16), out(kMatrices * 16);
  for (std::size_t i = 0; i < kMatrices; ++i)
    for (int k = 0; k < 16; ++k) {
      // k runs row by row: k = 6 is row 1, column 2. The copy is done before the timed loop, so
      // the conversion costs the measurement nothing.
      a[i * 16 + k] = am[i].m[k / 4][k % 4];
      b[i * 16 + k] = bm[i].m[k / 4][k % 4];
    }
  for (auto _ : state) {
    for (std::size_t i = 0; i < kMatrices; ++i) {
      const float* x = &a[i * 16];
      const float* y = &b[i * 16];
      float* o = &out[i * 16];
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
          float s = 0.0f;
          // Row r of x times column c of y, the same order as D3DXMatrixMultiply(out, a, b). o
          // lies in its own array, so no input is overwritten while it is still needed.
          for (int k = 0; k < 4; ++k) s += x[r * 4 + k] * y[k * 4 + c];
          o[r * 4 + c] = s;
        }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMatrices));
}
BENCHMARK(BM_MatrixMultiply_PlainLoop);

constexpr std::size_t kPoints = 10000;

std::vector<D3DXVECTOR3> randomPoints() {
  Lcg rng;
  std::vector<D3DXVECTOR3> pts(kPoints);
  // With the camera of viewProjection these ranges keep each point in front of the eye. The
  // nearest possible one, (100, 100, 1), is still about 25 units deep, so the division by w in the
  // transforms never meets zero.
  for (auto& p : pts) p = D3DXVECTOR3(rng.next(-100, 100), rng.next(-100, 100), rng.next(1, 200));
  return pts;
}

D3DXMATRIX viewProjection() {
  D3DXMATRIX view, proj, vp;
  const D3DXVECTOR3 eye(10, 20, -50), at(0, 0, 50), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 4.0f / 3.0f, 0.5f, 1000.0f);
  // Vectors are rows here, so the view comes first and the projection second. D3DXMatrixMultiply
  // returns the address of vp, and the dereference copies the matrix out before the local goes
  // away.
  return *D3DXMatrixMultiply(&vp, &view, &proj);
}

void BM_TransformCoord_D3DXArray(benchmark::State& state) {
  const auto pts = randomPoints();
  std::vector<D3DXVECTOR3> out(kPoints);
  const D3DXMATRIX m = viewProjection();
  for (auto _ : state) {
    // Both strides are the size of one vector because the arrays are tightly packed. The function
    // also divides by w, as the per-point call and the plain loop do.
    D3DXVec3TransformCoordArray(out.data(), sizeof(D3DXVECTOR3), pts.data(), sizeof(D3DXVECTOR3), &m,
                                static_cast<UINT>(kPoints));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_TransformCoord_D3DXArray);

void BM_TransformCoord_D3DXPerPoint(benchmark::State& state) {
  const auto pts = randomPoints();
  std::vector<D3DXVECTOR3> out(kPoints);
  const D3DXMATRIX m = viewProjection();
  for (auto _ : state) {
    // The same points and matrix as the array version, but one library call for each point, which
    // shows what the batched call gains or loses.
    for (std::size_t i = 0; i < kPoints; ++i) D3DXVec3TransformCoord(&out[i], &pts[i], &m);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_TransformCoord_D3DXPerPoint);

void BM_TransformCoord_PlainLoop(benchmark::State& state) {
  const auto pv = randomPoints();
  std::vector<float> in(kPoints * 3), out(kPoints * 3);
  for (std::size_t i = 0; i < kPoints; ++i) {
    in[i * 3] = pv[i].x;
    in[i * 3 + 1] = pv[i].y;
    in[i * 3 + 2] = pv[i].z;
  }
  const D3DXMATRIX mm = viewProjection();
  float m[16];
  for (int k = 0; k < 16; ++k) m[k] = mm.m[k / 4][k % 4];
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPoints; ++i) {
      const float x = in[i * 3], y = in[i * 3 + 1], z = in[i * 3 + 2];
      // The fourth column gives the homogeneous w. Taking its reciprocal once costs one division
      // per point instead of three.
      const float w = 1.0f / (x * m[3] + y * m[7] + z * m[11] + m[15]);
      out[i * 3] = (x * m[0] + y * m[4] + z * m[8] + m[12]) * w;
      out[i * 3 + 1] = (x * m[1] + y * m[5] + z * m[9] + m[13]) * w;
      out[i * 3 + 2] = (x * m[2] + y * m[6] + z * m[10] + m[14]) * w;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}
BENCHMARK(BM_TransformCoord_PlainLoop);

// Six normalised frustum planes (left, right, top, bottom, near, far) of a
// view-projection matrix; the inside is where a x + b y + c z + d >= 0.
void frustumPlanes(const D3DXMATRIX& m, D3DXPLANE out[6]) {
  // A point as a row vector times column j gives clip coordinate j, so col[0] to col[3] read as
  // planes yield clip x, y, z and w.
  const D3DXPLANE col[4] = {D3DXPLANE(m._11, m._21, m._31, m._41), D3DXPLANE(m._12, m._22, m._32, m._42),
                            D3DXPLANE(m._13, m._23, m._33, m._43), D3DXPLANE(m._14, m._24, m._34, m._44)};
  // Inside means -w <= x <= w, -w <= y <= w and 0 <= z <= w. Each bound becomes a plane: w + x >=
  // 0 is the left one, w - x >= 0 the right. The near plane is col[2] alone because Direct3D depth
  // starts at 0, not at -w.
  const D3DXPLANE raw[6] = {
      D3DXPLANE(col[3].a + col[0].a, col[3].b + col[0].b, col[3].c + col[0].c, col[3].d + col[0].d),
      D3DXPLANE(col[3].a - col[0].a, col[3].b - col[0].b, col[3].c - col[0].c, col[3].d - col[0].d),
      D3DXPLANE(col[3].a - col[1].a, col[3].b - col[1].b, col[3].c - col[1].c, col[3].d - col[1].d),
      D3DXPLANE(col[3].a + col[1].a, col[3].b + col[1].b, col[3].c + col[1].c, col[3].d + col[1].d),
      col[2],
      D3DXPLANE(col[3].a - col[2].a, col[3].b - col[2].b, col[3].c - col[2].c, col[3].d - col[2].d),
  };
  // Scaling by the normal's length keeps the sign of the plane test and turns its value into a
  // distance in world units.
  for (int i = 0; i < 6; ++i) D3DXPlaneNormalize(&out[i], &raw[i]);
}

constexpr std::size_t kBoxes = 4096;

struct Box {
  D3DXVECTOR3 lo, hi;
};

std::vector<Box> randomBoxes() {
  Lcg rng;
  std::vector<Box> boxes(kBoxes);
  for (auto& b : boxes) {
    // c is the centre and h the half size. The centres reach behind the eye and past the far plane
    // at 1000, and h is at least 0.5, so lo stays below hi on each axis.
    const D3DXVECTOR3 c(rng.next(-400, 400), rng.next(-100, 100), rng.next(-300, 1200));
    const D3DXVECTOR3 h(rng.next(0.5f, 20), rng.next(0.5f, 20), rng.next(0.5f, 20));
    b.lo = c - h;
    b.hi = c + h;
  }
  return boxes;
}

// 0 outside, 1 intersecting, 2 inside.
int classifyCorners(const D3DXPLANE planes[6], const Box& b) {
  const D3DXVECTOR3 corners[8] = {{b.lo.x, b.lo.y, b.lo.z}, {b.hi.x, b.lo.y, b.lo.z}, {b.lo.x, b.hi.y, b.lo.z},
                                  {b.hi.x, b.hi.y, b.lo.z}, {b.lo.x, b.lo.y, b.hi.z}, {b.hi.x, b.lo.y, b.hi.z},
                                  {b.lo.x, b.hi.y, b.hi.z}, {b.hi.x, b.hi.y, b.hi.z}};
  int result = 2;
  for (int p = 0; p < 6; ++p) {
    int in = 0;
    for (const auto& c : corners)
      if (D3DXPlaneDotCoord(&planes[p], &c) >= 0.0f) ++in;
    // All eight corners behind one plane proves the box is outside, and no later plane can change
    // that. A box that misses the frustum but lies wholly behind no single plane is still reported
    // as 1.
    if (in == 0) return 0;
    // Only a downgrade, not a return: a later plane may still put the box outside.
    if (in < 8) result = 1;
  }
  return result;
}

void BM_FrustumBox_D3DXCorners(benchmark::State& state) {
  D3DXPLANE planes[6];
  frustumPlanes(viewProjection(), planes);
  const auto boxes = randomBoxes();
  for (auto _ : state) {
    int sum = 0;
    for (const auto& b : boxes) sum += classifyCorners(planes, b);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBoxes));
}
BENCHMARK(BM_FrustumBox_D3DXCorners);

void BM_FrustumBox_PlainNPVertex(benchmark::State& state) {
  D3DXPLANE dp[6];
  frustumPlanes(viewProjection(), dp);
  float planes[6][4];
  for (int i = 0; i < 6; ++i) {
    planes[i][0] = dp[i].a;
    planes[i][1] = dp[i].b;
    planes[i][2] = dp[i].c;
    planes[i][3] = dp[i].d;
  }
  const auto bx = randomBoxes();
  std::vector<float> boxes(kBoxes * 6);
  for (std::size_t i = 0; i < kBoxes; ++i) {
    const float v[6] = {bx[i].lo.x, bx[i].lo.y, bx[i].lo.z, bx[i].hi.x, bx[i].hi.y, bx[i].hi.z};
    // Six floats per box, lo first and then hi, which is why the timed loop finds hi at lo + 3.
    for (int k = 0; k < 6; ++k) boxes[i * 6 + k] = v[k];
  }
  for (auto _ : state) {
    int sum = 0;
    for (std::size_t i = 0; i < kBoxes; ++i) {
      const float* lo = &boxes[i * 6];
      const float* hi = lo + 3;
      int result = 2;
      for (int p = 0; p < 6; ++p) {
        const float* pl = planes[p];
        // p-vertex: the corner farthest along the normal; n-vertex: nearest.
        const float pv = pl[0] * (pl[0] >= 0 ? hi[0] : lo[0]) + pl[1] * (pl[1] >= 0 ? hi[1] : lo[1]) +
                         pl[2] * (pl[2] >= 0 ? hi[2] : lo[2]) + pl[3];
        // If even the farthest corner is behind the plane, all eight are; this matches in == 0 in
        // classifyCorners. The break leaves only the plane loop, so the 0 is still added to sum.
        if (pv < 0.0f) {
          result = 0;
          break;
        }
        const float nv = pl[0] * (pl[0] >= 0 ? lo[0] : hi[0]) + pl[1] * (pl[1] >= 0 ? lo[1] : hi[1]) +
                         pl[2] * (pl[2] >= 0 ? lo[2] : hi[2]) + pl[3];
        // The nearest corner behind the plane means it cuts the box. With normal (1, 0, 0), d = -5
        // and x from 3 to 8, pv is 3 and nv is -2, so the result is 1.
        if (nv < 0.0f) result = 1;
      }
      sum += result;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBoxes));
}
BENCHMARK(BM_FrustumBox_PlainNPVertex);

}  // namespace
