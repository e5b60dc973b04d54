// Keyframed animation sets, the animation controller and the frame helpers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9anim.h"
#include "platform/d3dx9/meshimpl.h"

using namespace d3dx::detail;

namespace {

// Stores keyframes in animation sets, plays them through a controller, and builds, searches,
// destroys and measures frame trees. AdvanceTime moves the clock, runs keyed events, advances the
// enabled tracks, then samples their sets by output name and writes the blended pose through the
// registered output pointers. Those pointers are borrowed, so their targets must stay alive while
// the controller can write to them; animation sets are held by reference count. An object starts
// with one reference, owned by its creator, and deletes itself when the last is released.
// D3DXFrameRegisterNamedMatrices joins both halves by registering frame matrices as outputs.
template <class Base>
class RefCounted : public Base {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
  }
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> m_refs{1};
};

// ---------------------------------------------------------------------------
class KeyframedSet final : public RefCounted<ID3DXKeyframedAnimationSet> {
 public:
  // A null name is stored as an empty one. The capacity limits how many animations can be
  // registered and stays fixed for the life of the set.
  KeyframedSet(LPCSTR name, double tps, D3DXPLAYBACK_TYPE playback, UINT capacity)
      : m_name(name ? name : ""), m_tps(tps), m_playback(playback), m_capacity(capacity) {}

  LPCSTR GetName() override { return m_name.c_str(); }
  DOUBLE GetPeriod() override { return m_period; }
  DOUBLE GetPeriodicPosition(DOUBLE position) override {
    // Written as a negation so that a NaN period is caught too. A set with no key later than time
    // zero has period 0, and returning here keeps fmod from dividing by it.
    if (!(m_period > 0.0) || !std::isfinite(position)) return 0.0;
    switch (m_playback) {
      case D3DXPLAY_ONCE:
        return std::clamp(position, 0.0, m_period);
      case D3DXPLAY_PINGPONG: {
        // One full cycle is there and back, twice the period. With period 2, position 3 lies on
        // the way back and gives 4 - 3 = 1.
        double p = std::fmod(position, 2.0 * m_period);
        if (p < 0.0) p += 2.0 * m_period;
        return p <= m_period ? p : 2.0 * m_period - p;
      }
      default: {
        // Looping. fmod keeps the sign of its first argument, so negative positions are shifted
        // up: with period 2, -0.5 becomes 1.5. A position of exactly one period wraps to 0.
        double p = std::fmod(position, m_period);
        if (p < 0.0) p += m_period;
        return p;
      }
    }
  }
  UINT GetNumAnimations() override { return static_cast<UINT>(m_anims.size()); }
  // The returned pointer refers to the string held in m_anims. Registering another animation can
  // move that storage, so the name should not be kept across such a call.
  HRESULT GetAnimationNameByIndex(UINT index, LPCSTR* name) override {
    if (index >= m_anims.size() || !name) return D3DERR_INVALIDCALL;
    *name = m_anims[index].name.c_str();
    return D3D_OK;
  }
  HRESULT GetAnimationIndexByName(LPCSTR name, UINT* index) override {
    if (!name || !index) return D3DERR_INVALIDCALL;
    // Names are compared exactly, case included. If two animations share a name, the first one
    // registered is found.
    for (UINT i = 0; i < m_anims.size(); ++i)
      if (m_anims[i].name == name) {
        *index = i;
        return D3D_OK;
      }
    return D3DERR_NOTFOUND;
  }
  HRESULT GetSRT(DOUBLE periodicPosition, UINT animation, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                 D3DXVECTOR3* translation) override {
    if (animation >= m_anims.size() || !scale || !rotation || !translation) return D3DERR_INVALIDCALL;
    const Anim& a = m_anims[animation];
    // Positions come in seconds but keys are timed in ticks: 1.5 s at 30 ticks per second is tick
    // 45. No wrapping happens here; callers fold the position with GetPeriodicPosition first, and
    // a time outside the keys holds the nearest end key.
    const float t = static_cast<float>(periodicPosition * m_tps);
    *scale = sampleVec(a.scale, t, D3DXVECTOR3(1, 1, 1));
    *translation = sampleVec(a.translation, t, D3DXVECTOR3(0, 0, 0));
    *rotation = sampleRot(a.rotation, t);
    return D3D_OK;
  }
  HRESULT GetCallback(DOUBLE, DWORD, DOUBLE*, LPVOID*) override { return D3DERR_NOTFOUND; }

