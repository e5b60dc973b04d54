// The HDR chain: down-scaling, luminance measurement and adaptation, bright
// pass, blurs for star and bloom, and the tone mapping of the final pass.
// Every technique draws one pre-transformed screen quad; the program binds
// the textures to the sampler stages 0 to 7 and sets the sampler states.
// The samplers carry no sampler_state: a shader's samplers take the stages
// in the order the shader first reads them, so every shader reads s0 first,
// then s1, and so on without gaps.
//
// Luminance: the average of log(luminance) over the scene, turned back with
// exp (the geometric mean). Red holds the mean, green the brightest value.
//
// Adaptation: the adapted luminance L follows the measured luminance M by
//   L' = L + (M - L) * (1 - exp(-t / ADAPTATION_TIME))
// with t = g_fElapsedTime, the game time in seconds since the last step;
// the gap shrinks to 1/e within ADAPTATION_TIME seconds.
//
// Tone mapping (g_iToneMapType): 0 off (the scene as it is), 1 Reinhard
// x / (1 + x), 2 exponential 1 - exp(-x), with x the scene scaled by
// g_fMiddleGray / L and bloom and star added; both operators stay below 1.
// Blue shift turns scenes adapted below 0.5 towards a night blue (fully at
// an adapted luminance of 0).

#define ADAPTATION_TIME 0.5
#define LUMINANCE_WEIGHTS float3(0.2125, 0.7154, 0.0721)
#define LOG_EPSILON 0.0001
#define LUM_EPSILON 0.001
#define BLUE_SHIFT float3(1.05, 0.97, 1.27)

float2 g_avSampleOffsets[16];
float4 g_avSampleWeights[16];

float g_fElapsedTime = 0.0;
float g_fBrightThreshold = 5.0;
float g_fBrightOffset = 10.0;
float g_fMiddleGray = 1.0;
float g_fBloomScale = 1.0;
float g_fStarScale = 0.5;
float g_fMinLuminance = 0.0;
float g_fMaxLuminance = 1000000.0;
int g_iToneMapType = 1;
bool g_bEnableBlueShift = false;

sampler2D s0;
sampler2D s1;
sampler2D s2;
sampler2D s3;
sampler2D s4;
sampler2D s5;
sampler2D s6;
sampler2D s7;

float luminanceOf(float3 c) { return dot(c, LUMINANCE_WEIGHTS); }

float adaptedLuminance(float stored) { return clamp(stored, g_fMinLuminance, g_fMaxLuminance); }

// ------------------------------------------------------------ scaling

float4 PSDownScale4x4(float2 uv : TEXCOORD0) : COLOR
{
  float4 sum = 0.0;
  for (int i = 0; i < 16; i++) sum += tex2D(s0, uv + g_avSampleOffsets[i]);
  return sum / 16.0;
}

float4 PSDownScale2x2(float2 uv : TEXCOORD0) : COLOR
{
  float4 sum = 0.0;
  for (int i = 0; i < 4; i++) sum += tex2D(s0, uv + g_avSampleOffsets[i]);
  return sum / 4.0;
}

// ------------------------------------------------------------ luminance

float4 PSSampleAvgLum(float2 uv : TEXCOORD0) : COLOR
{
  float logSum = 0.0;
  float brightest = 0.0;
  for (int i = 0; i < 9; i++) {
    float lum = luminanceOf(tex2D(s0, uv + g_avSampleOffsets[i]).rgb);
    logSum += log(lum + LOG_EPSILON);
    brightest = max(brightest, lum);
  }
  return float4(logSum / 9.0, brightest, 0.0, 1.0);
}

float4 PSResampleAvgLum(float2 uv : TEXCOORD0) : COLOR
{
  float sum = 0.0;
  float brightest = 0.0;
  for (int i = 0; i < 16; i++) {
    float4 s = tex2D(s0, uv + g_avSampleOffsets[i]);
    sum += s.r;
    brightest = max(brightest, s.g);
  }
  return float4(sum / 16.0, brightest, 0.0, 1.0);
}

float4 PSResampleAvgLumExp(float2 uv : TEXCOORD0) : COLOR
{
  float sum = 0.0;
  float brightest = 0.0;
  for (int i = 0; i < 16; i++) {
    float4 s = tex2D(s0, uv + g_avSampleOffsets[i]);
    sum += s.r;
    brightest = max(brightest, s.g);
  }
  return float4(exp(sum / 16.0), brightest, 0.0, 1.0);
}

float4 PSCalculateAdaptedLum(float2 uv : TEXCOORD0) : COLOR
{
  float adapted = tex2D(s0, float2(0.5, 0.5)).r;
  float measured = tex2D(s1, float2(0.5, 0.5)).r;
  float next = adapted + (measured - adapted) * (1.0 - exp(-max(g_fElapsedTime, 0.0) / ADAPTATION_TIME));
  return float4(next, next, 0.0, 1.0);
}

// ------------------------------------------------------------ glare

