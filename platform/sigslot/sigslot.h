// sigslot: typed signals connected to member functions of receiver objects.
//
//   class Listener : public sigslot::has_slots<> {
//   public:
//       void onResize(unsigned int& w, unsigned int& h);
//   };
//   sigslot::signal2<unsigned int&, unsigned int&> resized;
//   resized.connect(&listener, &Listener::onResize);
//   resized(w, h);                     // or resized.emit(w, h)
//
// Rules the engine relies on:
// - Receivers derive from has_slots<policy>. Destroying a receiver disconnects
//   it from every signal it listens to; destroying a signal unregisters it from
//   every receiver, so neither side ever touches the other after it is gone.
// - Connecting the same object and method twice gives two connections; every
//   emission calls it twice. disconnect(obj) drops all of obj's connections.
// - Arguments keep their declared type: a reference argument reaches every slot
//   as the same reference, so slots may rewrite the caller's values.
// - Slots are called in connection order. During an emission a slot may
//   connect, disconnect, delete receivers, emit again, or delete the signal:
//     * a connection made during an emission is first called by the next one;
//     * a connection removed during an emission is not called any more;
//     * once the signal is destroyed the emission stops at once.
// - Copying a signal copies its connections; copying a receiver connects the
//   copy to the same signals, as many times as the original.
// - Policies: single_threaded (the default; lock/unlock do nothing) and
//   multi_threaded_local (one recursive mutex per object). With the latter,
//   connect/disconnect/emit may run on several threads. An emission holds the
//   signal's lock until it ends, so once disconnect() or a receiver's
//   destructor returns no other thread is still inside that receiver's slot;
//   slots may use the signal again on their own thread. Destroying a signal
//   or receiver while another thread still uses it remains the caller's job,
//   and under this policy a slot must not destroy the signal calling it (the
//   freed mutex would stay locked); single_threaded has no such limit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#ifndef SIGSLOT_DEFAULT_MT_POLICY
#define SIGSLOT_DEFAULT_MT_POLICY single_threaded
#endif

namespace sigslot {

// ---------------------------------------------------------------- policies

class single_threaded {
 public:
  single_threaded() = default;
  single_threaded(const single_threaded&) = default;
  single_threaded& operator=(const single_threaded&) = default;
  virtual ~single_threaded() = default;
  virtual void lock() {}
  virtual void unlock() {}
};

class multi_threaded_local {
 public:
  multi_threaded_local() = default;
  // Every object owns its own mutex; copying never shares or copies it.
  // Recursive, so a slot may connect, disconnect or emit on the signal that
  // is calling it.
  multi_threaded_local(const multi_threaded_local&) {}
  multi_threaded_local& operator=(const multi_threaded_local&) { return *this; }
  virtual ~multi_threaded_local() = default;
  virtual void lock() { m_mutex.lock(); }
  virtual void unlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

template <class mt_policy>
class lock_block {
 public:
  explicit lock_block(mt_policy* mtx) : m_mutex(mtx) { m_mutex->lock(); }
  ~lock_block() { m_mutex->unlock(); }
  lock_block(const lock_block&) = delete;
  lock_block& operator=(const lock_block&) = delete;

 private:
  mt_policy* m_mutex;
};

template <class mt_policy>
class has_slots;

// What a receiver knows about a signal it is connected to.
template <class mt_policy>
class _signal_base : public mt_policy {
 public:
  // The receiver is going away: drop its connections without calling it back.
  virtual void slot_disconnect(has_slots<mt_policy>* pslot) = 0;
  // The receiver was copied: give the copy the same connections.
  virtual void slot_duplicate(const has_slots<mt_policy>* poldslot, has_slots<mt_policy>* pnewslot) = 0;
};

// ---------------------------------------------------------------- receiver

template <class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class has_slots : public mt_policy {
  using sender_set = std::set<_signal_base<mt_policy>*>;

 public:
  has_slots() = default;

  has_slots(const has_slots& hs) : mt_policy(hs) { copy_connections_from(hs); }

  has_slots& operator=(const has_slots& hs) {
    if (this != &hs) {
      mt_policy::operator=(hs);
      disconnect_all();
      copy_connections_from(hs);
    }
    return *this;
  }

  ~has_slots() override { disconnect_all(); }

  // Bookkeeping called by the signals.
  void signal_connect(_signal_base<mt_policy>* sender) {
    lock_block<mt_policy> lock(this);
    m_senders.insert(sender);
  }

  void signal_disconnect(_signal_base<mt_policy>* sender) {
    lock_block<mt_policy> lock(this);
    m_senders.erase(sender);
  }

  // Disconnects this receiver from every signal.
  void disconnect_all() {
    sender_set senders;
    {
      lock_block<mt_policy> lock(this);
      senders.swap(m_senders);
    }
    for (_signal_base<mt_policy>* sender : senders) sender->slot_disconnect(this);
  }

 private:
  void copy_connections_from(const has_slots& hs) {
    sender_set senders;
    {
      lock_block<mt_policy> lock(const_cast<has_slots*>(&hs));
      senders = hs.m_senders;
    }
    for (_signal_base<mt_policy>* sender : senders) sender->slot_duplicate(&hs, this);
  }

  sender_set m_senders;
};

// ---------------------------------------------------------------- connections

namespace detail {

template <class mt_policy, class... Args>
class connection_base {
 public:
  explicit connection_base(has_slots<mt_policy>* dest) : m_dest(dest) {}
  virtual ~connection_base() = default;
  connection_base(const connection_base&) = delete;
  connection_base& operator=(const connection_base&) = delete;

