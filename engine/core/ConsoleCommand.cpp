/*
 * Splits a typed console line into a command name and arguments and brings it to the commands that
 * receivers hold. The hub emits one signal for execution and one for completion; a receiver
 * connects to both in its constructor, finds commands by lowercase name in its own map, and runs
 * them or gathers suggestions. A receiver owns its registered commands. Because a call may destroy
 * the receiver, completion keeps a guard on the stack that the destructor marks.
 */
#include "engine/core/ConsoleCommand.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/win32/msvcnum.h"
#include "platform/win32/textcodec.h"

namespace Trov {

// ------------------------------------------------------------ ConsoleCommand

ConsoleCommand::ConsoleCommand(const std::wstring& name, const int& argumentCount, const std::wstring& helpText,
                               Handler handler, Suggester suggester)
    : m_name(name),
      m_lowerName(win32::toAsciiLower(name)),
      m_argumentCount(argumentCount),
      m_helpText(helpText),
      m_handler(std::move(handler)),
      m_suggester(std::move(suggester)) {}

bool ConsoleCommand::isCommand(const std::wstring& text) const { return win32::toAsciiLower(text) == m_lowerName; }

void ConsoleCommand::run(TypedConsoleCommand& typed) const {
  if (m_handler) m_handler(typed);
}

void ConsoleCommand::suggest(const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) const {
  if (m_suggester) m_suggester(typed, suggestions);
}

// ------------------------------------------------------- TypedConsoleCommand

TypedConsoleCommand::TypedConsoleCommand(const std::wstring& line) { parse(line); }

void TypedConsoleCommand::parse(const std::wstring& line) {
  const std::wstring raw = line;  // line may be one of our own members
  m_line = raw;
  // Stays the whole line when the loop finds no token, as with an empty line or one of spaces
  // only.
  m_command = raw;
  m_arguments.clear();

  bool first = true;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    // Skipping spaces one at a time means that runs of them yield no empty arguments: "set  a b"
    // gives the command "set" with "a" and "b". Only the space separates; a tab stays inside its
    // token.
    if (raw[pos] == L' ') {
      ++pos;
      continue;
    }
    std::size_t end = raw.find(L' ', pos);
    if (end == std::wstring::npos) end = raw.size();
    std::wstring token = raw.substr(pos, end - pos);
    if (first) {
      m_command = std::move(token);
      first = false;
    } else {
      m_arguments.push_back(std::move(token));
    }
    pos = end;
  }

  m_lineLower = win32::toAsciiLower(m_line);
  m_commandLower = win32::toAsciiLower(m_command);
  m_argumentsLower.clear();
  m_argumentsLower.reserve(m_arguments.size());
  for (const std::wstring& argument : m_arguments) m_argumentsLower.push_back(win32::toAsciiLower(argument));
}

bool TypedConsoleCommand::isCommand(const std::wstring& text) const {
  return win32::toAsciiLower(text) == m_commandLower;
}

std::wstring TypedConsoleCommand::getArgument(const int& index) const {
  // A negative index or one past the last argument gives an empty string, so the number getters
  // can be called without checking the count first.
  if (index < 0 || index >= getArgumentCount()) return std::wstring();
  return m_arguments[static_cast<std::size_t>(index)];
}

std::wstring TypedConsoleCommand::getArgumentLower(const int& index) const {
  if (index < 0 || index >= getArgumentCount()) return std::wstring();
  return m_argumentsLower[static_cast<std::size_t>(index)];
}

std::int32_t TypedConsoleCommand::getInt(const int& index) const {
  return win32::wcstol32(getArgumentLower(index), nullptr, 10);
}

std::uint32_t TypedConsoleCommand::getHex(const int& index) const {
  return win32::wcstoul32(getArgumentLower(index), nullptr, 16);
}

bool TypedConsoleCommand::getBool(const int& index) const { return getInt(index) != 0; }

double TypedConsoleCommand::getDouble(const int& index) const { return win32::wcstodC(getArgumentLower(index)); }

float TypedConsoleCommand::getFloat(const int& index) const {
  const double value = getDouble(index);
  // Narrowing a double beyond the float range is undefined in C++; round it
  // the way the hardware does: up to half a float step above FLT_MAX still
  // gives FLT_MAX, anything further gives infinity.
  if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
    // FLT_MAX is 2^128 - 2^104 and the float step there is 2^104, so half a step is 2^103. A value
    // exactly on the limit already gives infinity.
    const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    const float magnitude = std::fabs(value) < limit ? FLT_MAX : std::numeric_limits<float>::infinity();
    return std::signbit(value) ? -magnitude : magnitude;
  }
  return static_cast<float>(value);
}

// ---------------------------------------------------- ConsoleCommandReceiver

ConsoleCommandReceiver::CallGuard::CallGuard(ConsoleCommandReceiver* r) : receiver(r), next(r->m_calls) {
  // Puts this guard at the head of the receiver's list, in front of those of outer calls still
  // running.
  r->m_calls = this;
}

