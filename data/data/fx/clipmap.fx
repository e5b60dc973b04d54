// The clipmap terrain: instanced grid blocks whose heights come from the
// level's floating-point height texture (red: the height at the point,
// green: the height of the next coarser level there), read in the vertex
// shader and blended towards the coarser height in the outer band of each
// level ("Viewer": viewer x, z, start and width of the band in grid units).
// The grid point (stream 0) is placed by the instance's scale and offset in
// grid units (TEXCOORD0) and finds its texel by the instance's texture scale
// and offset (TEXCOORD1); the texture repeats (toroidal addressing). One
// grid unit is 1/g_texSize of the terrain; g_World places the unit square.
// Eight layers, two blend textures and four bump maps as for the
// height-map terrain. Techniques in the
// render passes' order: 0 diffuse, 1 depth, 2 linear depth, 3 water depth,
// 4 shadow, 5 special, 6 normals, 7 mask.
#include "common.fxh"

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
float4 Viewer = {0.0, 0.0, 40.0, 12.0};
float g_texSize = 1024.0;
int g_textyp = 0;

texture g_heightmap;
sampler2D g_Height = sampler_state { Texture = <g_heightmap>; MinFilter = Point; MagFilter = Point; MipFilter = None; AddressU = Wrap; AddressV = Wrap; };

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

struct ClipIn
{
  float2 grid : POSITION;
  float4 gridScaleOffset : TEXCOORD0;
  float4 texScaleOffset : TEXCOORD1;
};

struct ClipOut
{
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float3 normal : TEXCOORD1;
  float3 world : TEXCOORD2;
  float depth : TEXCOORD3;
  float2 zw : TEXCOORD4;  // clip-space z and w (exact depth per pixel)
};

// The level height at a texture coordinate (texel corner), blended.
float heightAt(float2 tc, float blend)
{
  float4 h = tex2Dlod(g_Height, float4(tc + 0.5 / g_texSize, 0.0, 0.0));
  return lerp(h.r, h.g, blend);
}

ClipOut VSClipmap(ClipIn i)
{
  ClipOut o;
  float2 grid = i.grid * i.gridScaleOffset.xy + i.gridScaleOffset.zw;
  float2 tc = i.grid * i.texScaleOffset.xy + i.texScaleOffset.zw;
  float2 d = abs(grid - Viewer.xy);
  float blend = saturate((max(d.x, d.y) - Viewer.z) / max(Viewer.w, 0.001));
  float height = heightAt(tc, blend);
  // Neighbours one texel away for the normal.
  float texel = 1.0 / g_texSize;
  float step = i.gridScaleOffset.x / g_texSize;
  float hx = heightAt(tc + float2(texel, 0.0), blend) - heightAt(tc - float2(texel, 0.0), blend);
  float hz = heightAt(tc + float2(0.0, texel), blend) - heightAt(tc - float2(0.0, texel), blend);
  float3 tu = mul(float3(2.0 * step, hx, 0.0), (float3x3)g_World);
  float3 tv = mul(float3(0.0, hz, 2.0 * step), (float3x3)g_World);
  float4 local = float4(grid.x / g_texSize, height, grid.y / g_texSize, 1.0);
  o.pos = mul(local, g_WorldViewProjection);
  o.uv = local.xz;
  o.normal = normalize(cross(tv, tu));
  o.world = mul(local, g_World).xyz;
  o.depth = o.pos.z / o.pos.w;
  o.zw = o.pos.zw;
  return o;
}

float4 layer(sampler2D s, float2 uv, float nearScale, float farScale, float far)
{
  return lerp(tex2D(s, uv * nearScale), tex2D(s, uv * farScale), far);
}

