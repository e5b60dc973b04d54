// Parameters every scene effect shares through the effect pool "Scene":
// the camera and the sun light (set once per frame by the scene graph).
#ifndef COMMON_FXH
#define COMMON_FXH

shared float4x4 g_View : VIEW;
shared float4x4 g_ViewInv : VIEWINVERSE;
shared float4x4 g_Projection : PROJECTION;
// The direction towards the sun (unit length), as the day cycle gives it.
shared float4 g_LightDir : LIGHTDIRECTION = {0.0, 1.0, 0.0, 0.0};
shared float4 g_LightDiffuse : LIGHTDIFFUSE = {1.0, 1.0, 1.0, 1.0};
shared float4 g_LightAmbient : LIGHTAMBIENT = {0.25, 0.25, 0.25, 1.0};
shared float4 g_CameraPosWorld : CAMERAPOSITION;
// x near, y far of the camera drawing (every render pass sets it, with the
// camera position, for each effect it draws with).
shared float4 g_CameraNearFar : CAMERANEARFAR = {0.1, 1000.0, 0.0, 0.0};

// The linear depth of the depth-of-field input: distance / far.
float cameraLinearDepth(float3 world) { return distance(world, g_CameraPosWorld.xyz) / max(g_CameraNearFar.y, 0.001); }

#endif
