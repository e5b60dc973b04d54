/*
 * Converts collision shape parameters and the PhysX actor and body descriptions to configuration
 * nodes and back. Flags travel as names: loading ORs together the values of the names it finds in
 * a table, and saving walks the same table, so a bit without a name there is not written. Numbers
 * go through small helpers that leave a field at its default when the key is absent. Load and save
 * functions come in pairs that have to agree on keys and tables.
 */
#include "engine/physics/PhysXDescriptions.h"

#include "engine/core/XMLNode.h"
#include "engine/physics/PhysXMeshData.h"

namespace Trov {

namespace {

struct FlagName {
  const wchar_t* name;
  std::uint32_t value;
};

// In the order they are tested and written.
const FlagName kShapeFlags[] = {
    {L"NX_SF_DISABLE_COLLISION", 0x10},
    {L"NX_SF_DISABLE_RAYCASTING", 0x40},
    {L"NX_TRIGGER_ON_ENTER", 0x1},
    {L"NX_TRIGGER_ON_LEAVE", 0x2},
    {L"NX_TRIGGER_ON_STAY", 0x4},
    {L"NX_SF_VISUALIZATION", 0x8},
    {L"NX_SF_DISABLE_RESPONSE", 0x1000},
    {L"NX_SF_DYNAMIC_DYNAMIC_CCD", 0x2000},
    {L"NX_SF_DISABLE_SCENE_QUERIES", 0x4000},
    {L"NX_SF_CLOTH_TWOWAY", 0x20000},
    {L"NX_SF_SOFTBODY_TWOWAY", 0x100000},
    {L"NX_SF_FLUID_TWOWAY", 0x800},
};

const FlagName kActorFlags[] = {
    {L"NX_AF_DISABLE_COLLISION", 0x1},
    {L"NX_AF_DISABLE_RESPONSE", 0x2},
    {L"NX_AF_LOCK_COM", 0x4},
    {L"NX_AF_FLUID_DISABLE_COLLISION", 0x8},
    {L"NX_AF_CONTACT_MODIFICATION", 0x10},
    {L"NX_AF_FORCE_CONE_FRICTION", 0x20},
    {L"NX_AF_USER_ACTOR_PAIR_FILTERING", 0x40},
};

// The combined entries cover their axes: 0x2 + 0x4 + 0x8 = 0xE and 0x10 + 0x20 + 0x40 = 0x70.
// saveBodyDesc recognises them by these two values, so a change here has to be made there as well.
const FlagName kBodyFlags[] = {
    {L"FROZE_POS_X", 0x2},  {L"FROZE_POS_Y", 0x4},     {L"FROZE_POS_Z", 0x8},  {L"FROZE_POS", 0xE},
    {L"FROZE_ROT_X", 0x10}, {L"FROZE_ROT_Y", 0x20},    {L"FROZE_ROT_Z", 0x40}, {L"FROZE_ROT", 0x70},
    {L"KINEMATIC", 0x80},   {L"DISABLE_GRAVITY", 0x1},
};

// The position in this list is the m_type number, so reordering it changes the meaning of types
// held as numbers. The loops and checks on m_type use a literal 5, which must follow the length.
const wchar_t* const kTypeNames[] = {L"BOX", L"CAPSULE", L"SPHERE", L"CONVEX", L"TRI"};

// The table size is deduced from the array, so a new entry needs no other change. Unknown names
// are skipped, repeated ones do no harm, and a missing node gives 0.
template <std::size_t N>
std::uint32_t readFlags(const XMLNode* node, const FlagName (&table)[N]) {
  std::uint32_t flags = 0;
  if (!node) return 0;
  for (const XMLProperty* p : node->getProperties())
    for (const FlagName& f : table)
      if (p->getValue() == f.name) flags |= f.value;
  return flags;
}

void readFloat(const XMLNode& node, const wchar_t* name, float& value) {
  if (const XMLAttribute* a = node.getAttribute(name)) value = a->getFloat();
}

void writeFloat(XMLNode& node, const wchar_t* name, float value) {
  node.addAttribute(new XMLAttribute(name, static_cast<double>(value)));
}

// Returns the child already attached, so callers fill it in after it has joined the tree.
XMLNode* addChild(XMLNode& node, const wchar_t* name) {
  XMLNode* child = new XMLNode(name);
  node.addChild(child);
  return child;
}

}  // namespace

// Resets the whole object first, so loading into a used one keeps nothing of its former shape. A
// TYPE that matches no name leaves the default type.
void PhysXShapeParam::load(const XMLNode& node, const PhysXMeshLookup& meshes) {
  *this = PhysXShapeParam();
  if (const XMLAttribute* t = node.getAttribute(L"TYPE"))
    for (int i = 0; i < 5; ++i)
      if (t->getValue() == kTypeNames[i]) m_type = i;
  if (const XMLNode* pos = node.getChild(L"LOCAL_POS")) {
    const wchar_t* rel[3] = {L"X_REL", L"Y_REL", L"Z_REL"};
    const wchar_t* off[3] = {L"X_OFF", L"Y_OFF", L"Z_OFF"};
    for (int i = 0; i < 3; ++i) readFloat(*pos, rel[i], m_posRel[i]), readFloat(*pos, off[i], m_posOff[i]);
  }
  if (const XMLNode* params = node.getChild(L"PARAMS")) {
    // RADIUS shares slot 0 with SIZE_REL_X, which is read after it: with RADIUS 2 and SIZE_REL_X 3
    // the slot ends as 3, and with RADIUS alone it stays 2.
    readFloat(*params, L"RADIUS", m_sizeRel[0]);
    const wchar_t* rel[3] = {L"SIZE_REL_X", L"SIZE_REL_Y", L"SIZE_REL_Z"};
    const wchar_t* off[3] = {L"SIZE_OFF_X", L"SIZE_OFF_Y", L"SIZE_OFF_Z"};
    for (int i = 0; i < 3; ++i) readFloat(*params, rel[i], m_sizeRel[i]), readFloat(*params, off[i], m_sizeOff[i]);
  }
  // Assigned, not added: without a FLAGS child the shape ends with no flags at all.
  m_flags = readFlags(node.getChild(L"FLAGS"), kShapeFlags);
  // The mesh is looked up by name, and only when the caller passed a usable lookup; otherwise
  // m_mesh stays as the reset left it.
  if (const XMLAttribute* mesh = node.getAttribute(L"MESH"))
    if (meshes) m_mesh = meshes(mesh->getValue());
  if (const XMLAttribute* a = node.getAttribute(L"MATERIAL_NAME")) m_materialName = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"GROUP")) m_groupName = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"ACTOR_GROUP")) m_actorGroupName = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"DOM_GROUP")) m_dominanceGroupName = a->getValue();
}

