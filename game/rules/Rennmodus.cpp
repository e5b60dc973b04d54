/*
 * Runs a race mode as two nested states, one for the mode and one for the round. startModus
 * creates the participants, startRound hands out car parts and shuffles the grid, and laps
 * reported through onLap reach placeFinisher, which fills m_finish in order of arrival. When all
 * have arrived or the time is up, the round is closed and the remaining cars are ranked; nextRound
 * then goes on or ends the mode with the standings. The participants are owned by m_computer and
 * m_humans, while m_all, m_grid, m_finish and m_standings hold plain pointers to them.
 */
#include "game/rules/Rennmodus.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/MyLogger.h"
#include "engine/core/TextFormat.h"
#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/GameLog.h"
#include "game/rules/NamenManager.h"
#include "game/rules/RulesSupport.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/crt.h"

namespace {

// Draws of a car part before the draw is made among the eligible parts only.
constexpr int kMaxCarDraws = 1000;

void writeLog(int priority, unsigned type, const std::wstring& text) { gameLogLine(priority, type, text); }

using rules::textOf;

// Null when the participant, its car or the car's data is absent. Callers use this as the test for
// a car that takes part, because startRound clears the car pointers.
Trov::RennwagenData* raceDataOf(const Participant* participant) {
  return participant != nullptr && participant->car != nullptr ? participant->car->getRennwagenData() : nullptr;
}

// Draws of a name before the first free pair of the name lists is taken.
constexpr int kMaxNameDraws = 50;

// First and last name must both match, so two drivers may share one of them.
bool nameTaken(const std::vector<std::unique_ptr<Participant>>& drivers, const std::wstring& first,
               const std::wstring& last) {
  return std::any_of(drivers.begin(), drivers.end(), [&](const std::unique_ptr<Participant>& other) {
    return other->firstName == first && other->lastName == last;
  });
}

// Gives the driver a full name none of the others has: new draws first,
// then the first free pair of the lists; when every pair is taken, the last
// name gets a number (" 2", " 3", ...).
void giveDistinctName(Participant& driver, const std::vector<std::unique_ptr<Participant>>& others) {
  // The driver must not be in the list itself, or its own name would always count as taken.
  // startModus therefore names a driver before adding it.
  if (!nameTaken(others, driver.firstName, driver.lastName)) return;
  NamenManager* names = NamenManager::getInstance();
  for (int draw = 0; draw < kMaxNameDraws; ++draw) {
    driver.firstName = names->getRandomVorname();
    driver.lastName = names->getRandomNachname();
    if (!nameTaken(others, driver.firstName, driver.lastName)) return;
  }
  for (const std::wstring& first : names->getVornamen()) {
    for (const std::wstring& last : names->getNachnamen()) {
      if (nameTaken(others, first, last)) continue;
      driver.firstName = first;
      driver.lastName = last;
      return;
    }
  }
  // Kept apart so that numbers replace each other: the name drawn last gets " 2", then " 3", not "
  // 2 3". The loop ends because the list of others is finite.
  const std::wstring last = driver.lastName;
  for (int number = 2; nameTaken(others, driver.firstName, driver.lastName); ++number)
    driver.lastName = last + L" " + std::to_wstring(number);
}

// Ends a result line with a line break.
void appendLine(std::wstring& text, const std::wstring& line) {
  text += line;
  // A text from the language table may bring its own line break; a second one would leave an empty
  // line.
  if (line.empty() || line.back() != L'\n') text += L'\n';
}

}  // namespace

// ----------------------------------------------------------------- Participant

Participant::Participant() {
  NamenManager* names = NamenManager::getInstance();
  firstName = names->getRandomVorname();
  lastName = names->getRandomNachname();
}

std::wstring Participant::getName(bool withFirst, bool withLast) const {
  // An empty part counts as not wanted, so the separating blank appears only between two real
  // parts.
  const bool first = withFirst && !firstName.empty();
  const bool last = withLast && !lastName.empty();
  if (first && last) return firstName + L" " + lastName;
  if (first) return firstName;
  if (last) return lastName;
  return std::wstring();
}

