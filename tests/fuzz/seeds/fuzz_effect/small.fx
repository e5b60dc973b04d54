#include "common.fxh"
#if defined(FUZZ) && F(1) == 2
float4x4 g_World : WORLD < string UIName = "World"; >;
#endif
int g_Count = 2;
bool g_On = true;
struct S { float4 a; float b; };
S g_S;
texture g_Tex;
sampler2D s = sampler_state { Texture = <g_Tex>; MinFilter = Linear; };
float4 VS(float4 p : POSITION, uniform int n) : POSITION { return mul(p, g_World) * n * g_Count; }
float4 PS(float2 uv : TEXCOORD0) : COLOR { return g_On ? tex2D(s, uv) * g_S.a : g_Common; }
technique T < int Order = 1; > { pass P < float f = 1; > { VertexShader = compile vs_2_0 VS(2); PixelShader = compile ps_2_0 PS(); ZEnable = FALSE; SrcBlend = SrcAlpha; } }