float4 PSDiffuse(ClipOut i) : COLOR
{
  float distanceToCamera = distance(i.world, g_CameraPosWorld.xyz);
  float far = saturate((distanceToCamera - g_nearfarblend.x) / max(g_nearfarblend.y - g_nearfarblend.x, 0.001));
  float4 w03 = tex2D(g_Blend03, i.uv);
  float4 w47 = tex2D(g_Blend47, i.uv);
  // Without painted weights the first layer covers the ground.
  float total = dot(w03, float4(1.0, 1.0, 1.0, 1.0)) + dot(w47, float4(1.0, 1.0, 1.0, 1.0));
  if (total > 0.001)
  {
    w03 /= total;
    w47 /= total;
  }
  else
  {
    w03 = float4(1.0, 0.0, 0.0, 0.0);
    w47 = float4(0.0, 0.0, 0.0, 0.0);
  }
  float4 albedo = w03.r * layer(g_Layer0, i.uv, g_texscale03.x, g_texscale03_far.x, far)
                + w03.g * layer(g_Layer1, i.uv, g_texscale03.y, g_texscale03_far.y, far)
                + w03.b * layer(g_Layer2, i.uv, g_texscale03.z, g_texscale03_far.z, far)
                + w03.a * layer(g_Layer3, i.uv, g_texscale03.w, g_texscale03_far.w, far)
                + w47.r * layer(g_Layer4, i.uv, g_texscale47.x, g_texscale47_far.x, far)
                + w47.g * layer(g_Layer5, i.uv, g_texscale47.y, g_texscale47_far.y, far)
                + w47.b * layer(g_Layer6, i.uv, g_texscale47.z, g_texscale47_far.z, far)
                + w47.a * layer(g_Layer7, i.uv, g_texscale47.w, g_texscale47_far.w, far);
  float3 bump = w03.r * (tex2D(g_Bump0, i.uv * g_texscale03.x).xyz * 2.0 - 1.0)
              + w03.g * (tex2D(g_Bump1, i.uv * g_texscale03.y).xyz * 2.0 - 1.0)
              + w03.b * (tex2D(g_Bump2, i.uv * g_texscale03.z).xyz * 2.0 - 1.0)
              + w03.a * (tex2D(g_Bump3, i.uv * g_texscale03.w).xyz * 2.0 - 1.0);
  float3 n = normalize(normalize(i.normal) + g_Bump * (1.0 - far) * float3(bump.x, 0.0, bump.y));
  float diffuse = saturate(dot(n, normalize(g_LightDir.xyz)));
  float4 color = albedo * (g_LightAmbient + g_LightDiffuse * diffuse);
  color.a = g_MaskColor.a;
  return color * float4(g_MaskColor.rgb, 1.0);
}

float4 PSDepth(ClipOut i) : COLOR
{
  float d = i.zw.x / i.zw.y;  // per pixel: see terrain.fx
  return float4(d, d, d, 1.0);
}
float4 PSDepthLinear(ClipOut i) : COLOR
{
  float d = cameraLinearDepth(i.world);
  return float4(d, d, d, 1.0);
}
float4 PSWaterDepth(ClipOut i) : COLOR { return float4(i.world.y, i.depth, 0.0, 1.0); }
float4 PSNormal(ClipOut i) : COLOR { return float4(normalize(i.normal) * 0.5 + 0.5, 1.0); }
float4 PSMask(ClipOut i) : COLOR { return g_MaskColor; }

#define CLIPMAP_TECHNIQUE(name, ps) \
  technique name { pass P0 { VertexShader = compile vs_3_0 VSClipmap(); PixelShader = compile ps_3_0 ps(); \
                             CullMode = None; ZEnable = TRUE; ZWriteEnable = TRUE; AlphaBlendEnable = FALSE; } }

CLIPMAP_TECHNIQUE(Diffuse, PSDiffuse)
CLIPMAP_TECHNIQUE(Depth, PSDepth)
CLIPMAP_TECHNIQUE(DepthLinear, PSDepthLinear)
CLIPMAP_TECHNIQUE(DepthWater, PSWaterDepth)
CLIPMAP_TECHNIQUE(Shadow, PSDepth)
CLIPMAP_TECHNIQUE(Special, PSDiffuse)
CLIPMAP_TECHNIQUE(Normal, PSNormal)
CLIPMAP_TECHNIQUE(Mask, PSMask)
