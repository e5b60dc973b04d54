// Trees: batches of up to 64 trees drawn from one slice geometry. Each
// vertex carries its tree's slot in the batch (third texture coordinate);
// the slot picks the tree's place and turn (g_Positionen: x, y, z, degrees),
// size and kind (g_Scales: x, y, z, kind 0..3) and wind (g_Wind: x, y,
// phase, amplitude). The crown sways with g_time, more towards the top.
// The kind picks one of four textures; texels with little alpha are cut
// away. With g_blend the trees fade out towards the far distance
// (g_fardist z .. w), with g_scale they also shrink there. Techniques follow
// the render passes' technique numbers; the depth-like passes draw the
// same cut-out shape.
#include "common.fxh"

float4x4 g_World : WORLD;
float4x4 g_WorldViewProjection : WORLDVIEWPROJECTION;
float4 g_MaskColor = {1.0, 1.0, 1.0, 1.0};
float4 g_Positionen[64];
float4 g_Scales[64];
float4 g_Wind[64];
float g_time = 0.0;
float g_Shadow = 0.0;
float g_Bump = 0.0;
float4 g_fardist = {0.0, 0.0, 1000000.0, 1000000.0};
bool g_blend = true;
bool g_scale = false;

texture g_Textur0;
texture g_Textur1;
texture g_Textur2;
texture g_Textur3;
sampler2D g_Sampler0 = sampler_state { Texture = <g_Textur0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D g_Sampler1 = sampler_state { Texture = <g_Textur1>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D g_Sampler2 = sampler_state { Texture = <g_Textur2>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D g_Sampler3 = sampler_state { Texture = <g_Textur3>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

struct BaumIn
{
  float4 pos : POSITION;
  float3 normal : NORMAL;
  float3 uv : TEXCOORD0;
};

struct BaumOut
{
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float3 normal : TEXCOORD1;
  float2 kindFade : TEXCOORD2;
  float depth : TEXCOORD3;
  float3 world : TEXCOORD4;
};

BaumOut VSBaum(BaumIn i)
{
  BaumOut o;
  int slot = (int)(i.uv.z + 0.5);
  float4 place = g_Positionen[slot];
  float4 size = g_Scales[slot];
  float4 wind = g_Wind[slot];
  float turn = radians(place.w);
  float s = sin(turn);
  float c = cos(turn);
  float3 p = i.pos.xyz * size.xyz;
  float3 turned = float3(p.x * c + p.z * s, p.y, -p.x * s + p.z * c);
  float sway = sin(g_time * wind.x + wind.z) * wind.w * i.pos.y;
  turned.x += sway;
  turned.z += sway * wind.y * 0.5;
  float3 world = turned + place.xyz;
  float distanceToCamera = distance(world, g_CameraPosWorld.xyz);
  float fade = 1.0 - saturate((distanceToCamera - g_fardist.z) / max(g_fardist.w - g_fardist.z, 0.001));
  if (!g_blend) fade = 1.0;
  if (g_scale) world = place.xyz + (world - place.xyz) * fade;
  o.pos = mul(float4(world, 1.0), g_WorldViewProjection);
  o.uv = i.uv.xy;
  float3 n = i.normal;
  o.normal = float3(n.x * c + n.z * s, n.y, -n.x * s + n.z * c);
  o.kindFade = float2(size.w, fade);
  o.depth = o.pos.z / o.pos.w;
  o.world = world;
  return o;
}

float4 albedo(BaumOut i)
{
  float kind = i.kindFade.x;
  float4 t;
  if (kind < 0.5) t = tex2D(g_Sampler0, i.uv);
  else if (kind < 1.5) t = tex2D(g_Sampler1, i.uv);
  else if (kind < 2.5) t = tex2D(g_Sampler2, i.uv);
  else t = tex2D(g_Sampler3, i.uv);
  t.a *= i.kindFade.y;
  clip(t.a - 0.5);
  return t;
}

float4 PSDiffuse(BaumOut i) : COLOR
{
  float4 t = albedo(i);
  float light = saturate(abs(dot(normalize(i.normal), normalize(g_LightDir.xyz))) * 0.5 + 0.5);
  float3 color = t.rgb * (g_LightAmbient.rgb + g_LightDiffuse.rgb * light);
  return float4(color * g_MaskColor.rgb, 1.0);
}

// The depth divided per pixel (the quotient interpolated across a slice is
// not the depth).
float4 PSDepth(BaumOut i) : COLOR
{
  albedo(i);
  float4 clipPos = mul(float4(i.world, 1.0), g_WorldViewProjection);
  float d = clipPos.z / clipPos.w;
  return float4(d, d, d, 1.0);
}

float4 PSDepthLinear(BaumOut i) : COLOR
{
  albedo(i);
  float d = cameraLinearDepth(i.world);
  return float4(d, d, d, 1.0);
}

float4 PSMask(BaumOut i) : COLOR
{
  albedo(i);
  return g_MaskColor;
}

// The G-buffer: trees keep their forward look; the deferred lights pass
// them by (depth 2 + the linear depth: at least 1, which the lights take
// for nothing there, and what the depth of field reads) and the compose
// shows the forward frame there (misc a 0), cut out as in every other pass.
struct Deferred3
{
  float4 color : COLOR0;
  float4 normal : COLOR1;
  float4 depth : COLOR2;
  float4 misc : COLOR3;
};

Deferred3 PSDeferred3(BaumOut i)
{
  Deferred3 o;
  o.color = float4(albedo(i).rgb, 1.0);
  o.normal = float4(normalize(i.normal) * 0.5 + 0.5, 0.0);
  o.depth = float4(2.0 + cameraLinearDepth(i.world), 0.0, 0.0, 1.0);
  o.misc = float4(0.0, 0.0, 0.0, 0.0);
  return o;
}

#define BAUM_TECHNIQUE(name, ps) \
  technique name { pass P0 { VertexShader = compile vs_3_0 VSBaum(); PixelShader = compile ps_3_0 ps(); \
                             CullMode = NONE; ZEnable = TRUE; ZWriteEnable = TRUE; AlphaBlendEnable = FALSE; } }

BAUM_TECHNIQUE(Diffuse, PSDiffuse)
BAUM_TECHNIQUE(Depth, PSDepth)
BAUM_TECHNIQUE(DepthLinear, PSDepthLinear)
BAUM_TECHNIQUE(DepthWater, PSDepth)
BAUM_TECHNIQUE(Shadow, PSDiffuse)
BAUM_TECHNIQUE(Special, PSDiffuse)
BAUM_TECHNIQUE(Normal, PSDepth)
BAUM_TECHNIQUE(Mask, PSMask)
BAUM_TECHNIQUE(SSOA, PSDepth)
BAUM_TECHNIQUE(Deferred3Rt, PSDeferred3)
BAUM_TECHNIQUE(Deferred1Rt, PSDiffuse)
BAUM_TECHNIQUE(Distance, PSDepth)