  D3DXPLAYBACK_TYPE GetPlaybackType() override { return m_playback; }
  DOUBLE GetSourceTicksPerSecond() override { return m_tps; }
  UINT GetNumScaleKeys(UINT a) override { return a < m_anims.size() ? static_cast<UINT>(m_anims[a].scale.size()) : 0; }
  UINT GetNumRotationKeys(UINT a) override {
    return a < m_anims.size() ? static_cast<UINT>(m_anims[a].rotation.size()) : 0;
  }
  UINT GetNumTranslationKeys(UINT a) override {
    return a < m_anims.size() ? static_cast<UINT>(m_anims[a].translation.size()) : 0;
  }
  HRESULT RegisterAnimationSRTKeys(LPCSTR name, UINT ns, UINT nr, UINT nt, const D3DXKEY_VECTOR3* s,
                                   const D3DXKEY_QUATERNION* r, const D3DXKEY_VECTOR3* t, DWORD* index) override {
    // A null array is accepted only with a count of zero. Such a channel stays empty and later
    // samples as its neutral value: scale 1, translation 0 or the identity rotation.
    if (!name || m_anims.size() >= m_capacity || (ns && !s) || (nr && !r) || (nt && !t)) return D3DERR_INVALIDCALL;
    Anim a;
    a.name = name;
    a.scale.assign(s, s + ns);
    a.rotation.assign(r, r + nr);
    a.translation.assign(t, t + nt);
    // Sampling uses a binary search, so the keys must be in time order whatever order they came
    // in. The stable sort keeps keys with equal times in the caller's order.
    auto byTime = [](const auto& x, const auto& y) { return x.Time < y.Time; };
    std::stable_sort(a.scale.begin(), a.scale.end(), byTime);
    std::stable_sort(a.rotation.begin(), a.rotation.end(), byTime);
    std::stable_sort(a.translation.begin(), a.translation.end(), byTime);
    // The period is the latest key time over all animations and channels, in seconds. A last key
    // at tick 90 with 30 ticks per second gives 3.0.
    for (const auto& k : a.scale) m_period = std::max(m_period, k.Time / m_tps);
    for (const auto& k : a.rotation) m_period = std::max(m_period, k.Time / m_tps);
    for (const auto& k : a.translation) m_period = std::max(m_period, k.Time / m_tps);
    // Taken before the push, so the size is the index the new animation is about to get.
    if (index) *index = static_cast<DWORD>(m_anims.size());
    m_anims.push_back(std::move(a));
    return D3D_OK;
  }

 private:
  struct Anim {
    std::string name;
    std::vector<D3DXKEY_VECTOR3> scale, translation;
    std::vector<D3DXKEY_QUATERNION> rotation;
  };

  // Returns the number of keys at or before t, which is also the index of the first key after t.
  // Keys must be sorted by time.
  template <class Key>
  static std::size_t upper(const std::vector<Key>& keys, float t) {
    return std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Key& k) { return v < k.Time; }) -
           keys.begin();
  }
  // Interpolates between the two keys around t and holds the first or last value outside them.
  // With keys at ticks 0 and 10 and t = 4, upper gives 1, so the pair is keys 0 and 1 and f is
  // 0.4.
  static D3DXVECTOR3 sampleVec(const std::vector<D3DXKEY_VECTOR3>& keys, float t, const D3DXVECTOR3& none) {
    if (keys.empty()) return none;
    const std::size_t i = upper(keys, t);
    if (i == 0) return keys.front().Value;
    // At or past the last key there is no following key to blend towards. This also covers a
    // channel with a single key.
    if (i >= keys.size()) return keys.back().Value;
    const auto& a = keys[i - 1];
    const auto& b = keys[i];
    const float f = (b.Time > a.Time) ? (t - a.Time) / (b.Time - a.Time) : 0.0f;
    D3DXVECTOR3 r;
    D3DXVec3Lerp(&r, &a.Value, &b.Value, f);
    return r;
  }
  // Same key selection as sampleVec, but with spherical interpolation, so the result of blending
  // two unit rotations remains a rotation.
  static D3DXQUATERNION sampleRot(const std::vector<D3DXKEY_QUATERNION>& keys, float t) {
    if (keys.empty()) return D3DXQUATERNION(0, 0, 0, 1);
    const std::size_t i = upper(keys, t);
    if (i == 0) return keys.front().Value;
    if (i >= keys.size()) return keys.back().Value;
    const auto& a = keys[i - 1];
    const auto& b = keys[i];
    const float f = (b.Time > a.Time) ? (t - a.Time) / (b.Time - a.Time) : 0.0f;
    D3DXQUATERNION r;
    D3DXQuaternionSlerp(&r, &a.Value, &b.Value, f);
    return r;
  }

  std::string m_name;
  double m_tps;
  D3DXPLAYBACK_TYPE m_playback;
  UINT m_capacity;
  // In seconds. It starts at zero and only grows as animations are registered.
  double m_period = 0.0;
  std::vector<Anim> m_anims;
};

// ---------------------------------------------------------------------------
class Controller final : public RefCounted<ID3DXAnimationController> {
 public:
  // All tracks are created here and their number never changes, so a track index below the size
  // remains valid. Outputs, sets and events are added later, up to their limits.
  Controller(UINT outputs, UINT sets, UINT tracks, UINT events)
      : m_maxOutputs(outputs), m_maxSets(sets), m_maxEvents(events), m_tracks(tracks) {}
  // The set list and the tracks hold separate references, even to the same set, so both have to be
  // released.
  ~Controller() override {
    for (auto* s : m_sets) s->Release();
    for (auto& t : m_tracks)
      if (t.set) t.set->Release();
  }

  UINT GetMaxNumAnimationOutputs() override { return m_maxOutputs; }
  UINT GetMaxNumAnimationSets() override { return m_maxSets; }
  UINT GetMaxNumTracks() override { return static_cast<UINT>(m_tracks.size()); }
  UINT GetMaxNumEvents() override { return m_maxEvents; }

