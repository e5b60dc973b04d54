// Masking: the source image where the mask is set, the destination image
// elsewhere. Each of the three is a colour, the extra-pass target, the
// original image or the current image.
//   g_Float_Param1, 2, 3  kind of source, destination and mask: 0 colour
//                         (g_Vec4_Param1, 2, 3), 1 extra pass, 2 original,
//                         3 current image
//   g_Float_Param4        1: the result carries the mask as its alpha
//   g_Vec4_Param4         x, y, z: 1 inverts source, destination, mask;
//                         w: 1 swaps source and destination
//   g_Vec4_Param5         x, y, z: alpha of source, destination, mask when
//                         0 or more; w: -1 the mask's alpha alone is the
//                         mask, else its brightness times its alpha
#include "post_common.fxh"

float4 image(float kind, float4 colour, PostIn i)
{
  if (kind < 0.5) return colour;
  if (kind < 1.5) return tex2D(s_EXTRA, i.uvFull);
  if (kind < 2.5) return tex2D(s_ORG, i.uvFull);
  return tex2D(s_SRC, i.uv);
}

float4 prepare(float4 c, float invert, float alpha)
{
  if (alpha >= 0.0) c.a = alpha;
  return invert > 0.5 ? 1.0 - c : c;
}

float4 PSMask(PostIn i) : COLOR
{
  float4 src = prepare(image(g_Float_Param1, g_Vec4_Param1, i), g_Vec4_Param4.x, g_Vec4_Param5.x);
  float4 dst = prepare(image(g_Float_Param2, g_Vec4_Param2, i), g_Vec4_Param4.y, g_Vec4_Param5.y);
  float4 mask = prepare(image(g_Float_Param3, g_Vec4_Param3, i), g_Vec4_Param4.z, g_Vec4_Param5.z);
  if (g_Vec4_Param4.w > 0.5)
  {
    float4 t = src;
    src = dst;
    dst = t;
  }
  float m = g_Vec4_Param5.w < 0.0 ? mask.a : luminance(mask.rgb) * mask.a;
  float4 result = lerp(dst, src, saturate(m));
  result.a = g_Float_Param4 > 0.5 ? m : 1.0;
  return result;
}

POST_TECHNIQUES(PSMask)
