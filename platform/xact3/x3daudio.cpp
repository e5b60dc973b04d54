// 3D calculation on F3DAudio, and the bridge to the engine's cues.
#include <F3DAudio.h>

#include <cmath>
#include <cstring>

#include "platform/xact3/x3daudio.h"
#include "platform/xact3/xact3d3.h"

// Converts listener, emitter and DSP structs to their F3DAudio counterparts, runs the calculation
// there, and carries the results on to a cue. XACT3DInitialize fills the instance handle first;
// XACT3DCalculate then turns a listener and an emitter into DSP settings, and XACT3DApply hands
// those settings to the cue. The caller owns the handle, the matrix buffer and the settings
// between these calls. The handle goes to F3DAudio without conversion, so both handle types must
// have the same size.
static_assert(sizeof(X3DAUDIO_HANDLE) == sizeof(F3DAUDIO_HANDLE));

namespace {

F3DAUDIO_VECTOR toF3D(const X3DAUDIO_VECTOR& v) { return F3DAUDIO_VECTOR{v.x, v.y, v.z}; }

bool finite(const X3DAUDIO_VECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Curves of the emitter: the same layout in both interfaces.
static_assert(sizeof(X3DAUDIO_DISTANCE_CURVE_POINT) == sizeof(F3DAUDIO_DISTANCE_CURVE_POINT));

// Null is valid and leaves target null, so F3DAudio uses its own default; a curve without points
// or with fewer than two returns false. The points are not copied: out refers to the caller's
// array, and target refers to out, so both must outlive the calculation.
bool copyCurve(const X3DAUDIO_DISTANCE_CURVE* in, F3DAUDIO_DISTANCE_CURVE& out, F3DAUDIO_DISTANCE_CURVE*& target) {
  target = nullptr;
  if (!in) return true;
  if (!in->pPoints || in->PointCount < 2) return false;
  out.pPoints = reinterpret_cast<F3DAUDIO_DISTANCE_CURVE_POINT*>(in->pPoints);
  out.PointCount = in->PointCount;
  target = &out;
  return true;
}

// The flat curve XACT3DCalculate gives emitters without their own.
X3DAUDIO_DISTANCE_CURVE_POINT g_flatPoints[2] = {{0.0f, 1.0f}, {1.0f, 1.0f}};
// Needs static storage, because XACT3DCalculate leaves its address in the caller's emitter after
// returning.
X3DAUDIO_DISTANCE_CURVE g_flatCurve = {g_flatPoints, 2};

}  // namespace

HRESULT X3DAudioInitialize(UINT SpeakerChannelMask, float SpeedOfSound, X3DAUDIO_HANDLE Instance) {
  // The finite test is needed beside the sign test: NaN <= 0 is false, so NaN would otherwise
  // pass.
  if (!Instance || SpeakerChannelMask == 0 || !std::isfinite(SpeedOfSound) || SpeedOfSound <= 0.0f) return E_INVALIDARG;
  F3DAudioInitialize(SpeakerChannelMask, SpeedOfSound, Instance);
  return S_OK;
}

void X3DAudioCalculate(const X3DAUDIO_HANDLE Instance, const X3DAUDIO_LISTENER* pListener,
                       const X3DAUDIO_EMITTER* pEmitter, UINT Flags, X3DAUDIO_DSP_SETTINGS* pDSPSettings) {
  if (!Instance || !pListener || !pEmitter || !pDSPSettings) return;
  if ((Flags & X3DAUDIO_CALCULATE_MATRIX) && !pDSPSettings->pMatrixCoefficients) return;
  if ((Flags & X3DAUDIO_CALCULATE_DELAY) && !pDSPSettings->pDelayTimes) return;
  const UINT channels = pEmitter->ChannelCount;
  // The limit of 8 also protects the azimuths array below, which has room for eight floats.
  if (channels < 1 || channels > 8 || pDSPSettings->SrcChannelCount != channels || pDSPSettings->DstChannelCount < 1 ||
      pDSPSettings->DstChannelCount > 8)
    return;
  // Returning here leaves the caller's settings exactly as they were.
  if (!finite(pListener->Position) || !finite(pListener->Velocity) || !finite(pEmitter->Position) ||
      !finite(pEmitter->Velocity))
    return;

  F3DAUDIO_LISTENER listener{};
  listener.OrientFront = toF3D(pListener->OrientFront);
  listener.OrientTop = toF3D(pListener->OrientTop);
  listener.Position = toF3D(pListener->Position);
  listener.Velocity = toF3D(pListener->Velocity);
  F3DAUDIO_CONE listenerCone;
  if (pListener->pCone) {
    // A byte copy, so both cone structs must keep the same fields in the same order.
    std::memcpy(&listenerCone, pListener->pCone, sizeof listenerCone);
    listener.pCone = &listenerCone;
  }

  F3DAUDIO_EMITTER emitter{};
  F3DAUDIO_CONE emitterCone;
  if (pEmitter->pCone) {
    std::memcpy(&emitterCone, pEmitter->pCone, sizeof emitterCone);
    emitter.pCone = &emitterCone;
  }
  emitter.OrientFront = toF3D(pEmitter->OrientFront);
  emitter.OrientTop = toF3D(pEmitter->OrientTop);
  emitter.Position = toF3D(pEmitter->Position);
  emitter.Velocity = toF3D(pEmitter->Velocity);
  emitter.InnerRadius = pEmitter->InnerRadius;
  emitter.InnerRadiusAngle = pEmitter->InnerRadiusAngle;
  emitter.ChannelCount = channels;
  emitter.ChannelRadius = pEmitter->ChannelRadius;
  float azimuths[8] = {};
  // Copies just the channels in use: 2 channels take 8 bytes and the other six entries stay zero.
  if (pEmitter->pChannelAzimuths) std::memcpy(azimuths, pEmitter->pChannelAzimuths, channels * sizeof(float));
  emitter.pChannelAzimuths = azimuths;  // without azimuths every channel sits at the emitter
  // One slot for each curve, declared at this level because the emitter points into the array
  // until F3DAudioCalculate returns.
  F3DAUDIO_DISTANCE_CURVE curves[5];
  if (!copyCurve(pEmitter->pVolumeCurve, curves[0], emitter.pVolumeCurve) ||
      !copyCurve(pEmitter->pLFECurve, curves[1], emitter.pLFECurve) ||
      !copyCurve(pEmitter->pLPFDirectCurve, curves[2], emitter.pLPFDirectCurve) ||
      !copyCurve(pEmitter->pLPFReverbCurve, curves[3], emitter.pLPFReverbCurve) ||
      !copyCurve(pEmitter->pReverbCurve, curves[4], emitter.pReverbCurve))
    return;
  // Zero, negative and NaN scalers all fail the comparison and become 1, so distances are never
  // divided by them.
  emitter.CurveDistanceScaler = pEmitter->CurveDistanceScaler > 0.0f ? pEmitter->CurveDistanceScaler : 1.0f;
  emitter.DopplerScaler = pEmitter->DopplerScaler;

  F3DAUDIO_DSP_SETTINGS dsp{};
  // F3DAudio writes the matrix and delays straight into the caller's buffers; only the scalar
  // results need copying back.
  dsp.pMatrixCoefficients = pDSPSettings->pMatrixCoefficients;
  dsp.pDelayTimes = pDSPSettings->pDelayTimes;
  dsp.SrcChannelCount = pDSPSettings->SrcChannelCount;
  dsp.DstChannelCount = pDSPSettings->DstChannelCount;
  // Preset to unchanged pitch, which is what remains when the flags do not ask for Doppler.
  dsp.DopplerFactor = 1.0f;
  F3DAudioCalculate(Instance, &listener, &emitter, Flags, &dsp);

  // These scalars are overwritten whatever the flags say, so a caller cannot keep earlier values
  // in them.
  pDSPSettings->LPFDirectCoefficient = dsp.LPFDirectCoefficient;
  pDSPSettings->LPFReverbCoefficient = dsp.LPFReverbCoefficient;
  pDSPSettings->ReverbLevel = dsp.ReverbLevel;
  pDSPSettings->DopplerFactor = std::isfinite(dsp.DopplerFactor) ? dsp.DopplerFactor : 1.0f;
  pDSPSettings->EmitterToListenerAngle = std::isfinite(dsp.EmitterToListenerAngle) ? dsp.EmitterToListenerAngle : 0.0f;
  pDSPSettings->EmitterToListenerDistance = dsp.EmitterToListenerDistance;
  pDSPSettings->EmitterVelocityComponent = dsp.EmitterVelocityComponent;
  pDSPSettings->ListenerVelocityComponent = dsp.ListenerVelocityComponent;
  if (pDSPSettings->pMatrixCoefficients && (Flags & X3DAUDIO_CALCULATE_MATRIX)) {
    // A non-finite level becomes silence for that one source and output pair; 2 sources into 6
    // outputs means 12 entries checked.
    for (UINT i = 0; i < dsp.SrcChannelCount * dsp.DstChannelCount; ++i)
      if (!std::isfinite(pDSPSettings->pMatrixCoefficients[i])) pDSPSettings->pMatrixCoefficients[i] = 0.0f;
  }
}

// A global variable "SpeedOfSound" overrides the default of 343.5, and an engine without one is no
// error. The speaker mask comes from the final mix format. Any failure returns before the handle
// is written; a variable of 0 or below ends as E_INVALIDARG from X3DAudioInitialize.
HRESULT XACT3DInitialize(IXACT3Engine* pEngine, X3DAUDIO_HANDLE X3DInstance) {
  if (!pEngine || !X3DInstance) return E_POINTER;
  float speedOfSound = X3DAUDIO_SPEED_OF_SOUND;
  const XACTVARIABLEINDEX index = pEngine->GetGlobalVariableIndex("SpeedOfSound");
  if (index != XACTVARIABLEINDEX_INVALID) {
    const HRESULT hr = pEngine->GetGlobalVariable(index, &speedOfSound);
    if (FAILED(hr)) return hr;
  }
  WAVEFORMATEXTENSIBLE format{};
  const HRESULT hr = pEngine->GetFinalMixFormat(&format);
  if (FAILED(hr)) return hr;
  return X3DAudioInitialize(format.dwChannelMask, speedOfSound, X3DInstance);
}

HRESULT XACT3DCalculate(const X3DAUDIO_HANDLE X3DInstance, const X3DAUDIO_LISTENER* pListener,
                        X3DAUDIO_EMITTER* pEmitter, X3DAUDIO_DSP_SETTINGS* pDSPSettings) {
  if (!X3DInstance || !pListener || !pEmitter || !pDSPSettings) return E_POINTER;
  // A null volume curve would mean inverse distance falloff, so the flat curve keeps the level at
  // 1 at any distance. The emitter is changed for good: later calculations with it see this curve
  // too.
  if (!pEmitter->pVolumeCurve) pEmitter->pVolumeCurve = &g_flatCurve;
  if (!pEmitter->pLFECurve) pEmitter->pLFECurve = &g_flatCurve;
  X3DAudioCalculate(X3DInstance, pListener, pEmitter,
                    X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_DOPPLER | X3DAUDIO_CALCULATE_EMITTER_ANGLE,
                    pDSPSettings);
  return S_OK;
}

// Sets the matrix first, then the variables in table order, and stops at the first failure;
// whatever was set before it stays on the cue.
HRESULT XACT3DApply(const X3DAUDIO_DSP_SETTINGS* pDSPSettings, IXACT3Cue* pCue) {
  if (!pDSPSettings || !pCue) return E_POINTER;
  HRESULT hr = pCue->SetMatrixCoefficients(pDSPSettings->SrcChannelCount, pDSPSettings->DstChannelCount,
                                           pDSPSettings->pMatrixCoefficients);
  if (FAILED(hr)) return hr;
  // The calculation gives the angle in radians and the cue variable takes degrees: 1.5708 becomes
  // about 90.
  const struct {
    const char* name;
    float value;
  } variables[] = {
      {"Distance", pDSPSettings->EmitterToListenerDistance},
      {"DopplerPitchScalar", pDSPSettings->DopplerFactor},
      {"OrientationAngle", pDSPSettings->EmitterToListenerAngle * (180.0f / X3DAUDIO_PI)},
  };
  for (const auto& v : variables) {
    // The looked-up index is passed on unchecked, so the result of SetVariable decides whether a
    // cue lacking the name ends the loop.
    hr = pCue->SetVariable(pCue->GetVariableIndex(v.name), v.value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
