// The "OBJ_" console commands of the object manager.
#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CoordsObjekt.h"
#include "engine/objects/ObjektManager.h"

namespace Trov {

namespace {

// Turns typed "OBJ_" console lines into lookups and changes on the manager's objects, and writes
// objects or their transforms to XML files. A row of the command table binds a handler and often a
// Tab suggester to one manager; the handler finds objects by name, acts on them and in most cases
// leaves a reply in the typed command. The editing commands share the manager's state: the edited
// object, on which the manager holds a reference, and the edit mode, operation, axis mask and
// mouse mode. Saving handlers first build a whole node tree and then hand it to saveTo, which logs
// a failed write.
void consoleLogLine(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, L"Trov::ObjektManager " + text + L"\n", true);
}

// A line of a multi-name reply: a line break before every line but the
// first.
void addLine(std::wostringstream& reply, bool& first, const std::wstring& line) {
  if (!first) reply << L"\n";
  reply << line;
  first = false;
}

// An object name usable as a file name in the working directory: no folder
// parts, no drive, not "." or "..".
bool isPlainFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  // Both slash kinds and the colon are refused wherever they stand, so "Baum_1" passes while "a/b"
  // and "C:x" do not.
  return name.find_first_of(L"\\/:") == std::wstring::npos;
}

}  // namespace

// The edited object is held by a reference of its own. Passing null ends editing, and passing the
// object that is already edited changes no count.
void ObjektManager::setEditObjekt(BaseObjekt* object) {
  if (object == m_editObjekt) return;
  if (object != nullptr) object->addRef();
  BaseObjekt* old = m_editObjekt;
  m_editObjekt = object;
  // The old object is released last, when the field already names the new one, so a release that
  // destroys it cannot leave the field pointing at a dead object.
  if (old != nullptr) old->release();
}

// Gives up the editing reference before the registry lets go of the object. Otherwise m_editObjekt
// would go on holding, and editing, an object the registry no longer knows.
bool ObjektManager::remove(BaseObjekt* object) {
  if (object != nullptr && object == m_editObjekt) setEditObjekt(nullptr);
  return MySingleObjektManager<BaseObjekt*>::remove(object);
}

// Fills the node with the object's name and with child nodes for position, rotation and scale; the
// rotation goes out as a quaternion, not as angles. A null object leaves the node as it was. The
// callers choose the node's own tag, such as TRANSFORM or INSTANZ.
void ObjektManager::saveTransform(XMLNode& node, const BaseObjekt* object) {
  if (object == nullptr) return;
  node.addAttribute(new XMLAttribute(L"NAME", object->getName()));
  const D3DXVECTOR3& p = object->getPosition();
  XMLNode* position = new XMLNode(L"POSITION");
  position->addAttribute(new XMLAttribute(L"X", static_cast<double>(p.x)));
  position->addAttribute(new XMLAttribute(L"Y", static_cast<double>(p.y)));
  position->addAttribute(new XMLAttribute(L"Z", static_cast<double>(p.z)));
  node.addChild(position);
  const D3DXQUATERNION& q = object->getRotation();
  XMLNode* rotation = new XMLNode(L"ROTATION_QUAT");
  rotation->addAttribute(new XMLAttribute(L"X", static_cast<double>(q.x)));
  rotation->addAttribute(new XMLAttribute(L"Y", static_cast<double>(q.y)));
  rotation->addAttribute(new XMLAttribute(L"Z", static_cast<double>(q.z)));
  rotation->addAttribute(new XMLAttribute(L"W", static_cast<double>(q.w)));
  node.addChild(rotation);
  const D3DXVECTOR3& s = object->getScale();
  XMLNode* scale = new XMLNode(L"SCALE");
  scale->addAttribute(new XMLAttribute(L"X", static_cast<double>(s.x)));
  scale->addAttribute(new XMLAttribute(L"Y", static_cast<double>(s.y)));
  scale->addAttribute(new XMLAttribute(L"Z", static_cast<double>(s.z)));
  node.addChild(scale);
}

// Nothing is returned to the caller; a write that fails is told through the log line alone.
void ObjektManager::saveTo(const XMLNode& root, const std::wstring& fileName) const {
  if (!root.save(fileName, true)) consoleLogLine(25, LOG_TYPE_ERROR, L"kann " + fileName + L" nicht schreiben");
}

// Shared by the two commands that place rows of copies: clones the source, names and positions the
// clone, registers it and then puts it into the scene. A source that cannot be cloned gives one
// log line per attempt, and the caller's loop goes on.
void ObjektManager::placeCommandCopy(BaseObjekt* source, const D3DXVECTOR3& position) {
  BaseObjekt* copy = source->clone();
  if (copy == nullptr) {
    consoleLogLine(25, LOG_TYPE_ERROR, L"\"" + source->getName() + L"\" kann nicht kopiert werden");
    return;
  }
  const BaseObjekt* group = source->getInstanceSource();
  // The name is built from the group's source when there is one, so copying a copy does not pile
  // up suffixes. If "Baum" is the source of "Baum_INSTANZ_17", a clone of the latter with id 18
  // becomes "Baum_INSTANZ_18". The id keeps names within a row apart.
  const std::wstring base = group != nullptr ? group->getName() : source->getName();
  copy->setName(base + L"_INSTANZ_" + std::to_wstring(copy->getId()));
  copy->setPosition(position, true);
  // Only a copy that the registry accepted reaches the scene, and it already has its name and
  // position by then. Without an inserter set, the copy is registered but not shown by this call.
  if (add(copy, true) && m_sceneInserter) m_sceneInserter(copy);
}