// ------------------------------------------------------------------- Rennmodus

Rennmodus* Rennmodus::createFromXml(const Trov::XMLNode& node) {
  // Any other type text gives the plain base mode, whose onLap ignores laps; such a round is ended
  // by other means than finished laps.
  const std::wstring type = textOf(node, L"TYPE");
  if (type == L"EINZELRENNEN") return new Einzelrennen(node);
  if (type == L"MEISTERSCHAFT") return new Meisterschaft(node);
  return new Rennmodus(node);
}

Rennmodus::Rennmodus(const Trov::XMLNode& node) : NamedObject(node) {
  if (const Trov::XMLAttribute* cars = node.getAttribute(L"ANZAHL_WAGEN")) {
    const int count = cars->getInt();
    // A negative count becomes 0 and one above kMaxCars becomes kMaxCars; the comparison below
    // logs just the values that were altered.
    m_computerCarCount = std::clamp(count, 0, kMaxCars);
    if (m_computerCarCount != count)
      writeLog(75, Trov::LOG_TYPE_WARNING,
               L"Rennmodus " + getName() + L": ANZAHL_WAGEN " + std::to_wstring(count) + L" is taken as " +
                   std::to_wstring(m_computerCarCount));
  }
  if (const Trov::XMLAttribute* multiplayer = node.getAttribute(L"MULTIPLAYER")) m_multiplayer = multiplayer->getBool();
  if (const Trov::XMLAttribute* after = node.getAttribute(L"END_ROUND_AFTER")) {
    const double seconds = after->getDouble();
    if (std::isfinite(seconds)) {
      // The value -1 is accepted and switches the time limit off, see update and getFinishState.
      m_endRoundAfter = seconds;
    } else {
      writeLog(75, Trov::LOG_TYPE_WARNING, L"Rennmodus " + getName() + L": END_ROUND_AFTER is no number; 20 is taken");
    }
  }
  if (const Trov::XMLAttribute* price = node.getAttribute(L"PRICE")) {
    Trov::XMLProperty copy(price->getValue());
    Trov::XMLValueList items = copy.split(L' ');
    // Missing items leave the defaults in place: "500 300" sets the first two prizes and does not
    // touch the third. Items after the third are ignored.
    for (unsigned i = 0; i < 3 && i < items.size(); ++i) m_prices[i] = items.at(i)->getInt();
  }
  m_roundEndTextId = textOf(node, L"ROUND_END_TEXT_ID");
  m_modusEndTextId = textOf(node, L"MODUS_END_TEXT_ID");

  // The weights of the driving data, made cumulative.
  std::vector<double> weights;
  for (const Trov::XMLNode* child : node.getChildren()) {
    if (child->getName() != L"KI_DATA_PROP") continue;
    KIDataProp share;
    if (const Trov::XMLAttribute* number = child->getAttribute(L"NR")) share.number = number->getInt();
    double weight = 1.0;
    if (const Trov::XMLAttribute* prop = child->getAttribute(L"PROP")) weight = prop->getFloat();
    // The entry stays in the list with weight 0, because m_kiShares and weights must keep matching
    // indexes for the loop that makes them cumulative.
    if (!std::isfinite(weight) || weight < 0.0) {
      writeLog(75, Trov::LOG_TYPE_WARNING, L"Rennmodus " + getName() + L": a KI_DATA_PROP weight counts 0");
      weight = 0.0;
    }
    m_kiShares.push_back(share);
    weights.push_back(weight);
  }
  // Guarantees at least one share, which startModus needs to pick from and the call of back()
  // below needs to be valid.
  if (m_kiShares.empty()) {
    m_kiShares.push_back(KIDataProp{0, 1.0});
    weights.push_back(1.0);
  }
  double sum = 0.0;
  for (double weight : weights) sum += weight;
  // Written as a negation so that a sum that is not a number is caught too. If all weights are 0,
  // or their sum overflows, every entry gets the same weight, which avoids dividing by 0 or
  // infinity.
  if (!(sum > 0.0) || !std::isfinite(sum)) {
    std::fill(weights.begin(), weights.end(), 1.0);
    sum = static_cast<double>(weights.size());
  }
  double running = 0.0;
  for (std::size_t i = 0; i < m_kiShares.size(); ++i) {
    // Weights 1, 1 and 2 have the sum 4 and give the shares 0.25, 0.5 and 1.0.
    running += weights[i];
    m_kiShares[i].share = running / sum;
  }
  // Rounding may leave the last share just below 1, and a draw of exactly 1.0 would then match no
  // entry.
  m_kiShares.back().share = 1.0;
}