  HRESULT RegisterAnimationOutput(LPCSTR name, D3DXMATRIX* matrix, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                                  D3DXVECTOR3* translation) override {
    if (!name || (!matrix && !scale && !rotation && !translation)) return D3DERR_INVALIDCALL;
    // Registering a name again redirects the existing output instead of adding one. This comes
    // before the capacity test, so it works on a full controller too.
    for (auto& o : m_outputs)
      if (o.name == name) {
        o.matrix = matrix;
        o.scale = scale;
        o.rotation = rotation;
        o.translation = translation;
        return D3D_OK;
      }
    if (m_outputs.size() >= m_maxOutputs) return D3DERR_INVALIDCALL;
    m_outputs.push_back({name, matrix, scale, rotation, translation});
    return D3D_OK;
  }
  HRESULT RegisterAnimationSet(LPD3DXANIMATIONSET set) override {
    if (!set || m_sets.size() >= m_maxSets) return D3DERR_INVALIDCALL;
    // Each set is listed at most once, which lets UnregisterAnimationSet remove a single entry and
    // release a single list reference.
    if (std::find(m_sets.begin(), m_sets.end(), set) != m_sets.end()) return D3DERR_INVALIDCALL;
    set->AddRef();
    m_sets.push_back(set);
    return D3D_OK;
  }
  HRESULT UnregisterAnimationSet(LPD3DXANIMATIONSET set) override {
    auto it = std::find(m_sets.begin(), m_sets.end(), set);
    if (it == m_sets.end()) return D3DERR_INVALIDCALL;
    // Tracks playing this set are emptied first, each giving back its own reference. The list's
    // reference goes last, so the set stays alive throughout the loop.
    for (auto& t : m_tracks)
      if (t.set == set) {
        t.set->Release();
        t.set = nullptr;
      }
    (*it)->Release();
    m_sets.erase(it);
    return D3D_OK;
  }
  UINT GetNumAnimationSets() override { return static_cast<UINT>(m_sets.size()); }
  // The output is cleared before the index test, so a bad index leaves null there. On success the
  // caller receives its own reference and must release it.
  HRESULT GetAnimationSet(UINT index, LPD3DXANIMATIONSET* set) override {
    if (!set) return D3DERR_INVALIDCALL;
    *set = nullptr;
    if (index >= m_sets.size()) return D3DERR_INVALIDCALL;
    *set = m_sets[index];
    (*set)->AddRef();
    return D3D_OK;
  }
  HRESULT GetAnimationSetByName(LPCSTR name, LPD3DXANIMATIONSET* set) override {
    if (!set) return D3DERR_INVALIDCALL;
    *set = nullptr;
    if (!name) return D3DERR_INVALIDCALL;
    for (auto* s : m_sets)
      if (std::strcmp(s->GetName(), name) == 0) {
        *set = s;
        s->AddRef();
        return D3D_OK;
      }
    return D3DERR_NOTFOUND;
  }

  // Events run before the tracks move, so a speed or enable change that falls due applies to the
  // whole of this step. A position event likewise sets the position first and the step is then
  // added to it. A delta of 0 moves nothing but still evaluates the pose. The callback handler is
  // not used.
  HRESULT AdvanceTime(DOUBLE delta, LPD3DXANIMATIONCALLBACKHANDLER) override {
    // An infinite or NaN delta would stay in m_time and spoil each later comparison with an
    // event's start time.
    if (!std::isfinite(delta)) return D3DERR_INVALIDCALL;
    m_time += delta;
    runEvents();
    for (auto& t : m_tracks)
      if (t.desc.Enable && t.set) t.desc.Position += delta * t.desc.Speed;
    apply();
    return D3D_OK;
  }
  // Event start times are measured on this clock, so the events are dropped along with it. Track
  // positions and settings are kept.
  HRESULT ResetTime() override {
    m_time = 0.0;
    m_events.clear();
    return D3D_OK;
  }
  DOUBLE GetTime() override { return m_time; }

