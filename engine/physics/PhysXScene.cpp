/*
 * Builds a physics world from its configuration node and keeps the tables that translate names
 * into SDK numbers and materials. The constructor first creates the "DEFAULT" groups, then the SDK
 * scene, and then lets one loader per section fill its table and set the pair rules in the scene.
 * The loaders rely on both steps: they write to m_scene unchecked and dereference group lookups
 * that fall back to entry 0. The destructor runs the other way, announcing the release, giving up
 * the SDK scene and finally dropping the tables.
 */
#include "engine/physics/PhysXScene.h"

#include "engine/core/XMLNode.h"
#include "engine/physics/PhysXEngine.h"
#include "platform/win32/clock.h"

namespace Trov {

namespace {

// Called with the table's size before the new entry is added, so a group's number equals its
// index: with only "DEFAULT" present the size is 1, and the first loaded group becomes number 1.
std::uint16_t groupNumber(std::size_t tableSize) { return static_cast<std::uint16_t>(tableSize); }

// A missing attribute and an empty one look the same to callers.
std::wstring attributeText(const XMLNode& node, const wchar_t* name) {
  const XMLAttribute* a = node.getAttribute(name);
  return a ? a->getValue() : std::wstring();
}

// Each of "X", "Y", "Z" that the node has replaces that component.
void readVector(const XMLNode& node, NxVec3& v) {
  if (const XMLAttribute* a = node.getAttribute(L"X")) v.x = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"Y")) v.y = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"Z")) v.z = a->getFloat();
}

// The position in names is the enum value, so the order must follow NxFilterOp: "NOR" is at index
// 4 and gives NxFilterOp(4). Unknown text leaves op untouched, which lets the caller preset a
// default.
bool parseFilterOp(const std::wstring& text, NxFilterOp& op) {
  static const wchar_t* const names[] = {L"AND", L"OR", L"XOR", L"NAND", L"NOR", L"NXOR", L"S_AND"};
  for (int i = 0; i < 7; ++i)
    if (text == names[i]) return op = NxFilterOp(i), true;
  return false;
}

// Works like parseFilterOp, with the order tied to NxCombineMode: "MULTIPLY" gives value 2.
// Unknown text keeps the mode already in the descriptor.
bool parseCombine(const std::wstring& text, NxCombineMode& mode) {
  static const wchar_t* const names[] = {L"AVERAGE", L"MIN", L"MULTIPLY", L"MAX"};
  for (int i = 0; i < 4; ++i)
    if (text == names[i]) return mode = NxCombineMode(i), true;
  return false;
}

// An unknown word gives 0 and so adds nothing when the results are ORed. "NX_NOTIFY_ALL" is the
// union of 0x2 to 0x400, that is 0x7FE; it includes neither "NX_IGNORE_PAIR" nor
// "NX_NOTIFY_CONTACT_MODIFICATION".
NxU32 pairFlagValue(const std::wstring& word) {
  static const struct {
    const wchar_t* name;
    NxU32 value;
  } flags[] = {{L"NX_IGNORE_PAIR", 0x1},
               {L"NX_NOTIFY_ON_START_TOUCH", 0x2},
               {L"NX_NOTIFY_ON_END_TOUCH", 0x4},
               {L"NX_NOTIFY_ON_TOUCH", 0x8},
               {L"NX_NOTIFY_ON_IMPACT", 0x10},
               {L"NX_NOTIFY_ON_ROLL", 0x20},
               {L"NX_NOTIFY_ON_SLIDE", 0x40},
               {L"NX_NOTIFY_FORCES", 0x80},
               {L"NX_NOTIFY_ON_START_TOUCH_FORCE_THRESHOLD", 0x100},
               {L"NX_NOTIFY_ON_END_TOUCH_FORCE_THRESHOLD", 0x200},
               {L"NX_NOTIFY_ON_TOUCH_FORCE_THRESHOLD", 0x400},
               {L"NX_NOTIFY_CONTACT_MODIFICATION", 0x10000},
               {L"NX_NOTIFY_ALL", 0x7FE}};
  for (const auto& f : flags)
    if (word == f.name) return f.value;
  return 0;
}

}  // namespace

// Entry 0 is named "DEFAULT_MATERIAL", so a request for "DEFAULT" normally reaches it through the
// fallback and not by a match.
PhysXMaterial* findMaterialByName(const std::vector<PhysXMaterial*>& table, const std::wstring& name) {
  for (PhysXMaterial* m : table)
    if (m && m->getName() == name) return m;
  return table.empty() ? nullptr : table[0];
}