Rennmodus::~Rennmodus() = default;

// The pointers stay owned by the mode and become invalid with the next startModus, which destroys
// the participants.
std::vector<Participant*> Rennmodus::getComputerParticipants() const {
  std::vector<Participant*> list;
  for (const auto& participant : m_computer) list.push_back(participant.get());
  return list;
}

std::vector<Participant*> Rennmodus::getHumanParticipants() const {
  std::vector<Participant*> list;
  for (const auto& participant : m_humans) list.push_back(participant.get());
  return list;
}

Participant* Rennmodus::setHumanCar(CarScenePart* carPart, int index) {
  // The humans exist only after startModus, so an earlier call returns null. The part is merely
  // noted here; startRound reads it.
  if (index < 0 || index >= static_cast<int>(m_humans.size())) return nullptr;
  Participant* human = m_humans[static_cast<std::size_t>(index)].get();
  human->carPart = carPart;
  return human;
}

void Rennmodus::setSpeedway(SpeedwayScenePart* speedway) {
  m_speedways.clear();
  if (speedway != nullptr) m_speedways.push_back(speedway);
}

SpeedwayScenePart* Rennmodus::getSpeedway() const { return m_speedways.empty() ? nullptr : m_speedways.front(); }

void Rennmodus::reset() {
  m_modeState = STATE_IDLE;
  m_roundState = STATE_IDLE;
}

bool Rennmodus::startModus(int humanCount) {
  // Both states must be idle. After a round has ended, endModus or reset is needed before a new
  // mode can start.
  if (m_modeState != STATE_IDLE || m_roundState != STATE_IDLE) return false;
  m_modeState = STATE_RUNNING;
  m_speedwayIndex = 0;
  // The lists of plain pointers are emptied before the owners below, so none of them is left
  // pointing to a destroyed participant.
  m_all.clear();
  m_grid.clear();
  m_standings.clear();
  m_finish.clear();
  m_computer.clear();
  m_humans.clear();

  const int humans = std::clamp(humanCount, 0, kMaxCars);
  // Computer drivers are created for at most one human; with two or more, the field consists of
  // humans alone.
  if (humans <= 1) {
    for (int i = 0; i < m_computerCarCount; ++i) {
      auto participant = std::make_unique<Participant>();
      giveDistinctName(*participant, m_computer);
      // A number from 0 to 1, both included. The first share not below it wins: with shares 0.25,
      // 0.5 and 1.0, a draw of 0.3 takes the second entry.
      const double r = static_cast<double>(win32::rand()) / static_cast<double>(win32::kRandMax);
      for (const KIDataProp& share : m_kiShares) {
        if (share.share >= r) {
          participant->kiDataNumber = share.number;
          break;
        }
      }
      m_all.push_back(participant.get());
      m_computer.push_back(std::move(participant));
    }
  }
  for (int i = 0; i < humans; ++i) {
    auto participant = std::make_unique<Participant>();
    participant->human = true;
    m_all.push_back(participant.get());
    m_humans.push_back(std::move(participant));
  }
  // Computer drivers stand before the humans in m_all, and this order also decides ties, as
  // computeStandings sorts stably.
  m_standings = m_all;
  m_grid = m_all;
  return true;
}

bool Rennmodus::endModus() {
  m_modeState = STATE_IDLE;
  m_roundState = STATE_IDLE;
  // The standings are computed before the signal, so listeners can read them. Both states are idle
  // by then, so a listener may even start the next mode.
  computeStandings();
  modusEndedSignal.emit(*this);
  return true;
}

