/*
 * Offers a typed key to the text entries by rank until one takes it.
 */
#include "game/app/base/TypedKeyOrder.h"

#include <utility>

ListenerRegistration TypedKeyOrder::add(Entry entry, Listener listener) {
  return m_entries.add(entry, std::move(listener));
}

bool TypedKeyOrder::keyTyped(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout) {
  // Stays false when no entry is registered.
  bool taken = false;
  m_entries.forEach(false, [&](const Listener& listener) {
    taken = listener(keys, key, layout);
    return !taken;
  });
  return taken;
}