PhysXMaterial* findMaterialByIndex(const std::vector<PhysXMaterial*>& table, NxMaterialIndex index) {
  for (PhysXMaterial* m : table)
    if (m && m->getMaterialIndex() == index) return m;
  return table.empty() ? nullptr : table[0];
}

NxGroupsMask parseGroupsMask(const std::wstring& text) {
  NxGroupsMask mask;
  NxU32* words[4] = {&mask.bits0, &mask.bits1, &mask.bits2, &mask.bits3};
  const std::size_t n = text.size();
  // Walks from the last character to the first, 32 bits to a word. For "110", j = 1 and j = 2 set
  // bits 1 and 2 of bits0; the 33rd character from the right (j = 32) sets bit 0 of bits1.
  for (std::size_t j = 0; j < n && j < 128; ++j)
    if (text[n - 1 - j] == L'1') *words[j / 32] |= 1u << (j % 32);
  return mask;
}

// Shapes are reported in no particular order, so returning true to continue the query is
// essential: stopping at the first report could miss a nearer hit.
bool PhysXScene::HitHelper::onHit(const NxRaycastHit& hit) {
  if (hit.distance <= best.distance) best = hit;
  return true;
}

void PhysXScene::waitUntilWritable(NxScene& scene) {
  // The scene is not writable from the start of a step until the game's
  // update fetches its results, on this very thread: polling for that here
  // would never end. What a write must not meet is the simulation itself,
  // so the wait is for the running step to finish.
  if (!scene.isWritable()) scene.checkResults(NX_RIGID_BODY_FINISHED, true);
}

PhysXScene::PhysXScene(PhysXEngine* engine, const XMLNode& node) : NamedObject(node), m_engine(engine) {
  // The default groups are created before the early returns below, so they exist even when no SDK
  // scene does. Their number 0 matches their index.
  NxGroupsMask first;
  first.bits0 = 1;
  m_collisionGroups.push_back(new PhysXCollsionGroup(L"DEFAULT", 0, first));
  m_dominanceGroups.push_back(new PhysXDominanceGroup(L"DEFAULT", 0));
  m_actorGroups.push_back(new PhysXActorGroup(L"DEFAULT", 0));

  // Components missing from "GRAVITATION" keep these values: a node with only Y = -10 gives (0,
  // -10, 0).
  NxVec3 gravity(0.0f, -29.8f, 0.0f);
  if (const XMLNode* g = node.getChild(L"GRAVITATION")) readVector(*g, gravity);

  NxPhysicsSDK* sdk = engine ? engine->getSDK() : nullptr;
  if (!sdk) return;
  NxSceneDesc desc;
  desc.gravity = gravity;
  // With fixed steps of 1/60 s and at most 8 of them, one simulate call advances the scene by no
  // more than 8/60 s, about 0.133 s.
  desc.maxTimestep = kStepLength;
  desc.maxIter = 8;
  desc.timeStepMethod = NX_TIMESTEP_FIXED;
  // Steps run on a separate thread and the scene's own mutex is off, so code that writes to the
  // scene must coordinate with a running step itself; see waitUntilWritable.
  desc.flags = NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_DISABLE_SCENE_MUTEX;
  desc.simType = NX_SIMULATION_HW;
  m_scene = sdk->createScene(desc);
  // Hardware simulation is tried first; the same descriptor is then used again for software.
  if (!m_scene) {
    desc.simType = NX_SIMULATION_SW;
    m_scene = sdk->createScene(desc);
  }
  if (!m_scene) return;

  // Index 0 is the scene's default material. It gets these values even without a "MATERIALIEN"
  // section.
  NxMaterial* defaults = m_scene->getMaterialFromIndex(0);
  defaults->setRestitution(0.5f);
  defaults->setStaticFriction(0.5f);
  defaults->setDynamicFriction(0.5f);

  if (const XMLNode* c = node.getChild(L"COLLISION_GROUPS")) loadCollisionGroups(*c);
  if (const XMLNode* c = node.getChild(L"DOMINANCE_GROUPS")) loadDominanceGroups(*c);
  if (const XMLNode* c = node.getChild(L"MATERIALIEN")) loadMaterials(*c);
  if (const XMLNode* c = node.getChild(L"ACTOR_GROUPS")) loadActorGroups(*c);

  // A step of zero length advances no time; flushStream sends the buffered commands off so that it
  // starts. Its results are left for a later fetch.
  m_scene->simulate(0.0f);
  m_scene->flushStream();
}