// Picks a random car part whose index lies within the range given by the human's part, both ends
// included. That part must not be null; startRound makes sure of it. Parts without object names
// are passed over.
CarScenePart* Rennmodus::drawCarPart(CarScenePart* humanPart) const {
  const std::vector<SelectableScenePart*> pool = ScenePartManager::getInstance()->findByType(L"CAR");
  auto eligible = [humanPart](SelectableScenePart* part) -> CarScenePart* {
    auto* car = dynamic_cast<CarScenePart*>(part);
    if (car == nullptr || car->getObjectLists().objectNames.empty()) return nullptr;
    if (car->getIndex() < humanPart->getMinIndex() || car->getIndex() > humanPart->getMaxIndex()) return nullptr;
    return car;
  };
  std::vector<CarScenePart*> candidates;
  for (SelectableScenePart* part : pool)
    if (CarScenePart* car = eligible(part)) candidates.push_back(car);
  // Leaving here also guarantees that the pool is not empty below, where its size is a divisor.
  if (candidates.empty()) {
    writeLog(75, Trov::LOG_TYPE_WARNING,
             L"Rennmodus " + getName() + L": no car part of the class of \"" + humanPart->getName() +
                 L"\"; the computer drivers take that one");
    return humanPart;
  }
  // Draws from the whole pool and repeats on an unsuitable part. The limit keeps this loop finite
  // when few parts qualify; the final draw among the candidates then always succeeds.
  for (int draw = 0; draw < kMaxCarDraws; ++draw) {
    const std::size_t index = static_cast<std::size_t>(win32::rand()) % pool.size();
    if (CarScenePart* car = eligible(pool[index])) return car;
  }
  return candidates[static_cast<std::size_t>(win32::rand()) % candidates.size()];
}

bool Rennmodus::startRound() {
  if (m_modeState != STATE_RUNNING || m_roundState != STATE_IDLE) return false;
  // The first human's part is the measure for all draws below, so it has to be set through
  // setHumanCar before the round starts. The check comes before any state changes, so a refused
  // call can be repeated.
  if (m_humans.empty() || m_humans.front()->carPart == nullptr) {
    writeLog(100, Trov::LOG_TYPE_ERROR, L"Rennmodus::startRound " + getName() + L": no human player with a car");
    return false;
  }
  m_roundState = STATE_RUNNING;
  m_finish.clear();
  m_timeLeft = m_endRoundAfter;
  // Both flags are reset with each round, so closing by the host has to be requested again after
  // this call.
  m_closedByHost = false;
  m_awaited = false;
  for (Participant* participant : m_all) participant->droppedOut = false;

  Participant* first = m_humans.front().get();
  // Cars of the previous round are forgotten. Until a new car is assigned, raceDataOf gives null
  // for the participant.
  first->car = nullptr;
  first->human = true;
  for (const auto& participant : m_computer) {
    participant->carPart = drawCarPart(first->carPart);
    participant->car = nullptr;
    participant->local = false;
    participant->human = false;
  }
  for (std::size_t i = 1; i < m_humans.size(); ++i) {
    Participant* human = m_humans[i].get();
    // A part already set is kept, also from an earlier round; only a human without one gets a
    // drawn part.
    if (human->carPart == nullptr) human->carPart = drawCarPart(first->carPart);
    human->car = nullptr;
    human->local = false;
    human->human = true;
  }

  const std::size_t n = m_grid.size();
  if (n > 0) {
    // Each move takes a random entry and puts it at the end, so nobody is lost or doubled: A B C D
    // with index 1 becomes A C D B. Later rounds shuffle on from the previous grid.
    for (std::size_t move = 0; move < 2 * n; ++move) {
      const std::size_t index = static_cast<std::size_t>(win32::rand()) % n;
      Participant* participant = m_grid[index];
      m_grid.erase(m_grid.begin() + static_cast<std::ptrdiff_t>(index));
      m_grid.push_back(participant);
    }
  }
  // Start positions count from 0.
  for (std::size_t i = 0; i < n; ++i) m_grid[i]->startPosition = static_cast<int>(i);
  return true;
}

