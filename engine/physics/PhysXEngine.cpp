/*
 * Creates the physics SDK on demand, turns configuration nodes into scenes and answers console
 * commands about the active one. The SDK pointer is the state everything hangs on: loadScenes runs
 * init itself if that has not happened yet, and lists no scene without an SDK. Commands are
 * registered before the SDK exists, so their handlers test for it, or for an active scene, on each
 * call. The SDK receives this object as its output stream at creation, and its messages then pass
 * through reportError and print into the log.
 */
#include "engine/physics/PhysXEngine.h"

#include <sstream>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/physics/PhysXScene.h"
#include "platform/physx/NxCooking.h"
#include "platform/win32/system.h"
#include "platform/win32/textcodec.h"

namespace Trov {

namespace {

// Matches the SDK's creation codes by number. The default also covers code 0, the value init
// starts with, so a failure that sets no code still gets a text.
const wchar_t* createErrorText(NxSDKCreateError code) {
  switch (code) {
    case 1:
      return L"Keine PhysX Runtime installiert!";
    case 2:
      return L"Falsche PhysX Runtime installiert!";
    case 3:
      return L"PhysX Initialiesierungsdescriptor ist fehlerhaft!";
    case 4:
      return L"Verbindungsproblem mit PPU!";
    case 5:
      return L"PPU reset fehlgeschlagen!";
    case 6:
      return L"PPU wird bereits genutzt!";
    case 7:
      return L"PPU Firmware fehler!";
    default:
      return L"Ein nicht dokumentierter Fehler ist bei der PhysX initialiesierung aufgetreten!";
  }
}

}  // namespace

PhysXEngine* PhysXEngine::getInstance() {
  static PhysXEngine instance;
  return &instance;
}

PhysXEngine::PhysXEngine() {
  // The main log must outlive this object: scenes released at exit log.
  MyLogger::getInstance();
  registerCommands();
}

PhysXEngine::~PhysXEngine() {
  if (m_sdk) {
    releaseScenes();
    m_sdk->release();
    m_sdk = nullptr;
  }
}

// A true result does not prove that getSDK is non-null: with m_initPhysX off nothing is created
// and m_initialised stays false. A later init(nullptr), as loadScenes makes, then still creates
// the SDK. After a failure m_initialised is false too, so the next call tries again.
bool PhysXEngine::init(PhysXInitParams* params) {
  if (m_initialised || (params && !params->m_initPhysX)) return true;
  NxPhysicsSDKDesc desc;
  desc.hwPageSize = 65536;
  desc.hwPageMax = 256;
  desc.hwConvexMax = 2048;
  desc.cookerThreadMask = 0;
  desc.flags = 0x80000000u;
  desc.gpuHeapSize = 128;
  desc.meshCacheSize = 0xFFFFFFFFu;
  NxSDKCreateError error = NXCE_NO_ERROR;
  m_sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, this, desc, &error);
  if (!m_sdk) {
    MessageBoxW(nullptr, createErrorText(error), L"PhysX Fehler!", MB_ICONERROR);
    return false;
  }
  if (params && params->m_visualDebugger) connectVisualDebugger();
  if (params) physx::setCollisionCacheFolder(params->m_collisionCacheFolder);
  // These parameters belong to the SDK and not to one scene, so they are set once here, before
  // loadScenes can build a scene.
  m_sdk->setParameter(NX_SKIN_WIDTH, 0.01f);
  m_sdk->setParameter(NX_VISUALIZATION_SCALE, 1.0f);
  m_sdk->setParameter(NX_VISUALIZE_COLLISION_SHAPES, 1.0f);
  m_sdk->setParameter(NX_VISUALIZE_ACTOR_AXES, 1.0f);
  m_initialised = true;
  return true;
}

// Needs m_sdk: init calls this after creation has succeeded, and the console command checks the
// pointer first.
void PhysXEngine::connectVisualDebugger() {
  m_sdk->getFoundationSDK().getRemoteDebugger()->connect("localhost", 5425, 0xFFFFFFFFu);
}

void PhysXEngine::loadScenes(const XMLNode& root) {
  if (!m_initialised) init(nullptr);
  if (!m_sdk) {
    MyLogger::getInstance().write(100, LOG_TYPE_ERROR,
                                  L"Trov::PhysXEngine::loadScenes: no physics SDK, no scene is loaded\n");
    return;
  }
  const int count = root.getChildCount(L"SCENE");
  for (int i = 0; i < count; ++i) {
    const XMLNode* child = root.getChild(L"SCENE", i);
    if (const XMLAttribute* name = child->getAttribute(L"NAME")) {
      // The first scene of a name wins, whether it came from this root or an earlier call. A node
      // without "NAME" is not checked.
      if (findScene(name->getValue())) {
        MyLogger::getInstance().write(100, LOG_TYPE_WARNING,
                                      L"PhysXScene " + name->getValue() + L" already exists! SKIP loading\n");
        continue;
      }
    }
    // The constructor cannot return a failure; it leaves getNxScene null instead. Such a scene is
    // released at once, so every listed scene has an SDK scene. The reference from new passes to
    // m_scenes.
    PhysXScene* scene = new PhysXScene(this, *child);
    if (scene->getNxScene()) m_scenes.push_back(scene);
    else scene->release();
  }
  // Looked up after the loop, so the name may belong to a scene loaded just now or earlier. An
  // unknown name leaves the previous active scene in place.
  if (const XMLAttribute* active = root.getAttribute(L"ACTIVE_SCENE"))
    if (PhysXScene* scene = findScene(active->getValue())) m_activeScene = scene;
}