  HRESULT SetTrackAnimationSet(UINT track, LPD3DXANIMATIONSET set) override {
    if (track >= m_tracks.size()) return D3DERR_INVALIDCALL;
    // The new reference is taken before the old one is released. Otherwise, assigning the set a
    // track already plays could destroy it when the track holds the last reference.
    if (set) set->AddRef();
    if (m_tracks[track].set) m_tracks[track].set->Release();
    m_tracks[track].set = set;
    return D3D_OK;
  }
  HRESULT GetTrackAnimationSet(UINT track, LPD3DXANIMATIONSET* set) override {
    if (!set) return D3DERR_INVALIDCALL;
    *set = nullptr;
    if (track >= m_tracks.size()) return D3DERR_INVALIDCALL;
    *set = m_tracks[track].set;
    if (*set) (*set)->AddRef();
    return D3D_OK;
  }
  HRESULT SetTrackPriority(UINT track, D3DXPRIORITY_TYPE p) override {
    if (track >= m_tracks.size()) return D3DERR_INVALIDCALL;
    m_tracks[track].desc.Priority = p;
    return D3D_OK;
  }
  HRESULT SetTrackSpeed(UINT track, FLOAT speed) override {
    if (track >= m_tracks.size()) return D3DERR_INVALIDCALL;
    m_tracks[track].desc.Speed = speed;
    return D3D_OK;
  }
  HRESULT SetTrackWeight(UINT track, FLOAT weight) override {
    if (track >= m_tracks.size()) return D3DERR_INVALIDCALL;
    m_tracks[track].desc.Weight = weight;
    return D3D_OK;
  }
  HRESULT SetTrackPosition(UINT track, DOUBLE position) override {
    if (track >= m_tracks.size()) return D3DERR_INVALIDCALL;
    m_tracks[track].desc.Position = position;
    return D3D_OK;
  }
  HRESULT SetTrackEnable(UINT track, BOOL enable) override {
    if (track >= m_tracks.size()) return D3DERR_INVALIDCALL;
    m_tracks[track].desc.Enable = enable ? TRUE : FALSE;
    return D3D_OK;
  }
  HRESULT SetTrackDesc(UINT track, D3DXTRACK_DESC* desc) override {
    if (track >= m_tracks.size() || !desc) return D3DERR_INVALIDCALL;
    m_tracks[track].desc = *desc;
    return D3D_OK;
  }
  HRESULT GetTrackDesc(UINT track, D3DXTRACK_DESC* desc) override {
    if (track >= m_tracks.size() || !desc) return D3DERR_INVALIDCALL;
    *desc = m_tracks[track].desc;
    return D3D_OK;
  }
  HRESULT SetPriorityBlend(FLOAT w) override {
    m_priorityBlend = w;
    return D3D_OK;
  }
  FLOAT GetPriorityBlend() override { return m_priorityBlend; }

  D3DXEVENTHANDLE KeyTrackSpeed(UINT track, FLOAT v, DOUBLE start, DOUBLE duration, D3DXTRANSITION_TYPE tr) override {
    return key(D3DXEVENT_TRACKSPEED, track, start, duration, tr, v);
  }
  D3DXEVENTHANDLE KeyTrackWeight(UINT track, FLOAT v, DOUBLE start, DOUBLE duration, D3DXTRANSITION_TYPE tr) override {
    return key(D3DXEVENT_TRACKWEIGHT, track, start, duration, tr, v);
  }
  // Position and enable changes happen at once rather than over time, so they are keyed with zero
  // duration and the transition has no effect.
  D3DXEVENTHANDLE KeyTrackPosition(UINT track, DOUBLE v, DOUBLE start) override {
    return key(D3DXEVENT_TRACKPOSITION, track, start, 0.0, D3DXTRANSITION_LINEAR, v);
  }
  D3DXEVENTHANDLE KeyTrackEnable(UINT track, BOOL v, DOUBLE start) override {
    return key(D3DXEVENT_TRACKENABLE, track, start, 0.0, D3DXTRANSITION_LINEAR, v ? 1.0 : 0.0);
  }
  D3DXEVENTHANDLE KeyPriorityBlend(FLOAT v, DOUBLE start, DOUBLE duration, D3DXTRANSITION_TYPE tr) override {
    // A priority blend belongs to no track; the 0 is a filler. For this reason track queries must
    // also exclude this event type, or they would match it as an event of track 0.
    return key(D3DXEVENT_PRIORITYBLEND, 0, start, duration, tr, v);
  }
  HRESULT UnkeyEvent(D3DXEVENTHANDLE h) override {
    for (auto it = m_events.begin(); it != m_events.end(); ++it)
      if (it->handle == h) {
        m_events.erase(it);
        return D3D_OK;
      }
    return D3DERR_INVALIDCALL;
  }
  HRESULT UnkeyAllTrackEvents(UINT track) override {
    if (track >= m_tracks.size()) return D3DERR_INVALIDCALL;
    m_events.erase(
        std::remove_if(m_events.begin(), m_events.end(),
                       [&](const Event& e) { return e.type != D3DXEVENT_PRIORITYBLEND && e.track == track; }),
        m_events.end());
    return D3D_OK;
  }
  HRESULT UnkeyAllPriorityBlends() override {
    m_events.erase(std::remove_if(m_events.begin(), m_events.end(),
                                  [](const Event& e) { return e.type == D3DXEVENT_PRIORITYBLEND; }),
                   m_events.end());
    return D3D_OK;
  }
  // Reports an event that has begun but not finished. Only speed and weight events can be found,
  // because runEvents starts and removes position and enable events in the same pass.
  D3DXEVENTHANDLE GetCurrentTrackEvent(UINT track, D3DXEVENT_TYPE type) override {
    for (const auto& e : m_events)
      if (e.track == track && e.type == type && e.type != D3DXEVENT_PRIORITYBLEND && e.started) return e.handle;
    return D3DXEVENTHANDLE_INVALID;
  }
  D3DXEVENTHANDLE GetCurrentPriorityBlend() override {
    for (const auto& e : m_events)
      if (e.type == D3DXEVENT_PRIORITYBLEND && e.started) return e.handle;
    return D3DXEVENTHANDLE_INVALID;
  }
  D3DXEVENTHANDLE GetUpcomingTrackEvent(UINT track, D3DXEVENTHANDLE after) override {
    return upcoming([&](const Event& e) { return e.type != D3DXEVENT_PRIORITYBLEND && e.track == track; }, after);
  }
  D3DXEVENTHANDLE GetUpcomingPriorityBlend(D3DXEVENTHANDLE after) override {
    return upcoming([](const Event& e) { return e.type == D3DXEVENT_PRIORITYBLEND; }, after);
  }
  HRESULT ValidateEvent(D3DXEVENTHANDLE h) override {
    for (const auto& e : m_events)
      if (e.handle == h) return D3D_OK;
    // S_FALSE is a success code, so callers must compare the result with D3D_OK; the SUCCEEDED
    // macro would accept unknown handles as well.
    return S_FALSE;
  }
  HRESULT GetEventDesc(D3DXEVENTHANDLE h, D3DXEVENT_DESC* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    for (const auto& e : m_events)
      if (e.handle == h) {
        std::memset(desc, 0, sizeof *desc);
        desc->Type = e.type;
        desc->Track = e.track;
        desc->StartTime = e.start;
        desc->Duration = e.duration;
        desc->Transition = e.transition;
        // The value fields of the descriptor share storage in a union, so just the one that
        // matches the type is written. Weight serves both track weights and priority blends, which
        // fall to the default case.
        switch (e.type) {
          case D3DXEVENT_TRACKPOSITION:
            desc->Position = e.target;
            break;
          case D3DXEVENT_TRACKENABLE:
            desc->Enable = e.target != 0.0;
            break;
          case D3DXEVENT_TRACKSPEED:
            desc->Speed = static_cast<FLOAT>(e.target);
            break;
          default:
            desc->Weight = static_cast<FLOAT>(e.target);
            break;
        }
        return D3D_OK;
      }
    return D3DERR_INVALIDCALL;
  }