bool Rennmodus::nextRound() {
  // The plain mode has a single round, so asking for the next one ends the mode; false tells the
  // caller that no round follows.
  endModus();
  return false;
}

std::wstring Rennmodus::getEndText(bool round) const {
  return Trov::TrovEngine::getInstance().getTextManager().getText(round ? m_roundEndTextId : m_modusEndTextId);
}

std::wstring Rennmodus::getResultText(bool round) const {
  return getResultText(round, Trov::TrovEngine::getInstance().getTextManager());
}

std::wstring Rennmodus::getResultText(bool round, Trov::TextManager& texts) const {
  // Without a current language there is no text of the table to use.
  auto lookUp = [&texts](const wchar_t* key) -> Trov::Text* {
    return texts.getCurrentLanguage() != nullptr ? texts.getTextObject(key) : nullptr;
  };
  std::wstring result;
  if (round) {
    const Trov::Text* finished = lookUp(L"ROUNDAUSWERTUNG");
    const Trov::Text* notFinished = lookUp(L"ROUNDAUSWERTUNG_DNF");
    for (std::size_t i = 0; i < m_finish.size(); ++i) {
      const Participant* participant = m_finish[i];
      const Trov::RennwagenData* data = raceDataOf(participant);
      // Participants without race data get no line, but the place comes from the index and goes on
      // counting: if the second is skipped, the text shows places 1 and 3.
      if (data == nullptr) continue;
      const int place = static_cast<int>(i) + 1;
      const std::wstring name = participant->getName(true, true);
      // A time of 83.456 gives 83 whole seconds, hence 1 minute, 23 seconds and 45 hundredths; the
      // rest is cut off, not rounded.
      const double time = std::isfinite(data->raceTime) && data->raceTime > 0.0 ? data->raceTime : 0.0;
      const double whole = std::floor(time);
      // Converting a double beyond the int range is undefined behaviour, so the value is capped
      // first.
      const int wholeSeconds = whole < static_cast<double>(INT_MAX) ? static_cast<int>(whole) : INT_MAX;
      const int minutes = wholeSeconds / 60;
      const int seconds = wholeSeconds % 60;
      const int hundredths = static_cast<int>((time - whole) * 100.0);
      // Both texts must exist, otherwise all lines use the built-in form; one result list never
      // mixes the two styles.
      if (finished != nullptr && notFinished != nullptr) {
        appendLine(result, data->finished
                               ? Trov::formatPrintf(finished->getText(), place, name, minutes, seconds, hundredths)
                               : Trov::formatPrintf(notFinished->getText(), place, name));
      } else {
        appendLine(result, std::to_wstring(place) + L". " + name + L" Time:" +
                               (data->finished ? Trov::formatPrintf(L"%.2d:%.2d:%.2d", minutes, seconds, hundredths)
                                               : std::wstring(L"DNF")));
      }
    }
    return result;
  }
  const Trov::Text* standing = lookUp(L"MODUSAUSWERTUNG");
  for (std::size_t i = 0; i < m_standings.size(); ++i) {
    const Participant* participant = m_standings[i];
    // As in the round result, a participant without race data is left out while the places go on
    // counting.
    if (raceDataOf(participant) == nullptr) continue;
    const int place = static_cast<int>(i) + 1;
    const std::wstring name = participant->getName(true, true);
    appendLine(result, standing != nullptr ? Trov::formatPrintf(standing->getText(), place, name)
                                           : std::to_wstring(place) + L". " + name);
  }
  return result;
}

void Rennmodus::update(const double& dt) {
  // The countdown starts with the first entry in m_finish, not with the round. An m_endRoundAfter
  // of -1 switches it off, and a dt that is not finite is ignored because it would spoil
  // m_timeLeft for good.
  if (m_modeState != STATE_RUNNING || m_roundState != STATE_RUNNING || m_finish.empty() || m_endRoundAfter == -1.0 ||
      !std::isfinite(dt))
    return;
  m_timeLeft -= dt;
  if (m_timeLeft <= 0.0) roundOverHere();
}

