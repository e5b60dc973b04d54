// Water, ice and mirror surfaces. The techniques follow the render passes'
// technique numbers like the mesh effect (0 diffuse .. 11 distance); the
// first one depends on WATER_MODE, which the bundles' permutations set:
//   0 a plain lit surface ("Render"),
//   1 water with the reflection of the water pass ("RenderWater", LOW),
//   2 water with reflection, refraction and depth fog ("RenderWaterHIGH"),
//   3 a mirror showing the reflection pass's image ("RenderReflection").
// ICE 1 blends the ice surface texture over the water.
#include "common.fxh"

#ifndef WATER_MODE
#define WATER_MODE 0
#endif
#ifndef ICE
#define ICE 0
#endif

float4x4 g_World : WORLD;
float4x4 g_WorldViewProjection : WORLDVIEWPROJECTION;
// Object space to the projective texture coordinates of the pass's maps:
// x and y divided by w run from 0 to 1 across the screen, y upwards.
float4x4 g_TexProj;
float4 g_MaskColor = {1.0, 1.0, 1.0, 1.0};
float4 g_fardist = {0.0, 0.0, 1000.0, 1000.0};

float2 g_tiling_wave = {10.0, 10.0};
float2 g_height_wave = {0.0, 0.0};
float2 g_geschwindigkeit = {0.0, 0.0};
float2 g_tiling = {1.0, 1.0};
float g_SpecExpon = 60.0;
float g_Ks = 0.5;
float g_FresnelFaktor = 1.33;
float4 g_WaterColor = {0.6, 0.72, 1.0, 1.0};
float4 g_WaterFogColor = {0.71, 0.75, 0.85, 0.25};
float g_time = 0.0;
float g_Bump = 0.0;
float3 g_colorlerp = {0.8, 0.8, 0.25};

texture g_BumpTextur;
sampler2D g_BumpSampler = sampler_state
{
  Texture = <g_BumpTextur>;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = Linear;
  AddressU = Wrap;
  AddressV = Wrap;
};
texture g_Textur;
sampler2D g_SurfaceSampler = sampler_state
{
  Texture = <g_Textur>;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = Linear;
  AddressU = Wrap;
  AddressV = Wrap;
};
texture g_ReflectionMap;
sampler2D g_ReflectionSampler = sampler_state
{
  Texture = <g_ReflectionMap>;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};
texture g_RefractionMap;
sampler2D g_RefractionSampler = sampler_state
{
  Texture = <g_RefractionMap>;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};
// The water depth below the surface, 0 at the surface to 1 at the deepest
// refraction depth (white where nothing lies below).
texture g_DepthMap;
sampler2D g_DepthSampler = sampler_state
{
  Texture = <g_DepthMap>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};

struct WaterIn
{
  float4 pos : POSITION;
  float3 normal : NORMAL;
  float2 uv : TEXCOORD0;
};

struct WaterOut
{
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;       // surface texture
  float4 waveUv : TEXCOORD1;   // two moving wave layers
  float4 proj : TEXCOORD2;     // the maps, projective
  float3 world : TEXCOORD3;
  float3 normal : TEXCOORD4;
  float2 depth : TEXCOORD5;    // clip z and w
};

WaterOut VSWater(WaterIn i)
{
  WaterOut o;
  float4 world = mul(i.pos, g_World);
  o.pos = mul(i.pos, g_WorldViewProjection);
  o.uv = i.uv * g_tiling + g_geschwindigkeit * g_time;
  o.waveUv.xy = i.uv * g_tiling_wave + g_geschwindigkeit * g_time;
  o.waveUv.zw = i.uv * g_tiling_wave * 0.7 - g_geschwindigkeit.yx * g_time * 0.8;
  o.proj = mul(i.pos, g_TexProj);
  o.world = world.xyz;
  o.normal = normalize(mul(i.normal, (float3x3)g_World));
  o.depth = o.pos.zw;
  return o;
}

// The surface normal with the two wave layers of the bump map.
float3 surfaceNormal(WaterOut i)
{
  float3 n = normalize(i.normal);
  float2 bump = tex2D(g_BumpSampler, i.waveUv.xy).xy + tex2D(g_BumpSampler, i.waveUv.zw).xy - 1.0;
  n.xz += bump * g_Bump;
  return normalize(n);
}

// Where the maps are read for this pixel, moved a little by the waves.
float2 mapUv(WaterOut i, float3 n)
{
  float2 uv = i.proj.xy / i.proj.w;
  uv.y = 1.0 - uv.y;
  return uv + n.xz * (0.05 * g_Bump);
}

float fresnel(float3 n, float3 v)
{
  float r0 = (1.0 - g_FresnelFaktor) / (1.0 + g_FresnelFaktor);
  r0 = r0 * r0;
  return r0 + (1.0 - r0) * pow(1.0 - saturate(dot(n, v)), 5.0);
}

float3 specular(float3 n, float3 v)
{
  float3 h = normalize(normalize(g_LightDir.xyz) + v);
  return g_LightDiffuse.rgb * g_Ks * pow(saturate(dot(n, h)), g_SpecExpon);
}

float4 iceOver(WaterOut i, float4 color)
{
#if ICE
  float4 surface = tex2D(g_SurfaceSampler, i.uv);
  color.rgb = lerp(color.rgb, surface.rgb, g_colorlerp.x * surface.a);
  color.rgb = lerp(color.rgb, g_WaterColor.rgb, g_colorlerp.z);
  color.a = lerp(color.a, 1.0, g_colorlerp.y);
#endif
  return color;
}

