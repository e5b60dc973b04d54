// Rain: falling streaks drawn over the image, turning with the camera's
// heading and moving with its position.
//   g_Vec4_Param1   rgb: colour of the drops, w: their opacity (less when
//                   the camera looks up or down)
//   g_Vec4_Param2   x: columns of drops across the screen, y: streak length
//                   (longer when looking up or down), z: drops per column
//   g_Vec4_Param3   x: fall speed (screens per second)
//   g_Vec4_Param4   xyz: the camera position times the position change
//   g_Matrix_Param1 rotation about y by the negative heading
#include "post_common.fxh"

float hash(float2 p) { return frac(sin(dot(p, float2(12.9898, 78.233))) * 43758.5453); }

float4 PSRain(PostIn i) : COLOR
{
  float4 colour = tex2D(s_SRC, i.uv);
  // The heading turns the layer sideways; the position slides it.
  float heading = atan2(g_Matrix_Param1._31, g_Matrix_Param1._11);
  float2 p = i.uvFull + float2(heading / 6.2831853 + g_Vec4_Param4.x + g_Vec4_Param4.z, g_Vec4_Param4.y);
  float columns = max(g_Vec4_Param2.x, 1.0);
  float x = p.x * columns;
  float column = floor(x);
  float seed = hash(float2(column, 7.0));
  float y = p.y * max(g_Vec4_Param2.z, 1.0) - g_time * g_Vec4_Param3.x * (0.75 + 0.5 * seed) + seed * 13.0;
  float streak = 1.0 - smoothstep(0.0, 0.08, abs(frac(x) - 0.5));
  float drop = step(frac(y), saturate(0.1 * g_Vec4_Param2.y));
  float rain = streak * drop * step(0.35, hash(float2(column, floor(y))));
  colour.rgb = lerp(colour.rgb, g_Vec4_Param1.rgb, saturate(rain * g_Vec4_Param1.w));
  return colour;
}

POST_TECHNIQUES(PSRain)