PhysXScene::~PhysXScene() {
  releasedSignal.emit(*this);
  // Needs the SDK to be alive, which is why the engine releases its scenes before the SDK. The
  // NxMaterial pointers in m_materials die with the scene; the wrappers released below do not
  // touch them.
  if (m_scene && m_engine && m_engine->getSDK()) m_engine->getSDK()->releaseScene(*m_scene);
  m_scene = nullptr;
  releaseNamedObjects(m_actorGroups);
  releaseNamedObjects(m_dominanceGroups);
  releaseNamedObjects(m_materials);
  releaseNamedObjects(m_collisionGroups);
}

void PhysXScene::loadCollisionGroups(const XMLNode& node) {
  for (int i = 0, n = node.getChildCount(L"COLL_GROUP"); i < n; ++i) {
    const XMLNode* g = node.getChild(L"COLL_GROUP", i);
    m_collisionGroups.push_back(new PhysXCollsionGroup(attributeText(*g, L"NAME"),
                                                       groupNumber(m_collisionGroups.size()),
                                                       parseGroupsMask(attributeText(*g, L"GROUP_MASK"))));
  }
  // Enables the pairs first, so that the "COLL_GROUP_FLAG" entries below act as exceptions. When
  // several entries name the same pair, the last one wins.
  for (NxCollisionGroup i = 0; i < 31; ++i)
    for (NxCollisionGroup j = 0; j < 31; ++j) m_scene->setGroupCollisionFlag(i, j, true);
  for (int i = 0, n = node.getChildCount(L"COLL_GROUP_FLAG"); i < n; ++i) {
    const XMLNode* f = node.getChild(L"COLL_GROUP_FLAG", i);
    // An unknown or missing group name selects "DEFAULT", so a misspelt entry changes the rule for
    // group 0 instead of being skipped.
    const PhysXCollsionGroup* a = findGroupByName(m_collisionGroups, attributeText(*f, L"GROUP_A"));
    const PhysXCollsionGroup* b = findGroupByName(m_collisionGroups, attributeText(*f, L"GROUP_B"));
    const XMLAttribute* enabled = f->getAttribute(L"ENABLED");
    m_scene->setGroupCollisionFlag(a->getGroupNumber(), b->getGroupNumber(), enabled ? enabled->getBool() : true);
  }
  if (!node.getChild(L"GROUP_MASK_PARAMS")) return;
  const NxGroupsMask c0 = parseGroupsMask(attributeText(node, L"C0"));
  const NxGroupsMask c1 = parseGroupsMask(attributeText(node, L"C1"));
  const XMLAttribute* filter = node.getAttribute(L"FILTER");
  NxFilterOp ops[3] = {NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND};
  const wchar_t* keys[3] = {L"OP0", L"OP1", L"OP2"};
  for (int i = 0; i < 3; ++i) parseFilterOp(attributeText(node, keys[i]), ops[i]);
  m_scene->setFilterOps(ops[0], ops[1], ops[2]);
  m_scene->setFilterBool(filter ? filter->getBool() : true);
  m_scene->setFilterConstant0(c0);
  m_scene->setFilterConstant1(c1);
}

void PhysXScene::loadDominanceGroups(const XMLNode& node) {
  for (int i = 0, n = node.getChildCount(L"DOMINANCE_GROUP"); i < n; ++i) {
    const XMLNode* g = node.getChild(L"DOMINANCE_GROUP", i);
    m_dominanceGroups.push_back(
        new PhysXDominanceGroup(attributeText(*g, L"NAME"), groupNumber(m_dominanceGroups.size())));
  }
  // Pairs are read after all groups, so they may name any group regardless of the order in the
  // node.
  for (int i = 0, n = node.getChildCount(L"DOMINANCE_GROUP_PAIR"); i < n; ++i) {
    const XMLNode* p = node.getChild(L"DOMINANCE_GROUP_PAIR", i);
    const PhysXDominanceGroup* a = findGroupByName(m_dominanceGroups, attributeText(*p, L"GROUP_A"));
    const PhysXDominanceGroup* b = findGroupByName(m_dominanceGroups, attributeText(*p, L"GROUP_B"));
    // Starts at 1 to 1, where both sides affect each other. An entry with only VALUE_B = 0 gives
    // the pair (1, 0).
    NxConstraintDominance dominance(1.0f, 1.0f);
    if (const XMLAttribute* v = p->getAttribute(L"VALUE_A")) dominance.dominance0 = v->getFloat();
    if (const XMLAttribute* v = p->getAttribute(L"VALUE_B")) dominance.dominance1 = v->getFloat();
    m_scene->setDominanceGroupPair(a->getGroupNumber(), b->getGroupNumber(), dominance);
  }
}