void PhysXShapeParam::save(XMLNode& node) const {
  // A type outside 0 to 4 has no name and is left out, so loading the node again gives the default
  // type.
  if (m_type >= 0 && m_type < 5) node.addAttribute(new XMLAttribute(L"TYPE", kTypeNames[m_type]));
  XMLNode* pos = addChild(node, L"LOCAL_POS");
  const wchar_t* posRel[3] = {L"X_REL", L"Y_REL", L"Z_REL"};
  const wchar_t* posOff[3] = {L"X_OFF", L"Y_OFF", L"Z_OFF"};
  for (int i = 0; i < 3; ++i) writeFloat(*pos, posRel[i], m_posRel[i]);
  for (int i = 0; i < 3; ++i) writeFloat(*pos, posOff[i], m_posOff[i]);
  // A radius is written as SIZE_REL_X, not as RADIUS; load puts both into the same slot, so the
  // value survives the round trip.
  XMLNode* params = addChild(node, L"PARAMS");
  const wchar_t* rel[3] = {L"SIZE_REL_X", L"SIZE_REL_Y", L"SIZE_REL_Z"};
  const wchar_t* off[3] = {L"SIZE_OFF_X", L"SIZE_OFF_Y", L"SIZE_OFF_Z"};
  for (int i = 0; i < 3; ++i) writeFloat(*params, rel[i], m_sizeRel[i]);
  for (int i = 0; i < 3; ++i) writeFloat(*params, off[i], m_sizeOff[i]);
  XMLNode* flags = addChild(node, L"FLAGS");
  for (const FlagName& f : kShapeFlags)
    if (m_flags & f.value) flags->addProperty(new XMLProperty(f.name));
  // The mesh name is written only when there is a mesh, while the four names below are written
  // even when empty.
  if (m_mesh) node.addAttribute(new XMLAttribute(L"MESH", m_mesh->getMeshName()));
  node.addAttribute(new XMLAttribute(L"MATERIAL_NAME", m_materialName));
  node.addAttribute(new XMLAttribute(L"GROUP", m_groupName));
  node.addAttribute(new XMLAttribute(L"ACTOR_GROUP", m_actorGroupName));
  node.addAttribute(new XMLAttribute(L"DOM_GROUP", m_dominanceGroupName));
}

