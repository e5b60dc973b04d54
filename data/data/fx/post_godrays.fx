// Light shafts: the bright parts of the image smeared towards the sun's
// place on the screen, added to the image in the colour of the day phase.
//   g_Vec4_Param1   xy: the sun in texture coordinates of the screen
//   g_Vec4_Param5   colour of the shafts
//   g_Float_Param1  strength, g_Float_Param2 linear strength (brightness
//                   above which a pixel sends light), g_Float_Param3
//                   exponential strength (decay per sample), g_Float_Param4
//                   length (share of the way to the sun)
//   g_Float_Param5  angle between view and sun direction in degrees: no
//                   shafts from a sun 90 degrees or more off the view
#include "post_common.fxh"

float4 PSGodrays(PostIn i) : COLOR
{
  float4 colour = tex2D(s_SRC, i.uv);
  float facing = saturate(1.0 - g_Float_Param5 / 90.0);
  // A sun behind the camera or shafts without strength: nothing to add.
  if (facing * g_Float_Param1 <= 0.0) return colour;
  float2 delta = (g_Vec4_Param1.xy - i.uvFull) * (g_Float_Param4 / 24.0);
  float2 uv = i.uvFull;
  float weight = 1.0;
  float light = 0.0;
  for (int k = 0; k < 24; k++)
  {
    uv += delta;
    float bright = max(luminance(tex2D(s_SRC, uv).rgb) - g_Float_Param2, 0.0);
    light += bright * weight;
    weight *= g_Float_Param3;
  }
  colour.rgb += light / 24.0 * g_Float_Param1 * facing * g_Vec4_Param5.rgb;
  return colour;
}

POST_TECHNIQUES(PSGodrays)
