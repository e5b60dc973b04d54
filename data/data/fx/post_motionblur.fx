// Camera motion blur: every pixel goes back to the world through this
// frame's inverse view-projection and forward through the last frame's
// view-projection; the image is sampled twenty times along the way between.
//   g_Textur_EXTRA   post-projection depth (z / w) of an extra pass
//   g_Matrix_Param1  inverse view-projection of this frame
//   g_Matrix_Param2  view-projection of the last frame
//   g_Float_Param1   blur strength per sample (the configured strength / 20)
//   g_Float_Param2   longest step per sample, in texels of the width
#include "post_common.fxh"

float4 PSMotionBlur(PostIn i) : COLOR
{
  float z = tex2D(s_EXTRA, i.uvFull).r;
  float4 ndc = float4(i.uvFull.x * 2.0 - 1.0, 1.0 - i.uvFull.y * 2.0, z, 1.0);
  float4 world = mul(ndc, g_Matrix_Param1);
  world /= world.w;
  float4 last = mul(world, g_Matrix_Param2);
  last /= last.w;
  float2 lastUV = float2(last.x * 0.5 + 0.5, 0.5 - last.y * 0.5);
  float2 step = (i.uvFull - lastUV) * g_Float_Param1;
  float len = length(step);
  if (len > g_Float_Param2 && len > 0.0) step *= g_Float_Param2 / len;
  // The whole way shorter than half a pixel of a wide screen: nothing
  // moves here that one would see, the pixel itself is the one sample. (The
  // count, not an early return, ends the loop: a software rasterizer runs
  // a loop for a group of pixels even when all of them have returned.)
  int samples = len * 20.0 < 0.0005 ? 1 : 20;
  float4 sum = float4(0.0, 0.0, 0.0, 0.0);
  for (int k = 0; k < samples; k++) sum += tex2D(s_SRC, i.uv - step * k);
  return sum / samples;
}

POST_TECHNIQUES(PSMotionBlur)
