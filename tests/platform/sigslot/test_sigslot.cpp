#include "platform/sigslot/sigslot.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Log = std::vector<std::string>;

static_assert(std::has_virtual_destructor_v<sigslot::has_slots<>>);
static_assert(std::is_same_v<sigslot::has_slots<>, sigslot::has_slots<sigslot::single_threaded>>);
static_assert(std::is_base_of_v<sigslot::single_threaded, sigslot::has_slots<>>);

// Records every call as its name; runs a one-shot action from inside the slot.
struct Receiver : sigslot::has_slots<> {
  Receiver(Log& l, std::string n) : log(&l), name(std::move(n)) {}

  void hit() {
    log->push_back(name);
    if (action) {
      auto act = std::exchange(action, nullptr);  // may delete *this
      act();
    }
  }
  void hitConst() const { log->push_back(name + " const"); }
  void hitNoexcept() noexcept { log->push_back(name + " noexcept"); }

  Log* log;
  std::string name;
  std::function<void()> action;
};

struct Base {
  void baseSlot(int v) { baseSeen = v; }
  int baseSeen = 0;
};
struct Derived : Base, sigslot::has_slots<> {};

struct Rewriter : sigslot::has_slots<> {
  void rewrite(int& a, unsigned int& b, unsigned int& c, long& d) {
    a += 1;
    b *= 2;
    c = 7;
    d = -d;
  }
  void eight(int a, const std::string& s, double d, char c, const int* p, bool b, long l, unsigned u) {
    seen = std::to_string(a) + s + std::to_string(static_cast<int>(d)) + c + std::to_string(*p) + (b ? "T" : "F") +
           std::to_string(l) + std::to_string(u);
    seenAddress = &s;
  }
  std::string seen;
  const std::string* seenAddress = nullptr;
};

TEST(Sigslot, ArgumentsReachSlotsAndReferencesStayReferences) {
  Rewriter r;
  sigslot::signal4<int&, unsigned int&, unsigned int&, long&> sig4;
  sig4.connect(&r, &Rewriter::rewrite);
  sig4.connect(&r, &Rewriter::rewrite);  // both connections see the first one's writes
  int a = 1;
  unsigned int b = 3, c = 0;
  long d = 5;
  sig4(a, b, c, d);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 12u);
  EXPECT_EQ(c, 7u);
  EXPECT_EQ(d, 5);

  sigslot::signal8<int, const std::string&, double, char, const int*, bool, long, unsigned> sig8;
  sig8.connect(&r, &Rewriter::eight);
  const std::string text = "s";
  const int nine = 9;
  sig8.emit(1, text, 2.0, 'c', &nine, true, -4, 5u);
  EXPECT_EQ(r.seen, "1s2c9T-45");
  EXPECT_EQ(r.seenAddress, &text);

  // Base-class method through a derived receiver.
  Derived derived;
  sigslot::signal1<int> sig1;
  sig1.connect(&derived, &Base::baseSlot);
  sig1(42);
  EXPECT_EQ(derived.baseSeen, 42);

  // signal0, const and noexcept methods, calls in connection order.
  Log log;
  Receiver x(log, "x"), y(log, "y");
  sigslot::signal0<> sig0;
  sig0.connect(&y, &Receiver::hit);
  sig0.connect(&x, &Receiver::hitConst);
  sig0.connect(&x, &Receiver::hitNoexcept);
  sig0();
  EXPECT_EQ(log, (Log{"y", "x const", "x noexcept"}));
}

TEST(Sigslot, DuplicateConnectionsAndDisconnect) {
  Log log;
  Receiver a(log, "a"), b(log, "b"), stranger(log, "s");
  sigslot::signal0<> sig;
  sig.connect(&a, &Receiver::hit);
  sig.connect(&b, &Receiver::hit);
  sig.connect(&a, &Receiver::hit);
  sig.connect(static_cast<Receiver*>(nullptr), &Receiver::hit);  // ignored
  EXPECT_EQ(sig.connection_count(), 3u);
  EXPECT_TRUE(sig.connected(&a));
  EXPECT_FALSE(sig.connected(&stranger));

  sig.emit();
  EXPECT_EQ(log, (Log{"a", "b", "a"}));

  log.clear();
  sig.disconnect(&stranger);
  sig.disconnect(&a);
  sig.emit();
  EXPECT_EQ(log, (Log{"b"}));
  EXPECT_FALSE(sig.connected(&a));

  // Reconnecting after a disconnect works; disconnect_all empties the signal.
  sig.connect(&a, &Receiver::hit);
  sig.disconnect_all();
  log.clear();
  sig.emit();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(sig.is_empty());

  // The receiver side can drop every connection too.
  sigslot::signal0<> other;
  sig.connect(&a, &Receiver::hit);
  other.connect(&a, &Receiver::hit);
  other.connect(&b, &Receiver::hit);
  a.disconnect_all();
  sig.emit();
  other.emit();
  EXPECT_EQ(log, (Log{"b"}));
  EXPECT_TRUE(sig.is_empty());
}

