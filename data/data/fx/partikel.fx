// Particles: dust puffs turned to the camera and skid marks lying on the
// ground, drawn in the material colour of their mesh, lit only by the
// sun's colour, blended by their alpha (the particle's fading) and never
// writing depth. SOFT (permutation macro, default 1) fades a puff towards
// its rim; skid marks set it to 0. The techniques follow the render passes'
// technique numbers; particles show only in the colour pass (and mark
// where they show in the G-buffer), every other pass discards them.
#include "common.fxh"

#ifndef SOFT
#define SOFT 1
#endif

float4x4 g_World : WORLD;
float4x4 g_WorldViewProjection : WORLDVIEWPROJECTION;
float4 g_MaskColor = {1.0, 1.0, 1.0, 1.0};
float4 g_materialcolor = {1.0, 1.0, 1.0, 1.0};

struct PartikelIn
{
  float4 pos : POSITION;
  float3 normal : NORMAL;
  float2 uv : TEXCOORD0;
};

struct PartikelOut
{
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float3 world : TEXCOORD1;
};

PartikelOut VSPartikel(PartikelIn i)
{
  PartikelOut o;
  o.pos = mul(i.pos, g_WorldViewProjection);
  o.uv = i.uv;
  o.world = mul(i.pos, g_World).xyz;
  return o;
}

float4 PSColour(PartikelOut i) : COLOR
{
  float4 color = g_materialcolor;
  color.rgb *= saturate(g_LightAmbient.rgb + g_LightDiffuse.rgb * 0.6);
#if SOFT
  float2 d = i.uv * 2.0 - 1.0;
  color.a *= saturate(1.0 - dot(d, d));
#endif
  color.a *= g_MaskColor.a;
  return color;
}

float4 PSNothing(PartikelOut i) : COLOR
{
  clip(-1.0);
  return float4(0.0, 0.0, 0.0, 0.0);
}

technique Diffuse
{
  pass P0
  {
    VertexShader = compile vs_2_0 VSPartikel();
    PixelShader = compile ps_2_0 PSColour();
    CullMode = NONE;
    ZEnable = TRUE;
    ZWriteEnable = FALSE;
    AlphaBlendEnable = TRUE;
    SrcBlend = SRCALPHA;
    DestBlend = INVSRCALPHA;
  }
}

// The G-buffer: where a particle shows, the forward frame (which holds it)
// stays in the deferred frame (depth 2 + the linear depth: at least 1, no
// deferred light; the depth of field reads it; misc a 0).
struct Deferred3
{
  float4 color : COLOR0;
  float4 normal : COLOR1;
  float4 depth : COLOR2;
  float4 misc : COLOR3;
};

Deferred3 PSDeferred3(PartikelOut i)
{
  clip(PSColour(i).a - 0.02);
  Deferred3 o;
  o.color = float4(0.0, 0.0, 0.0, 0.0);
  o.normal = float4(0.5, 0.5, 0.5, 0.0);
  o.depth = float4(2.0 + cameraLinearDepth(i.world), 0.0, 0.0, 1.0);
  o.misc = float4(0.0, 0.0, 0.0, 0.0);
  return o;
}

#define NO_PARTICLES(name) \
  technique name { pass P0 { VertexShader = compile vs_2_0 VSPartikel(); PixelShader = compile ps_2_0 PSNothing(); \
                             CullMode = NONE; ZEnable = TRUE; ZWriteEnable = FALSE; AlphaBlendEnable = FALSE; } }

NO_PARTICLES(Depth)
NO_PARTICLES(DepthLinear)
NO_PARTICLES(DepthWater)
NO_PARTICLES(Shadow)
NO_PARTICLES(Special)
NO_PARTICLES(Normal)
NO_PARTICLES(Mask)
NO_PARTICLES(SSOA)
technique Deferred3Rt
{
  pass P0
  {
    VertexShader = compile vs_2_0 VSPartikel();
    PixelShader = compile ps_2_0 PSDeferred3();
    CullMode = NONE;
    ZEnable = TRUE;
    ZWriteEnable = FALSE;
    AlphaBlendEnable = FALSE;
  }
}
NO_PARTICLES(Deferred1Rt)
NO_PARTICLES(Distance)
