// NamedObject: the base of nearly every engine and game object.
//
// Each object has a wide-string name (not necessarily unique), a unique id
// taken from a class-wide counter, an intrusive reference count that starts
// at 1, a signal announcing its destruction, a signal announcing a change of
// name, and a virtual save into a configuration node. Construction, copy,
// rename and destruction are written to the main log (priority 1, info).
//
// Reference counting: whoever constructs an object owns the first reference;
// every further holder calls addRef, every holder that lets go calls release.
// The release that brings the count to 0 deletes the object, so objects that
// are reference counted must live on the heap. Members and stack objects are
// destroyed by scope and must never be released to 0.
//
// Logic thread only: the count and the id counter are plain integers.
#pragma once

#include <string>
#include <vector>

#include "platform/sigslot/sigslot.h"

namespace Trov {

class MyLogger;
class XMLNode;

class NamedObject : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Name = the new id in decimal ("0", "1", ...).
  NamedObject();
  explicit NamedObject(const std::wstring& name);
  // Name = the value of the node's attribute "NAME" (exact case); the new id
  // in decimal when the node has no such attribute.
  explicit NamedObject(const XMLNode& node);
  // Copies the name and the pointer list; new id, reference count 1, the
  // signals start without connections and the copy listens to no signal.
  NamedObject(const NamedObject& other);
  // Copies the name only: id, count, pointer list and connections stay.
  // Emits nothing and logs nothing.
  NamedObject& operator=(const NamedObject& other);

  // Emits deletedSignal with this object, then logs "deleted". Derived parts
  // are already gone when the signal fires: listeners may read only the
  // NamedObject part (name, id).
  ~NamedObject() override;

  const std::wstring& getName() const { return m_name; }
  // Stores the new name, emits renamedSignal (object, new name, old name) even
  // when both are equal, then logs the rename.
  void setName(const std::wstring& name);

  const int& getId() const { return m_id; }

  void addRef() { ++m_refCount; }
  // Decrements the count and deletes the object when it reaches 0. On an
  // object whose count is already 0 only a warning is logged.
  void release();
  int getRefCount() const { return m_refCount; }

  // Appends an attribute "NAME" with the name to the node (a node that has
  // one already gets a second). Derived classes override and call it.
  virtual void save(XMLNode& node);

  // The class-wide id counter: the id the next object will get. Its value
  // minus one is the id of the most recently constructed object.
  static int getIdCounter();

  // Where the lines of all named objects go; nullptr (the default) means the
  // main log of the process. Lets tools and tests capture the lines.
  static void setLogTarget(MyLogger* log);

  // Emitted with the object as the first step of its destructor.
  sigslot::signal1<NamedObject*> deletedSignal;
  // Emitted by setName with the object, the new name and the old name.
  sigslot::signal3<NamedObject*, const std::wstring&, const std::wstring&> renamedSignal;

 protected:
  // Sets the name without the renaming signal and log entry of setName
  // (for objects that take the name of the file they were loaded from).
  void assignName(const std::wstring& name) { m_name = name; }

 private:
  static int takeNextId();
  static std::wstring idText(int id);
  void logLine(int priority, unsigned type, const std::wstring& text) const;

  std::vector<void*> m_pointerList;  // carried along by copies; unused here
  std::wstring m_name;
  int m_id;
  int m_refCount = 1;
};

// The first entry of the list whose name equals the text exactly
// (case-sensitive), or null. Null entries are skipped.
template <class T>
T* findNamedObject(const std::vector<T*>& list, const std::wstring& name) {
  for (T* entry : list) {
    if (entry != nullptr && entry->getName() == name) return entry;
  }
  return nullptr;
}

}  // namespace Trov
