// What the deferred light, emissive and compose effects share: the G-buffer
// and how a pixel of it turns back into a surface.
//
// The G-buffer (written by the objects' "Render_Deferred_3Rts" permutation,
// cleared by deferred_clear.fx):
//   colorMap   rgb albedo, a alpha
//   normalMap  rgb world normal * 0.5 + 0.5, a specular amount
//   depthMap   r the post-projection depth z / w of the camera (1 where
//              nothing stands); where a surface stands that the deferred
//              lights pass by (trees, water, mirrors, particles) 2 + its
//              linear depth (distance / far), which the lights take for
//              nothing there and the depth of field reads
//   miscMap    rgb emissive colour (0 unless an object writes it), a 1
//              where the deferred lights shade the surface in place of the
//              forward shading (0: the forward frame keeps its look there)
// The light buffer holds what the lights add: albedo times the light's
// diffuse and ambient share plus the specular share, in rgb; a counts the
// directional lights that shaded the surface (the compose then takes the
// light buffer in place of the forward stage's shading there).
//
// Light directions are the directions the light travels in (a spot light
// looks along it, the sun's points from the sun into the scene).
#ifndef DEFERRED_FXH
#define DEFERRED_FXH

float4x4 InvertViewProjection;
float3 cameraPosition;
float2 halfPixel;

texture colorMap;
texture normalMap;
texture depthMap;
texture miscMap;

sampler2D colorSampler = sampler_state
{
  Texture = <colorMap>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};
sampler2D normalSampler = sampler_state
{
  Texture = <normalMap>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};
sampler2D depthSampler = sampler_state
{
  Texture = <depthMap>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};
sampler2D miscSampler = sampler_state
{
  Texture = <miscMap>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};

// A surface of the G-buffer.
struct Surface
{
  float3 world;
  float3 normal;
  float3 albedo;
  float specular;
  bool empty;  // nothing stands here
};

// screen: the position on the screen (0 .. 1 from the top left) that the
// depth belongs to; texel: where to read the G-buffer (the texel centre).
Surface readSurface(float2 screen, float2 texel)
{
  Surface s;
  // A surface the lights pass by counts as nothing (depth 1).
  float depth = min(tex2D(depthSampler, texel).r, 1.0);
  float4 n = tex2D(normalSampler, texel);
  float4 p = mul(float4(screen.x * 2.0 - 1.0, 1.0 - screen.y * 2.0, depth, 1.0), InvertViewProjection);
  s.world = p.xyz / p.w;
  s.normal = normalize(n.xyz * 2.0 - 1.0);
  s.albedo = tex2D(colorSampler, texel).rgb;
  s.specular = n.a;
  s.empty = depth >= 0.99999;
  return s;
}

// Diffuse and specular share of a light arriving from the direction
// towards it (l, unit length).
float3 lightSurface(Surface s, float3 l, float3 colour, float2 specularMulti)
{
  float diffuse = saturate(dot(s.normal, l));
  float3 v = normalize(cameraPosition - s.world);
  float3 h = normalize(l + v);
  float spec = diffuse > 0.0 ? s.specular * specularMulti.x * pow(saturate(dot(s.normal, h)), 32.0 * specularMulti.y)
                             : 0.0;
  return colour * (s.albedo * diffuse + spec);
}

// The share of the light that a shadow lets through: density.x is how
// dark the shadow is (1 black, 0 none).
float shadowFactor(float lit, float3 density)
{
  return 1.0 - saturate(density.x) * (1.0 - lit);
}

// View depth of a post-projection depth d for a perspective camera of near
// n and far f.
float linearDepth(float d, float n, float f)
{
  return n / max(1.0 - d * (f - n) / f, 1e-6);
}

#endif
