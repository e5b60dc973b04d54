// Glow: the objects an extra pass drew in their mask colours shine through
// a wide soft halo added around them.
//   g_Textur_EXTRA   the mask colours of the glowing objects (alpha 0 elsewhere)
//   g_Float_Param1   the glow's strength
#include "post_common.fxh"

POST_SAMPLER(s_GlowMask, g_Textur_EXTRA, Linear)

float2 g_GlowPixels[16] = {
  float2(4.0, 0.0), float2(-4.0, 0.0), float2(0.0, 4.0), float2(0.0, -4.0),
  float2(6.0, 6.0), float2(-6.0, 6.0), float2(6.0, -6.0), float2(-6.0, -6.0),
  float2(12.0, 0.0), float2(-12.0, 0.0), float2(0.0, 12.0), float2(0.0, -12.0),
  float2(14.0, 8.0), float2(-14.0, -8.0), float2(8.0, -14.0), float2(-8.0, 14.0)
};
float4 g_GlowTexels[16] < string ConvertPixelsToTexels = "g_GlowPixels"; >;

float4 PSGlow(PostIn i) : COLOR
{
  float4 image = tex2D(s_SRC, i.uv);
  float inside = tex2D(s_GlowMask, i.uvFull).a;
  float4 halo = inside;
  halo.rgb = tex2D(s_GlowMask, i.uvFull).rgb * inside;
  for (int k = 0; k < 16; k++) {
    float4 tap = tex2D(s_GlowMask, i.uvFull + g_GlowTexels[k].xy);
    halo += float4(tap.rgb * tap.a, tap.a);
  }
  halo /= 17.0;
  // Mostly around the object: its own pixels keep most of their colour.
  image.rgb += halo.rgb * g_Float_Param1 * (1.0 - 0.8 * inside);
  return image;
}

POST_TECHNIQUES(PSGlow)
