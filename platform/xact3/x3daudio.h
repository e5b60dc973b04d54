// 3D sound: a listener and emitters in the engine's left-handed world, and
// the calculation of the output matrix, the Doppler factor, the distance and
// the angle of an emitter as heard by the listener (F3DAudio underneath).
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9types.h"
#include "platform/win32/win32.h"

using X3DAUDIO_VECTOR = D3DVECTOR;

// The instance data of the calculation (speaker layout, speed of sound).
constexpr int X3DAUDIO_HANDLE_BYTESIZE = 20;
using X3DAUDIO_HANDLE = BYTE[X3DAUDIO_HANDLE_BYTESIZE];

constexpr float X3DAUDIO_SPEED_OF_SOUND = 343.5f;
constexpr float X3DAUDIO_PI = 3.141592654f;
constexpr float X3DAUDIO_2PI = 6.283185307f;

constexpr UINT X3DAUDIO_CALCULATE_MATRIX = 0x00000001;
constexpr UINT X3DAUDIO_CALCULATE_DELAY = 0x00000002;
constexpr UINT X3DAUDIO_CALCULATE_LPF_DIRECT = 0x00000004;
constexpr UINT X3DAUDIO_CALCULATE_LPF_REVERB = 0x00000008;
constexpr UINT X3DAUDIO_CALCULATE_REVERB = 0x00000010;
constexpr UINT X3DAUDIO_CALCULATE_DOPPLER = 0x00000020;
constexpr UINT X3DAUDIO_CALCULATE_EMITTER_ANGLE = 0x00000040;
constexpr UINT X3DAUDIO_CALCULATE_ZEROCENTER = 0x00010000;
constexpr UINT X3DAUDIO_CALCULATE_REDIRECT_TO_LFE = 0x00020000;

struct X3DAUDIO_DISTANCE_CURVE_POINT {
  float Distance;  // normalised, 0..1
  float DSPSetting;
};
struct X3DAUDIO_DISTANCE_CURVE {
  X3DAUDIO_DISTANCE_CURVE_POINT* pPoints;
  UINT PointCount;
};

struct X3DAUDIO_CONE {
  float InnerAngle;
  float OuterAngle;
  float InnerVolume;
  float OuterVolume;
  float InnerLPF;
  float OuterLPF;
  float InnerReverb;
  float OuterReverb;
};

struct X3DAUDIO_LISTENER {
  X3DAUDIO_VECTOR OrientFront;
  X3DAUDIO_VECTOR OrientTop;
  X3DAUDIO_VECTOR Position;
  X3DAUDIO_VECTOR Velocity;  // units per second
  X3DAUDIO_CONE* pCone;
};

struct X3DAUDIO_EMITTER {
  X3DAUDIO_CONE* pCone;
  X3DAUDIO_VECTOR OrientFront;
  X3DAUDIO_VECTOR OrientTop;
  X3DAUDIO_VECTOR Position;
  X3DAUDIO_VECTOR Velocity;
  float InnerRadius;
  float InnerRadiusAngle;
  UINT ChannelCount;
  float ChannelRadius;
  // ChannelCount azimuths in radians; null places every channel at the
  // emitter's position.
  float* pChannelAzimuths;
  X3DAUDIO_DISTANCE_CURVE* pVolumeCurve;  // null: inverse distance
  X3DAUDIO_DISTANCE_CURVE* pLFECurve;
  X3DAUDIO_DISTANCE_CURVE* pLPFDirectCurve;
  X3DAUDIO_DISTANCE_CURVE* pLPFReverbCurve;
  X3DAUDIO_DISTANCE_CURVE* pReverbCurve;
  float CurveDistanceScaler;
  float DopplerScaler;
};

struct X3DAUDIO_DSP_SETTINGS {
  float* pMatrixCoefficients;  // [DstChannelCount * SrcChannelCount]
  float* pDelayTimes;
  UINT SrcChannelCount;
  UINT DstChannelCount;
  float LPFDirectCoefficient;
  float LPFReverbCoefficient;
  float ReverbLevel;
  float DopplerFactor;
  float EmitterToListenerAngle;
  float EmitterToListenerDistance;
  float EmitterVelocityComponent;
  float ListenerVelocityComponent;
};

// E_INVALIDARG for an empty speaker mask or a speed of sound that is not
// positive and finite.
HRESULT X3DAudioInitialize(UINT SpeakerChannelMask, float SpeedOfSound, X3DAUDIO_HANDLE Instance);

// Fills the DSP settings that the flags ask for. Nothing happens for null
// arguments, a matrix asked for without coefficients, or channel counts the
// settings cannot hold (source channels must equal the emitter's, at most 8
// of each).
void X3DAudioCalculate(const X3DAUDIO_HANDLE Instance, const X3DAUDIO_LISTENER* pListener,
                       const X3DAUDIO_EMITTER* pEmitter, UINT Flags, X3DAUDIO_DSP_SETTINGS* pDSPSettings);