  HRESULT CloneAnimationController(UINT outputs, UINT sets, UINT tracks, UINT events,
                                   LPD3DXANIMATIONCONTROLLER* out) override {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The clone must have room for what is already registered. Fewer tracks are allowed, and the
    // surplus ones are left out.
    if (outputs < m_outputs.size() || sets < m_sets.size()) return D3DERR_INVALIDCALL;
    auto* c = new (std::nothrow) Controller(outputs, sets, tracks, events);
    if (!c) return E_OUTOFMEMORY;
    c->m_outputs = m_outputs;
    // Going through the register and assign methods gives the clone its own references. The sets
    // themselves are shared, and the copied outputs point at the same targets as this
    // controller's.
    for (auto* s : m_sets) c->RegisterAnimationSet(s);
    for (UINT t = 0; t < tracks && t < m_tracks.size(); ++t) {
      c->m_tracks[t].desc = m_tracks[t].desc;
      c->SetTrackAnimationSet(t, m_tracks[t].set);
    }
    c->m_priorityBlend = m_priorityBlend;
    *out = c;
    return D3D_OK;
  }

 private:
  // At least one of the four pointers is set. The matrix receives the combined transform; the
  // others receive its separate parts.
  struct Output {
    std::string name;
    D3DXMATRIX* matrix;
    D3DXVECTOR3* scale;
    D3DXQUATERNION* rotation;
    D3DXVECTOR3* translation;
  };
  struct Track {
    LPD3DXANIMATIONSET set = nullptr;
    // A new track is disabled, so assigning a set to it is not enough to make it contribute.
    D3DXTRACK_DESC desc{D3DXPRIORITY_LOW, 1.0f, 1.0f, 0.0, FALSE};
  };
  struct Event {
    D3DXEVENTHANDLE handle;
    D3DXEVENT_TYPE type;
    UINT track;
    double start, duration;
    D3DXTRANSITION_TYPE transition;
    double target;
    bool started = false;
    // Value at the moment the event began, captured once by runEvents and used as the base of the
    // ramp.
    double from = 0.0;
  };

  // Common path of the Key methods. A bad track, a full event list, a negative duration or a
  // non-finite number yields the invalid handle and stores nothing. The start may lie in the past;
  // the event then takes effect on the next AdvanceTime.
  D3DXEVENTHANDLE key(D3DXEVENT_TYPE type, UINT track, double start, double duration, D3DXTRANSITION_TYPE tr,
                      double target) {
    if ((type != D3DXEVENT_PRIORITYBLEND && track >= m_tracks.size()) || m_events.size() >= m_maxEvents ||
        !std::isfinite(start) || !std::isfinite(duration) || duration < 0.0 || !std::isfinite(target))
      return D3DXEVENTHANDLE_INVALID;
    Event e{m_nextHandle++, type, track, start, duration, tr, target};
    // Handles count up from 1, and the value that means failure is skipped so that it is never
    // given to a real event.
    if (m_nextHandle == D3DXEVENTHANDLE_INVALID) m_nextHandle = 1;
    m_events.push_back(e);
    return e.handle;
  }

  // Returns the first matching event that has not started, in the order the events were keyed.
  // Passing 0 or the invalid handle begins at the front; passing a handle resumes behind that
  // event, so feeding each result back in walks the list. An unknown handle finds nothing.
  template <class Pred>
  D3DXEVENTHANDLE upcoming(Pred pred, D3DXEVENTHANDLE after) {
    bool seen = after == D3DXEVENTHANDLE_INVALID || after == 0;
    for (const auto& e : m_events) {
      if (!pred(e)) continue;
      if (seen && !e.started) return e.handle;
      if (e.handle == after) seen = true;
    }
    return D3DXEVENTHANDLE_INVALID;
  }