// Each command's handler and what the Tab key offers after it; table()
// lists them beside their names, argument counts and help texts (in the
// order the console lists them).
struct ObjektManager::Commands {
  using Handler = void (*)(ObjektManager& m, TypedConsoleCommand& typed);
  using Suggester = void (*)(ObjektManager& m, const TypedConsoleCommand& typed, std::vector<std::wstring>& out);
  // The rows of one manager, the functions below bound to it.
  static ConsoleCommandTable table(ObjektManager& manager);

  // ---- suggesters

  // Lead + the names of the manager's objects that begin with prefix.
  static void objectNames(ObjektManager& m, const std::wstring& prefix, std::vector<std::wstring>& out,
                          const std::wstring& lead = std::wstring()) {
    std::vector<BaseObjekt*> objects;
    m.findObjectsContaining(L"", objects);
    suggestNames(objects, prefix, out, lead);
  }
  // Object names for the first argument.
  static void names(ObjektManager& m, const TypedConsoleCommand& typed, std::vector<std::wstring>& out) {
    objectNames(m, typed.getArgument(0), out);
  }
  // An object name for the first argument only.
  static void sourceName(ObjektManager& m, const TypedConsoleCommand& typed, std::vector<std::wstring>& out) {
    // A count of 0 also passes, so names are offered before anything has been typed after the
    // command.
    if (typed.getArgumentCount() <= 1) names(m, typed, out);
  }
  // A row of copies: the source, and third the object it steps towards.
  static void sourceAndTarget(ObjektManager& m, const TypedConsoleCommand& typed, std::vector<std::wstring>& out) {
    sourceName(m, typed, out);
    const int args = typed.getArgumentCount();
    // The offer repeats the first two arguments as its lead, because a suggestion stands for the
    // whole argument text: "Baum 5 Ha" can become "Baum 5 Haus". From four arguments on nothing is
    // offered, since the third is then part of a typed step vector.
    if (args == 2 || args == 3) {
      objectNames(m, typed.getArgument(2), out, typed.getArgument(0) + L" " + typed.getArgument(1) + L" ");
    }
  }
  // Object names after the file name.
  static void namesAfterFile(ObjektManager& m, const TypedConsoleCommand& typed, std::vector<std::wstring>& out) {
    if (typed.getArgumentCount() >= 2) objectNames(m, typed.getArgument(1), out, typed.getArgument(0) + L" ");
  }
  // The editor's mode words.
  static void editModes(ObjektManager&, const TypedConsoleCommand& typed, std::vector<std::wstring>& out) {
    const std::wstring prefix = typed.getArgumentLower(0);
    for (const wchar_t* word : {L"none", L"mouse_local_space", L"move", L"move_cam_space", L"scale", L"rotate"}) {
      // A prefix longer than the word compares unequal and drops out. Typing "mo" offers
      // mouse_local_space, move and move_cam_space, and capitals match too since the prefix was
      // lowered.
      if (std::wstring(word).compare(0, prefix.size(), prefix) == 0) out.emplace_back(word);
    }
  }

  // ---- handlers

  static void physX(ObjektManager& m, TypedConsoleCommand& typed, bool create) {
    // Serves both the create and the release command. Names are handled one by one with a reply
    // line each, so an unknown name does not stop those after it.
    std::wostringstream reply;
    bool first = true;
    for (int i = 0; i < typed.getArgumentCount(); ++i) {
      const std::wstring arg = typed.getArgument(i);
      BaseObjekt* object = m.find(arg);
      if (object == nullptr) {
        addLine(reply, first, arg + L" nicht gefunden!");
      } else if (create) {
        // A failed creation logs its own reason.
        object->createPhysX();
        addLine(reply, first, arg + L" PhysxObjekt erstellt!");
      } else {
        object->releasePhysX();
        addLine(reply, first, arg + L" PhysxObjekt entfernt!");
      }
    }
    typed.setReply(reply.str());
  }

