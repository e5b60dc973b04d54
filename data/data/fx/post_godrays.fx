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
//
// GODRAYS_STAGE picks the form: 0 (default) smears and adds in one pass at
// the image's size; 1 only smears, for a smaller target (the shafts are
// soft, a quarter of the pixels gives the same look); 2 adds such a smaller
// smear (the current image) to the original image.
#include "post_common.fxh"

#ifndef GODRAYS_STAGE
#define GODRAYS_STAGE 0
#endif

// How much a sun beside the view still shines in (1 straight ahead).
float sunFacing() { return saturate(1.0 - g_Float_Param5 / 90.0); }

// The light gathered on the way from uvFull towards the sun (point taps: the
// 24 of them are averaged, filtering each adds nothing to see). Without
// shafts to draw the loop takes no sample: a software rasterizer runs a
// loop for a group of pixels even when all of them have returned early, so
// the count ends it.
float shaftLight(float2 uvFull)
{
  float2 delta = (g_Vec4_Param1.xy - uvFull) * (g_Float_Param4 / 24.0);
  float2 uv = uvFull;
  float weight = 1.0;
  float light = 0.0;
  int taps = sunFacing() * g_Float_Param1 > 0.0 ? 24 : 0;
  for (int k = 0; k < taps; k++)
  {
    uv += delta;
    float bright = max(luminance(tex2D(s_SRCPoint, uv).rgb) - g_Float_Param2, 0.0);
    light += bright * weight;
    weight *= g_Float_Param3;
  }
  return light / 24.0;
}

#if GODRAYS_STAGE == 1
float4 PSGodrays(PostIn i) : COLOR
{
  float facing = sunFacing();
  if (facing * g_Float_Param1 <= 0.0) return float4(0.0, 0.0, 0.0, 1.0);
  float light = shaftLight(i.uvFull) * facing;
  return float4(light, light, light, 1.0);
}
#elif GODRAYS_STAGE == 2
float4 PSGodrays(PostIn i) : COLOR
{
  float4 colour = tex2D(s_ORGPoint, i.uvFull);
  if (sunFacing() * g_Float_Param1 <= 0.0) return colour;
  colour.rgb += tex2D(s_SRC, i.uv).r * g_Float_Param1 * g_Vec4_Param5.rgb;
  return colour;
}
#else
float4 PSGodrays(PostIn i) : COLOR
{
  float4 colour = tex2D(s_SRC, i.uv);
  float facing = sunFacing();
  // A sun behind the camera or shafts without strength: nothing to add.
  if (facing * g_Float_Param1 <= 0.0) return colour;
  colour.rgb += shaftLight(i.uvFull) * g_Float_Param1 * facing * g_Vec4_Param5.rgb;
  return colour;
}
#endif

#if GODRAYS_STAGE == 2
// Without shafts the pass draws the original unchanged: the effect copies it
// in the pass's place then.
technique RenderPost < bool OriginalWithoutShafts = true; >
{ pass P0 { POST_STATES PixelShader = compile ps_3_0 PSGodrays(); } }
technique RenderPost_Deferred < bool OriginalWithoutShafts = true; >
{ pass P0 { POST_STATES PixelShader = compile ps_3_0 PSGodrays(); } }
#else
POST_TECHNIQUES(PSGodrays)
#endif
