// What every post effect gets from the post-effect chain: the images, the
// G-buffer of the deferred renderer, the effect time, the camera's near and
// far, and the parameter block (five vectors, five floats and five matrices
// that the configuration, the game and the effect's kind fill).
//
// The full-screen quad comes pre-transformed: the pixel shaders read the
// scaled coordinates in TEXCOORD0 (the part of the image earlier passes drew)
// and the whole image in TEXCOORD1.
#ifndef POST_COMMON_FXH
#define POST_COMMON_FXH

texture g_Textur_SRC;    // the chain's current image
texture g_Textur_ORG;    // the original image (or the last result made original)
texture g_Textur_EXTRA;  // the target of an extra pass (depth, mask, ...)
texture g_Textur_Deferred_Color;
texture g_Textur_Deferred_Normal;
texture g_Textur_Deferred_Depth;
texture g_Textur_Deferred_Misc;

float g_time;
float3 g_ZminMaxQuo;  // near, far, far / near

float4 g_Vec4_Param1;
float4 g_Vec4_Param2;
float4 g_Vec4_Param3;
float4 g_Vec4_Param4;
float4 g_Vec4_Param5;
float g_Float_Param1;
float g_Float_Param2;
float g_Float_Param3;
float g_Float_Param4;
float g_Float_Param5;
float4x4 g_Matrix_Param1;
float4x4 g_Matrix_Param2;
float4x4 g_Matrix_Param3;
float4x4 g_Matrix_Param4;
float4x4 g_Matrix_Param5;

#define POST_SAMPLER(name, tex, filter) \
  sampler2D name = sampler_state { \
    Texture = <tex>; \
    MinFilter = filter; MagFilter = filter; MipFilter = None; \
    AddressU = Clamp; AddressV = Clamp; \
  };

POST_SAMPLER(s_SRC, g_Textur_SRC, Linear)
POST_SAMPLER(s_ORG, g_Textur_ORG, Linear)
POST_SAMPLER(s_EXTRA, g_Textur_EXTRA, Point)
// Point sampling for reads that hit texel centres (a full-size pass reading
// a full-size image at uvFull: the same value for less work) and for many
// taps averaged anyway.
POST_SAMPLER(s_SRCPoint, g_Textur_SRC, Point)
POST_SAMPLER(s_ORGPoint, g_Textur_ORG, Point)
POST_SAMPLER(s_DeferredDepth, g_Textur_Deferred_Depth, Point)

struct PostIn
{
  float2 uv : TEXCOORD0;
  float2 uvFull : TEXCOORD1;
};

float luminance(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }

// The states of every post-effect pass: no depth, no culling, no blending.
#define POST_STATES \
  VertexShader = NULL; ZEnable = FALSE; ZWriteEnable = FALSE; CullMode = None; \
  AlphaBlendEnable = FALSE; AlphaTestEnable = FALSE;

// Both techniques of a one-pass effect (forward and deferred frames).
#define POST_TECHNIQUES(ps) \
  technique RenderPost { pass P0 { POST_STATES PixelShader = compile ps_3_0 ps(); } } \
  technique RenderPost_Deferred { pass P0 { POST_STATES PixelShader = compile ps_3_0 ps(); } }

#endif