  double current(const Event& e) {
    switch (e.type) {
      case D3DXEVENT_TRACKSPEED:
        return m_tracks[e.track].desc.Speed;
      case D3DXEVENT_TRACKWEIGHT:
        return m_tracks[e.track].desc.Weight;
      case D3DXEVENT_PRIORITYBLEND:
        return m_priorityBlend;
      // Position and enable events do not ramp, so their starting value is not used.
      default:
        return 0.0;
    }
  }
  void set(const Event& e, double v) {
    switch (e.type) {
      case D3DXEVENT_TRACKSPEED:
        m_tracks[e.track].desc.Speed = static_cast<float>(v);
        break;
      case D3DXEVENT_TRACKWEIGHT:
        m_tracks[e.track].desc.Weight = static_cast<float>(v);
        break;
      case D3DXEVENT_TRACKPOSITION:
        m_tracks[e.track].desc.Position = v;
        break;
      case D3DXEVENT_TRACKENABLE:
        m_tracks[e.track].desc.Enable = v != 0.0;
        break;
      case D3DXEVENT_PRIORITYBLEND:
        m_priorityBlend = static_cast<float>(v);
        break;
    }
  }

  // Applies due events in the order they were keyed; if two drive the same value in one pass, the
  // later entry wins. Finished events are removed, so their handles stop validating.
  void runEvents() {
    for (auto it = m_events.begin(); it != m_events.end();) {
      Event& e = *it;
      if (m_time < e.start) {
        ++it;
        continue;
      }
      // The starting value is read when the event first falls due, not when it was keyed, so the
      // ramp continues from whatever earlier events have left there.
      if (!e.started) {
        e.started = true;
        e.from = current(e);
      }
      const bool ramp =
          e.type == D3DXEVENT_TRACKSPEED || e.type == D3DXEVENT_TRACKWEIGHT || e.type == D3DXEVENT_PRIORITYBLEND;
      const double end = e.start + e.duration;
      // Writes the exact target at the end, even if one large step jumped over the whole ramp. It
      // also keeps a zero duration away from the division below. The target is set before the
      // erase because e refers to the element being erased.
      if (!ramp || m_time >= end || e.duration <= 0.0) {
        set(e, e.target);
        it = m_events.erase(it);
        continue;
      }
      double f = (m_time - e.start) / e.duration;
      // The curve has zero slope at both ends. For a ramp from 1 to 3 starting at 2 and lasting 4,
      // time 3 gives f = 0.25: linear yields 1.5, while easing turns f into 0.15625 and yields
      // 1.3125.
      if (e.transition == D3DXTRANSITION_EASEINEASEOUT) f = f * f * (3.0 - 2.0 * f);
      set(e, e.from + (e.target - e.from) * f);
      ++it;
    }
  }

  // Running weighted average of samples. Each new one is blended in by its share of the total so
  // far: weights 1, 1 and 2 use f = 1, 0.5 and 0.5, leaving shares of 1/4, 1/4 and 1/2. The
  // weights therefore need not add up to 1.
  struct Mix {
    D3DXVECTOR3 s{0, 0, 0}, t{0, 0, 0};
    D3DXQUATERNION r{0, 0, 0, 1};
    float weight = 0.0f;
    void add(const D3DXVECTOR3& sc, const D3DXQUATERNION& ro, const D3DXVECTOR3& tr, float w) {
      if (w <= 0.0f) return;
      const float total = weight + w;
      const float f = w / total;
      // The first sample is copied whole, so the initial zeros and identity never leak into the
      // result.
      if (weight == 0.0f) {
        s = sc;
        t = tr;
        r = ro;
      } else {
        D3DXVec3Lerp(&s, &s, &sc, f);
        D3DXVec3Lerp(&t, &t, &tr, f);
        D3DXQuaternionSlerp(&r, &r, &ro, f);
      }
      weight = total;
    }
  };