  virtual void emit(Args... args) = 0;
  virtual std::unique_ptr<connection_base> duplicate(has_slots<mt_policy>* dest) const = 0;

  has_slots<mt_policy>* getdest() const { return m_dest; }
  bool live() const { return m_dest != nullptr; }
  // Marks a connection removed while an emission still walks the list.
  void kill() { m_dest = nullptr; }

 private:
  has_slots<mt_policy>* m_dest;
};

template <class mt_policy, class T, class PMF, class... Args>
class member_connection final : public connection_base<mt_policy, Args...> {
  using base = connection_base<mt_policy, Args...>;

 public:
  member_connection(has_slots<mt_policy>* dest, PMF pmf) : base(dest), m_pmf(pmf) {}

  void emit(Args... args) override {
    // The receiver is downcast only here, when it is fully constructed
    // (a copy is registered while its derived part is still being built).
    T* obj = static_cast<T*>(this->getdest());
    PMF pmf = m_pmf;
    (obj->*pmf)(args...);
  }

  std::unique_ptr<base> duplicate(has_slots<mt_policy>* dest) const override {
    return std::make_unique<member_connection>(dest, m_pmf);
  }

 private:
  PMF m_pmf;
};

}  // namespace detail

// ---------------------------------------------------------------- signals

template <class mt_policy, class... Args>
class _signal_impl : public _signal_base<mt_policy> {
  using slot_type = has_slots<mt_policy>;
  using conn_base = detail::connection_base<mt_policy, Args...>;
  using conn_list = std::vector<std::unique_ptr<conn_base>>;

  // One per running emission, on that emission's stack.
  struct emission {
    emission* next = nullptr;
    bool destroyed = false;
  };

 public:
  _signal_impl() = default;

  _signal_impl(const _signal_impl& s) : _signal_base<mt_policy>(s) { append_copies(s); }

  _signal_impl& operator=(const _signal_impl& s) {
    if (this != &s) {
      disconnect_all();
      append_copies(s);
    }
    return *this;
  }

  ~_signal_impl() override {
    conn_list conns;
    {
      lock_block<mt_policy> lock(this);
      for (emission* e = m_emissions; e; e = e->next) e->destroyed = true;
      m_emissions = nullptr;
      conns.swap(m_conns);
      for (auto& c : conns)
        if (c->live()) c->getdest()->signal_disconnect(this);
    }
  }

  template <class T, class U>
  void connect(T* obj, void (U::*pmf)(Args...)) {
    connect_member<T, U>(obj, pmf);
  }

  template <class T, class U>
  void connect(T* obj, void (U::*pmf)(Args...) const) {
    connect_member<T, U>(obj, pmf);
  }

  // Removes every connection of pclass.
  void disconnect(slot_type* pclass) {
    if (!pclass) return;
    lock_block<mt_policy> lock(this);
    if (remove_connections_of(pclass)) pclass->signal_disconnect(this);
  }

  void disconnect_all() {
    lock_block<mt_policy> lock(this);
    for (auto& c : m_conns) {
      if (c->live()) {
        c->getdest()->signal_disconnect(this);
        c->kill();
      }
    }
    if (m_emissions) m_dirty = true;
    else m_conns.clear();
  }

  void emit(Args... args) {
    this->lock();  // held until the emission ends
    emission e;
    e.next = m_emissions;
    m_emissions = &e;
    // Ends the emission on every way out, unless the signal is gone.
    struct finisher {
      _signal_impl* signal;
      emission* e;
      ~finisher() {
        if (!e->destroyed) {
          signal->finish_emission(*e);
          signal->unlock();
        }
      }
    } finish{this, &e};

    // Connections added by the slots lie beyond end; removed ones are only
    // marked and freed once no emission runs, so indices and c stay valid.
    const std::size_t end = m_conns.size();
    for (std::size_t i = 0; i < end; ++i) {
      conn_base* c = m_conns[i].get();
      if (!c->live()) continue;
      c->emit(args...);
      if (e.destroyed) return;  // a slot destroyed this signal: touch nothing
    }
  }