  // The transform commands: the named object, the values after its name
  // set when all are typed, and the reply tells what the object holds.
  enum class Transform { Position, Scale, YawPitchRoll, Euler, Quaternion };
  static void transform(ObjektManager& m, TypedConsoleCommand& typed, Transform which) {
    BaseObjekt* object = m.find(typed.getArgument(0));
    if (object == nullptr) {
      typed.setReply(L"Objekt nicht gefunden!");
      return;
    }
    const int args = typed.getArgumentCount();
    std::wostringstream reply;
    // The values are read before the kind is chosen, but only the setters use them. With just a
    // name typed, the count is 1, no setter runs and the command is a plain query of the current
    // state.
    const D3DXVECTOR3 values(typed.getFloat(1), typed.getFloat(2), typed.getFloat(3));
    if (which == Transform::Position) {
      if (args >= 3) object->setPosition(values, true);
      const D3DXVECTOR3& p = object->getPosition();
      reply << L"Objekt auf Position " << p.x << L" " << p.y << L" " << p.z;
    } else if (which == Transform::Scale) {
      if (args >= 3) object->setScale(values);
      const D3DXVECTOR3& s = object->getScale();
      reply << L"Objekt skaliert auf " << s.x << L" " << s.y << L" " << s.z;
    } else if (which == Transform::YawPitchRoll) {
      // The vector carries angles here, not axes: x is yaw, y is pitch and z is roll. The Euler
      // branch below uses the same layout for heading, attitude and bank.
      if (args >= 3) object->setRotationYawPitchRoll(values, true);
      const D3DXVECTOR3 r = object->getRotationYawPitchRoll();
      reply << L"Objekt rotiert auf Yaw: " << r.x << L" Pitch: " << r.y << L" Roll: " << r.z;
    } else if (which == Transform::Euler) {
      if (args >= 3) object->setRotationEuler(values, true);
      const D3DXVECTOR3 r = object->getRotationEuler();
      reply << L"Objekt rotiert auf Heading: " << r.x << L" Attitude: " << r.y << L" Bank: " << r.z;
    } else {
      if (args >= 4) {
        D3DXQUATERNION q(typed.getFloat(1), typed.getFloat(2), typed.getFloat(3), typed.getFloat(4));
        // Only a unit quaternion is a pure rotation, so typed values are scaled to length 1 first:
        // 0 2 0 0 is set as 0 1 0 0.
        D3DXQuaternionNormalize(&q, &q);
        object->setRotationQuaternion(q, true);
      }
      const D3DXQUATERNION& q = object->getRotation();
      reply << L"Objekt rotiert auf x: " << q.x << L" y: " << q.y << L" z: " << q.z << L" w: " << q.w;
    }
    typed.setReply(reply.str());
  }

  // Registers a copy under the second argument's name. Unlike editClone and placeCommandCopy, this
  // handler does not call the scene inserter, so it makes no scene entry itself.
  static void clone(ObjektManager& m, TypedConsoleCommand& typed) {
    BaseObjekt* object = m.find(typed.getArgument(0));
    if (object == nullptr) {
      typed.setReply(L"Objekt nicht gefunden!");
      return;
    }
    BaseObjekt* copy = object->clone();
    if (copy == nullptr) {
      // A kind that cannot be copied (the registry would be handed null).
      typed.setReply(L"Objekt kann nicht kopiert werden!");
      return;
    }
    // The name has to be set before add, so that the registry takes the copy in under its new name
    // and not under the one the clone came with.
    copy->setName(typed.getArgument(1));
    typed.setReply(m.add(copy, true) ? L"Objekt kopiert!" : L"Objekt existiert bereits!");
  }

  static void remove(ObjektManager& m, TypedConsoleCommand& typed) {
    std::wostringstream reply;
    bool first = true;
    for (int i = 0; i < typed.getArgumentCount(); ++i) {
      const std::wstring arg = typed.getArgument(i);
      BaseObjekt* object = m.find(arg);
      // Goes through the manager's own remove, which also ends editing if this is the edited
      // object. A name that is not found and a removal that is refused give the same reply.
      if (object != nullptr && m.remove(object)) addLine(reply, first, arg + L" Objekt entfernt!");
      else addLine(reply, first, arg + L" nicht gefunden!");
    }
    typed.setReply(reply.str());
  }

  static void setEditObject(ObjektManager& m, TypedConsoleCommand& typed) {
    // The old object is let go before the lookup, so an unknown name ends with no object being
    // edited instead of keeping the previous one.
    m.setEditObjekt(nullptr);
    BaseObjekt* object = m.find(typed.getArgument(0));
    m.setEditObjekt(object);
    typed.setReply(object != nullptr ? L"Objekt wird bearbeitet!" : L"Objekt nicht gefunden!");
  }

  static void setEditMode(ObjektManager& m, TypedConsoleCommand& typed) {
    struct Mode {
      const wchar_t* word;
      int mode;
      int operation;
      const wchar_t* reply;
    };
    // Each row maps a word to the pair stored in m_editMode and m_editOperation. The three move
    // words share operation 1 and differ only in the mode: 1 for move, 2 for move_cam_space, 3 for
    // mouse_local_space. The words must stay in lower case, because the typed word is lowered
    // before the comparison.
    static const Mode kModes[] = {
        {L"none", 0, 0, L"Editormode aus"},       {L"mouse_local_space", 3, 1, L"Editormode Move in Local Space"},
        {L"move", 1, 1, L"Editormode: Move"},     {L"move_cam_space", 2, 1, L"Editormode: Move in Cam Space"},
        {L"scale", 4, 2, L"Editormode: Scale"},   {L"rotate", 5, 3, L"Editormode: Rotate"},
        {L"velo", 6, 4, L"Editormode: Velocity"},
    };
    const std::wstring word = typed.getArgumentLower(0);
    // A word that matches no row leaves both fields and the reply untouched.
    for (const Mode& mode : kModes) {
      if (word != mode.word) continue;
      m.m_editMode = mode.mode;
      m.m_editOperation = mode.operation;
      typed.setReply(mode.reply);
    }
  }