void Rennmodus::closeRound() {
  // Order matters: the results are complete and the state has changed before listeners hear of the
  // end, so they can read places and call nextRound.
  finishRound();
  m_roundState = STATE_ENDED;
  roundEndedSignal.emit(*this);
}

void Rennmodus::roundOverHere() {
  if (!m_closedByHost) return closeRound();
  // update gets here again on every call once the time is up, so the flag limits the signal to one
  // per round. The round itself stays running until closeRoundHere or takeRoundResults ends it.
  if (m_awaited) return;
  m_awaited = true;
  roundAwaitedSignal.emit(*this);
}

bool Rennmodus::closeRoundHere() {
  // Closes the round even when m_closedByHost is set, without the detour over roundAwaitedSignal.
  if (m_modeState != STATE_RUNNING || m_roundState != STATE_RUNNING) return false;
  closeRound();
  return true;
}

void Rennmodus::dropOut(const Trov::CarObjekt* car) {
  // Null is excluded because it would match every participant that has no car. The mark makes
  // placeFinisher ignore further laps; finishRound still gives the participant a place at the end.
  for (Participant* participant : m_all)
    if (car != nullptr && participant->car == car) participant->droppedOut = true;
}

void Rennmodus::computeStandings() {
  const double count = static_cast<double>(m_all.size());
  for (Participant* participant : m_all) {
    // Without any place the average is 0, so before the first result all are equal and keep the
    // order of m_all.
    if (participant->places.empty()) {
      participant->averagePlace = 0.0;
      continue;
    }
    double sum = 0.0;
    // Places count from 0, and a negative one counts as the number of participants, which is worse
    // than the last place. With four participants, the places 0 and -1 average (0 + 4) / 2 = 2.
    for (int place : participant->places) sum += place < 0 ? count : static_cast<double>(place);
    participant->averagePlace = sum / static_cast<double>(participant->places.size());
  }
  m_standings = m_all;
  std::stable_sort(m_standings.begin(), m_standings.end(),
                   [](const Participant* a, const Participant* b) { return a->averagePlace < b->averagePlace; });
}

bool Rennmodus::isFinished(const Participant* participant) const {
  return std::find(m_finish.begin(), m_finish.end(), participant) != m_finish.end();
}

// Gives every participant who has not arrived a place from the car's rank, or -1 without race
// data, so that afterwards m_finish holds the whole field. The finished flag is left alone, which
// is why getResultText can still tell these cars from real finishers.
void Rennmodus::finishRound() {
  for (Participant* participant : m_all) {
    if (isFinished(participant)) continue;
    Trov::RennwagenData* data = raceDataOf(participant);
    participant->places.push_back(data != nullptr ? data->rank : -1);
    // Emitted before the participant enters m_finish, so during this signal getFinishPosition
    // still gives -1 for the car.
    if (data != nullptr) carFinishedSignal.emit(*data);
    m_finish.push_back(participant);
  }
  // A car without a place goes last.
  auto key = [](const Participant* participant) {
    const int place = participant->places.empty() ? -1 : participant->places.back();
    return place < 0 ? INT_MAX : place;
  };
  // Sorts by the place of this round, the last one in the list. Arrivals at 0 and 1 with the
  // others ranked 3 and 2 end up as 0, 1, 2, 3.
  std::stable_sort(m_finish.begin(), m_finish.end(),
                   [&key](const Participant* a, const Participant* b) { return key(a) < key(b); });
}