NxActorDesc loadActorDesc(const XMLNode& node) {
  NxActorDesc desc;
  readFloat(node, L"DENSITY", desc.density);
  // Replaces the flags NxActorDesc starts with, so a node without ACTOR_FLAGS gives 0 rather than
  // the descriptor's default.
  desc.flags = readFlags(node.getChild(L"ACTOR_FLAGS"), kActorFlags);
  // The actor's GROUP is a number here, while a shape's GROUP is kept as a name.
  if (const XMLAttribute* a = node.getAttribute(L"GROUP")) desc.group = static_cast<NxActorGroup>(a->getInt());
  return desc;
}

void saveActorDesc(const NxActorDesc& desc, XMLNode& node) {
  writeFloat(node, L"DENSITY", desc.density);
  node.addAttribute(new XMLAttribute(L"GROUP", static_cast<int>(desc.group)));
  // The child is added even when no flag is set; readFlags gives 0 for an empty node just as for a
  // missing one.
  XMLNode* flags = addChild(node, L"ACTOR_FLAGS");
  for (const FlagName& f : kActorFlags)
    if (desc.flags & f.value) flags->addProperty(new XMLProperty(f.name));
}

NxBodyDesc loadBodyDesc(const XMLNode& node) {
  NxBodyDesc desc;
  // Every loaded body starts with these bits in place of the descriptor's own flags. The names
  // read below can only add to them, and since none of them is in kBodyFlags, saveBodyDesc does
  // not write them; loading puts them back.
  desc.flags = 0x900;
  readFloat(node, L"MASS", desc.mass);
  readFloat(node, L"SLEEP_ANGULAR_SPEED", desc.sleepAngularVelocity);
  readFloat(node, L"SLEEP_LINEAR_SPEED", desc.sleepLinearVelocity);
  readFloat(node, L"SLEEP_ENERGY", desc.sleepEnergyThreshold);
  readFloat(node, L"SLEEP_DAMPING", desc.sleepDamping);
  readFloat(node, L"MAX_ANGULAR_SPEED", desc.maxAngularVelocity);
  // Only the translation of the mass pose is read, and an axis that is missing keeps the
  // descriptor's value.
  if (const XMLNode* c = node.getChild(L"MASS_CENTER")) {
    readFloat(*c, L"X", desc.massLocalPose.t.x);
    readFloat(*c, L"Y", desc.massLocalPose.t.y);
    readFloat(*c, L"Z", desc.massLocalPose.t.z);
  }
  desc.flags |= readFlags(node.getChild(L"FLAGS"), kBodyFlags);
  return desc;
}

void saveBodyDesc(const NxBodyDesc& desc, XMLNode& node) {
  writeFloat(node, L"MASS", desc.mass);
  writeFloat(node, L"SLEEP_ANGULAR_SPEED", desc.sleepAngularVelocity);
  writeFloat(node, L"SLEEP_LINEAR_SPEED", desc.sleepLinearVelocity);
  writeFloat(node, L"SLEEP_ENERGY", desc.sleepEnergyThreshold);
  writeFloat(node, L"SLEEP_DAMPING", desc.sleepDamping);
  writeFloat(node, L"MAX_ANGULAR_SPEED", desc.maxAngularVelocity);
  XMLNode* centre = addChild(node, L"MASS_CENTER");
  writeFloat(*centre, L"X", desc.massLocalPose.t.x);
  writeFloat(*centre, L"Y", desc.massLocalPose.t.y);
  writeFloat(*centre, L"Z", desc.massLocalPose.t.z);
  XMLNode* flags = addChild(node, L"FLAGS");
  for (const FlagName& f : kBodyFlags) {
    // A group name ("FROZE_POS", "FROZE_ROT") is written only when all of
    // its axes are frozen: reading it back sets all of them.
    const bool group = f.value == 0xE || f.value == 0x70;
    // With flags 0x6 (X and Y frozen), 0x6 & 0xE is 0x6, not 0xE, so only the two axis names are
    // written. With 0xE all three axes and FROZE_POS are written, which load ORs back to 0xE.
    // Testing the group for any bit would freeze Z as well after a reload.
    const bool set = group ? (desc.flags & f.value) == f.value : (desc.flags & f.value) != 0;
    if (set) flags->addProperty(new XMLProperty(f.name));
  }
}

}  // namespace Trov