TEST(Sigslot, DestructionOrderEitherWay) {
  Log log;
  {
    // Receiver dies first: the signal forgets it.
    sigslot::signal0<> sig;
    Receiver keep(log, "keep");
    auto gone = std::make_unique<Receiver>(log, "gone");
    sig.connect(gone.get(), &Receiver::hit);
    sig.connect(&keep, &Receiver::hit);
    sig.connect(gone.get(), &Receiver::hit);
    gone.reset();
    EXPECT_EQ(sig.connection_count(), 1u);
    sig.emit();
    EXPECT_EQ(log, (Log{"keep"}));
  }
  {
    // Signals die first: the receiver later neither calls into them on its
    // own destruction nor loses its other connections.
    Receiver r(log, "r");
    sigslot::signal0<> survivor;
    survivor.connect(&r, &Receiver::hit);
    for (int i = 0; i < 3; ++i) {
      auto sig = std::make_unique<sigslot::signal0<>>();
      sig->connect(&r, &Receiver::hit);
      sig->connect(&r, &Receiver::hit);
    }
    log.clear();
    survivor.emit();
    EXPECT_EQ(log, (Log{"r"}));
  }
}

TEST(Sigslot, CopiedSignalHasTheSameConnections) {
  Log log;
  Receiver a(log, "a"), c(log, "c");
  auto b = std::make_unique<Receiver>(log, "b");
  auto sig = std::make_unique<sigslot::signal0<>>();
  sig->connect(&a, &Receiver::hit);
  sig->connect(b.get(), &Receiver::hit);
  sig->connect(&a, &Receiver::hit);

  sigslot::signal0<> copy(*sig);
  copy.emit();
  EXPECT_EQ(log, (Log{"a", "b", "a"}));

  // The copy is registered with the receivers: b's death reaches it, and the
  // original's death leaves it intact.
  b.reset();
  sig.reset();
  log.clear();
  copy.emit();
  EXPECT_EQ(log, (Log{"a", "a"}));

  // Assignment replaces the target's connections.
  sigslot::signal0<> assigned;
  assigned.connect(&c, &Receiver::hit);
  assigned = copy;
  // Self-assignment must keep the connections.
  auto& same = assigned;
  assigned = same;
  log.clear();
  assigned.emit();
  EXPECT_EQ(log, (Log{"a", "a"}));
  EXPECT_EQ(assigned.connection_count(), 2u);
  EXPECT_FALSE(assigned.connected(&c));
}

TEST(Sigslot, CopiedReceiverListensToTheSameSignals) {
  Log log;
  sigslot::signal0<> s1, s2, s3;
  auto original = std::make_unique<Receiver>(log, "o");
  s1.connect(original.get(), &Receiver::hit);
  s1.connect(original.get(), &Receiver::hitConst);
  s2.connect(original.get(), &Receiver::hit);

  auto copy = std::make_unique<Receiver>(*original);
  copy->name = "c";
  s1.emit();
  s2.emit();
  EXPECT_EQ(log, (Log{"o", "o const", "c", "c const", "o", "c"}));

  // Each copy has its own registrations.
  original.reset();
  log.clear();
  s1.emit();
  s2.emit();
  EXPECT_EQ(log, (Log{"c", "c const", "c"}));

  // Assignment drops the target's own connections and takes the source's.
  Receiver target(log, "t");
  s3.connect(&target, &Receiver::hit);
  target = *copy;
  target.name = "t";
  copy.reset();
  log.clear();
  s1.emit();
  s2.emit();
  s3.emit();
  EXPECT_EQ(log, (Log{"t", "t const", "t"}));
  EXPECT_TRUE(s3.is_empty());
}

// Re-entrancy: receivers a, b, c are connected in that order; while b is
// called during the first emission it runs the case's action once. Then the
// signal is emitted a second time, if it still exists.
struct World {
  Log log;
  std::unique_ptr<sigslot::signal0<>> sig = std::make_unique<sigslot::signal0<>>();
  std::array<std::unique_ptr<Receiver>, 3> r{std::make_unique<Receiver>(log, "a"), std::make_unique<Receiver>(log, "b"),
                                             std::make_unique<Receiver>(log, "c")};
  Receiver x{log, "x"};
  Receiver* a() { return r[0].get(); }
  Receiver* b() { return r[1].get(); }
  Receiver* c() { return r[2].get(); }
};

struct ReentryCase {
  const char* name;
  std::function<void(World&)> action;
  Log first;
  Log second;  // empty when the signal is gone
};

