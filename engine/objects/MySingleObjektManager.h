// MySingleObjektManager: a registry of named, reference-counted objects.
//
// T is a pointer to a class derived from NamedObject (the engine uses
// BaseObjekt*). Each object is registered under its name at the time it was
// added (exact, case-sensitive). The registry holds one reference on every
// object it contains: add with adopt = false takes a reference of its own,
// add with adopt = true takes over the caller's reference. Removal releases
// that one reference.
//
// While an object is registered the registry listens to its deleted signal
// (an object destroyed elsewhere leaves the registry) and to its rename
// signal (the entry follows the new name unless that name is taken; then the
// object stays findable under its old name). Every removal disconnects from
// the object before releasing it, so an object that dies of that release
// never calls back.
//
// The registry knows each object's entry by pointer as well as by name, so
// an object that stayed under its old name after a refused rename is always
// removed from its own entry, never from the entry of the object that now
// bears its name.
//
// Messages go to the main log. Main thread only.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/MyLogger.h"
#include "engine/core/NamedObject.h"

namespace Trov {

template <class T>
class MySingleObjektManager : public ConsoleCommandReceiver {
 public:
  MySingleObjektManager() = default;
  // Releases every object still registered.
  ~MySingleObjektManager() override { MySingleObjektManager::releaseAll(); }

  // Registers the object under its name. False for null (logged) and when
  // the name is taken or the object is registered already (logged; with
  // adopt the caller's reference is released, which destroys an object that
  // nobody else holds).
  virtual bool add(T object, bool adopt);

  // The object registered under exactly that name, or null.
  virtual T find(const std::wstring& name) const;

  // Unregisters and releases the object registered under the name. False
  // (logged) when there is none.
  virtual bool removeByName(const std::wstring& name);

  // Unregisters and releases the object. False for null and for an object
  // that is not registered (nothing is released then).
  virtual bool remove(T object);

  // Unregisters and releases every object; the registry is empty afterwards.
  virtual void releaseAll();

  // Appends to out, in the registry's own order, every registered object
  // whose registered name contains text anywhere (case-sensitive); an empty
  // text appends every object. Returns the number appended. The objects are
  // not retained.
  virtual unsigned findObjectsContaining(const std::wstring& text, std::vector<T>& out) const;

  // Slots of the objects' deleted and rename signals.
  virtual void onObjectDestroyed(NamedObject* object);
  virtual void onObjectRenamed(NamedObject* object, const std::wstring& newName, const std::wstring& oldName);

  std::size_t getObjectCount() const { return m_objects.size(); }

 protected:
  void connectTo(T object) {
    object->deletedSignal.connect(this, &MySingleObjektManager::onObjectDestroyed);
    object->renamedSignal.connect(this, &MySingleObjektManager::onObjectRenamed);
  }
  void disconnectFrom(T object) {
    object->deletedSignal.disconnect(this);
    object->renamedSignal.disconnect(this);
  }
  static void log(int priority, unsigned type, const std::wstring& text) {
    MyLogger::getInstance().write(priority, type, text + L"\n", true);
  }

  std::unordered_map<std::wstring, T> m_objects;                // name -> object
  std::unordered_map<const NamedObject*, std::wstring> m_keys;  // object -> its name in m_objects
};

template <class T>
bool MySingleObjektManager<T>::add(T object, bool adopt) {
  if (!object) {
    log(25, LOG_TYPE_ERROR, L"Kann NULL nicht in Liste aufnehmen");
    return false;
  }
  const std::wstring name = object->getName();
  const NamedObject* named = object;
  if (m_objects.find(name) != m_objects.end() || m_keys.find(named) != m_keys.end()) {
    log(50, LOG_TYPE_ERROR, L"Objekt mit Namen \"" + name + L"\" bereits in Liste");
    if (adopt) object->release();
    return false;
  }
  m_objects.emplace(name, object);
  m_keys.emplace(named, name);
  if (!adopt) object->addRef();
  connectTo(object);
  log(10, LOG_TYPE_INFO, L"Objekt mit Namen \"" + name + L"\" in Liste aufgenommen");
  return true;
}

template <class T>
T MySingleObjektManager<T>::find(const std::wstring& name) const {
  auto it = m_objects.find(name);
  return it == m_objects.end() ? nullptr : it->second;
}

template <class T>
bool MySingleObjektManager<T>::removeByName(const std::wstring& name) {
  auto it = m_objects.find(name);
  if (it == m_objects.end()) {
    log(25, LOG_TYPE_ERROR, L"Kein Objekt namens \"" + name + L"\" in Liste");
    return false;
  }
  T object = it->second;
  m_objects.erase(it);
  m_keys.erase(object);
  disconnectFrom(object);
  object->release();
  return true;
}

template <class T>
bool MySingleObjektManager<T>::remove(T object) {
  if (!object) return false;
  auto key = m_keys.find(object);
  if (key == m_keys.end()) return false;
  m_objects.erase(key->second);
  m_keys.erase(key);
  disconnectFrom(object);
  object->release();
  return true;
}

template <class T>
void MySingleObjektManager<T>::releaseAll() {
  // Taken out first: an object that dies here may unregister others.
  std::unordered_map<std::wstring, T> objects;
  objects.swap(m_objects);
  m_keys.clear();
  for (auto& entry : objects) disconnectFrom(entry.second);
  for (auto& entry : objects) entry.second->release();
}

template <class T>
unsigned MySingleObjektManager<T>::findObjectsContaining(const std::wstring& text, std::vector<T>& out) const {
  unsigned count = 0;
  for (const auto& entry : m_objects) {
    if (text.empty() || entry.first.find(text) != std::wstring::npos) {
      out.push_back(entry.second);
      ++count;
    }
  }
  return count;
}

template <class T>
void MySingleObjektManager<T>::onObjectDestroyed(NamedObject* object) {
  if (!object) return;
  auto key = m_keys.find(object);
  if (key == m_keys.end()) return;
  // Only the NamedObject part is alive here: the signals are members of it.
  object->deletedSignal.disconnect(this);
  object->renamedSignal.disconnect(this);
  m_objects.erase(key->second);
  m_keys.erase(key);
  log(10, LOG_TYPE_INFO, L"Objekt \"" + object->getName() + L"\" wurde gelöscht -> wird aus Liste gelöscht");
}

template <class T>
void MySingleObjektManager<T>::onObjectRenamed(NamedObject* object, const std::wstring& newName,
                                               const std::wstring& oldName) {
  auto key = object ? m_keys.find(object) : m_keys.end();
  if (key == m_keys.end() || key->second != oldName) {
    log(50, LOG_TYPE_ERROR,
        L"Objekt \"" + oldName + L"\" war nicht in Liste -> \"" + newName + L"\" ist wird nicht eingefügt!");
    return;
  }
  if (newName == oldName) return;
  if (m_objects.find(newName) != m_objects.end()) {
    log(50, LOG_TYPE_ERROR,
        L"Objekt \"" + oldName + L"\" wurde umbenannt in\"" + newName +
            L"\" ist bereits in Liste -> wird weiterhin unter seinen alten Namen nutzbar sein!");
    return;
  }
  auto entry = m_objects.find(oldName);
  T registered = entry->second;
  m_objects.erase(entry);
  m_objects.emplace(newName, registered);
  key->second = newName;
  log(10, LOG_TYPE_INFO,
      L"Objekt \"" + oldName + L"\" wurde erfolgreich in\"" + newName + L"\"umbenannt und ist in Liste");
}

}  // namespace Trov
