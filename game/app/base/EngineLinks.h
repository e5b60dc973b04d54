// EngineLinks: the engine objects and the game's managers every part of the
// game works on, in one plain struct.
//
// The game (Tolvo) fills one object of it once, when it is constructed
// (Tolvo::findEngineLinks asks the engine's and the managers' singletons;
// the parts ask none themselves), and hands it by reference to each part it
// makes. A part that keeps the reference keeps it for its whole life, so the
// struct must outlive every part it was handed to: the game holds it before
// its parts, a test holds its own (filled with its fakes) before the part
// under test. Several parts only take what they need from it when they are
// made.
// Nothing is owned through it: the engine owns its objects, the managers are
// the game rules' singletons, the street manager, the three listener orders
// and the button router are the game's own.
//
// A link may be null where the engine runs without that device (no display:
// `d3d` null; no input devices: `devices` null); a part that uses such a
// link says in its header what it does without it. A test leaves the links
// its part does not use null. Main thread only.
#pragma once

#include "game/rules/Scene.h"

namespace Trov {
class CameraManager;
class D3DInitParams;
class D3DInterface;
class DirectInputInterface;
class GOBManager;
class GUIMenuManager;
class GUISystem;
class Inputmanager;
class KollisionsSoundMatrixManager;
class MyLogger;
class ObjektManager;
class PartikelManager;
class PerfTimer;
class RenderManager;
class SceneGraph;
class SocketManager;
class SoundInterface;
class StreetManager;
class TastaturLayoutManager;
class TextManager;
class TrovEngine;
}  // namespace Trov

class ButtonRouter;
class DeviceResetOrder;
class MenuChangeOrder;
class MyGlobals;
class NamenManager;
class ProfilManager;
class RennmodusManager;
class SceneManager;
class ScenePartManager;
class StatistikManager;
class TypedKeyOrder;

struct EngineLinks {
  // ---- The engine and its objects ----------------------------------------------
  Trov::TrovEngine* engine = nullptr;
  // The device (null without a display) and the parameter block it was
  // started with (its display mode).
  Trov::D3DInterface* d3d = nullptr;
  const Trov::D3DInitParams* initParams = nullptr;
  // The input devices (the keyboard's and the mouse's state), the named
  // inputs and the keyboard layouts.
  Trov::DirectInputInterface* devices = nullptr;
  Trov::Inputmanager* inputs = nullptr;
  Trov::TastaturLayoutManager* layouts = nullptr;
  // The level's objects, its scene graph, cameras, render passes, particles
  // and streets (the streets are the game's own manager).
  Trov::ObjektManager* objects = nullptr;
  Trov::SceneGraph* sceneGraph = nullptr;
  Trov::CameraManager* cameras = nullptr;
  Trov::RenderManager* renderManager = nullptr;
  Trov::PartikelManager* particles = nullptr;
  Trov::StreetManager* streets = nullptr;
  // The GUI with its menus, the engine's text table, the game clock.
  Trov::GUISystem* gui = nullptr;
  Trov::GUIMenuManager* menus = nullptr;
  // The LAN game's sockets.
  Trov::SocketManager* sockets = nullptr;
  Trov::TextManager* texts = nullptr;
  Trov::PerfTimer* clock = nullptr;
  // The sound and its collision matrices.
  Trov::SoundInterface* sound = nullptr;
  Trov::KollisionsSoundMatrixManager* collisionSounds = nullptr;
  // The archives' search orders and the engine's log.
  Trov::GOBManager* archives = nullptr;
  Trov::MyLogger* log = nullptr;

  // ---- The game's managers -----------------------------------------------------------
  // The game's settings (the engine's user globals, with the debug switches).
  MyGlobals* globals = nullptr;
  ProfilManager* profiles = nullptr;
  RennmodusManager* modes = nullptr;
  ScenePartManager* parts = nullptr;
  SceneManager* scenes = nullptr;
  StatistikManager* statistics = nullptr;
  NamenManager* names = nullptr;
  // How a scene's stages load (the game: into the engine's managers).
  SceneLoaders loaders;

  // ---- The game's listener orders and its button router ---------------------------
  // A part that rebuilds device objects after a reset adds itself here
  // (DeviceResetOrder.h); a part with a text entry takes the typed keys here
  // (TypedKeyOrder.h); a part that does something when a menu shows hears
  // the menu changes here (MenuChangeOrder.h). Null: the part listens to none.
  DeviceResetOrder* deviceResets = nullptr;
  TypedKeyOrder* typedKeys = nullptr;
  MenuChangeOrder* menuChanges = nullptr;
  // The game's button router: a part made and dropped while the game runs
  // (the LAN lobby) stands in its place there with its own router
  // (ButtonTable.h). Null: the part's buttons are its router's alone.
  ButtonRouter* buttons = nullptr;
};