  void operator()(Args... args) { emit(args...); }

  bool is_empty() const { return connection_count() == 0; }

  std::size_t connection_count() const {
    lock_block<mt_policy> lock(mutable_this());
    return static_cast<std::size_t>(
        std::count_if(m_conns.begin(), m_conns.end(), [](const auto& c) { return c->live(); }));
  }

  bool connected(const slot_type* pclass) const {
    if (!pclass) return false;
    lock_block<mt_policy> lock(mutable_this());
    return std::any_of(m_conns.begin(), m_conns.end(),
                       [pclass](const auto& c) { return c->live() && c->getdest() == pclass; });
  }

  void slot_disconnect(slot_type* pslot) override {
    lock_block<mt_policy> lock(this);
    remove_connections_of(pslot);
  }

  void slot_duplicate(const slot_type* oldslot, slot_type* newslot) override {
    lock_block<mt_policy> lock(this);
    bool any = false;
    const std::size_t n = m_conns.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (m_conns[i]->live() && m_conns[i]->getdest() == oldslot) {
        m_conns.push_back(m_conns[i]->duplicate(newslot));
        any = true;
      }
    }
    if (any) newslot->signal_connect(this);
  }

 private:
  template <class T, class U, class PMF>
  void connect_member(T* obj, PMF pmf) {
    static_assert(std::is_base_of_v<slot_type, T>,
                  "sigslot: the receiver must derive from has_slots with the signal's policy");
    static_assert(std::is_base_of_v<U, T>, "sigslot: the method must belong to the receiver's class");
    if (!obj || !pmf) return;
    slot_type* dest = obj;
    lock_block<mt_policy> lock(this);
    m_conns.push_back(std::make_unique<detail::member_connection<mt_policy, T, PMF, Args...>>(dest, pmf));
    dest->signal_connect(this);
  }

  // Caller holds the lock. Returns whether pslot had any connection.
  bool remove_connections_of(const slot_type* pslot) {
    bool found = false;
    for (auto& c : m_conns) {
      if (c->live() && c->getdest() == pslot) {
        c->kill();
        found = true;
      }
    }
    if (found) {
      if (m_emissions) m_dirty = true;
      else drop_dead();
    }
    return found;
  }

  void drop_dead() {
    std::erase_if(m_conns, [](const auto& c) { return !c->live(); });
    m_dirty = false;
  }

  void append_copies(const _signal_impl& s) {
    conn_list copies;
    {
      lock_block<mt_policy> lock(const_cast<_signal_impl*>(&s));
      for (const auto& c : s.m_conns)
        if (c->live()) copies.push_back(c->duplicate(c->getdest()));
    }
    lock_block<mt_policy> lock(this);
    for (auto& c : copies) {
      c->getdest()->signal_connect(this);
      m_conns.push_back(std::move(c));
    }
  }

  // Caller holds the lock.
  void finish_emission(emission& e) {
    for (emission** p = &m_emissions; *p; p = &(*p)->next) {
      if (*p == &e) {
        *p = e.next;
        break;
      }
    }
    if (!m_emissions && m_dirty) drop_dead();
  }

  _signal_impl* mutable_this() const { return const_cast<_signal_impl*>(this); }

  conn_list m_conns;
  emission* m_emissions = nullptr;
  bool m_dirty = false;
};

template <class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal0 : public _signal_impl<mt_policy> {};

template <class A1, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal1 : public _signal_impl<mt_policy, A1> {};

template <class A1, class A2, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal2 : public _signal_impl<mt_policy, A1, A2> {};

template <class A1, class A2, class A3, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal3 : public _signal_impl<mt_policy, A1, A2, A3> {};

template <class A1, class A2, class A3, class A4, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal4 : public _signal_impl<mt_policy, A1, A2, A3, A4> {};

template <class A1, class A2, class A3, class A4, class A5, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal5 : public _signal_impl<mt_policy, A1, A2, A3, A4, A5> {};

template <class A1, class A2, class A3, class A4, class A5, class A6, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal6 : public _signal_impl<mt_policy, A1, A2, A3, A4, A5, A6> {};

template <class A1, class A2, class A3, class A4, class A5, class A6, class A7,
          class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal7 : public _signal_impl<mt_policy, A1, A2, A3, A4, A5, A6, A7> {};

template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8,
          class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class signal8 : public _signal_impl<mt_policy, A1, A2, A3, A4, A5, A6, A7, A8> {};

}  // namespace sigslot
