// The deferred frame. Surfaces that the deferred lights shade (miscMap a
// 1: meshes, terrain) take their light from the light buffer alone, which
// holds every deferred light, the sun among them, and the glow: the forward
// stage lit them with the sun already, and the two together would count the
// sun twice. Everything else keeps the forward frame (the sky, water,
// trees, particles), with whatever the lights added there on top. Where no
// deferred light acts on a surface of neither kind, the forward frame comes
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
  float3 light = tex2D(lightSampler, uv).rgb;
  float shaded = saturate(tex2D(miscSampler, uv).a);
  return float4(lerp(forward.rgb + light, light, shaded), forward.a);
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
