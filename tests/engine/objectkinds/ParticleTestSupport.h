// A particle world of the tests: an object registry with a copyable prop, and
// the scene hooks recording what was put into and taken out of the scene.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/ObjektManager.h"

namespace particletest {

class Prop : public Trov::BaseObjekt {
 public:
  explicit Prop(const std::wstring& name) : BaseObjekt(name) {}
  Prop(const Prop& other) = default;
  Trov::BaseObjekt* clone() const override { return new Prop(*this); }

 protected:
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_position, m_position); }
};

inline Trov::XMLNode parse(const std::wstring& text) {
  Trov::XMLNode node;
  node.load(text, 1);
  return node;
}

// Hands the manager this world for the test's life and clears it after.
struct World {
  World() {
    prop = new Prop(L"STAUB");
    objects.add(prop, true);
    Trov::PartikelWorld world;
    world.objects = &objects;
    world.insertIntoScene = [this](Trov::BaseObjekt* o) { inScene.push_back(o); };
    world.removeFromScene = [this](Trov::BaseObjekt* o) {
      inScene.erase(std::remove(inScene.begin(), inScene.end(), o), inScene.end());
    };
    world.activePhysXScene = [this] { return physXScene; };
    manager().clear();
    manager().setWorld(world);
  }
  ~World() {
    manager().clear();
    manager().setWorld(Trov::PartikelWorld());
  }
  static Trov::PartikelManager& manager() { return *Trov::PartikelManager::getInstance(); }

  Trov::ObjektManager objects;
  Prop* prop = nullptr;
  std::vector<Trov::BaseObjekt*> inScene;
  Trov::PhysXScene* physXScene = nullptr;
};

}  // namespace particletest
