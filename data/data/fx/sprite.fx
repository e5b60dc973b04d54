// The sprite batch: up to four textures per batch, chosen per vertex by the
// slot index in texture coordinate set 1. Screen-space quads come
// pre-transformed (no vertex shader); world-space quads turn towards the
// camera when the inverse view carries the camera's rotation.

float4x4 g_View : VIEW;
float4x4 g_ViewInv : VIEWINVERSE;
float4x4 g_Projection : PROJECTION;

texture g_Textur0;
texture g_Textur1;
texture g_Textur2;
texture g_Textur3;

#define SPRITE_SAMPLER(n) \
  sampler2D s##n = sampler_state { \
    Texture = <g_Textur##n>; \
    MinFilter = Linear; MagFilter = Linear; MipFilter = None; \
    AddressU = Clamp; AddressV = Clamp; \
  };

SPRITE_SAMPLER(0)
SPRITE_SAMPLER(1)
SPRITE_SAMPLER(2)
SPRITE_SAMPLER(3)

float4 sampleSlot(float2 uv, float slot)
{
  if (slot < 0.5) return tex2D(s0, uv);
  if (slot < 1.5) return tex2D(s1, uv);
  if (slot < 2.5) return tex2D(s2, uv);
  return tex2D(s3, uv);
}

struct SpriteOut
{
  float4 pos : POSITION;
  float4 color : COLOR0;
  float2 uv : TEXCOORD0;
  float slot : TEXCOORD1;
};

SpriteOut VS3D(float4 pos : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0, float slot : TEXCOORD1,
               float4 centre : TEXCOORD2)
{
  SpriteOut o;
  // The corner relative to the quad's centre, turned with the inverse view.
  float3 offset = pos.xyz - centre.xyz;
  float3 world = centre.xyz + mul(offset, (float3x3)g_ViewInv);
  o.pos = mul(mul(float4(world, 1.0), g_View), g_Projection);
  o.color = color;
  o.uv = uv;
  o.slot = slot;
  return o;
}

float4 PSSprite(float4 color : COLOR0, float2 uv : TEXCOORD0, float slot : TEXCOORD1) : COLOR
{
  return sampleSlot(uv, slot) * color;
}

technique Render2D
{
  pass P0
  {
    VertexShader = NULL;
    PixelShader = compile ps_2_0 PSSprite();
    ZEnable = FALSE;
    CullMode = None;
    AlphaBlendEnable = FALSE;
    AlphaTestEnable = FALSE;
  }
}

technique Render2DAlpha
{
  pass P0
  {
    VertexShader = NULL;
    PixelShader = compile ps_2_0 PSSprite();
    ZEnable = FALSE;
    CullMode = None;
    AlphaBlendEnable = TRUE;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    AlphaTestEnable = FALSE;
  }
}

technique Render3D
{
  pass P0
  {
    VertexShader = compile vs_2_0 VS3D();
    PixelShader = compile ps_2_0 PSSprite();
    CullMode = None;
    AlphaBlendEnable = FALSE;
    AlphaTestEnable = FALSE;
  }
}

technique Render3DAlpha
{
  pass P0
  {
    VertexShader = compile vs_2_0 VS3D();
    PixelShader = compile ps_2_0 PSSprite();
    CullMode = None;
    ZWriteEnable = FALSE;
    AlphaBlendEnable = TRUE;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    AlphaTestEnable = FALSE;
  }
}

technique Render3DAlphaTest
{
  pass P0
  {
    VertexShader = compile vs_2_0 VS3D();
    PixelShader = compile ps_2_0 PSSprite();
    CullMode = None;
    AlphaBlendEnable = TRUE;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    AlphaTestEnable = TRUE;
    AlphaFunc = GreaterEqual;
    AlphaRef = 128;
  }
}
