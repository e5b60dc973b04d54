// GUISystem: the process-wide owner of the GUI windows and templates.
//
// Constructed on the first getInstance call (the engine object asks for it
// while it is being constructed) and destroyed at process exit. The windows,
// templates, widget factory, mouse handling and drawing come with the GUI;
// until then the system owns nothing.
#pragma once

#include "platform/sigslot/sigslot.h"

namespace Trov {

class XMLNode;

class GUISystem : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  static GUISystem* getInstance();
  // Loads the textures, templates and windows of a GUI file's root node;
  // false when nothing could be loaded.
  bool load(XMLNode& node);
  ~GUISystem() override;
  GUISystem(const GUISystem&) = delete;
  GUISystem& operator=(const GUISystem&) = delete;

 private:
  GUISystem();
};

}  // namespace Trov
