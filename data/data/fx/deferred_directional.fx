// Directional lights (the sun): drawn over the whole screen. A sky light
// spreads its ambient colour as light from the sky (full from above, half
// from the side, none from below). Shadows come from up to three split
// maps of the post-projection depth seen from the sun, side by side in one
// atlas (shadowMapDir: splitCount squares of g_ShadowMapSize texels, split
// i from x = i * g_ShadowMapSize): the split whose range of view depth
// (splitpositions) holds the pixel is looked up with its matrix
// (viewToLightProj, from world positions into the split's light
// projection), and depths are compared in the light's view space.
#include "deferred.fxh"

float lightIntensity = 1.0;
float4 lightColor = {1.0, 1.0, 1.0, 1.0};
float4 lightAmbientColor = {0.0, 0.0, 0.0, 0.0};
float3 lightDirection = {0.0, -1.0, 0.0};
float3 shadowDenisty = {1.0, 0.0, 0.0};
float2 lightSpecularMulti = {1.0, 1.0};
bool isSkyLight = false;
int g_ShadowMapSize = 512;
int splitCount = 1;
float splitpositions[5];
float4x4 viewToLightProj[4];
float4x4 invertProj;

texture shadowMapDir;
sampler2D shadowDirSampler = sampler_state
{
  Texture = <shadowMapDir>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};

// The stored depth where a split's own map is read at uv (0 .. 1 across the
// map): its texel as a map of its own would give it (uv scaled to the map's
// texels, held to its edge), read at that texel's centre in the atlas, so
// that no lookup reaches into the neighbouring split.
float splitDepth(int split, float2 uv)
{
  float size = max((float)g_ShadowMapSize, 1.0);
  float2 texel = clamp(floor(uv * size), 0.0, size - 1.0);
  float2 atlas = float2(max((float)splitCount, 1.0) * size, size);
  return tex2D(shadowDirSampler, (texel + float2((float)split * size + 0.5, 0.5)) / atlas).r;
}

// The light's view depth of a stored post-projection depth s is b / (s - a).
// The split matrices map world positions into a perspective light
// projection (with any scale of x, y and z): there clip z = a * clip w + b,
// and a and b are read off the matrix, once for all the samples of a pixel.
float2 lightDepthTerms(float4x4 m)
{
  float3 w = float3(m[0][3], m[1][3], m[2][3]);
  float3 aw = abs(w);
  float a = aw.x >= aw.y && aw.x >= aw.z ? m[0][2] / w.x : (aw.y >= aw.z ? m[1][2] / w.y : m[2][2] / w.z);
  return float2(a, m[3][2] - a * m[3][3]);
}

float lightDepth(float2 terms, float s)
{
  float d = s - terms.x;
  return abs(d) < 1e-12 ? 1e30 : terms.y / d;
}

float splitLit(int split, float2 terms, float2 uv, float depth, float bias)
{
  if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return 1.0;
  float stored = splitDepth(split, uv);
  if (stored >= 0.99999) return 1.0;  // nothing drawn there
  return lightDepth(terms, stored) < depth - bias ? 0.0 : 1.0;
}

// Where a world position lies in a split map (x, y) and its view depth
// seen from the sun (z).
float3 splitPosition(float4x4 m, float3 world)
{
  float4 lp = mul(float4(world, 1.0), m);
  return float3(lp.xy / lp.w * float2(0.5, -0.5) + 0.5, lp.w);
}

