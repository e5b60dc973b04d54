// Textured, lit meshes. The techniques follow the render passes' technique
// numbers: 0 diffuse, 1 depth, 2 linear depth, 3 water depth, 4 shadow,
// 5 special, 6 normals, 7 mask, 8 ambient occlusion, 9 deferred (three
// targets), 10 deferred (one target), 11 distance. Permutations of the
// bundle "Mesh" set QUALITY (1 low .. 3 high). DIFFUSE_TEXTURE 0 (the
// permutation "RenderUntextured", for objects that set no diffuse texture)
// leaves the texture read out: the material colour alone, as
// g_useDiffTextur false gives it.
#include "common.fxh"
#include "shadow.fxh"

#ifndef QUALITY
#define QUALITY 2
#endif
#ifndef DIFFUSE_TEXTURE
#define DIFFUSE_TEXTURE 1
#endif

float4x4 g_World : WORLD;
float4x4 g_WorldViewProjection : WORLDVIEWPROJECTION;
float4 g_MaskColor = {1.0, 1.0, 1.0, 1.0};
// Textured subsets take their colour from the texture and only the alpha
// from the material colour; untextured ones take the material colour.
float4 g_materialcolor = {1.0, 1.0, 1.0, 1.0};
bool g_useDiffTextur = false;
float4 g_fardist = {1000.0, 0.001, 0.0, 0.0};
float g_Ks < string UIName = "Specular amount"; > = 0.5;
// How much the object glows by itself (deferred rendering's emissive term).
float g_Emissive = 0.0;
float g_SpecExpon < string UIName = "Specular power"; > = 55.0;

texture g_Textur < string ResourceName = "white.dds"; >;
sampler2D g_DiffuseSampler = sampler_state
{
  Texture = <g_Textur>;
  MinFilter = Linear;
  MagFilter = Linear;
  MipFilter = Linear;
  AddressU = Wrap;
  AddressV = Wrap;
};

float4 albedoAt(float2 uv)
{
#if DIFFUSE_TEXTURE
  if (g_useDiffTextur)
  {
    float4 t = tex2D(g_DiffuseSampler, uv);
    return float4(t.rgb, t.a * g_materialcolor.a);
  }
#endif
  return g_materialcolor;
}

struct MeshIn
{
  float4 pos : POSITION;
  float3 normal : NORMAL;
  float2 uv : TEXCOORD0;
};

struct MeshOut
{
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float3 normal : TEXCOORD1;
  float3 world : TEXCOORD2;
  float depth : TEXCOORD3;
  // Clip-space z and w: their quotient per pixel is the exact depth (the
  // quotient interpolated across a triangle is not).
  float2 zw : TEXCOORD4;
  // Where the pixel lies in the light's clip space (shadow technique only).
  float4 lightPos : TEXCOORD5;
};

MeshOut VSMesh(MeshIn i)
{
  MeshOut o;
  float4 world = mul(i.pos, g_World);
  o.pos = mul(i.pos, g_WorldViewProjection);
  o.uv = i.uv;
  o.normal = normalize(mul(i.normal, (float3x3)g_World));
  o.world = world.xyz;
  o.depth = o.pos.z / o.pos.w;
  o.zw = o.pos.zw;
  o.lightPos = float4(0.0, 0.0, 0.0, 1.0);
  return o;
}

// The lit colour, plus the glow of a lit lamp, which shows whatever the
// light; sun is the share of the sun's light that reaches the point (1 in
// full light; the ambient light always reaches it).
float4 shade(MeshOut i, float sun)
{
  float3 n = normalize(i.normal);
  float3 l = normalize(g_LightDir.xyz);  // towards the sun
  float diffuse = saturate(dot(n, l));
  float4 albedo = albedoAt(i.uv);
  float4 color = albedo * (g_LightAmbient + g_LightDiffuse * diffuse * sun);
#if QUALITY >= 2
  float3 v = normalize(g_CameraPosWorld.xyz - i.world);
  float3 h = normalize(l + v);
  color.rgb += g_LightDiffuse.rgb * g_Ks * pow(saturate(dot(n, h)), g_SpecExpon) * sun;
#endif
  color.rgb += albedo.rgb * g_Emissive;
  color.a = albedo.a * g_MaskColor.a;
  return color * float4(g_MaskColor.rgb, 1.0);
}