void PhysXScene::loadMaterials(const XMLNode& node) {
  // Must be pushed first: the lookups fall back to entry 0, which thereby is the scene's default
  // material.
  m_materials.push_back(new PhysXMaterial(L"DEFAULT_MATERIAL", m_scene->getMaterialFromIndex(0), this));
  for (int i = 0, n = node.getChildCount(L"MATERIAL"); i < n; ++i) {
    const XMLNode* m = node.getChild(L"MATERIAL", i);
    // Attributes that are absent keep the descriptor's own defaults, not the 0.5 set on the
    // default material.
    NxMaterialDesc desc;
    if (const XMLAttribute* a = m->getAttribute(L"STATIC_FRICTION")) desc.staticFriction = a->getFloat();
    if (const XMLAttribute* a = m->getAttribute(L"DYNAMIC_FRICTION")) desc.dynamicFriction = a->getFloat();
    if (const XMLAttribute* a = m->getAttribute(L"RESTITUTION")) desc.restitution = a->getFloat();
    if (const XMLAttribute* a = m->getAttribute(L"FLAGS")) {
      // The added space ends the last word inside the loop, so it needs no handling afterwards.
      // Repeated spaces produce empty words that match no flag.
      std::wstring words = a->getValue() + L" ";
      std::wstring word;
      for (wchar_t c : words) {
        if (c != L' ') {
          word += c;
          continue;
        }
        if (word == L"NX_MF_ANISOTROPIC") desc.flags |= NX_MF_ANISOTROPIC;
        if (word == L"NX_MF_DISABLE_FRICTION") desc.flags |= NX_MF_DISABLE_FRICTION;
        if (word == L"NX_MF_DISABLE_STRONG_FRICTION") desc.flags |= NX_MF_DISABLE_STRONG_FRICTION;
        word.clear();
      }
    }
    parseCombine(attributeText(*m, L"FRICTION_COMBINE"), desc.frictionCombineMode);
    parseCombine(attributeText(*m, L"RESTITUTION_COMBINE"), desc.restitutionCombineMode);
    NxMaterial* material = m_scene->createMaterial(desc);
    m_materials.push_back(new PhysXMaterial(*m, material, this));
  }
}

void PhysXScene::loadActorGroups(const XMLNode& node) {
  for (int i = 0, n = node.getChildCount(L"ACTOR_GROUP"); i < n; ++i) {
    const XMLNode* g = node.getChild(L"ACTOR_GROUP", i);
    m_actorGroups.push_back(new PhysXActorGroup(attributeText(*g, L"NAME"), groupNumber(m_actorGroups.size())));
  }
  for (int i = 0, n = node.getChildCount(L"ACTOR_PAIR_FLAG"); i < n; ++i) {
    const XMLNode* p = node.getChild(L"ACTOR_PAIR_FLAG", i);
    const PhysXActorGroup* a = findGroupByName(m_actorGroups, attributeText(*p, L"GROUP_A"));
    const PhysXActorGroup* b = findGroupByName(m_actorGroups, attributeText(*p, L"GROUP_B"));
    // Flags are built from zero, so a pair entry without a recognised word clears the flags of
    // that pair. Only property values are compared; their names play no part.
    NxU32 flags = 0;
    for (const XMLProperty* property : p->getProperties()) flags |= pairFlagValue(property->getValue());
    m_scene->setActorGroupPairFlags(a->getGroupNumber(), b->getGroupNumber(), flags);
  }
}

NxU32 PhysXScene::raycastClosest(NxRaycastHit& hit, const NxVec3& origin, const NxVec3& direction, float maxDistance,
                                 const NxGroupsMask* groupsMask, std::uint16_t groupBits, const NxVec3& offset) const {
  HitHelper helper;
  NxU32 count = 0;
  if (m_scene) {
    // The offset moves the ray's start, so hit distances are measured from origin + offset. The
    // direction is passed on unchanged and should have unit length.
    const NxVec3 start(static_cast<float>(double(origin.x) + offset.x), static_cast<float>(double(origin.y) + offset.y),
                       static_cast<float>(double(origin.z) + offset.z));
    // groupBits holds one bit per collision group: 0x5 admits groups 0 and 2. With 16 bits, only
    // groups 0 to 15 can be selected.
    count = m_scene->raycastAllShapes(NxRay(start, direction), helper, NX_ALL_SHAPES, NxU32(groupBits), maxDistance,
                                      0xFFFFFFFFu, groupsMask);
  }
  hit = helper.best;
  return count;
}

}  // namespace Trov