void Rennmodus::takeRoundResults(const std::vector<const Trov::CarObjekt*>& hostOrder) {
  // May be called during the round or after it. In the second case the order and the places are
  // corrected, but the round is not ended again and roundEndedSignal stays silent.
  const bool running = m_modeState == STATE_RUNNING && m_roundState == STATE_RUNNING;
  // Has to come first: it puts everybody into m_finish with a place for this round, which the loop
  // at the end then overwrites.
  if (running) finishRound();
  // Finished first, by race time; then the others by their lap.
  auto finishedTime = [](const Participant* participant, double& time) {
    const Trov::RennwagenData* data = raceDataOf(participant);
    if (data == nullptr || !data->finished || !std::isfinite(data->raceTime)) return false;
    time = data->raceTime;
    return true;
  };
  auto lapOf = [](const Participant* participant) {
    const Trov::RennwagenData* data = raceDataOf(participant);
    return data != nullptr ? data->lap : INT_MIN;
  };
  auto hostPlace = [&hostOrder](const Participant* participant) {
    const auto at = std::find(hostOrder.begin(), hostOrder.end(), participant->car);
    // A car missing from the host's list gets the list's size, like a participant without a car,
    // so both come after all listed cars and are ordered among themselves by the rules below.
    return participant->car == nullptr ? hostOrder.size() : static_cast<std::size_t>(at - hostOrder.begin());
  };
  std::stable_sort(m_finish.begin(), m_finish.end(), [&](const Participant* a, const Participant* b) {
    const std::size_t placeA = hostPlace(a), placeB = hostPlace(b);
    if (placeA != placeB) return placeA < placeB;
    double timeA = 0.0, timeB = 0.0;
    const bool doneA = finishedTime(a, timeA), doneB = finishedTime(b, timeB);
    // Among cars the host did not list, finished ones lead, the shorter time first. The others
    // follow by higher lap, and INT_MIN puts those without race data last.
    if (doneA != doneB) return doneA;
    if (doneA) return timeA < timeB;
    return lapOf(a) > lapOf(b);
  });
  for (std::size_t i = 0; i < m_finish.size(); ++i) {
    // Replaces the local place of this round instead of adding one, so the average still counts
    // each round once. A driver placed 2 here but first by the host gets 0.
    std::vector<int>& places = m_finish[i]->places;
    if (places.empty()) places.push_back(static_cast<int>(i));
    else places.back() = static_cast<int>(i);
  }
  if (!running) return;
  m_roundState = STATE_ENDED;
  roundEndedSignal.emit(*this);
}

void Rennmodus::getFinishState(int& finished, double& timeLeft) const {
  finished = static_cast<int>(m_finish.size());
  // A time of -1 tells the caller that there is no limit. Until someone has finished, the full
  // time is returned, since update has not begun to count down.
  timeLeft = m_endRoundAfter != -1.0 ? m_timeLeft : -1.0;
}

// Counts from 0; -1 for null and for a car that is not in m_finish yet.
int Rennmodus::getFinishPosition(const Trov::CarObjekt* car) const {
  for (std::size_t i = 0; i < m_finish.size(); ++i)
    if (m_finish[i]->car == car && car != nullptr) return static_cast<int>(i);
  return -1;
}

void Rennmodus::onLapSignal(int& lap, Trov::RennwagenData& car) { onLap(lap, car); }

void Rennmodus::onLap(int&, Trov::RennwagenData&) {}

// Marks the car as finished once it has done the required laps: with laps 3, a report of lap 2 is
// ignored and lap 3 counts. Negative laps mean that no car finishes this way.
void Rennmodus::placeFinisher(int lap, Trov::RennwagenData& car, int laps) {
  // Laps count only while a round is running: the cars go on driving while
  // the results are shown.
  if (m_roundState != STATE_RUNNING || laps < 0 || lap < laps) return;
  Participant* participant = findParticipant(car);
  // Cars may drive on after finishing, so a later lap must not add a second place. Dropped-out
  // participants are ignored as well.
  if (participant != nullptr && (isFinished(participant) || participant->droppedOut)) return;
  car.finished = true;
  if (participant != nullptr) {
    // The size before the insertion is the place, counted from 0: the first arrival gets 0.
    participant->places.push_back(static_cast<int>(m_finish.size()));
    carFinishedSignal.emit(car);
    m_finish.push_back(participant);
  }
  // Participants who dropped out count in m_all but are not added here, so after a drop-out the
  // round ends through the countdown, closeRoundHere or takeRoundResults.
  if (m_finish.size() == m_all.size()) roundOverHere();
}

Participant* Rennmodus::findParticipant(const Trov::RennwagenData& car) const {
  for (Participant* participant : m_all)
    if (raceDataOf(participant) == &car) return participant;
  return nullptr;
}

