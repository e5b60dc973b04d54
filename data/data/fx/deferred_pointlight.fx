// Point lights: drawn through the light sphere scaled to the light's
// radius; each covered pixel adds the light's share into the light buffer
// (the renderer's additive blending). The light falls off to nothing at
// its radius (lightFalloffRadius is the exponent of that falloff). Shadows
// come from a cube map of the post-projection depth seen from the light
// (near 0.1, far the radius).
#include "deferred.fxh"

float4x4 World;
float4x4 View;
float4x4 Projection;
float lightIntensity = 1.0;
float4 lightColor = {1.0, 1.0, 1.0, 1.0};
float4 lightAmbientColor = {0.0, 0.0, 0.0, 0.0};
float3 lightPosition;
float lightRadius = 1.0;
float lightFalloffRadius = 1.0;
float3 shadowDenisty = {1.0, 0.0, 0.0};
float2 lightSpecularMulti = {1.0, 1.0};
int g_ShadowMapSize = 512;

texture shadowMapCube;
samplerCUBE shadowCubeSampler = sampler_state
{
  Texture = <shadowMapCube>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
  AddressW = Clamp;
};

struct VolumeOut
{
  float4 pos : POSITION;
  float4 clip : TEXCOORD0;
};

VolumeOut VSVolume(float4 pos : POSITION)
{
  VolumeOut o;
  o.pos = mul(mul(mul(pos, World), View), Projection);
  o.clip = o.pos;
  return o;
}

// 1 where the light reaches the point unhindered, 0 in the shadow.
float cubeLit(float3 d)
{
  float ma = max(abs(d.x), max(abs(d.y), abs(d.z)));
  float stored = linearDepth(texCUBE(shadowCubeSampler, d).r, 0.1, lightRadius);
  return stored < ma - max(0.05, ma * 0.02) ? 0.0 : 1.0;
}

float cubeLitSoft(float3 d)
{
  float texel = 2.0 * length(d) / max((float)g_ShadowMapSize, 1.0);
  float3 a = normalize(cross(d, abs(d.y) > 0.9 * length(d) ? float3(1.0, 0.0, 0.0) : float3(0.0, 1.0, 0.0)));
  float3 b = normalize(cross(d, a));
  return 0.25 * (cubeLit(d + a * texel) + cubeLit(d - a * texel) + cubeLit(d + b * texel) + cubeLit(d - b * texel));
}

float4 shadePoint(VolumeOut i, int shadows)
{
  float2 screen = i.clip.xy / i.clip.w * float2(0.5, -0.5) + 0.5;
  Surface s = readSurface(screen, screen + halfPixel);
  if (s.empty) return float4(0.0, 0.0, 0.0, 0.0);
  float3 toLight = lightPosition - s.world;
  float dist = length(toLight);
  float atten = pow(saturate(1.0 - dist / lightRadius), lightFalloffRadius);
  if (atten <= 0.0) return float4(0.0, 0.0, 0.0, 0.0);
  float lit = 1.0;
  if (shadows == 1) lit = cubeLit(-toLight);
  if (shadows == 2) lit = cubeLitSoft(-toLight);
  float3 direct = lightSurface(s, toLight / dist, lightColor.rgb, lightSpecularMulti) * shadowFactor(lit, shadowDenisty);
  float3 ambient = s.albedo * lightAmbientColor.rgb;
  return float4((direct + ambient) * lightIntensity * atten, 0.0);
}

float4 PSPoint(VolumeOut i) : COLOR { return shadePoint(i, 0); }
float4 PSPointShadows(VolumeOut i) : COLOR { return shadePoint(i, 1); }
float4 PSPointSoftShadows(VolumeOut i) : COLOR { return shadePoint(i, 2); }

#define POINT_TECHNIQUE(name, ps) \
  technique name { pass P0 { VertexShader = compile vs_3_0 VSVolume(); PixelShader = compile ps_3_0 ps(); \
                             ZEnable = FALSE; ZWriteEnable = FALSE; } }

POINT_TECHNIQUE(Pointlight, PSPoint)
POINT_TECHNIQUE(Pointlight_Shadows, PSPointShadows)
POINT_TECHNIQUE(Pointlight_SoftShadows, PSPointSoftShadows)
