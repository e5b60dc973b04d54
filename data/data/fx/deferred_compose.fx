// The deferred frame: the forward stage's frame with what the deferred
// lights added on top. Where no deferred light acts the forward frame comes
// through unchanged.
#include "deferred.fxh"

texture lightMap;
texture forwardMap;
sampler2D lightSampler = sampler_state
{
  Texture = <lightMap>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};
sampler2D forwardSampler = sampler_state
{
  Texture = <forwardMap>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};

float4 PSCompose(float2 uv : TEXCOORD0) : COLOR
{
  float4 forward = tex2D(forwardSampler, uv);
  return float4(forward.rgb + tex2D(lightSampler, uv).rgb, forward.a);
}

technique Compose
{
  pass P0
  {
    VertexShader = NULL;
    PixelShader = compile ps_3_0 PSCompose();
    ZEnable = FALSE;
    ZWriteEnable = FALSE;
    AlphaBlendEnable = FALSE;
    CullMode = NONE;
  }
}
