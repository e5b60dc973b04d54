// The bridge between the engine's cues and 3D sound.
//
// XACT3DInitialize sets up the 3D calculation for an engine's final mix and
// its "SpeedOfSound" global variable. XACT3DCalculate computes an emitter as
// the listener hears it; an emitter without a volume or LFE curve is given a
// flat one, so distance attenuation is left to the cue's own curve on its
// "Distance" variable (authored in the sound bank). XACT3DApply hands the
// result to a cue: its output matrix and its "Distance",
// "DopplerPitchScalar" and "OrientationAngle" (degrees) variables.
#pragma once

#include "platform/xact3/x3daudio.h"
#include "platform/xact3/xact3.h"

HRESULT XACT3DInitialize(IXACT3Engine* pEngine, X3DAUDIO_HANDLE X3DInstance);
HRESULT XACT3DCalculate(const X3DAUDIO_HANDLE X3DInstance, const X3DAUDIO_LISTENER* pListener,
                        X3DAUDIO_EMITTER* pEmitter, X3DAUDIO_DSP_SETTINGS* pDSPSettings);
HRESULT XACT3DApply(const X3DAUDIO_DSP_SETTINGS* pDSPSettings, IXACT3Cue* pCue);
