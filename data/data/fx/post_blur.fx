// Blur: a disc of twelve taps around the centre tap of the current image.
// The tap offsets are given in pixels; the chain converts them to texels
// for the screen size when the effect is bound. g_Float_Param1 scales the
// disc (1: the offsets as listed, 0: no blur: the centre tap alone, read
// once).
#include "post_common.fxh"

float2 g_BlurPixels[12] = {
  float2(2.0, 0.0), float2(-2.0, 0.0), float2(0.0, 2.0), float2(0.0, -2.0),
  float2(1.5, 1.5), float2(-1.5, 1.5), float2(1.5, -1.5), float2(-1.5, -1.5),
  float2(3.5, 1.0), float2(-3.5, -1.0), float2(1.0, -3.5), float2(-1.0, 3.5)
};
float4 g_BlurTexels[12] < string ConvertPixelsToTexels = "g_BlurPixels"; >;

float4 PSBlur(PostIn i) : COLOR
{
  float4 sum = tex2D(s_SRC, i.uv);
  float4 centre = sum;
  // A disc of no size reads the centre at every tap: it is read once, and
  // the sum stays the same. The counts end the loops (a software rasterizer
  // runs both sides of a branch for a group of pixels).
  int taps = g_Float_Param1 != 0.0 ? 12 : 0;
  for (int k = 0; k < taps; k++) sum += tex2D(s_SRC, i.uv + g_BlurTexels[k].xy * g_Float_Param1);
  for (int k = taps; k < 12; k++) sum += centre;
  return sum / 13.0;
}

technique RenderPost
{
  pass P0 < float fScaleX = 1.0; float fScaleY = 1.0; >
  {
    POST_STATES
    PixelShader = compile ps_3_0 PSBlur();
  }
}

technique RenderPost_Deferred
{
  pass P0
  {
    POST_STATES
    PixelShader = compile ps_3_0 PSBlur();
  }
}
