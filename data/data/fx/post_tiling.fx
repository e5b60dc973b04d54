// The picture broken into square tiles: every tile shows the colour at its
// middle, framed by a dark edge, blended over the image.
//   g_Float_Param1   the number of tiles across the width
//   g_Float_Param2   the blend, 0 (the image) .. 1 (only tiles)
//   g_Float_Param3   the edge's width as a part of a tile (0 .. 0.5; none
//                    at or below 0)
#include "post_common.fxh"

float2 g_TilingPixel[1] = { float2(1.0, 1.0) };
float4 g_TilingTexel[1] < string ConvertPixelsToTexels = "g_TilingPixel"; >;

float4 PSTiling(PostIn i) : COLOR
{
  float4 image = tex2D(s_SRC, i.uv);
  float tiles = max(g_Float_Param1, 1.0);
  // A square tile: its width in uv, its height by the texels' aspect.
  float2 tile = float2(1.0 / tiles, g_TilingTexel[0].y / (g_TilingTexel[0].x * tiles));
  float2 cell = floor(i.uvFull / tile);
  float2 local = i.uvFull / tile - cell;
  float4 colour = tex2D(s_SRC, (cell + 0.5) * tile);
  float edge = min(min(local.x, 1.0 - local.x), min(local.y, 1.0 - local.y));
  float width = saturate(g_Float_Param3) * 0.5;
  float frame = width > 0.0 ? smoothstep(0.0, width, edge) : 1.0;
  colour.rgb *= 0.35 + 0.65 * frame;
  return lerp(image, colour, saturate(g_Float_Param2));
}

POST_TECHNIQUES(PSTiling)