// worldDx, worldDy: how the world position changes to the neighbouring
// pixels. The bias follows the receiver's slope: the change of its depth
// over the map is read from the neighbours, each sample is compared with
// the receiver's depth where that sample lies, less what the depth changes
// across a texel. A fixed bias lets a surface that the sun grazes shadow
// itself in bands.
float dirLit(float2 screen, float depth, float3 world, float3 worldDx, float3 worldDy, int soft)
{
  float4 view = mul(float4(screen.x * 2.0 - 1.0, 1.0 - screen.y * 2.0, depth, 1.0), invertProj);
  float viewDepth = view.z / view.w;
  int split = 0;
  if (splitCount > 1 && viewDepth > splitpositions[1]) split = 1;
  if (splitCount > 2 && viewDepth > splitpositions[2]) split = 2;
  float4x4 m = viewToLightProj[0];
  if (split == 1) m = viewToLightProj[1];
  if (split == 2) m = viewToLightProj[2];
  float3 p = splitPosition(m, world);
  float3 dx = splitPosition(m, world + worldDx) - p;
  float3 dy = splitPosition(m, world + worldDy) - p;
  float det = dx.x * dy.y - dx.y * dy.x;
  float2 slope = float2(0.0, 0.0);
  if (abs(det) > 1e-20) slope = float2(dy.y * dx.z - dx.y * dy.z, dx.x * dy.z - dy.x * dx.z) / det;
  float texel = 1.0 / max((float)g_ShadowMapSize, 1.0);
  float bias = max(0.05, p.z * 0.005) + dot(abs(slope), float2(texel, texel));
  float2 terms = lightDepthTerms(m);
  if (soft == 0) return splitLit(split, terms, p.xy, p.z, bias);
  float lit = 0.0;
  float2 o = float2(-texel, -texel);
  lit += splitLit(split, terms, p.xy + o, p.z + dot(slope, o), bias);
  o = float2(texel, -texel);
  lit += splitLit(split, terms, p.xy + o, p.z + dot(slope, o), bias);
  o = float2(-texel, texel);
  lit += splitLit(split, terms, p.xy + o, p.z + dot(slope, o), bias);
  o = float2(texel, texel);
  lit += splitLit(split, terms, p.xy + o, p.z + dot(slope, o), bias);
  return 0.25 * lit;
}

float4 shadeDirectional(float2 uv, int shadows)
{
  float2 screen = uv - halfPixel;
  Surface s = readSurface(screen, uv);
  // Taken before any pixel leaves, so that every pixel has its neighbours.
  float3 worldDx = ddx(s.world);
  float3 worldDy = ddy(s.world);
  if (s.empty) return float4(0.0, 0.0, 0.0, 0.0);
  float lit = 1.0;
  if (shadows > 0) lit = dirLit(screen, tex2D(depthSampler, uv).r, s.world, worldDx, worldDy, shadows - 1);
  float3 l = -normalize(lightDirection);
  float3 direct = lightSurface(s, l, lightColor.rgb, lightSpecularMulti) * shadowFactor(lit, shadowDenisty);
  float sky = isSkyLight ? saturate(0.5 + 0.5 * s.normal.y) : 1.0;
  float3 ambient = s.albedo * lightAmbientColor.rgb * sky;
  // a 1: the sun (or another directional light) shaded this surface, so the
  // compose takes its light in place of the forward stage's.
  return float4((direct + ambient) * lightIntensity, 1.0);
}

float4 PSDirectional(float2 uv : TEXCOORD0) : COLOR { return shadeDirectional(uv, 0); }
float4 PSDirectionalShadows(float2 uv : TEXCOORD0) : COLOR { return shadeDirectional(uv, 1); }
float4 PSDirectionalSoftShadows(float2 uv : TEXCOORD0) : COLOR { return shadeDirectional(uv, 2); }

#define DIRECTIONAL_TECHNIQUE(name, ps) \
  technique name { pass P0 { VertexShader = NULL; PixelShader = compile ps_3_0 ps(); \
                             ZEnable = FALSE; ZWriteEnable = FALSE; CullMode = NONE; } }

DIRECTIONAL_TECHNIQUE(Directionallight, PSDirectional)
DIRECTIONAL_TECHNIQUE(Directionallight_Shadows, PSDirectionalShadows)
DIRECTIONAL_TECHNIQUE(Directionallight_SoftShadows, PSDirectionalSoftShadows)
