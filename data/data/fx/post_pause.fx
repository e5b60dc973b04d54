// The pause picture: a soft blur that grows with the pause's fade and a
// slight darkening, so the pause menu stands out over the frozen race.
//   g_Float_Param1   the fade, 0 (sharp) .. 1 (fully blurred and dimmed)
#include "post_common.fxh"

float2 g_PausePixels[12] = {
  float2(6.0, 0.0), float2(-6.0, 0.0), float2(0.0, 6.0), float2(0.0, -6.0),
  float2(4.5, 4.5), float2(-4.5, 4.5), float2(4.5, -4.5), float2(-4.5, -4.5),
  float2(10.0, 3.0), float2(-10.0, -3.0), float2(3.0, -10.0), float2(-3.0, 10.0)
};
float4 g_PauseTexels[12] < string ConvertPixelsToTexels = "g_PausePixels"; >;

float4 PSPause(PostIn i) : COLOR
{
  float fade = saturate(g_Float_Param1);
  float4 sum = tex2D(s_SRC, i.uv);
  for (int k = 0; k < 12; k++) sum += tex2D(s_SRC, i.uv + g_PauseTexels[k].xy * fade);
  float4 c = sum / 13.0;
  c.rgb *= 1.0 - 0.35 * fade;
  return c;
}

POST_TECHNIQUES(PSPause)
