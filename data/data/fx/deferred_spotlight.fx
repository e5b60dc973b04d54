// Spot lights: drawn through the light sphere like point lights, lighting
// only the cone around lightDirection whose half angle has the cosine
// lightTheta; towards the cone's edge the light falls off to nothing
// (lightFalloffTheta is the exponent of that falloff). Shadows come from a
// planar map of the post-projection depth seen from the light
// (matLightViewProj; near 0.1, far the radius).
#include "deferred.fxh"

float4x4 World;
float4x4 View;
float4x4 Projection;
float lightIntensity = 1.0;
float4 lightColor = {1.0, 1.0, 1.0, 1.0};
float4 lightAmbientColor = {0.0, 0.0, 0.0, 0.0};
float3 lightPosition;
float3 lightDirection = {0.0, -1.0, 0.0};
float lightRadius = 1.0;
float lightFalloffRadius = 1.0;
float lightTheta = 0.7;
float lightFalloffTheta = 1.0;
float3 shadowDenisty = {1.0, 0.0, 0.0};
float2 lightSpecularMulti = {1.0, 1.0};
float4x4 matLightViewProj;
int g_ShadowMapSize = 512;

texture shadowMapPlanar;
sampler2D shadowPlanarSampler = sampler_state
{
  Texture = <shadowMapPlanar>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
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

float planarLit(float2 uv, float depth)
{
  float stored = linearDepth(tex2D(shadowPlanarSampler, uv).r, 0.1, lightRadius);
  return stored < depth - max(0.05, depth * 0.02) ? 0.0 : 1.0;
}

float spotLit(float3 world, int soft)
{
  float4 lp = mul(float4(world, 1.0), matLightViewProj);
  if (lp.w <= 0.0) return 1.0;
  float2 uv = lp.xy / lp.w * float2(0.5, -0.5) + 0.5;
  if (soft == 0) return planarLit(uv, lp.w);
  float texel = 1.0 / max((float)g_ShadowMapSize, 1.0);
  return 0.25 * (planarLit(uv + float2(-texel, -texel), lp.w) + planarLit(uv + float2(texel, -texel), lp.w) +
                 planarLit(uv + float2(-texel, texel), lp.w) + planarLit(uv + float2(texel, texel), lp.w));
}

float4 shadeSpot(VolumeOut i, int shadows)
{
  float2 screen = i.clip.xy / i.clip.w * float2(0.5, -0.5) + 0.5;
  Surface s = readSurface(screen, screen + halfPixel);
  if (s.empty) return float4(0.0, 0.0, 0.0, 0.0);
  float3 toLight = lightPosition - s.world;
  float dist = length(toLight);
  float3 l = toLight / dist;
  float atten = pow(saturate(1.0 - dist / lightRadius), lightFalloffRadius);
  float cosAngle = dot(-l, normalize(lightDirection));
  float cone = cosAngle > lightTheta ? pow(saturate((cosAngle - lightTheta) / max(1.0 - lightTheta, 1e-4)),
                                           lightFalloffTheta)
                                     : 0.0;
  if (atten * cone <= 0.0) return float4(0.0, 0.0, 0.0, 0.0);
  float lit = 1.0;
  if (shadows > 0) lit = spotLit(s.world, shadows - 1);
  float3 direct = lightSurface(s, l, lightColor.rgb, lightSpecularMulti) * shadowFactor(lit, shadowDenisty);
  float3 ambient = s.albedo * lightAmbientColor.rgb;
  return float4((direct + ambient) * lightIntensity * atten * cone, 0.0);
}

float4 PSSpot(VolumeOut i) : COLOR { return shadeSpot(i, 0); }
float4 PSSpotShadows(VolumeOut i) : COLOR { return shadeSpot(i, 1); }
float4 PSSpotSoftShadows(VolumeOut i) : COLOR { return shadeSpot(i, 2); }

#define SPOT_TECHNIQUE(name, ps) \
  technique name { pass P0 { VertexShader = compile vs_3_0 VSVolume(); PixelShader = compile ps_3_0 ps(); \
                             ZEnable = FALSE; ZWriteEnable = FALSE; } }

SPOT_TECHNIQUE(Spotlight, PSSpot)
SPOT_TECHNIQUE(Spotlight_Shadows, PSSpotShadows)
SPOT_TECHNIQUE(Spotlight_SoftShadows, PSSpotSoftShadows)
