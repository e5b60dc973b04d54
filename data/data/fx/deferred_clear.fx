// Clears the four G-buffer targets at once to "nothing here": no colour, a
// zero normal, the far depth and no emissive colour.
struct ClearOut
{
  float4 color : COLOR0;
  float4 normal : COLOR1;
  float4 depth : COLOR2;
  float4 misc : COLOR3;
};

ClearOut PSClear(float2 uv : TEXCOORD0)
{
  ClearOut o;
  o.color = float4(0.0, 0.0, 0.0, 0.0);
  o.normal = float4(0.5, 0.5, 0.5, 0.0);
  o.depth = float4(1.0, 1.0, 1.0, 1.0);
  o.misc = float4(0.0, 0.0, 0.0, 0.0);
  return o;
}

technique Technique_3Rts
{
  pass P0
  {
    VertexShader = NULL;
    PixelShader = compile ps_3_0 PSClear();
    ZEnable = FALSE;
    ZWriteEnable = FALSE;
    AlphaBlendEnable = FALSE;
    CullMode = NONE;
  }
}