ConsoleCommandReceiver::CallGuard::~CallGuard() {
  // A destroyed receiver must not be touched, so the list is left alone then. Otherwise guards end
  // in reverse order of their start, which makes this one the head.
  if (!destroyed) receiver->m_calls = next;
}

ConsoleCommandReceiver::ConsoleCommandReceiver() {
  ConsoleCommandHub& hub = ConsoleCommandHub::getInstance();
  hub.completeSignal.connect(this, &ConsoleCommandReceiver::complete);
  hub.executeSignal.connect(this, &ConsoleCommandReceiver::execute);
}

ConsoleCommandReceiver::~ConsoleCommandReceiver() {
  // Marks the guards of nested calls too, so that each running completion learns that the receiver
  // is gone.
  for (CallGuard* call = m_calls; call; call = call->next) call->destroyed = true;
  m_calls = nullptr;
  for (auto& entry : m_commands) delete entry.second;
  m_commands.clear();
}

void ConsoleCommandReceiver::onCommand(ConsoleCommand& command, TypedConsoleCommand& typed) { command.run(typed); }

void ConsoleCommandReceiver::suggestArguments(const TypedConsoleCommand& typed,
                                              std::vector<std::wstring>& suggestions) {
  auto found = m_commands.find(typed.getCommandNameLower());
  if (found != m_commands.end()) found->second->suggest(typed, suggestions);
}

void ConsoleCommandReceiver::addCommands(ConsoleCommandTable table) {
  for (ConsoleCommandRow& row : table) {
    addCommand(new ConsoleCommand(row.name, row.argumentCount, row.helpText, std::move(row.handler),
                                  std::move(row.suggester)));
  }
}

// Takes ownership of the command. Names that are equal in lowercase count as one: the first
// registered stays and a later object is deleted, so the caller must not use its pointer after
// adding a duplicate.
void ConsoleCommandReceiver::addCommand(ConsoleCommand* command) {
  if (!command) return;
  auto found = m_commands.find(command->getLowerName());
  if (found != m_commands.end()) {
    // Registering the same command object twice must not delete it.
    if (found->second != command) delete command;
    return;
  }
  m_commands.emplace(command->getLowerName(), command);
}

ConsoleCommand* ConsoleCommandReceiver::getCommand(const std::wstring& name) const {
  auto found = m_commands.find(win32::toAsciiLower(name));
  return found == m_commands.end() ? nullptr : found->second;
}

void ConsoleCommandReceiver::execute(TypedConsoleCommand& typed, bool& handled) {
  auto found = m_commands.find(typed.getCommandNameLower());
  if (found == m_commands.end()) return;
  handled = true;
  ConsoleCommand& command = *found->second;
  // Only too few arguments bring up the help text: a command that wants 2 and gets 1 is not run.
  // Extra arguments go through to the command.
  if (command.getArgumentCount() > typed.getArgumentCount()) {
    typed.setReply(command.getHelpText());
    return;
  }
  // The last use of this receiver: its command may end it.
  onCommand(command, typed);
}

void ConsoleCommandReceiver::complete(const TypedConsoleCommand& typed, std::vector<std::wstring>& completions) {
  const std::wstring& typedName = typed.getCommandNameLower();
  const bool hasArguments = typed.getArgumentCount() > 0;

  // Work on a snapshot: suggestArguments may register commands (which can
  // rehash the map) or destroy this receiver.
  std::vector<std::pair<std::wstring, ConsoleCommand*>> entries(m_commands.begin(), m_commands.end());
  CallGuard guard(this);
  for (const auto& [key, command] : entries) {
    // Prefix match on lowercase names: "he" fits "help", and an empty typed name fits every
    // command. Once arguments are typed, only the full name will do.
    if (key.size() < typedName.size() || key.compare(0, typedName.size(), typedName) != 0) continue;
    const bool exact = key.size() == typedName.size();
    if (hasArguments && !exact) continue;
    if (!exact) {
      completions.push_back(command->getName());
      continue;
    }
    // Copied before suggestArguments runs, because that call may destroy the receiver and the
    // command with it.
    const std::wstring name = command->getName();
    std::vector<std::wstring> suggestions;
    suggestArguments(typed, suggestions);
    // The members and the command pointers in the snapshot are invalid from here on, so the loop
    // ends and the completions gathered so far stand.
    if (guard.destroyed) return;
    for (const std::wstring& suggestion : suggestions) completions.push_back(name + L" " + suggestion);
  }
}

// --------------------------------------------------------- ConsoleCommandHub

ConsoleCommandHub& ConsoleCommandHub::getInstance() {
  static ConsoleCommandHub hub;
  return hub;
}

void ConsoleCommandHub::execute(TypedConsoleCommand& typed) {
  bool handled = false;
  executeSignal.emit(typed, handled);
}

// Receivers append to the list, so what the caller already put there stays in front.
void ConsoleCommandHub::complete(const TypedConsoleCommand& typed, std::vector<std::wstring>& completions) {
  completeSignal.emit(typed, completions);
}

}  // namespace Trov