float4 PSBrightPassFilter(float2 uv : TEXCOORD0) : COLOR
{
  float4 colour = tex2D(s0, uv);
  float adapted = adaptedLuminance(tex2D(s1, float2(0.5, 0.5)).r);
  colour.rgb *= g_fMiddleGray / (adapted + LUM_EPSILON);
  colour.rgb -= g_fBrightThreshold;
  colour.rgb = max(colour.rgb, 0.0);
  colour.rgb /= (g_fBrightOffset + colour.rgb);
  return float4(colour.rgb, 1.0);
}

float4 PSGaussBlur5x5(float2 uv : TEXCOORD0) : COLOR
{
  float4 sum = 0.0;
  for (int i = 0; i < 13; i++) sum += g_avSampleWeights[i] * tex2D(s0, uv + g_avSampleOffsets[i]);
  return sum;
}

float4 PSBloom(float2 uv : TEXCOORD0) : COLOR
{
  float4 sum = 0.0;
  for (int i = 0; i < 15; i++) sum += g_avSampleWeights[i] * tex2D(s0, uv + g_avSampleOffsets[i]);
  return sum;
}

// A star line's step: the first taps samples along the line. Star reads all
// eight; Star_1 .. Star_7 leave out the samples past the texture's edge,
// whose weight is 0 (the program chooses by the samples it weighted).
float4 starSum(float2 uv, int taps)
{
  float4 sum = 0.0;
  for (int i = 0; i < taps; i++) sum += g_avSampleWeights[i] * tex2D(s0, uv + g_avSampleOffsets[i]);
  return sum;
}

float4 PSStar(float2 uv : TEXCOORD0) : COLOR { return starSum(uv, 8); }
float4 PSStar1(float2 uv : TEXCOORD0) : COLOR { return starSum(uv, 1); }
float4 PSStar2(float2 uv : TEXCOORD0) : COLOR { return starSum(uv, 2); }
float4 PSStar3(float2 uv : TEXCOORD0) : COLOR { return starSum(uv, 3); }
float4 PSStar4(float2 uv : TEXCOORD0) : COLOR { return starSum(uv, 4); }
float4 PSStar5(float2 uv : TEXCOORD0) : COLOR { return starSum(uv, 5); }
float4 PSStar6(float2 uv : TEXCOORD0) : COLOR { return starSum(uv, 6); }
float4 PSStar7(float2 uv : TEXCOORD0) : COLOR { return starSum(uv, 7); }

float4 PSMerge2(float2 uv : TEXCOORD0) : COLOR
{
  return tex2D(s0, uv) * g_avSampleWeights[0] + tex2D(s1, uv) * g_avSampleWeights[1];
}

float4 PSMerge4(float2 uv : TEXCOORD0) : COLOR
{
  float4 sum = tex2D(s0, uv) * g_avSampleWeights[0];
  sum += tex2D(s1, uv) * g_avSampleWeights[1];
  sum += tex2D(s2, uv) * g_avSampleWeights[2];
  sum += tex2D(s3, uv) * g_avSampleWeights[3];
  return sum;
}

float4 PSMerge6(float2 uv : TEXCOORD0) : COLOR
{
  float4 sum = tex2D(s0, uv) * g_avSampleWeights[0];
  sum += tex2D(s1, uv) * g_avSampleWeights[1];
  sum += tex2D(s2, uv) * g_avSampleWeights[2];
  sum += tex2D(s3, uv) * g_avSampleWeights[3];
  sum += tex2D(s4, uv) * g_avSampleWeights[4];
  sum += tex2D(s5, uv) * g_avSampleWeights[5];
  return sum;
}

float4 PSMerge8(float2 uv : TEXCOORD0) : COLOR
{
  float4 sum = tex2D(s0, uv) * g_avSampleWeights[0];
  sum += tex2D(s1, uv) * g_avSampleWeights[1];
  sum += tex2D(s2, uv) * g_avSampleWeights[2];
  sum += tex2D(s3, uv) * g_avSampleWeights[3];
  sum += tex2D(s4, uv) * g_avSampleWeights[4];
  sum += tex2D(s5, uv) * g_avSampleWeights[5];
  sum += tex2D(s6, uv) * g_avSampleWeights[6];
  sum += tex2D(s7, uv) * g_avSampleWeights[7];
  return sum;
}

// ------------------------------------------------------------ tone mapping

