// The height-map terrain: eight texture layers weighted by two blend
// textures (layers 0-3 in the first, 4-7 in the second, red to alpha), each
// layer sampled at a near and a far texture scale and blended between them
// over the camera distance g_nearfarblend (start, end); bump maps for the
// first four layers when g_Bump is not 0. Vertices are in world space.
// Techniques in the render passes' order: 0 diffuse, 1 depth, 2 linear
// depth, 3 water depth, 4 shadow, 5 special, 6 normals, 7 mask.
//
// Smaller forms of the same picture for terrains that use less, set by the
// bundle's permutations (the terrain object picks the cheapest one that
// covers its textures): TERRAIN_LAYERS (1 to 8) layers are read, and the
// second blend texture only with more than four. The layers beyond have no
// texture, and an unset texture reads black: they add nothing to the colour
// (whose alpha is not used). TERRAIN_BUMP (1 to 4) bump maps are read; the
// ones beyond are unset and read black, -1 after the scaling, which is what
// they are taken as. TERRAIN_BUMP 0 leaves the bump out: for g_Bump = 0.
#ifndef TERRAIN_LAYERS
#define TERRAIN_LAYERS 8
#endif
#ifndef TERRAIN_BUMP
#define TERRAIN_BUMP 4
#endif
#include "common.fxh"
#include "shadow.fxh"

float4x4 g_World : WORLD;
float4x4 g_WorldView;
float4x4 g_WorldViewInv;
float4x4 g_WorldTransposeInv;
float4x4 g_WorldViewProjection : WORLDVIEWPROJECTION;
float g_Shadow = 0.0;
float g_Bump = 0.0;
float4 g_texscale03 = {1.0, 1.0, 1.0, 1.0};
float4 g_texscale47 = {1.0, 1.0, 1.0, 1.0};
float4 g_texscale03_far = {0.1, 0.1, 0.1, 0.1};
float4 g_texscale47_far = {0.1, 0.1, 0.1, 0.1};
float4 g_MaskColor = {1.0, 1.0, 1.0, 1.0};
float4 g_fardist = {0.0, 0.0, 1000000.0, 1000000.0};
float4 g_nearfarblend = {5.0, 20.0, 0.0, 0.0};