int Rennmodus::getPrize(const Trov::RennwagenData* car) const {
  if (car == nullptr) return 0;
  // The prize depends on the order in m_finish, which takeRoundResults may still change, so the
  // amount is settled only once the round has ended.
  for (std::size_t i = 0; i < m_finish.size() && i < 3; ++i)
    if (raceDataOf(m_finish[i]) == car) return m_prices[i];
  return 0;
}

// The place counts from 0; places outside the three prizes pay 0.
int Rennmodus::getPriceForPlace(int place) const { return place >= 0 && place < 3 ? m_prices[place] : 0; }

// ---------------------------------------------------------------- Einzelrennen

Einzelrennen::Einzelrennen(const Trov::XMLNode& node) : Rennmodus(node) {
  if (const Trov::XMLAttribute* laps = node.getAttribute(L"RUNDEN_ANZAHL")) m_laps = laps->getInt();
  // With 0 laps the very first lap report would finish a car, whatever its number from 0 up.
  // Negative values are kept and mean no finish by laps.
  if (m_laps == 0) {
    writeLog(75, Trov::LOG_TYPE_WARNING, L"Rennmodus " + getName() + L": RUNDEN_ANZAHL 0 is taken as 1");
    m_laps = 1;
  }
}

void Einzelrennen::onLap(int& lap, Trov::RennwagenData& car) { placeFinisher(lap, car, m_laps); }

// --------------------------------------------------------------- Meisterschaft

Meisterschaft::Meisterschaft(const Trov::XMLNode& node) : Einzelrennen(node) {
  // Track names are resolved right here, so the scene parts must be loaded before a mode is
  // created from its node.
  ScenePartManager* parts = ScenePartManager::getInstance();
  if (const Trov::XMLNode* speedways = node.getChild(L"SPEEDWAYS")) {
    for (const Trov::XMLProperty* name : speedways->getProperties()) {
      if (auto* track = dynamic_cast<SpeedwayScenePart*>(parts->find(L"SPEEDWAY", name->getValue()))) {
        // The order of the file is the order of the rounds, and a track named twice is driven
        // twice.
        m_speedways.push_back(track);
      } else {
        writeLog(75, Trov::LOG_TYPE_WARNING,
                 L"Meisterschaft " + getName() + L": no track \"" + name->getValue() + L"\"; skipped");
      }
    }
  }
  // Reached when the node names no tracks or none of the names was found; the championship then
  // runs over all known tracks.
  if (m_speedways.empty()) {
    for (SelectableScenePart* part : parts->findByType(L"SPEEDWAY"))
      if (auto* track = dynamic_cast<SpeedwayScenePart*>(part)) m_speedways.push_back(track);
  }
}

SpeedwayScenePart* Meisterschaft::getSpeedway() const {
  // The index picks the track of the current round; an empty list gives null.
  if (m_speedwayIndex < 0 || m_speedwayIndex >= static_cast<int>(m_speedways.size())) return nullptr;
  return m_speedways[static_cast<std::size_t>(m_speedwayIndex)];
}

bool Meisterschaft::nextRound() {
  // With three tracks the index goes from 0 to 1 to 2, and the call after that ends the mode. The
  // cast to int comes before the subtraction, so an empty list gives -1 and ends at once instead
  // of wrapping around.
  if (m_speedwayIndex >= static_cast<int>(m_speedways.size()) - 1) {
    endModus();
    return false;
  }
  // The mode stays running and only the round becomes idle, which is the combination startRound
  // asks for; startModus would discard the participants.
  ++m_speedwayIndex;
  // The participants stay and keep their places for the standings.
  setRoundState(STATE_IDLE);
  return true;
}

int Meisterschaft::getPrize(const Trov::RennwagenData* car) const {
  if (car == nullptr) return 0;
  // Pays by the overall standings instead of the last round's order. They are computed in
  // endModus, so the prizes are meaningful only after the championship has ended.
  const std::vector<Participant*> standings = getStandings();
  for (std::size_t i = 0; i < standings.size() && i < 3; ++i)
    if (raceDataOf(standings[i]) == car) return getPriceForPlace(static_cast<int>(i));
  return 0;
}