TEST(Sigslot, SlotsMayChangeTheSignalDuringEmission) {
  const std::vector<ReentryCase> cases = {
      {"b disconnects itself", [](World& w) { w.sig->disconnect(w.b()); }, {"a", "b", "c"}, {"a", "c"}},
      {"b disconnects a later one", [](World& w) { w.sig->disconnect(w.c()); }, {"a", "b"}, {"a", "b"}},
      {"b disconnects an earlier one", [](World& w) { w.sig->disconnect(w.a()); }, {"a", "b", "c"}, {"b", "c"}},
      {"b connects a new one",
       [](World& w) { w.sig->connect(&w.x, &Receiver::hit); },
       {"a", "b", "c"},
       {"a", "b", "c", "x"}},
      {"b reconnects itself",
       [](World& w) {
         w.sig->disconnect(w.b());
         w.sig->connect(w.b(), &Receiver::hit);
       },
       {"a", "b", "c"},
       {"a", "c", "b"}},
      {"b deletes itself", [](World& w) { w.r[1].reset(); }, {"a", "b", "c"}, {"a", "c"}},
      {"b deletes a later one", [](World& w) { w.r[2].reset(); }, {"a", "b"}, {"a", "b"}},
      {"b deletes an earlier one", [](World& w) { w.r[0].reset(); }, {"a", "b", "c"}, {"b", "c"}},
      {"b disconnects all", [](World& w) { w.sig->disconnect_all(); }, {"a", "b"}, {}},
      {"b reassigns the signal",
       [](World& w) {
         sigslot::signal0<> other;
         other.connect(&w.x, &Receiver::hit);
         *w.sig = other;
       },
       {"a", "b"},
       {"x"}},
      {"b deletes the signal", [](World& w) { w.sig.reset(); }, {"a", "b"}, {}},
      {"b emits again", [](World& w) { w.sig->emit(); }, {"a", "b", "a", "b", "c", "c"}, {"a", "b", "c"}},
      // The inner emission ends while the outer one still walks the list:
      // the removed connection must not shift the outer walk.
      {"b disconnects a and emits again",
       [](World& w) {
         w.sig->disconnect(w.a());
         w.sig->emit();
       },
       {"a", "b", "b", "c", "c"},
       {"b", "c"}},
      {"b emits again and c deletes the signal inside",
       [](World& w) {
         w.c()->action = [&w] { w.sig.reset(); };
         w.sig->emit();
       },
       {"a", "b", "a", "b", "c"},
       {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    World w;
    for (auto& rec : w.r) w.sig->connect(rec.get(), &Receiver::hit);
    w.b()->action = [&w, &tc] { tc.action(w); };
    w.sig->emit();
    EXPECT_EQ(w.log, tc.first);
    w.log.clear();
    if (w.sig) w.sig->emit();
    EXPECT_EQ(w.log, tc.second);
    // World is torn down here: receivers and signal in whatever state the
    // action left them, which must not touch freed memory.
  }
}

TEST(Sigslot, ThrowingSlotLeavesTheSignalConsistent) {
  Log log;
  Receiver a(log, "a"), b(log, "b");
  sigslot::signal0<> sig;
  sig.connect(&a, &Receiver::hit);
  sig.connect(&b, &Receiver::hit);
  a.action = [&] {
    sig.disconnect(&a);
    throw std::runtime_error("slot failed");
  };
  EXPECT_THROW(sig.emit(), std::runtime_error);
  EXPECT_EQ(log, (Log{"a"}));
  log.clear();
  sig.emit();
  EXPECT_EQ(log, (Log{"b"}));
  EXPECT_EQ(sig.connection_count(), 1u);
}

struct MtReceiver : sigslot::has_slots<sigslot::multi_threaded_local> {
  void hit() { ++calls; }
  void connectMore() { more->connect(this, &MtReceiver::hit); }
  int calls = 0;
  sigslot::signal0<sigslot::multi_threaded_local>* more = nullptr;
};

TEST(Sigslot, MultiThreadedPolicy) {
  using Signal = sigslot::signal0<sigslot::multi_threaded_local>;
  // A slot may use the signal that is calling it (the lock is recursive).
  {
    Signal sig;
    MtReceiver r;
    r.more = &sig;
    sig.connect(&r, &MtReceiver::connectMore);
    sig.emit();
    EXPECT_EQ(sig.connection_count(), 2u);
    MtReceiver copy(r);
    EXPECT_EQ(sig.connection_count(), 4u);
  }
  // Threads connect, emit and disconnect on one shared signal.
  Signal shared;
  constexpr int kRounds = 500;
  std::vector<std::thread> threads;
  std::array<int, 4> calls{};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared, &calls, t] {
      MtReceiver r;
      for (int i = 0; i < kRounds; ++i) {
        shared.connect(&r, &MtReceiver::hit);
        shared.emit();
        shared.disconnect(&r);
      }
      calls[t] = r.calls;
    });
  }
  for (auto& th : threads) th.join();
  for (int c : calls) EXPECT_GE(c, kRounds);
  EXPECT_TRUE(shared.is_empty());
}

}  // namespace