float4 PSPlain(WaterOut i) : COLOR
{
  float3 n = normalize(i.normal);
  float diffuse = saturate(dot(n, normalize(g_LightDir.xyz)));
  float4 color = g_WaterColor * (g_LightAmbient + g_LightDiffuse * diffuse);
  color.a = g_WaterColor.a * g_MaskColor.a;
  return iceOver(i, color);
}

float4 PSWaterLow(WaterOut i) : COLOR
{
  float3 n = surfaceNormal(i);
  float3 v = normalize(g_CameraPosWorld.xyz - i.world);
  float3 reflection = tex2D(g_ReflectionSampler, mapUv(i, n)).rgb;
  float diffuse = saturate(dot(n, normalize(g_LightDir.xyz)));
  float3 body = g_WaterColor.rgb * (g_LightAmbient.rgb + g_LightDiffuse.rgb * diffuse);
  float4 color = float4(lerp(body, reflection, fresnel(n, v)) + specular(n, v), g_WaterColor.a * g_MaskColor.a);
  return iceOver(i, color);
}

float4 PSWaterHigh(WaterOut i) : COLOR
{
  float3 n = surfaceNormal(i);
  float3 v = normalize(g_CameraPosWorld.xyz - i.world);
  float2 uv = mapUv(i, n);
  float3 reflection = tex2D(g_ReflectionSampler, uv).rgb;
  float3 refraction = tex2D(g_RefractionSampler, uv).rgb;
  float depth = tex2D(g_DepthSampler, uv).r;
  // Deeper water takes more of the fog colour and of the water's own.
  float3 below = lerp(refraction * g_WaterColor.rgb, g_WaterFogColor.rgb, saturate(depth + g_WaterFogColor.a));
  float4 color = float4(lerp(below, reflection, fresnel(n, v)) + specular(n, v), g_WaterColor.a * g_MaskColor.a);
  return iceOver(i, color);
}

float4 PSMirror(WaterOut i) : COLOR
{
  float3 n = surfaceNormal(i);
  float3 reflection = tex2D(g_ReflectionSampler, mapUv(i, n)).rgb;
  return float4(reflection * g_WaterColor.rgb, g_WaterColor.a * g_MaskColor.a);
}

float4 PSDepth(WaterOut i) : COLOR
{
  float d = i.depth.x / i.depth.y;
  return float4(d, d, d, 1.0);
}
float4 PSDepthLinear(WaterOut i) : COLOR
{
  float d = cameraLinearDepth(i.world);
  return float4(d, d, d, 1.0);
}
float4 PSWaterDepth(WaterOut i) : COLOR { return float4(0.0, 0.0, 0.0, 1.0); }
float4 PSNormal(WaterOut i) : COLOR { return float4(surfaceNormal(i) * 0.5 + 0.5, 1.0); }
float4 PSMask(WaterOut i) : COLOR { return g_MaskColor; }
float4 PSOcclusion(WaterOut i) : COLOR
{
  return float4(i.depth.x / i.depth.y, surfaceNormal(i).xy * 0.5 + 0.5, 1.0);
}
float4 PSDistance(WaterOut i) : COLOR
{
  float d = distance(i.world, g_CameraPosWorld.xyz);
  return float4(d, d * d, 0.0, 1.0);
}

// The G-buffer: water and mirrors keep their forward look (reflection,
// refraction, the sun's light on the surface); the deferred lights pass them
// by (depth 2 + the linear depth: at least 1, nothing for them here; the
// depth of field reads it) and the compose shows the forward frame there
// (misc a 0).
struct Deferred3
{
  float4 color : COLOR0;
  float4 normal : COLOR1;
  float4 depth : COLOR2;
  float4 misc : COLOR3;
};

Deferred3 PSDeferred3(WaterOut i)
{
  Deferred3 o;
  o.color = g_WaterColor;
  o.normal = float4(surfaceNormal(i) * 0.5 + 0.5, g_Ks);
  o.depth = float4(2.0 + cameraLinearDepth(i.world), 0.0, 0.0, 1.0);
  o.misc = float4(0.0, 0.0, 0.0, 0.0);
  return o;
}

float4 PSDeferred1(WaterOut i) : COLOR { return g_WaterColor; }

#if WATER_MODE == 1
#define PS_SURFACE PSWaterLow
#elif WATER_MODE == 2
#define PS_SURFACE PSWaterHigh
#elif WATER_MODE == 3
#define PS_SURFACE PSMirror
#else
#define PS_SURFACE PSPlain
#endif

// Surfaces are seen from both sides (a mirror's back, water from below).
#define WATER_TECHNIQUE(name, ps) \
  technique name { pass P0 { VertexShader = compile vs_2_0 VSWater(); PixelShader = compile ps_2_0 ps(); \
                             CullMode = None; ZEnable = TRUE; ZWriteEnable = TRUE; AlphaBlendEnable = FALSE; } }

WATER_TECHNIQUE(Surface, PS_SURFACE)
WATER_TECHNIQUE(Depth, PSDepth)
WATER_TECHNIQUE(DepthLinear, PSDepthLinear)
WATER_TECHNIQUE(DepthWater, PSWaterDepth)
WATER_TECHNIQUE(Shadow, PS_SURFACE)
WATER_TECHNIQUE(Special, PSDeferred3)
WATER_TECHNIQUE(Normal, PSNormal)
WATER_TECHNIQUE(Mask, PSMask)
WATER_TECHNIQUE(SSOA, PSOcclusion)
WATER_TECHNIQUE(Deferred3Rt, PSDeferred3)
WATER_TECHNIQUE(Deferred1Rt, PSDeferred1)
WATER_TECHNIQUE(Distance, PSDistance)
