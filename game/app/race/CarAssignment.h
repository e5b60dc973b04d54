// CarAssignment: which car object each participant of a race drives, and
// the names the cars race under.
//
// The participants are grouped by car part. A group collects the objects
// whose names begin with the first object name of its part (in the order
// the finder gives them); a group of n participants then clones its first
// object n - 1 times, clone k (1 .. n - 1) named after the first object
// with "_k" appended. Walking the participants in order, each takes the
// next object of its group; a participant whose part is null, or whose
// group has run out of objects, gets none. The cars are then named "CAR_n",
// n counting the assigned cars from 0 in participant order.
//
// Object is any class the hooks understand (the game uses Trov::BaseObjekt).
// Pure logic over the hooks; main thread as the hooks require.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// One participant's wish.
struct CarRequest {
  const void* part = nullptr;  // the car part; null: the participant has none
  std::wstring objectPrefix;   // the first name of the part's object names
};

template <class Object>
struct CarAssignmentHooks {
  // The objects whose names begin with the prefix, in a fixed order.
  std::function<std::vector<Object*>(const std::wstring& prefix)> findObjects;
  // A new copy of the object under that name, registered and initialised;
  // null when it cannot be made.
  std::function<Object*(Object& original, const std::wstring& name)> cloneAs;
};

// "<original>_<k>".
inline std::wstring carCloneName(const std::wstring& original, int k) { return original + L"_" + std::to_wstring(k); }
// "CAR_<n>".
inline std::wstring raceCarName(int n) { return L"CAR_" + std::to_wstring(n); }

// One entry per request: its car, or null.
template <class Object>
std::vector<Object*> assignCars(const std::vector<CarRequest>& requests, const CarAssignmentHooks<Object>& hooks,
                                const std::function<std::wstring(const Object&)>& nameOf) {
  struct Group {
    int participants = 0;
    std::wstring prefix;
    std::vector<Object*> objects;
    std::size_t next = 0;
  };
  std::map<const void*, Group> groups;
  std::vector<const void*> order;
  for (const CarRequest& request : requests) {
    if (request.part == nullptr) continue;
    Group& group = groups[request.part];
    if (group.participants++ == 0) {
      group.prefix = request.objectPrefix;
      order.push_back(request.part);
    }
  }
  for (const void* part : order) {
    Group& group = groups[part];
    if (!group.prefix.empty() && hooks.findObjects) group.objects = hooks.findObjects(group.prefix);
    if (group.objects.empty() || !hooks.cloneAs) continue;
    Object* first = group.objects.front();
    for (int k = 1; k < group.participants; ++k) {
      if (Object* copy = hooks.cloneAs(*first, carCloneName(nameOf(*first), k))) group.objects.push_back(copy);
    }
  }
  std::vector<Object*> cars;
  cars.reserve(requests.size());
  for (const CarRequest& request : requests) {
    Object* car = nullptr;
    if (request.part != nullptr) {
      Group& group = groups[request.part];
      if (group.next < group.objects.size()) car = group.objects[group.next++];
    }
    cars.push_back(car);
  }
  return cars;
}
