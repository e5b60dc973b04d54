// UserGlobals: the hook through which an application plugs its own settings
// into the engine.
//
// The application creates one object with new and hands it to the engine
// (TrovEngine::setUserGlobals), which owns and deletes it. The engine calls:
//   load     with the "API_PARAMS" node of "config.cfg" when the file is read;
//   save     with a new, empty "API_PARAMS" node when the file is written;
//   preInit  with the display parameters before the platform layers start
//            (the hook may still change them);
//   postInit with the display parameters after every layer started.
// A false result of load makes the engine's load fail; a false result of
// either init hook makes the engine's init fail. The engine ignores the
// result of save. Every hook returns true unless the application overrides
// it. The class holds no data.
#pragma once

namespace Trov {

class XMLNode;
class D3DInitParams;

class UserGlobals {
 public:
  UserGlobals() = default;
  virtual ~UserGlobals() = default;
  UserGlobals(const UserGlobals&) = default;
  UserGlobals& operator=(const UserGlobals&) = default;

  virtual bool load(XMLNode& node) {
    (void)node;
    return true;
  }
  virtual bool save(XMLNode& node) {
    (void)node;
    return true;
  }
  virtual bool preInit(D3DInitParams& params) {
    (void)params;
    return true;
  }
  virtual bool postInit(D3DInitParams& params) {
    (void)params;
    return true;
  }
};

}  // namespace Trov
