// Depth of field: the sharp original image where the scene lies at the
// focal distance, the blurred current image (an earlier blur effect that
// left the original alone) the further it lies from it.
//   g_Textur_EXTRA  linear depth (distance / far) of an extra pass
//   g_Float_Param1  focal distance / (far - near)
//   g_Vec4_Param1   x: maximum blur (0 .. 1), y: (far - near) / focal length
#include "post_common.fxh"

float4 PSDepthOfField(PostIn i) : COLOR
{
  float depth = tex2D(s_EXTRA, i.uvFull).r;
  float blur = saturate(saturate(abs(depth - g_Float_Param1) * g_Vec4_Param1.y) * g_Vec4_Param1.x);
  return lerp(tex2D(s_ORGPoint, i.uvFull), tex2D(s_SRC, i.uv), blur);
}

POST_TECHNIQUES(PSDepthOfField)