  static void setEditMouseMode(ObjektManager& m, TypedConsoleCommand& typed) {
    m.m_mouseMode = typed.getBool(0);
    // The object named COORDS is in the scene only for mouse mode; it stays registered either way,
    // so a later call finds it again. If the name is missing or belongs to another type, the cast
    // gives null and only the flag changes.
    if (BaseObjekt* coords = dynamic_cast<CoordsObjekt*>(m.find(L"COORDS"))) {
      if (m.m_mouseMode && m.m_sceneInserter) m.m_sceneInserter(coords);
      else if (!m.m_mouseMode && m.m_sceneRemover) m.m_sceneRemover(coords);
    }
    typed.setReply(L"gesetzt!");
  }

  static void setAxisMode(ObjektManager& m, TypedConsoleCommand& typed) {
    // The mask is rebuilt from nothing on each call, so axes from an earlier call do not linger. x
    // counts 1, y 2 and z 4: "x z" gives 5 and "x y z" gives 7. Other words add nothing.
    m.m_axisMask = 0;
    for (int i = 0; i < typed.getArgumentCount(); ++i) {
      const std::wstring word = typed.getArgumentLower(i);
      if (word == L"x") m.m_axisMask += 1;
      else if (word == L"y") m.m_axisMask += 2;
      else if (word == L"z") m.m_axisMask += 4;
    }
    typed.setReply(L"gesetzt!");
  }

  // Gives the edited object the position, scale and rotation of the named one; its name and the
  // selection stay. An edited object must have been chosen beforehand, which is checked before the
  // name is looked up.
  static void editCopyTransforms(ObjektManager& m, TypedConsoleCommand& typed) {
    if (m.m_editObjekt == nullptr) {
      typed.setReply(L"kein zu bearbeitendes Objekt!");
      return;
    }
    const BaseObjekt* source = m.find(typed.getArgument(0));
    if (source == nullptr) {
      typed.setReply(L"Objekt nicht gefunden!");
      return;
    }
    m.m_editObjekt->setPosition(source->getPosition(), true);
    m.m_editObjekt->setScale(source->getScale());
    m.m_editObjekt->setRotationQuaternion(source->getRotation(), true);
    typed.setReply(L"gesetzt!");
  }

  // A copy of the edited object becomes the edited object, moved; save
  // first writes the old one's transform to a file named after it.
  static void editClone(ObjektManager& m, TypedConsoleCommand& typed, bool save) {
    if (m.m_editObjekt == nullptr) {
      typed.setReply(L"kein zu bearbeitendes Objekt!");
      return;
    }
    // Saving comes first, while m_editObjekt is still the old object. The file is therefore
    // attempted even if the copy fails afterwards.
    if (save) {
      XMLNode transform(L"TRANSFORM");
      saveTransform(transform, m.m_editObjekt);
      const std::wstring& fileName = m.m_editObjekt->getName();
      // The object's name serves unchanged as the file name, with no ending added, so it must not
      // lead out of the working directory. A refused name is logged and the cloning still goes on.
      if (isPlainFileName(fileName)) m.saveTo(transform, fileName);
      else
        consoleLogLine(25, LOG_TYPE_ERROR,
                       L"\"" + fileName + L"\" ist kein Dateiname im Arbeitsverzeichnis, nicht gespeichert");
    }
    BaseObjekt* copy = m.m_editObjekt->clone();
    if (copy != nullptr) copy->setName(typed.getArgument(0));
    // An object that cannot be cloned and a copy the registry refuses end the same way: the old
    // object stays the edited one and the edit mode is unchanged.
    if (copy == nullptr || !m.add(copy, true)) {
      typed.setReply(save ? L"gespeichert, kopieren fehlgeschlagen" : L"kopieren fehlgeschlagen");
      return;
    }
    // Takes a reference on the copy and drops the one on the old object, which itself stays
    // registered.
    m.setEditObjekt(copy);
    if (m.m_sceneInserter) m.m_sceneInserter(copy);
    // The same pair as the "move" row in setEditMode; the two places have to change together.
    m.m_editMode = 1;
    m.m_editOperation = 1;
    typed.setReply(save ? L"gespeichert, kopiert, hinzugefügt Bearbeitungmodus: Move"
                        : L"kopiert, hinzugefügt Bearbeitungmodus: Move");
  }

