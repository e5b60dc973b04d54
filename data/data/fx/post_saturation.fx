// Saturation: the picture turns grey before the start and behind the
// results.
//   g_Float_Param1   -1 (grey) .. 0 (full colour)
#include "post_common.fxh"

float4 PSSaturation(PostIn i) : COLOR
{
  float4 c = tex2D(s_SRC, i.uv);
  float grey = luminance(c.rgb);
  c.rgb = lerp(c.rgb, float3(grey, grey, grey), saturate(-g_Float_Param1));
  return c;
}

POST_TECHNIQUES(PSSaturation)