PhysXScene* PhysXEngine::findScene(const std::wstring& name) const {
  for (PhysXScene* scene : m_scenes)
    if (scene && scene->getName() == name) return scene;
  return nullptr;
}

void PhysXEngine::releaseScenes() {
  // The active scene goes with the list: it must not be used once released.
  m_activeScene = nullptr;
  // Each slot is nulled right after its release, so a findScene call made while later scenes are
  // being released skips it.
  for (PhysXScene*& scene : m_scenes) {
    if (scene) scene->release();
    scene = nullptr;
  }
  m_scenes.clear();
}

// Codes without a case leave through the default and are not logged. The source file and line from
// the SDK are ignored.
void PhysXEngine::reportError(NxErrorCode code, const char* message, const char*, int) {
  const wchar_t* prefix = nullptr;
  unsigned type = LOG_TYPE_ERROR;
  switch (code) {
    case NXE_INVALID_PARAMETER:
      prefix = L"PHYSX: NXE_INVALID_PARAMETER: ";
      break;
    case NXE_INVALID_OPERATION:
      prefix = L"PHYSX: NXE_INVALID_OPERATION: ";
      break;
    case NXE_OUT_OF_MEMORY:
      prefix = L"PHYSX: NXE_OUT_OF_MEMORY: ";
      break;
    case NXE_INTERNAL_ERROR:
      prefix = L"PHYSX: NXE_INTERNAL_ERROR: ";
      break;
    case NXE_ASSERTION:
      prefix = L"PHYSX: NXE_ASSERTION: ";
      break;
    case NXE_DB_INFO:
    case NXE_DB_PRINT:
      prefix = L"PHYSX: NXE_DB_INFO: ", type = LOG_TYPE_INFO;
      break;
    case NXE_DB_WARNING:
      prefix = L"PHYSX: NXE_DB_INFO: ", type = LOG_TYPE_WARNING;
      break;
    default:
      return;
  }
  MyLogger::getInstance().write(100, type, prefix + win32::utf8ToWide(message ? message : "") + L"\n");
}

NxAssertResponse PhysXEngine::reportAssertViolation(const char*, const char*, int) { return NX_AR_CONTINUE; }

void PhysXEngine::print(const char* message) {
  MyLogger::getInstance().write(100, LOG_TYPE_INFO, L"PHSYX: " + win32::utf8ToWide(message ? message : "") + L"\n");
}

void PhysXEngine::registerCommands() {
  addCommands({
      {L"PHYSX_connectToVisualDebugger", 0, L"PHYSX_connectToVisualDebugger; verbindet mit Visual Debugger PORT 5425",
       [this](TypedConsoleCommand& typed) {
         if (!m_sdk) {
           typed.setReply(L"PHYSX nicht erstellt");
           return;
         }
         connectVisualDebugger();
         // The debugger may be unreachable: say so instead of claiming success.
         typed.setReply(m_sdk->getFoundationSDK().getRemoteDebugger()->isConnected()
                            ? L"verbunden"
                            : L"Visual Debugger nicht erreichbar");
       }},
      {L"PHYSX_setGravity", 3, L"PHYSX_setGravity x y z; setzt die Gravitation",
       [this](TypedConsoleCommand& typed) {
         NxScene* scene = activeNxScene(typed);
         if (scene == nullptr) return;
         const NxVec3 g(typed.getFloat(0), typed.getFloat(1), typed.getFloat(2));
         // Stops infinite or NaN components before they reach the scene, where they would spread
         // into the motion of its bodies.
         if (!g.isFinite()) {
           typed.setReply(L"ungueltige Gravitation");
           return;
         }
         scene->setGravity(g);
         typed.setReply(L"gesetzt");
       }},
      {L"PHYSX_getGravity", 0, L"PHYSX_getGravity; gibt die aktuelle Gravitation an",
       [this](TypedConsoleCommand& typed) {
         NxScene* scene = activeNxScene(typed);
         if (scene == nullptr) return;
         NxVec3 g;
         scene->getGravity(g);
         std::wostringstream text;
         text << L"Gravitation X: " << g.x << L" Y: " << g.y << L" Z: " << g.z;
         typed.setReply(text.str());
       }},
  });
}

// Sets the reply itself on failure, so a handler that gets null only has to return.
NxScene* PhysXEngine::activeNxScene(TypedConsoleCommand& typed) const {
  NxScene* scene = m_activeScene ? m_activeScene->getNxScene() : nullptr;
  if (scene == nullptr) typed.setReply(L"es gibt keine Aktive PhysXScene");
  return scene;
}

}  // namespace Trov
