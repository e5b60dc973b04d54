// The deferred frame: the forward stage's frame with what the deferred
// lights added on top. A directional light (the sun) marks the surfaces it
// shaded (light buffer a); where such a surface is one the deferred lights
// shade (miscMap a 1: meshes, terrain) its light comes from the light buffer
// alone, since the forward stage lit it with the sun already and the two
// together would count the sun twice. Everything else (the sky, water,
// trees, particles, or any surface while no directional light acts) keeps
// the forward frame with the lights added; where no deferred light acts the
// forward frame comes through unchanged.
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
  float4 light = tex2D(lightSampler, uv);
  float replaced = saturate(tex2D(miscSampler, uv).a) * saturate(light.a);
  return float4(forward.rgb * (1.0 - replaced) + light.rgb, forward.a);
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