// toneMap and blueShift as g_iToneMapType and g_bEnableBlueShift. The
// software driver works through both sides of a branch on a parameter, so
// the settings the program knows get passes of their own
// (FinalScenePass_Plain, _Reinhard, _Exponential, each with BlueShift);
// FinalScenePass reads the parameters. glare false (the passes ending in
// "NoGlare") leaves the bloom and the star out, for a frame whose glare is 0
// everywhere: adding 0 changes no value. Samplers go to the units in the
// order of the ones a shader reads, so those passes read the adapted
// luminance (s3) from unit 1.
float4 finalScene(float2 uv, int toneMap, bool blueShift, bool glare)
{
  float4 scene = tex2D(s0, uv);
  float4 bloom = glare ? tex2D(s1, uv) : float4(0.0, 0.0, 0.0, 0.0);
  float4 star = glare ? tex2D(s2, uv) : float4(0.0, 0.0, 0.0, 0.0);
  float adapted = adaptedLuminance(tex2D(s3, float2(0.5, 0.5)).r);
  float3 colour = scene.rgb;
  if (toneMap != 0) {
    if (blueShift) {
      // Dim scenes lose their colour towards a night blue.
      float shift = saturate(1.0 - adapted * 2.0);
      colour = lerp(colour, luminanceOf(colour) * BLUE_SHIFT, shift);
    }
    float3 x = colour * (g_fMiddleGray / (adapted + LUM_EPSILON));
    if (glare) x += g_fBloomScale * bloom.rgb + g_fStarScale * star.rgb;
    x = max(x, 0.0);
    if (toneMap == 2) colour = 1.0 - exp(-x);
    else colour = x / (1.0 + x);
  } else if (glare) {
    colour += g_fBloomScale * bloom.rgb + g_fStarScale * star.rgb;
  }
  return float4(colour, 1.0);
}

float4 PSFinalScenePass(float2 uv : TEXCOORD0) : COLOR
{
  return finalScene(uv, g_iToneMapType, g_bEnableBlueShift, true);
}
#define FINAL_PS(name, toneMap, blueShift) \
  float4 PSFinal##name(float2 uv : TEXCOORD0) : COLOR { return finalScene(uv, toneMap, blueShift, true); } \
  float4 PSFinal##name##NoGlare(float2 uv : TEXCOORD0) : COLOR { return finalScene(uv, toneMap, blueShift, false); }
FINAL_PS(Plain, 0, false)
FINAL_PS(Reinhard, 1, false)
FINAL_PS(ReinhardBlueShift, 1, true)
FINAL_PS(Exponential, 2, false)
FINAL_PS(ExponentialBlueShift, 2, true)

#define HDR_TECHNIQUE(name, ps) \
  technique name { pass P0 { \
    VertexShader = NULL; PixelShader = compile ps_3_0 ps(); \
    ZEnable = FALSE; ZWriteEnable = FALSE; CullMode = None; AlphaBlendEnable = FALSE; AlphaTestEnable = FALSE; \
    StencilEnable = FALSE; } }

HDR_TECHNIQUE(DownScale4x4, PSDownScale4x4)
HDR_TECHNIQUE(SampleAvgLum, PSSampleAvgLum)
HDR_TECHNIQUE(ResampleAvgLum, PSResampleAvgLum)
HDR_TECHNIQUE(ResampleAvgLumExp, PSResampleAvgLumExp)
HDR_TECHNIQUE(CalculateAdaptedLum, PSCalculateAdaptedLum)
HDR_TECHNIQUE(BrightPassFilter, PSBrightPassFilter)
HDR_TECHNIQUE(GaussBlur5x5, PSGaussBlur5x5)
HDR_TECHNIQUE(DownScale2x2, PSDownScale2x2)
HDR_TECHNIQUE(Star, PSStar)
HDR_TECHNIQUE(Star_1, PSStar1)
HDR_TECHNIQUE(Star_2, PSStar2)
HDR_TECHNIQUE(Star_3, PSStar3)
HDR_TECHNIQUE(Star_4, PSStar4)
HDR_TECHNIQUE(Star_5, PSStar5)
HDR_TECHNIQUE(Star_6, PSStar6)
HDR_TECHNIQUE(Star_7, PSStar7)
HDR_TECHNIQUE(MergeTextures_2, PSMerge2)
HDR_TECHNIQUE(MergeTextures_4, PSMerge4)
HDR_TECHNIQUE(MergeTextures_6, PSMerge6)
HDR_TECHNIQUE(MergeTextures_8, PSMerge8)
HDR_TECHNIQUE(Bloom, PSBloom)
HDR_TECHNIQUE(FinalScenePass, PSFinalScenePass)
HDR_TECHNIQUE(FinalScenePass_Plain, PSFinalPlain)
HDR_TECHNIQUE(FinalScenePass_Reinhard, PSFinalReinhard)
HDR_TECHNIQUE(FinalScenePass_ReinhardBlueShift, PSFinalReinhardBlueShift)
HDR_TECHNIQUE(FinalScenePass_Exponential, PSFinalExponential)
HDR_TECHNIQUE(FinalScenePass_ExponentialBlueShift, PSFinalExponentialBlueShift)
HDR_TECHNIQUE(FinalScenePass_PlainNoGlare, PSFinalPlainNoGlare)
HDR_TECHNIQUE(FinalScenePass_ReinhardNoGlare, PSFinalReinhardNoGlare)
HDR_TECHNIQUE(FinalScenePass_ReinhardBlueShiftNoGlare, PSFinalReinhardBlueShiftNoGlare)
HDR_TECHNIQUE(FinalScenePass_ExponentialNoGlare, PSFinalExponentialNoGlare)
HDR_TECHNIQUE(FinalScenePass_ExponentialBlueShiftNoGlare, PSFinalExponentialBlueShiftNoGlare)