texture g_Textur0;
sampler2D g_Layer0 = sampler_state { Texture = <g_Textur0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_Textur1;
sampler2D g_Layer1 = sampler_state { Texture = <g_Textur1>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_Textur2;
sampler2D g_Layer2 = sampler_state { Texture = <g_Textur2>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_Textur3;
sampler2D g_Layer3 = sampler_state { Texture = <g_Textur3>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_Textur4;
sampler2D g_Layer4 = sampler_state { Texture = <g_Textur4>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_Textur5;
sampler2D g_Layer5 = sampler_state { Texture = <g_Textur5>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_Textur6;
sampler2D g_Layer6 = sampler_state { Texture = <g_Textur6>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_Textur7;
sampler2D g_Layer7 = sampler_state { Texture = <g_Textur7>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_BumpTextur0;
sampler2D g_Bump0 = sampler_state { Texture = <g_BumpTextur0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_BumpTextur1;
sampler2D g_Bump1 = sampler_state { Texture = <g_BumpTextur1>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_BumpTextur2;
sampler2D g_Bump2 = sampler_state { Texture = <g_BumpTextur2>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_BumpTextur3;
sampler2D g_Bump3 = sampler_state { Texture = <g_BumpTextur3>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
texture g_TexturBlend03;
sampler2D g_Blend03 = sampler_state { Texture = <g_TexturBlend03>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
texture g_TexturBlend47;
sampler2D g_Blend47 = sampler_state { Texture = <g_TexturBlend47>; MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };

struct TerrainIn
{
  float4 pos : POSITION;
  float3 normal : NORMAL;
  float4 diffuse : COLOR0;
  float2 uv : TEXCOORD0;
};

struct TerrainOut
{
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float3 normal : TEXCOORD1;
  float3 world : TEXCOORD2;
  float depth : TEXCOORD3;
  float2 zw : TEXCOORD4;  // clip-space z and w (exact depth per pixel)
  float4 lightPos : TEXCOORD5;  // clip-space position in the sun's shadow map
};

TerrainOut VSTerrain(TerrainIn i)
{
  TerrainOut o;
  o.pos = mul(i.pos, g_WorldViewProjection);
  o.uv = i.uv;
  o.normal = i.normal;
  o.world = i.pos.xyz;
  o.depth = o.pos.z / o.pos.w;
  o.zw = o.pos.zw;
  o.lightPos = float4(0.0, 0.0, 0.0, 1.0);
  return o;
}

TerrainOut VSTerrainShadow(TerrainIn i)
{
  TerrainOut o = VSTerrain(i);
  o.lightPos = mul(mul(float4(o.world, 1.0), g_View), g_ViewToLightProj);
  return o;
}

// One layer at both scales, mixed by the far share.
float4 layer(sampler2D s, float2 uv, float nearScale, float farScale, float far)
{
  return lerp(tex2D(s, uv * nearScale), tex2D(s, uv * farScale), far);
}

// The unlit colour of the layers at the point and its normal (bumped near
// the camera).
float4 albedoAt(TerrainOut i, out float3 n)
{
  float distanceToCamera = distance(i.world, g_CameraPosWorld.xyz);
  float far = saturate((distanceToCamera - g_nearfarblend.x) / max(g_nearfarblend.y - g_nearfarblend.x, 0.001));
  float4 w03 = tex2D(g_Blend03, i.uv);
#if TERRAIN_LAYERS > 4
  float4 w47 = tex2D(g_Blend47, i.uv);
#endif
  // Summed in the layers' order, the same sum as with every layer read.
  float4 albedo = w03.r * layer(g_Layer0, i.uv, g_texscale03.x, g_texscale03_far.x, far);
#if TERRAIN_LAYERS > 1
  albedo += w03.g * layer(g_Layer1, i.uv, g_texscale03.y, g_texscale03_far.y, far);
#endif
#if TERRAIN_LAYERS > 2
  albedo += w03.b * layer(g_Layer2, i.uv, g_texscale03.z, g_texscale03_far.z, far);
#endif
#if TERRAIN_LAYERS > 3
  albedo += w03.a * layer(g_Layer3, i.uv, g_texscale03.w, g_texscale03_far.w, far);
#endif
#if TERRAIN_LAYERS > 4
  albedo += w47.r * layer(g_Layer4, i.uv, g_texscale47.x, g_texscale47_far.x, far);
#endif
#if TERRAIN_LAYERS > 5
  albedo += w47.g * layer(g_Layer5, i.uv, g_texscale47.y, g_texscale47_far.y, far);
#endif
#if TERRAIN_LAYERS > 6
  albedo += w47.b * layer(g_Layer6, i.uv, g_texscale47.z, g_texscale47_far.z, far);
#endif
#if TERRAIN_LAYERS > 7
  albedo += w47.a * layer(g_Layer7, i.uv, g_texscale47.w, g_texscale47_far.w, far);
#endif
#if TERRAIN_BUMP > 0
  const float3 unset = float3(-1.0, -1.0, -1.0);
  float3 bump = w03.r * (tex2D(g_Bump0, i.uv * g_texscale03.x).xyz * 2.0 - 1.0);
#if TERRAIN_BUMP > 1
  bump += w03.g * (tex2D(g_Bump1, i.uv * g_texscale03.y).xyz * 2.0 - 1.0);
#else
  bump += w03.g * unset;
#endif
#if TERRAIN_BUMP > 2
  bump += w03.b * (tex2D(g_Bump2, i.uv * g_texscale03.z).xyz * 2.0 - 1.0);
#else
  bump += w03.b * unset;
#endif
#if TERRAIN_BUMP > 3
  bump += w03.a * (tex2D(g_Bump3, i.uv * g_texscale03.w).xyz * 2.0 - 1.0);
#else
  bump += w03.a * unset;
#endif
  n = normalize(normalize(i.normal) + g_Bump * (1.0 - far) * float3(bump.x, 0.0, bump.y));
#else
  n = normalize(normalize(i.normal));
#endif
  return albedo;
}

// The lit colour; sun is the share of the sun's light that reaches the
// point (the ambient light always does).
float4 shade(TerrainOut i, float sun)
{
  float3 n;
  float4 albedo = albedoAt(i, n);
  float diffuse = saturate(dot(n, normalize(g_LightDir.xyz)));
  float4 color = albedo * (g_LightAmbient + g_LightDiffuse * diffuse * sun);
  color.a = g_MaskColor.a;
  return color * float4(g_MaskColor.rgb, 1.0);
}

float4 PSDiffuse(TerrainOut i) : COLOR { return shade(i, 1.0); }

// In shadow the sun's light falls to g_Shadow (1 - "SHADOW_RECEIVE").
float4 PSShadow(TerrainOut i) : COLOR
{
  return shade(i, lerp(g_Shadow, 1.0, shadowTerm(i.lightPos, 1.0 / 1024.0, 4)));
}

// The depth divided per pixel: the quotient interpolated across the large
// cells of the terrain is not the depth (it even passes 1 where a cell
// reaches beyond the far plane), and the shadow maps of the lights would
// put the ground in its own shadow.
float4 PSDepth(TerrainOut i) : COLOR
{
  float d = i.zw.x / i.zw.y;
  return float4(d, d, d, 1.0);
}
float4 PSDepthLinear(TerrainOut i) : COLOR
{
  float d = cameraLinearDepth(i.world);
  return float4(d, d, d, 1.0);
}
float4 PSWaterDepth(TerrainOut i) : COLOR { return float4(i.world.y, i.depth, 0.0, 1.0); }
float4 PSNormal(TerrainOut i) : COLOR { return float4(normalize(i.normal) * 0.5 + 0.5, 1.0); }
float4 PSMask(TerrainOut i) : COLOR { return g_MaskColor; }

// The G-buffer of deferred rendering (colour, normal, depth, emissive and
// whether the deferred lights shade it): the unlit colour of the layers,
// shaded by the deferred lights in place of the forward shading.
struct Deferred3
{
  float4 color : COLOR0;
  float4 normal : COLOR1;
  float4 depth : COLOR2;
  float4 misc : COLOR3;
};

Deferred3 PSDeferred3(TerrainOut i)
{
  Deferred3 o;
  float3 n;
  o.color = float4(albedoAt(i, n).rgb, g_MaskColor.a);
  o.normal = float4(n * 0.5 + 0.5, 0.0);
  o.depth = float4(i.zw.x / i.zw.y, 0.0, 0.0, 1.0);
  o.misc = float4(0.0, 0.0, 0.0, 1.0);
  return o;
}

#define TERRAIN_TECHNIQUE(name, ps) \
  technique name { pass P0 { VertexShader = compile vs_2_0 VSTerrain(); PixelShader = compile ps_3_0 ps(); \
                             CullMode = None; ZEnable = TRUE; ZWriteEnable = TRUE; AlphaBlendEnable = FALSE; } }
#define TERRAIN_TECHNIQUE_NOTED(name, note, ps) \
  technique name note { pass P0 { VertexShader = compile vs_2_0 VSTerrain(); PixelShader = compile ps_3_0 ps(); \
                             CullMode = None; ZEnable = TRUE; ZWriteEnable = TRUE; AlphaBlendEnable = FALSE; } }

// The deferred lights shade this surface in place of the plain pass while
// they are on: the plain pass then draws only its depth (Depth).
TERRAIN_TECHNIQUE_NOTED(Diffuse, <bool DeferredShaded = true;>, PSDiffuse)
TERRAIN_TECHNIQUE(Depth, PSDepth)
TERRAIN_TECHNIQUE(DepthLinear, PSDepthLinear)
TERRAIN_TECHNIQUE(DepthWater, PSWaterDepth)
technique Shadow
{
  pass P0
  {
    VertexShader = compile vs_2_0 VSTerrainShadow();
    PixelShader = compile ps_3_0 PSShadow();
    CullMode = None;
    ZEnable = TRUE;
    ZWriteEnable = TRUE;
    AlphaBlendEnable = FALSE;
  }
}
TERRAIN_TECHNIQUE(Special, PSDiffuse)
TERRAIN_TECHNIQUE(Normal, PSNormal)
TERRAIN_TECHNIQUE(Mask, PSMask)
TERRAIN_TECHNIQUE(SSOA, PSDiffuse)
TERRAIN_TECHNIQUE(Deferred3Rt, PSDeferred3)