  // Computes the pose of every output from the current track positions. Tracks are averaged within
  // the low and high priority groups first, and the two groups are then blended with each other.
  void apply() {
    for (auto& o : m_outputs) {
      Mix groups[2];
      for (auto& track : m_tracks) {
        if (!track.desc.Enable || !track.set) continue;
        UINT index;
        // A set need not animate every output. A track whose set lacks this name is passed over
        // and adds no weight.
        if (FAILED(track.set->GetAnimationIndexByName(o.name.c_str(), &index))) continue;
        D3DXVECTOR3 s, t;
        D3DXQUATERNION r;
        if (FAILED(track.set->GetSRT(track.set->GetPeriodicPosition(track.desc.Position), index, &s, &r, &t))) continue;
        groups[track.desc.Priority == D3DXPRIORITY_HIGH ? 1 : 0].add(s, r, t, track.desc.Weight);
      }
      Mix* result;
      Mix blended;
      // The priority blend matters only when both groups contributed: 0 gives the low group, 1 the
      // high group. If one group is empty, the other is used in full whatever the blend value.
      if (groups[0].weight > 0.0f && groups[1].weight > 0.0f) {
        const float b = std::clamp(m_priorityBlend, 0.0f, 1.0f);
        blended = groups[0];
        D3DXVec3Lerp(&blended.s, &groups[0].s, &groups[1].s, b);
        D3DXVec3Lerp(&blended.t, &groups[0].t, &groups[1].t, b);
        D3DXQuaternionSlerp(&blended.r, &groups[0].r, &groups[1].r, b);
        result = &blended;
      } else if (groups[0].weight > 0.0f) {
        result = &groups[0];
      } else if (groups[1].weight > 0.0f) {
        result = &groups[1];
      } else {
        // Nothing contributed, so the targets keep their former contents instead of being reset to
        // identity.
        continue;
      }
      D3DXQUATERNION r;
      // Keys are not required to be unit length, and the rotation matrix below expects a unit
      // quaternion.
      D3DXQuaternionNormalize(&r, &result->r);
      if (o.scale) *o.scale = result->s;
      if (o.rotation) *o.rotation = r;
      if (o.translation) *o.translation = result->t;
      if (o.matrix) {
        D3DXMATRIX sm, rm;
        D3DXMatrixScaling(&sm, result->s.x, result->s.y, result->s.z);
        D3DXMatrixRotationQuaternion(&rm, &r);
        // Scale comes first, then rotation, in the row-vector convention. The multiply writes the
        // whole matrix, so the translation has to go into the fourth row afterwards.
        D3DXMatrixMultiply(o.matrix, &sm, &rm);
        o.matrix->_41 = result->t.x;
        o.matrix->_42 = result->t.y;
        o.matrix->_43 = result->t.z;
      }
    }
  }

  UINT m_maxOutputs, m_maxSets, m_maxEvents;
  std::vector<Output> m_outputs;
  std::vector<LPD3DXANIMATIONSET> m_sets;
  std::vector<Track> m_tracks;
  std::vector<Event> m_events;
  D3DXEVENTHANDLE m_nextHandle = 1;
  double m_time = 0.0;
  float m_priorityBlend = 0.0f;
};

// Lists named frames with parents before children. Siblings are handled by the loop and only
// children recurse, so the depth limit bounds the stack; anything nested deeper is left out.
void collectNamed(D3DXFRAME* f, std::vector<D3DXFRAME*>& out, int depth) {
  for (; f && depth < 4096; f = f->pFrameSibling) {
    if (f->Name) out.push_back(f);
    collectNamed(f->pFrameFirstChild, out, depth + 1);
  }
}

// Gathers mesh vertex positions in root space by carrying the accumulated transform down the tree.
// Siblings share the same parent matrix, and the depth limit works as in collectNamed.
void collectPoints(const D3DXFRAME* f, const D3DXMATRIX& parent, std::vector<D3DXVECTOR3>& pts, int depth) {
  for (; f && depth < 4096; f = f->pFrameSibling) {
    D3DXMATRIX world;
    // Local times parent, in that order for row vectors: a point passes through its own frame
    // first.
    D3DXMatrixMultiply(&world, &f->TransformationMatrix, &parent);
    for (const D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer) {
      ID3DXMesh* m = c->MeshData.Type == D3DXMESHTYPE_MESH ? c->MeshData.pMesh : nullptr;
      if (!m) continue;
      D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
      if (FAILED(m->GetDeclaration(decl))) continue;
      // A negative length counts as zero, so the range never runs backwards and at least one
      // element is copied.
      std::vector<D3DVERTEXELEMENT9> d(decl, decl + std::max(0, declLength(decl)) + 1);
      const D3DVERTEXELEMENT9* pos = findElement(d, D3DDECLUSAGE_POSITION, 0);
      void* p = nullptr;
      if (!pos || FAILED(m->LockVertexBuffer(D3DLOCK_READONLY, &p)) || !p) continue;
      const DWORD stride = m->GetNumBytesPerVertex();
      for (DWORD v = 0; v < m->GetNumVertices(); ++v) {
        float x[4];
        // The index is widened before the multiplication so that offsets into a large buffer do
        // not wrap at 32 bits. With stride 32 and a position offset of 12, vertex 2 is read at
        // byte 76.
        decodeElement(pos->Type, static_cast<const BYTE*>(p) + static_cast<std::size_t>(v) * stride + pos->Offset, x);
        D3DXVECTOR3 q(x[0], x[1], x[2]), w;
        D3DXVec3TransformCoord(&w, &q, &world);
        pts.push_back(w);
      }
      m->UnlockVertexBuffer();
    }
    collectPoints(f->pFrameFirstChild, world, pts, depth + 1);
  }
}

}  // namespace

HRESULT D3DXCreateKeyframedAnimationSet(LPCSTR name, DOUBLE ticksPerSecond, D3DXPLAYBACK_TYPE playback,
                                        UINT numAnimations, UINT numCallbackKeys, const void* /*callbackKeys*/,
                                        LPD3DXKEYFRAMEDANIMATIONSET* animationSet) {
  if (!animationSet) return D3DERR_INVALIDCALL;
  *animationSet = nullptr;
  // The rate divides key times when the period is computed, so zero, negative and NaN rates are
  // refused. Callback keys are not supported, and a nonzero count fails instead of being ignored.
  if (!name || !(ticksPerSecond > 0.0) || numCallbackKeys != 0) return D3DERR_INVALIDCALL;
  auto* s = new (std::nothrow) KeyframedSet(name, ticksPerSecond, playback, numAnimations);
  if (!s) return E_OUTOFMEMORY;
  *animationSet = s;
  return D3D_OK;
}

