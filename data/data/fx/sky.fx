// The sky: domes around the camera drawn by the sky objects. g_Type picks
// what a dome shows: 0 the sun (a disc and its glow in the sun's direction,
// g_SunStrength in percent), 1 a cloud layer (the density of g_Clouds,
// turned about the vertical by g_cloudrotation, scaled and shifted by
// g_clouddensityoffset, in g_CloudColor), 2 the background (the day
// cycle's sky map, the background map below the horizon). A bundle that
// defines SKY_TYPE compiles one kind only (the software renderer runs every
// branch of a shader, so a dome would otherwise pay for all three looks);
// without it the shader reads g_Type. SKY_ONE_MAP 1 (the permutation
// "RenderOneMap", for a background map that is the sky map) reads the map
// once for both; SKY_LEVEL_ZERO 1 (with it, "RenderOneMapLevelZero") reads
// only the map's first level, for a pass that shows the map magnified
// everywhere, where the other levels are never reached (the software
// renderer then skips choosing a level for every pixel). Everything is
// lit by the day cycle's light, so the sky turns with the time of day. The
// domes never write depth; they show only in the colour pass, every other
// pass discards them.
#include "common.fxh"

#ifndef SKY_ONE_MAP
#define SKY_ONE_MAP 0
#endif
#ifndef SKY_LEVEL_ZERO
#define SKY_LEVEL_ZERO 0
#endif

float4x4 g_World : WORLD;
float4x4 g_WorldViewProjection : WORLDVIEWPROJECTION;
float4 g_MaskColor = {1.0, 1.0, 1.0, 1.0};
float4 g_materialcolor = {1.0, 1.0, 1.0, 1.0};
float g_SunStrength = 100.0;
int g_Type = 2;
float g_cloudrotation = 0.0;
float2 g_clouddensityoffset = {1.0, 0.0};
float4 g_CloudColor = {1.0, 1.0, 1.0, 1.0};

texture g_CubeMap;
samplerCUBE g_SkySampler = sampler_state
{
  Texture = <g_CubeMap>;
  MinFilter = Linear;
  MagFilter = Linear;
#if SKY_LEVEL_ZERO
  MipFilter = None;
#else
  MipFilter = Linear;
#endif
};
texture g_Background;
samplerCUBE g_BackgroundSampler = sampler_state
{
  Texture = <g_Background>;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = Linear;
};
texture g_Clouds;
samplerCUBE g_CloudSampler = sampler_state
{
  Texture = <g_Clouds>;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = Linear;
};

struct SkyIn
{
  float4 pos : POSITION;
  float3 normal : NORMAL;
  float2 uv : TEXCOORD0;
};

struct SkyOut
{
  float4 pos : POSITION;
  float3 dir : TEXCOORD0;
};

SkyOut VSSky(SkyIn i)
{
  SkyOut o;
  o.pos = mul(i.pos, g_WorldViewProjection);
  o.dir = i.pos.xyz;
  return o;
}

float4 PSSky(SkyOut i) : COLOR
{
  float3 d = normalize(i.dir);
  float3 light = saturate(g_LightAmbient.rgb + g_LightDiffuse.rgb);
#ifdef SKY_TYPE
  // The bundle fixed the dome's kind: the shader carries that look alone.
  const float type = SKY_TYPE;
#else
  float type = (float)g_Type;
#endif
  float4 color;
  if (type < 0.5)
  {
    float c = dot(d, normalize(g_LightDir.xyz));
    float disc = smoothstep(0.996, 0.998, c);
    float glow = pow(saturate(c), 64.0) * 0.6;
    color = float4(g_LightDiffuse.rgb * (g_SunStrength / 100.0), saturate(disc + glow));
  }
  else if (type < 1.5)
  {
    float s = sin(g_cloudrotation);
    float k = cos(g_cloudrotation);
    float3 turned = float3(k * d.x - s * d.z, d.y, s * d.x + k * d.z);
    float density = texCUBE(g_CloudSampler, turned).a;
    float a = saturate(density * g_clouddensityoffset.x + g_clouddensityoffset.y) * g_CloudColor.a;
    color = float4(g_CloudColor.rgb * light, a * saturate(d.y * 4.0));
  }
  else
  {
    float3 sky = texCUBE(g_SkySampler, d).rgb;
#if SKY_ONE_MAP
    // The background map is the sky map (same sampler states, same
    // direction): the same value without a second read.
    float3 ground = sky;
#else
    float3 ground = texCUBE(g_BackgroundSampler, d).rgb;
#endif
    color = float4(lerp(ground, sky, saturate(d.y * 8.0 + 0.5)) * light, 1.0);
  }
  color.a *= g_MaskColor.a;
  return color;
}

float4 PSNothing(SkyOut i) : COLOR
{
  clip(-1.0);
  return float4(0.0, 0.0, 0.0, 0.0);
}

technique Diffuse
{
  pass P0
  {
    VertexShader = compile vs_2_0 VSSky();
    PixelShader = compile ps_2_0 PSSky();
    CullMode = NONE;
    ZEnable = TRUE;
    ZWriteEnable = FALSE;
    AlphaBlendEnable = TRUE;
    SrcBlend = SRCALPHA;
    DestBlend = INVSRCALPHA;
  }
}

#define NO_SKY(name) \
  technique name { pass P0 { VertexShader = compile vs_2_0 VSSky(); PixelShader = compile ps_2_0 PSNothing(); \
                             CullMode = NONE; ZEnable = TRUE; ZWriteEnable = FALSE; AlphaBlendEnable = FALSE; } }

NO_SKY(Depth)
NO_SKY(DepthLinear)
NO_SKY(DepthWater)
NO_SKY(Shadow)
NO_SKY(Special)
NO_SKY(Normal)
NO_SKY(Mask)
NO_SKY(SSOA)
NO_SKY(Deferred3Rt)
NO_SKY(Deferred1Rt)
NO_SKY(Distance)