  // Places N copies in a line from the object, by a typed step or by the distance to a second
  // object. A count of zero or less places none, and the reply is the same.
  static void editCloneNTimes(ObjektManager& m, TypedConsoleCommand& typed) {
    BaseObjekt* object = m.find(typed.getArgument(0));
    if (object == nullptr) {
      typed.setReply(L"Objekt nicht gefunden!");
      return;
    }
    const int args = typed.getArgumentCount();
    const int count = typed.getInt(1);
    D3DXVECTOR3 step(0.0f, 0.0f, 0.0f);
    int factor = 1;
    // Five arguments mean a typed step, three or four a second object's name. If that name is
    // unknown, or only two arguments are given, the step stays zero and the copies land on the
    // object's own position.
    if (args >= 5) {
      step = D3DXVECTOR3(typed.getFloat(2), typed.getFloat(3), typed.getFloat(4));
    } else if (args >= 3) {
      if (const BaseObjekt* second = m.find(typed.getArgument(2))) {
        step = second->getPosition() - object->getPosition();
        // One step from the first object is where the second already stands, so the row starts at
        // two. With the objects at x 0 and 10 and N 3, the copies stand at 20, 30 and 40; a typed
        // step of 10 0 0 gives 10, 20 and 30.
        factor = 2;
      }
    }
    for (int i = 0; i < count; ++i) {
      // Each place is worked out from the object's own position instead of from the previous copy,
      // so rounding errors do not add up along the row.
      m.placeCommandCopy(object, object->getPosition() + static_cast<float>(factor + i) * step);
    }
    typed.setReply(L"erstellt!");
  }