float4 PSDiffuse(MeshOut i) : COLOR { return shade(i, 1.0); }
float4 PSDepth(MeshOut i) : COLOR
{
  float d = i.zw.x / i.zw.y;
  return float4(d, d, d, 1.0);
}
float4 PSDepthLinear(MeshOut i) : COLOR
{
  float d = cameraLinearDepth(i.world);
  return float4(d, d, d, 1.0);
}
// The light's clip-space position is linear in the world position, so it
// is computed per vertex and interpolated exactly.
MeshOut VSMeshShadow(MeshIn i)
{
  MeshOut o = VSMesh(i);
  o.lightPos = mul(mul(float4(o.world, 1.0), g_View), g_ViewToLightProj);
  return o;
}

// In the sun's shadow its light falls to 45 %. Higher qualities soften the
// shadow's edge with more samples.
float4 PSShadow(MeshOut i) : COLOR
{
#if QUALITY >= 2
  float lit = shadowTerm(i.lightPos, 1.0 / (512.0 * QUALITY), 4);
#else
  float lit = shadowTerm(i.lightPos, 0.0, 1);
#endif
  return shade(i, lerp(0.45, 1.0, lit));
}

// How far below the water surface the pixel lies, 0 at the surface to 1 at
// the deepest refraction depth (set by the water pass for its surface).
float g_fWaterHeight = 0.0;
float g_MaxWaterRefracDepth = 200.0;
float4 PSWaterDepth(MeshOut i) : COLOR
{
  float d = saturate((g_fWaterHeight - i.world.y) / max(g_MaxWaterRefracDepth, 0.001));
  return float4(d, d, d, 1.0);
}
float4 PSNormal(MeshOut i) : COLOR { return float4(normalize(i.normal) * 0.5 + 0.5, 1.0); }
float4 PSMask(MeshOut i) : COLOR { return g_MaskColor; }
float4 PSOcclusion(MeshOut i) : COLOR
{
  return float4(i.zw.x / i.zw.y, normalize(i.normal).xy * 0.5 + 0.5, 1.0);
}
float4 PSDistance(MeshOut i) : COLOR
{
  float d = distance(i.world, g_CameraPosWorld.xyz);
  return float4(d, d * d, 0.0, 1.0);
}

struct Deferred3
{
  float4 color : COLOR0;
  float4 normal : COLOR1;
  float4 depth : COLOR2;
  float4 misc : COLOR3;
};

Deferred3 PSDeferred3(MeshOut i)
{
  Deferred3 o;
  o.color = albedoAt(i.uv);
  o.normal = float4(normalize(i.normal) * 0.5 + 0.5, g_Ks);
  o.depth = float4(i.zw.x / i.zw.y, 0.0, 0.0, 1.0);
  // a 1: the deferred lights shade the mesh in place of the forward shading.
  o.misc = float4(g_Emissive, g_Emissive, g_Emissive, 1.0);
  return o;
}

float4 PSDeferred1(MeshOut i) : COLOR { return albedoAt(i.uv); }

// The cull mode is the device's: passes that draw mirrored or from the
// light turn it around.
#define MESH_TECHNIQUE(name, ps) \
  technique name { pass P0 { VertexShader = compile vs_2_0 VSMesh(); PixelShader = compile ps_2_0 ps(); \
                             ZEnable = TRUE; ZWriteEnable = TRUE; AlphaBlendEnable = FALSE; } }
#define MESH_TECHNIQUE_NOTED(name, note, ps) \
  technique name note { pass P0 { VertexShader = compile vs_2_0 VSMesh(); PixelShader = compile ps_2_0 ps(); \
                             ZEnable = TRUE; ZWriteEnable = TRUE; AlphaBlendEnable = FALSE; } }

// The deferred lights shade this surface in place of the plain pass while
// they are on: the plain pass then draws only its depth (Depth).
MESH_TECHNIQUE_NOTED(Diffuse, <bool DeferredShaded = true;>, PSDiffuse)
MESH_TECHNIQUE(Depth, PSDepth)
MESH_TECHNIQUE(DepthLinear, PSDepthLinear)
MESH_TECHNIQUE(DepthWater, PSWaterDepth)
technique Shadow
{
  pass P0
  {
    VertexShader = compile vs_2_0 VSMeshShadow();
    PixelShader = compile ps_2_0 PSShadow();
    ZEnable = TRUE;
    ZWriteEnable = TRUE;
    AlphaBlendEnable = FALSE;
  }
}
MESH_TECHNIQUE(Special, PSDeferred3)
MESH_TECHNIQUE(Normal, PSNormal)
MESH_TECHNIQUE(Mask, PSMask)
MESH_TECHNIQUE(SSOA, PSOcclusion)
MESH_TECHNIQUE(Deferred3Rt, PSDeferred3)
MESH_TECHNIQUE(Deferred1Rt, PSDeferred1)
MESH_TECHNIQUE(Distance, PSDistance)
