// Collision sounds: which cue each side of a contact plays, chosen by the
// actor groups of the two physics actors and by the contact's energy.
//
// A "SOUND_KOLL" file:
//
//   <SOUND_KOLL DEFAULT_MATRIX="Standard">
//     <COLL_MATRIX NAME="Standard">
//       <KOLL_EINTRAG ACTOR_GROUP_A="AUTOS_AG" ACTOR_GROUP_B="BEGRENZUNG_AG">
//         <ENERGY SOUND_A="Car_Hit" SOUND_B="Fence_Hit"/>
//         <ENERGY_HIGH SOUND_A="Car_Crash" SOUND_B="Fence_Crash"/>
//       </KOLL_EINTRAG>
//     </COLL_MATRIX>
//   </SOUND_KOLL>
//
// "ENERGY" gives both the low and the high names; "ENERGY_LOW" and
// "ENERGY_HIGH" override their own pair. Group names are resolved to the
// group numbers of the active physics scene through an ActorGroupLookup,
// which the scene loader hands in (the physics layer fills it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"

namespace Trov {

class XMLNode;

// The actor groups of a physics scene, by name: the number of the group of
// that name, or of the scene's first ("DEFAULT") group when the name is
// unknown.
class ActorGroupLookup {
 public:
  virtual ~ActorGroupLookup() = default;
  virtual std::uint16_t findGroupNumber(const std::wstring& name) const = 0;
};

struct KollisionSoundEintrag {
  std::wstring groupNameA;
  std::wstring groupNameB;
  std::uint16_t groupA = 0;
  std::uint16_t groupB = 0;
  std::wstring lowSoundA;
  std::wstring lowSoundB;
  std::wstring highSoundA;
  std::wstring highSoundB;

  // Reads one "KOLL_EINTRAG" node (missing texts stay empty).
  void load(const XMLNode& node);
  // Group numbers from the scene; without one the warning
  // "Trov::KollisionSoundEintrag::init failed! No PhysXScene" and the
  // numbers stay.
  void init(const ActorGroupLookup* scene);
  // The names for a contact of groups a and b (either order); each side gets
  // its own group's low or high name. False leaves the outputs alone.
  bool match(std::uint16_t a, std::wstring& soundA, bool lowA, std::uint16_t b, std::wstring& soundB, bool lowB) const;
};

class KollisionsSoundMatrix : public NamedObject {
 public:
  // Name from "NAME", entries from the "KOLL_EINTRAG" children in order.
  explicit KollisionsSoundMatrix(const XMLNode& node);

  // Resolves every entry, last first.
  void initEntries(const ActorGroupLookup* scene);
  // The last entry that matches wins; false leaves the outputs alone.
  bool findSounds(std::uint16_t a, std::wstring& soundA, bool lowA, std::uint16_t b, std::wstring& soundB,
                  bool lowB) const;

  const std::vector<KollisionSoundEintrag>& getEntries() const { return m_entries; }

 private:
  std::vector<KollisionSoundEintrag> m_entries;
};

class KollisionsSoundMatrixManager {
 public:
  static KollisionsSoundMatrixManager* getInstance();
  ~KollisionsSoundMatrixManager();
  KollisionsSoundMatrixManager(const KollisionsSoundMatrixManager&) = delete;
  KollisionsSoundMatrixManager& operator=(const KollisionsSoundMatrixManager&) = delete;

  // Appends a matrix per "COLL_MATRIX" child (a name loaded before is loaded
  // again); "DEFAULT_MATRIX" then makes the last loaded matrix of that name
  // active (null when none has it); without it the active matrix stays.
  void loadMatrices(const XMLNode& root);
  // False without an active matrix, else the active matrix's answer.
  bool findSounds(std::uint16_t a, std::wstring& soundA, bool lowA, std::uint16_t b, std::wstring& soundB,
                  bool lowB) const;
  // Releases every matrix and clears the active one.
  void releaseAll();

  KollisionsSoundMatrix* getActiveMatrix() const { return m_active; }
  std::size_t getMatrixCount() const { return m_matrices.size(); }

 private:
  KollisionsSoundMatrixManager() = default;

  std::vector<KollisionsSoundMatrix*> m_matrices;
  KollisionsSoundMatrix* m_active = nullptr;
};

}  // namespace Trov
