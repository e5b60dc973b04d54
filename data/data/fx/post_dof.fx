// Depth of field: the sharp original image where the scene lies at the
// focal distance, the blurred current image (an earlier blur effect that
// left the original alone) the further it lies from it.
//   g_Textur_EXTRA  linear depth (distance / far) of an extra pass
//   g_Float_Param1  focal distance / (far - near)
//   g_Vec4_Param1   x: maximum blur (0 .. 1), y: (far - near) / focal length
// In a deferred frame the linear depth comes from the G-buffer's depth
// (deferred.fxh) instead of an extra pass: 2 + the linear depth where the
// deferred lights pass a surface by, 1 where nothing stands (as the extra
// pass's clear), else the post-projection depth z / w, turned back into the
// distance from the camera through the inverse projection.
//   g_InverseProjection  the camera's projection, inverted
//   g_HalfPixel          half a pixel of the screen in texture coordinates
#include "post_common.fxh"

float4x4 g_InverseProjection;
float2 g_HalfPixel;

float4 dofBlend(PostIn i, float depth)
{
  float blur = saturate(saturate(abs(depth - g_Float_Param1) * g_Vec4_Param1.y) * g_Vec4_Param1.x);
  return lerp(tex2D(s_ORGPoint, i.uvFull), tex2D(s_SRC, i.uv), blur);
}

float4 PSDepthOfField(PostIn i) : COLOR { return dofBlend(i, tex2D(s_EXTRA, i.uvFull).r); }

float gBufferLinearDepth(float2 uv)
{
  float stored = tex2D(s_DeferredDepth, uv).r;
  if (stored >= 2.0) return stored - 2.0;
  if (stored >= 1.0) return 1.0;
  // The pixel's centre on the screen (Direct3D's pixel centres lie half a
  // pixel before the texel centres the quad reads).
  float2 screen = uv - g_HalfPixel;
  float4 view = mul(float4(screen.x * 2.0 - 1.0, 1.0 - screen.y * 2.0, stored, 1.0), g_InverseProjection);
  return length(view.xyz / view.w) / max(g_ZminMaxQuo.y, 0.001);
}

float4 PSDepthOfFieldDeferred(PostIn i) : COLOR { return dofBlend(i, gBufferLinearDepth(i.uvFull)); }

technique RenderPost { pass P0 { POST_STATES PixelShader = compile ps_3_0 PSDepthOfField(); } }
technique RenderPost_Deferred { pass P0 { POST_STATES PixelShader = compile ps_3_0 PSDepthOfFieldDeferred(); } }