  // Places N copies spaced by the object's own size: measures the unrotated box, keeps one axis or
  // the full diagonal, turns that into the chosen frame and uses multiples of it as offsets.
  static void editCloneArray(ObjektManager& m, TypedConsoleCommand& typed) {
    BaseObjekt* object = m.find(typed.getArgument(0));
    if (object == nullptr) {
      typed.setReply(L"Objekt nicht gefunden!");
      return;
    }
    const int count = typed.getInt(1);
    const float f = typed.getFloat(2);
    const float o = typed.getFloat(3);
    D3DXVECTOR3 extent(0.0f, 0.0f, 0.0f);
    // A throwaway clone is measured so that the object itself need not be turned. With its
    // rotation at zero the box follows the object's own axes; a turned object would give a larger
    // box. The clone is never registered and is released here. If cloning fails, the extent stays
    // zero.
    if (BaseObjekt* probe = object->clone()) {
      probe->setRotationYawPitchRoll(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
      const BoundingBox box = probe->getBoundingBox();
      extent = box.max - box.min;
      probe->release();
    }
    // Naming an axis keeps only that part of the extent. With another word the row runs along the
    // box diagonal: for a 4 by 2 by 1 box, "x" leaves (4, 0, 0), otherwise (4, 2, 1) remains.
    const std::wstring axis = typed.getArgumentLower(4);
    if (axis == L"x") extent = D3DXVECTOR3(extent.x, 0.0f, 0.0f);
    else if (axis == L"y") extent = D3DXVECTOR3(0.0f, extent.y, 0.0f);
    else if (axis == L"z") extent = D3DXVECTOR3(0.0f, 0.0f, extent.z);
    // Three frames are possible. "world" keeps the identity, "cam" takes the camera's matrix but
    // falls back to the identity without an active camera, and any other word means the object's
    // own rotation.
    const std::wstring frame = typed.getArgumentLower(5);
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    if (frame == L"cam") {
      // The inverse of the camera's orientation: its view without the
      // translation.
      if (Camera* camera = m.m_activeCamera ? m.m_activeCamera() : nullptr) matrix = camera->getViewRotationMatrix();
    } else if (frame != L"world") {
      D3DXMatrixRotationQuaternion(&matrix, &object->getRotation());
    }
    D3DXVECTOR3 step;
    // TransformCoord treats the extent as a point and would add a translation to it, so the matrix
    // must hold none. The step is a direction with a length, not a place.
    D3DXVec3TransformCoord(&step, &extent, &matrix);
    for (int i = 0; i < count; ++i) {
      // The third argument is the spacing in object sizes and the fourth shifts the whole row.
      // With 2 and 0.5 the factors are 0.5, 2.5 and 4.5; with 1 and 0 the first copy lies exactly
      // on the object.
      const float t = static_cast<float>(i) * f + o;
      m.placeCommandCopy(object, object->getPosition() + t * step);
    }
    typed.setReply(L"erstellt!");
  }

  // Switches the lights of one object by the second argument. It sets no reply, and an unknown
  // name changes nothing.
  static void toggleLicht(ObjektManager& m, TypedConsoleCommand& typed) {
    if (BaseObjekt* object = m.find(typed.getArgument(0))) {
      if (typed.getBool(1)) {
        object->switchLightsOn();
      } else {
        object->switchLightsOff();
      }
    }
  }

  // The transforms of the named objects (instances: of all copies of each
  // one's source) into the file of the first argument.
  static void saveTransforms(ObjektManager& m, TypedConsoleCommand& typed, bool instances) {
    std::wostringstream reply;
    bool first = true;
    XMLNode root(L"TRANSFORMS");
    // Argument 0 is the file name, so the object names begin at 1.
    for (int i = 1; i < typed.getArgumentCount(); ++i) {
      const std::wstring arg = typed.getArgument(i);
      BaseObjekt* object = m.find(arg);
      if (!instances) {
        if (object == nullptr) {
          addLine(reply, first, arg + L" nicht gefunden!");
          continue;
        }
        XMLNode* node = new XMLNode(L"INSTANZ");
        saveTransform(*node, object);
        root.addChild(node);
        addLine(reply, first, object->getName() + L"  wird gespeichert!");
        continue;
      }
      // Any object that knows its source can stand for the whole group. Unknown names and objects
      // without a source get the same reply. Naming two members of one group writes that group
      // twice, as nothing is remembered between names.
      BaseObjekt* source = object != nullptr ? object->getInstanceSource() : nullptr;
      if (source == nullptr) {
        addLine(reply, first, arg + L" nicht gefunden!");
        continue;
      }
      XMLNode* group = new XMLNode(L"INSTANZEN");
      group->addAttribute(new XMLAttribute(L"BASENAME", source->getName()));
      // The map is held as a local copy, so the nodes written and the number in the reply come
      // from the same state.
      const std::map<int, BaseObjekt*> children = source->getChildren();
      for (const auto& entry : children) {
        XMLNode* node = new XMLNode(L"INSTANZ");
        saveTransform(*node, entry.second);
        group->addChild(node);
      }
      root.addChild(group);
      addLine(reply, first, source->getName() + L" " + std::to_wstring(children.size()) + L" werden gespeichert!");
    }
    // Written once, after all names are done. If none was found, the file still gets a root node
    // without children.
    m.saveTo(root, typed.getArgument(0));
    reply << L"\nDaten gespeichert!";
    typed.setReply(reply.str());
  }

  // Writes each named object through its own save, not just its transform. Only names that were
  // not found get a reply line of their own; the found ones share the closing line.
  static void saveObject(ObjektManager& m, TypedConsoleCommand& typed) {
    std::wostringstream reply;
    bool first = true;
    XMLNode root(L"OBJEKTE");
    bool saved = false;
    for (int i = 1; i < typed.getArgumentCount(); ++i) {
      const std::wstring arg = typed.getArgument(i);
      BaseObjekt* object = m.find(arg);
      if (object == nullptr) {
        addLine(reply, first, arg + L" nicht gefunden!");
        continue;
      }
      XMLNode* node = new XMLNode(L"OBJEKT");
      object->save(*node);
      root.addChild(node);
      saved = true;
    }
    // The file is written even when no object was found; the flag decides only about the closing
    // line.
    m.saveTo(root, typed.getArgument(0));
    if (saved) reply << L"\nObjekt gespeichert!";
    typed.setReply(reply.str());
  }

  static void saveObjectInstances(ObjektManager& m, TypedConsoleCommand& typed) {
    std::wostringstream reply;
    XMLNode root(L"OBJEKTE");
    BaseObjekt* object = m.find(typed.getArgument(1));
    BaseObjekt* source = object != nullptr ? object->getInstanceSource() : nullptr;
    if (source == nullptr) {
      // An unknown name or an object without a source still writes the file, with an empty root.
      m.saveTo(root, typed.getArgument(0));
      typed.setReply(typed.getArgument(1) + L" nicht gefunden!");
      return;
    }
    const int mode = typed.getInt(2);
    const std::map<int, BaseObjekt*> children = source->getChildren();
    // The source goes in first and in full, whatever the mode, so the copies that follow can refer
    // to it by name.
    XMLNode* sourceNode = new XMLNode(L"OBJEKT");
    source->save(*sourceNode);
    root.addChild(sourceNode);
    // Builds a new INSTANZEN group at each call, with one transform node per copy; the caller must
    // hang it into the tree.
    const auto instanceList = [&](bool withBase) {
      XMLNode* group = new XMLNode(L"INSTANZEN");
      if (withBase) group->addAttribute(new XMLAttribute(L"BASENAME", source->getName()));
      for (const auto& entry : children) {
        XMLNode* node = new XMLNode(L"INSTANZ");
        saveTransform(*node, entry.second);
        group->addChild(node);
      }
      return group;
    };
    // Mode 1 puts the transform list straight under the root, mode 2 wraps it in an arrangement
    // that names the source, and any other value writes every copy in full. With three copies the
    // root gets two nodes in modes 1 and 2, and four otherwise.
    if (mode == 1) {
      root.addChild(instanceList(true));
    } else if (mode == 2) {
      XMLNode* arrangement = new XMLNode(L"OBJEKT_ANORDNUNG");
      XMLNode* src = new XMLNode(L"SRC_OBJECT");
      src->addAttribute(new XMLAttribute(L"NAME", source->getName()));
      src->addAttribute(new XMLAttribute(L"PROP", 1));
      arrangement->addChild(src);
      arrangement->addChild(instanceList(true));
      root.addChild(arrangement);
    } else {
      for (const auto& entry : children) {
        XMLNode* node = new XMLNode(L"OBJEKT");
        entry.second->save(*node);
        root.addChild(node);
      }
    }
    m.saveTo(root, typed.getArgument(0));
    // The source is counted too: three copies are reported as 4.
    reply << source->getName() << L" " << children.size() + 1 << L" werden gespeichert!\nObjekte gespeichert!";
    typed.setReply(reply.str());
  }

  static void saveAllVisibleObjects(ObjektManager& m, TypedConsoleCommand& typed) {
    // The mode is a pair of bits. Bit 1 adds each group's source in full; bit 2 writes the copies
    // in full instead of as transforms in an arrangement. So 0 gives arrangements only, 1 sources
    // and arrangements, 2 full copies only, and 3 sources and full copies.
    const int mode = typed.getInt(1);
    std::vector<std::wstring> excluded;
    for (int i = 2; i < typed.getArgumentCount(); ++i) excluded.push_back(typed.getArgument(i));
    XMLNode root(L"OBJEKTE");
    std::vector<BaseObjekt*> work;
    m.findObjectsContaining(L"", work);
    // Takes one object, writes its whole group and strikes the group's members off the list, so a
    // group is written once whichever member comes first. From Baum, Baum_INSTANZ_5 and Haus, the
    // first round handles both trees and leaves Haus.
    while (!work.empty()) {
      BaseObjekt* object = work.front();
      work.erase(work.begin());
      BaseObjekt* source = object->getInstanceSource();
      if (source == nullptr) continue;
      if ((mode & 1) != 0) {
        XMLNode* node = new XMLNode(L"OBJEKT");
        source->save(*node);
        root.addChild(node);
      }
      XMLNode* arrangement = nullptr;
      XMLNode* instances = nullptr;
      if ((mode & 2) == 0) {
        arrangement = new XMLNode(L"OBJEKT_ANORDNUNG");
        XMLNode* src = new XMLNode(L"SRC_OBJECT");
        src->addAttribute(new XMLAttribute(L"NAME", source->getName()));
        src->addAttribute(new XMLAttribute(L"PROP", 1));
        arrangement->addChild(src);
        instances = new XMLNode(L"INSTANZEN");
        arrangement->addChild(instances);
      }
      for (const auto& entry : source->getChildren()) {
        BaseObjekt* child = entry.second;
        // Striking off must come before the two filters below. An excluded or unplaced copy left
        // in the list would come up later and write its group a second time.
        std::erase(work, child);
        std::erase(work, source);
        if (std::find(excluded.begin(), excluded.end(), child->getName()) != excluded.end()) continue;
        // Visible means placed in a scene graph, with both graph and node present; whether the
        // camera sees the object plays no part.
        if (child->getSceneGraph() == nullptr || child->getSceneGraphNode() == nullptr) continue;
        if ((mode & 2) != 0) {
          XMLNode* node = new XMLNode(L"OBJEKT");
          child->save(*node);
          root.addChild(node);
        } else {
          XMLNode* node = new XMLNode(L"INSTANZ");
          saveTransform(*node, child);
          // The group exists here because it was made under the same test of bit 2 as this branch;
          // the two tests must stay in step.
          instances->addChild(node);
        }
      }
      if (arrangement != nullptr) {
        // An arrangement whose copies were all filtered out is not written. It never joined the
        // root, so it has to be deleted here.
        if (instances->getChildCount() > 0) root.addChild(arrangement);
        else delete arrangement;
      }
    }
    m.saveTo(root, typed.getArgument(0));
    typed.setReply(L"\nObjekte gespeichert!");
  }
};

ConsoleCommandTable ObjektManager::Commands::table(ObjektManager& manager) {
  using T = Transform;
  // Turns a plain handler function into one that needs only the typed command. The function
  // pointer is captured by value, as the parameter is gone once run returns; the manager is
  // captured by reference and must outlive the rows.
  const auto run = [&manager](Handler handler) -> ConsoleCommand::Handler {
    return [&manager, handler](TypedConsoleCommand& typed) { handler(manager, typed); };
  };
  const auto offer = [&manager](Suggester suggester) -> ConsoleCommand::Suggester {
    return [&manager, suggester](const TypedConsoleCommand& typed, std::vector<std::wstring>& out) {
      suggester(manager, typed, out);
    };
  };
  // Handlers with an extra parameter are wrapped in lambdas without captures, since only those
  // convert to the plain function pointer that run expects. The number in a row can be lower than
  // the arguments in its help text: OBJ_setPosition has 1, because the name alone is a valid
  // query. The suggester may be left out.
  return {
      {L"OBJ_createPhysX", 1, L"OBJ_createPhysX Objektname; erstellt PhysXobjekt für das Objekt",
       run([](ObjektManager& m, TypedConsoleCommand& t) { physX(m, t, true); }), offer(&names)},
      {L"OBJ_releasePhysX", 1, L"OBJ_releasePhysX Objektname; löscht PhysXobjekt für das Objekt",
       run([](ObjektManager& m, TypedConsoleCommand& t) { physX(m, t, false); }), offer(&names)},
      {L"OBJ_setPosition", 1, L"OBJ_setPosition Objektname x y z; setzt das Objekt auf die angegebene Position",
       run([](ObjektManager& m, TypedConsoleCommand& t) { transform(m, t, T::Position); }), offer(&names)},
      {L"OBJ_setScale", 1, L"OBJ_setScale Objektname x y z; skaliert das Objekt auf die angegebene Größe",
       run([](ObjektManager& m, TypedConsoleCommand& t) { transform(m, t, T::Scale); }), offer(&names)},
      {L"OBJ_setRotationYawPitchRoll", 1, L"OBJ_setRotationYawPitchRoll Objektname yaw pitch roll; rotiert das Objekt",
       run([](ObjektManager& m, TypedConsoleCommand& t) { transform(m, t, T::YawPitchRoll); }), offer(&names)},
      {L"OBJ_setRotationEuler", 1, L"OBJ_setRotationEuler Objektname heading attitude bank; rotiert das Objekt",
       run([](ObjektManager& m, TypedConsoleCommand& t) { transform(m, t, T::Euler); }), offer(&names)},
      {L"obj_setRotationQuaternion", 1,
       L"obj_setRotationQuaternion Objektname x y z w; rotiert das Objekt auf den angegebenen Quaternion",
       run([](ObjektManager& m, TypedConsoleCommand& t) { transform(m, t, T::Quaternion); }), offer(&names)},
      {L"OBJ_clone", 2, L"OBJ_clone Objektname KlonObjektname; erstellt eine Kopie des Objekts", run(&clone),
       offer(&names)},
      {L"OBJ_Remove", 1, L"OBJ_Remove Objektname; löscht das Objekts", run(&remove), offer(&names)},
      {L"OBJ_SetEditMode", 1, L"OBJ_SetEditMode None/Move/Scale/Rotate/Velo; aktiviert den Editormode",
       run(&setEditMode), offer(&editModes)},
      {L"OBJ_SetEditMouseMode", 1, L"OBJ_SetMouseMode 0/1; aktiviert den MouseModus", run(&setEditMouseMode)},
      {L"OBJ_SetAxisMode", 1, L"OBJ_SetAxisMode x/y/z/; setzt welche Achsen verändert werden", run(&setAxisMode)},
      {L"OBJ_SetEditObject", 1, L"OBJ_SetEditObject Name; setzt das zu bearbeitenden Objekt", run(&setEditObject),
       offer(&names)},
      {L"OBJ_EditCloneSaveOld", 1,
       L"OBJ_EditCloneSaveOld KlonObjektname; speichert alte Objektdaten, kopiert das Objekt fügt es in den "
       L"Scenegraph und setzt es als zu bearbeitendes Objekt",
       run([](ObjektManager& m, TypedConsoleCommand& t) { editClone(m, t, true); })},
      {L"OBJ_EditCloneOld", 1,
       L"OBJ_EditCloneOld KlonObjektname; kopiert das Objekt fügt es in den Scenegraph und setzt es als zu "
       L"bearbeitendes Objekt",
       run([](ObjektManager& m, TypedConsoleCommand& t) { editClone(m, t, false); })},
      {L"OBJ_EditCloneArray", 4,
       L"OBJ_EditCloneArray O1 N FAK OFFSETFAK [X/Y/Z] world/cam/lokal; kopiert das Objekt und fügt es Nmal in "
       L"lokaler X/Y/Z Richtung ein",
       run(&editCloneArray), offer(&sourceName)},
      {L"OBJ_EditCopyTransforms", 1,
       L"OBJ_EditCloneArray KlonObjektname; kopiert die Transformdaten von KlonObjektname auf das selektierte Objekt",
       run(&editCopyTransforms), offer(&names)},
      {L"OBJ_EditCloneNTimes", 2,
       L"OBJ_EditCloneNTimes O1 N [dV | O2] | ; kopiert das Objekt O1 N-mal und verschiebt es jedesmal um dV oder "
       L"|O1 O2|",
       run(&editCloneNTimes), offer(&sourceAndTarget)},
      {L"OBJ_SaveObjectTransform_Instances", 2,
       L"OBJ_SaveObjectTransform_Instances filename Objektnamen ; speichert alte Instancentransformationen",
       run([](ObjektManager& m, TypedConsoleCommand& t) { saveTransforms(m, t, true); }), offer(&namesAfterFile)},
      {L"OBJ_SaveObjectTransform", 2,
       L"OBJ_SaveObjectTransform filename Objektnamen ; speichert die Transformdaten des Objekts",
       run([](ObjektManager& m, TypedConsoleCommand& t) { saveTransforms(m, t, false); }), offer(&namesAfterFile)},
      {L"OBJ_SaveObject", 2, L"OBJ_SaveObjectTransform filename Objektnamen ; speichert das Objekt", run(&saveObject),
       offer(&namesAfterFile)},
      {L"OBJ_SaveObject_Instances", 2,
       L"OBJ_SaveObject_Instances filename Objektnamen as_instances(0/1) ; speichert alte Instancen des Objekts ",
       run(&saveObjectInstances), offer(&namesAfterFile)},
      {L"OBJ_SaveAllVisibleObjects", 1,
       L"OBJ_SaveAllVisibleObjects filename [mode]; speichert alle im Levelsichtbaren Objekte",
       run(&saveAllVisibleObjects)},
      {L"OBJ_ToggleLicht", 2, L"OBJ_ToggleLicht O1 [0|1]; schaltet das Licht des Objektes an/aus", run(&toggleLicht),
       offer(&sourceName)},
  };
}

// The rows refer to this manager, so it must stay alive and at the same address as long as the
// commands can be called.
void ObjektManager::registerCommands() { addCommands(Commands::table(*this)); }

}  // namespace Trov
