// The emissive term: what the objects wrote as their own glow (miscMap)
// lights their colour, added into the light buffer after the lights.
texture colorMap;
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
sampler2D miscSampler = sampler_state
{
  Texture = <miscMap>;
  MinFilter = Point;
  MagFilter = Point;
  MipFilter = None;
  AddressU = Clamp;
  AddressV = Clamp;
};

float4 PSEmissive(float2 uv : TEXCOORD0) : COLOR
{
  return float4(tex2D(colorSampler, uv).rgb * tex2D(miscSampler, uv).rgb, 0.0);
}

technique EmissiveLight
{
  pass P0
  {
    VertexShader = NULL;
    PixelShader = compile ps_3_0 PSEmissive();
    ZEnable = FALSE;
    ZWriteEnable = FALSE;
    CullMode = NONE;
  }
}
