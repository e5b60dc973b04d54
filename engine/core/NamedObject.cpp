/*
 * Gives objects their identity and reference-counted lifetime. Every constructor draws its id from
 * one file-wide counter, and creation, copy, rename and destruction each end in logLine. Counter
 * and log target are plain globals without locking. Assignment stays silent and leaves the id
 * alone.
 */
#include "engine/core/NamedObject.h"

#include <cstdint>

#include "engine/core/MyLogger.h"

namespace Trov {

namespace {

int g_idCounter = 0;
MyLogger* g_logTarget = nullptr;

}  // namespace

int NamedObject::getIdCounter() { return g_idCounter; }

void NamedObject::setLogTarget(MyLogger* log) { g_logTarget = log; }

int NamedObject::takeNextId() {
  const int id = g_idCounter;
  // Wraps instead of overflowing (after 2^31 objects, far beyond any run).
  g_idCounter = static_cast<int>(static_cast<std::uint32_t>(g_idCounter) + 1u);
  return id;
}

std::wstring NamedObject::idText(int id) { return std::to_wstring(id); }

void NamedObject::logLine(int priority, unsigned type, const std::wstring& text) const {
  // Chosen on each call, so a new target also applies to existing objects; it must stay valid
  // until replaced, since destructors write here too.
  MyLogger& log = g_logTarget ? *g_logTarget : MyLogger::getInstance();
  log.write(priority, type, text + L"\n", true);
}

NamedObject::NamedObject() : m_id(takeNextId()) {
  // Set in the body because m_name is declared before m_id: an initialiser for it would read the
  // id too early.
  m_name = idText(m_id);
  logLine(1, LOG_TYPE_INFO, L"NamedObject: " + m_name + L" created");
}

NamedObject::NamedObject(const std::wstring& name) : m_name(name), m_id(takeNextId()) {
  logLine(1, LOG_TYPE_INFO, L"NamedObject: " + m_name + L" created");
}

// NamedObject(const XMLNode&) and save(XMLNode&) live in NamedObjectXML.cpp.

NamedObject::NamedObject(const NamedObject& other)
    : sigslot::has_slots<sigslot::single_threaded>(),
      m_pointerList(other.m_pointerList),
      m_name(other.m_name),
      m_id(takeNextId()) {
  logLine(1, LOG_TYPE_INFO, L"NamedObject: " + m_name + L" copied");
}

NamedObject& NamedObject::operator=(const NamedObject& other) {
  if (this != &other) m_name = other.m_name;
  return *this;
}

NamedObject::~NamedObject() {
  deletedSignal.emit(this);
  logLine(1, LOG_TYPE_INFO, L"NamedObject: " + m_name + L" deleted");
}

void NamedObject::setName(const std::wstring& name) {
  // Own copies: a listener may rename the object again, and name may refer
  // to storage that a listener changes.
  const std::wstring oldName = m_name;
  const std::wstring newName = name;
  m_name = newName;
  renamedSignal.emit(this, newName, oldName);
  logLine(1, LOG_TYPE_INFO, L"NamedObject: " + oldName + L" renamed in " + newName);
}

void NamedObject::release() {
  if (m_refCount != 0) {
    // A new object with one addRef stands at 2; the second release deletes it, and no member may
    // be touched afterwards.
    if (--m_refCount == 0) delete this;
    return;
  }
  logLine(25, LOG_TYPE_WARNING, L"\"" + m_name + L"\" Release() on Objekt with Zero RefCount !");
}

}  // namespace Trov