HRESULT D3DXCreateAnimationController(UINT maxNumAnimationOutputs, UINT maxNumAnimationSets, UINT maxNumTracks,
                                      UINT maxNumEvents, LPD3DXANIMATIONCONTROLLER* animController) {
  if (!animController) return D3DERR_INVALIDCALL;
  *animController = nullptr;
  // Tracks are allocated up front and sit in every output's loop, hence the much lower limit.
  // Event storage grows as events are keyed, so its maximum is not checked here.
  if (maxNumTracks > 1024 || maxNumAnimationOutputs > 0x100000 || maxNumAnimationSets > 0x100000)
    return D3DERR_INVALIDCALL;
  auto* c = new (std::nothrow) Controller(maxNumAnimationOutputs, maxNumAnimationSets, maxNumTracks, maxNumEvents);
  if (!c) return E_OUTOFMEMORY;
  *animController = c;
  return D3D_OK;
}

HRESULT D3DXFrameDestroy(LPD3DXFRAME frame, LPD3DXALLOCATEHIERARCHY alloc) {
  if (!frame || !alloc) return D3DERR_INVALIDCALL;
  HRESULT result = D3D_OK;
  while (frame) {
    // The links are read before the frame and its containers are destroyed, because their memory
    // may be gone afterwards.
    LPD3DXFRAME sibling = frame->pFrameSibling;
    for (LPD3DXMESHCONTAINER c = frame->pMeshContainer; c;) {
      LPD3DXMESHCONTAINER next = c->pNextMeshContainer;
      const HRESULT hr = alloc->DestroyMeshContainer(c);
      // A failure is remembered but does not stop the walk, so the rest of the tree is still
      // destroyed. If several calls fail, the last code is returned.
      if (FAILED(hr)) result = hr;
      c = next;
    }
    if (frame->pFrameFirstChild) {
      const HRESULT hr = D3DXFrameDestroy(frame->pFrameFirstChild, alloc);
      if (FAILED(hr)) result = hr;
    }
    const HRESULT hr = alloc->DestroyFrame(frame);
    if (FAILED(hr)) result = hr;
    frame = sibling;
  }
  return result;
}

// Depth-first search that also covers the siblings of the root. A null name finds the first frame
// without a name, and an empty tree gives null.
LPD3DXFRAME D3DXFrameFind(const D3DXFRAME* root, LPCSTR name) {
  for (const D3DXFRAME* f = root; f; f = f->pFrameSibling) {
    if (f->Name && name && std::strcmp(f->Name, name) == 0) return const_cast<LPD3DXFRAME>(f);
    if (!f->Name && !name) return const_cast<LPD3DXFRAME>(f);
    if (LPD3DXFRAME c = D3DXFrameFind(f->pFrameFirstChild, name)) return c;
  }
  return nullptr;
}

HRESULT D3DXFrameAppendChild(LPD3DXFRAME parent, const D3DXFRAME* child) {
  if (!parent || !child) return D3DERR_INVALIDCALL;
  // Walks to the empty link at the end of the child list, so existing children keep their order.
  // Siblings already chained to the new child come along with it.
  LPD3DXFRAME* slot = &parent->pFrameFirstChild;
  while (*slot) slot = &(*slot)->pFrameSibling;
  *slot = const_cast<LPD3DXFRAME>(child);
  return D3D_OK;
}

// Frames that share a name are counted separately, so the result is always enough for the output
// capacity that D3DXFrameRegisterNamedMatrices needs.
UINT D3DXFrameNumNamedMatrices(const D3DXFRAME* root) {
  std::vector<D3DXFRAME*> named;
  collectNamed(const_cast<D3DXFRAME*>(root), named, 0);
  return static_cast<UINT>(named.size());
}

HRESULT D3DXFrameRegisterNamedMatrices(LPD3DXFRAME root, LPD3DXANIMATIONCONTROLLER controller) {
  if (!root || !controller) return D3DERR_INVALIDCALL;
  std::vector<D3DXFRAME*> named;
  collectNamed(root, named, 0);
  // The controller keeps pointers into the frames, so they must not be destroyed while it can
  // still be advanced. Where names repeat, the last frame visited receives the animation. On
  // failure, outputs registered so far remain.
  for (D3DXFRAME* f : named) {
    const HRESULT hr =
        controller->RegisterAnimationOutput(f->Name, &f->TransformationMatrix, nullptr, nullptr, nullptr);
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

HRESULT D3DXFrameCalculateBoundingSphere(const D3DXFRAME* root, D3DXVECTOR3* center, FLOAT* radius) {
  if (!center || !radius) return D3DERR_INVALIDCALL;
  *center = D3DXVECTOR3(0, 0, 0);
  *radius = 0.0f;
  if (!root) return D3DERR_INVALIDCALL;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  std::vector<D3DXVECTOR3> pts;
  collectPoints(root, identity, pts, 0);
  // A tree without readable vertices is not an error; it reports the zero sphere set above.
  if (pts.empty()) return D3D_OK;
  return D3DXComputeBoundingSphere(pts.data(), static_cast<DWORD>(pts.size()), sizeof(D3DXVECTOR3), center, radius);
}
