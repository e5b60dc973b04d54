// Glow: the objects an extra pass drew in their mask colours shine through
// a wide soft halo added to the picture.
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
  float4 halo = tex2D(s_GlowMask, i.uvFull);
  for (int k = 0; k < 16; k++) halo += tex2D(s_GlowMask, i.uvFull + g_GlowTexels[k].xy);
  halo /= 17.0;
  image.rgb += halo.rgb * halo.a * g_Float_Param1;
  return image;
}

POST_TECHNIQUES(PSGlow)
