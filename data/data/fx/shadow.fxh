// The sun's shadow map of the forward shadow pass ("SHADOW") and the
// shadow test of the receivers that read it. The pass sets the matrix from
// view space into the map's projection for the slice being drawn and the
// map, which holds the light's post-projection depth z / w.
#ifndef SHADOW_FXH
#define SHADOW_FXH

float4x4 g_ViewToLightProj;
texture g_ShadowTexture;
sampler2D g_ShadowSampler = sampler_state
{
  Texture = <g_ShadowTexture>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;  // depths are not averaged: the top level only
  AddressU = Clamp;
  AddressV = Clamp;
};

// A texel of the coarsest map the pass makes (1024 texels at low quality):
// the slope bias covers at least that much of the map.
static const float kShadowBiasTexel = 1.0 / 1024.0;

// 1 where the sun reaches the point, 0 in its shadow. lp is the point in
// the light's clip space; taps 4 averages four samples spread texels apart
// (a softer edge), taps 1 takes one.
//
// The bias follows the receiver's slope: the change of the depth over the
// map at this pixel is read from the change between neighbouring pixels, and
// every sample is compared with the receiver's depth where that sample lies,
// less what the depth changes across a texel. A fixed bias lets a surface
// that the sun grazes shadow itself in bands, since its depth changes by
// more than the bias across one texel of the map.
float shadowTerm(float4 lp, float spread, int taps)
{
  float3 p = float3(lp.xy / lp.w * float2(0.5, -0.5) + 0.5, lp.z / lp.w);
  float3 dx = ddx(p);
  float3 dy = ddy(p);
  float det = dx.x * dy.y - dx.y * dy.x;
  float2 slope = float2(0.0, 0.0);
  if (abs(det) > 1e-20) slope = float2(dy.y * dx.z - dx.y * dy.z, dx.x * dy.z - dy.x * dx.z) / det;
  float d = p.z - 0.002 / lp.w - dot(abs(slope), float2(kShadowBiasTexel, kShadowBiasTexel));
  if (taps < 4) return tex2D(g_ShadowSampler, p.xy).r < d ? 0.0 : 1.0;
  float lit = 0.0;
  float2 o = float2(-spread, -spread);
  lit += tex2D(g_ShadowSampler, p.xy + o).r < d + dot(slope, o) ? 0.0 : 0.25;
  o = float2(spread, -spread);
  lit += tex2D(g_ShadowSampler, p.xy + o).r < d + dot(slope, o) ? 0.0 : 0.25;
  o = float2(-spread, spread);
  lit += tex2D(g_ShadowSampler, p.xy + o).r < d + dot(slope, o) ? 0.0 : 0.25;
  o = float2(spread, spread);
  lit += tex2D(g_ShadowSampler, p.xy + o).r < d + dot(slope, o) ? 0.0 : 0.25;
  return lit;
}

#endif
