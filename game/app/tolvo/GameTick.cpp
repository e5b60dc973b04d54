#include "game/app/tolvo/GameTick.h"

void runGameTick(GameTickSteps& steps) {
  const bool fetched = steps.fetchPhysicsResults();
  steps.takeClockSteps();
  steps.advancePostEffectFades();
  steps.pollInput();
  steps.updateGuiAndMenus();
  // Particles read the physics: only on ticks whose results were collected.
  if (fetched) steps.updateParticles();
  steps.updatePostEffects();
  steps.advanceDayCycle();
  steps.updateObjectEditor();
  steps.updateMenuCamera();
  steps.updateSelectMenus();
  steps.advanceTimers();
  // While a level loads the countdown stands still (the loader holds it at
  // its length) and the colour fades in; a running count moves on with the
  // physics steps and shows its own colour.
  const bool loading = steps.runLoader();
  if (loading || !steps.countdownRunning()) steps.fadeInColour();
  steps.applyTimeOfDay();
  steps.updateChatWindow();
  steps.updateNetwork(fetched);
  steps.updateSceneAndCamera(fetched);
  steps.updatePlayerCar(fetched);
  steps.updateLapsAndCars(fetched);
  steps.updateShopScreens();
  steps.updateBindingCapture();
  steps.updateDayLights();
  steps.updateCameraLight();
  steps.startPhysicsStep(fetched);
}
