// Console commands.
//
// A module that offers commands to the in-game console derives from
// ConsoleCommandReceiver and registers its commands as one table
// (ConsoleCommandTable, addCommands): each row names a command once, with
// its argument count, its help text, the handler that runs it and, where the
// Tab key offers arguments, the function that suggests them. Handlers
// usually capture their receiver; the receiver owns its commands, so they
// never outlive it.
//
// A line typed into the console becomes a TypedConsoleCommand: the line
// split at blanks into a command name and arguments, each kept as typed and
// lower-cased, with typed getters for the arguments and the fields through
// which the handler answers. The process-wide ConsoleCommandHub joins the
// console to all receivers through two signals: execute a line, and collect
// completions for the Tab key.
//
// Command names match ignoring the case of A..Z only; no other character is
// folded. Logic thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/sigslot/sigslot.h"

namespace Trov {

class TypedConsoleCommand;

// One command of a receiver.
class ConsoleCommand {
 public:
  // Runs the command for a line typed with enough arguments; answers
  // through the line's reply.
  using Handler = std::function<void(TypedConsoleCommand& typed)>;
  // Appends the arguments the Tab key offers after the command's complete
  // name (the arguments only: the receiver puts the name in front).
  using Suggester = std::function<void(const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions)>;

  // helpText is the reply when too few arguments are typed; by convention
  // "NAME args; description", e.g. "TIME_Pause 0/1 Pauseslot; pausiert ...".
  // Handler and suggester may be empty (the command then does nothing of
  // its own / offers no arguments).
  ConsoleCommand(const std::wstring& name, const int& argumentCount, const std::wstring& helpText, Handler handler = {},
                 Suggester suggester = {});
  ConsoleCommand(const ConsoleCommand&) = delete;
  ConsoleCommand& operator=(const ConsoleCommand&) = delete;

  // True when text equals the name ignoring the case of A..Z.
  bool isCommand(const std::wstring& text) const;

  const std::wstring& getName() const { return m_name; }
  const std::wstring& getLowerName() const { return m_lowerName; }
  int getArgumentCount() const { return m_argumentCount; }
  const std::wstring& getHelpText() const { return m_helpText; }

  // Calls the handler, when there is one.
  void run(TypedConsoleCommand& typed) const;
  // Calls the suggester, when there is one.
  void suggest(const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) const;

 private:
  std::wstring m_name;
  std::wstring m_lowerName;
  int m_argumentCount;
  std::wstring m_helpText;
  Handler m_handler;
  Suggester m_suggester;
};

// One row of a receiver's command table: what the console shows of a
// command (name, argument count, help text) beside what runs it.
struct ConsoleCommandRow {
  ConsoleCommandRow(std::wstring rowName, int rowArgumentCount, std::wstring rowHelpText,
                    ConsoleCommand::Handler rowHandler, ConsoleCommand::Suggester rowSuggester = {})
      : name(std::move(rowName)),
        argumentCount(rowArgumentCount),
        helpText(std::move(rowHelpText)),
        handler(std::move(rowHandler)),
        suggester(std::move(rowSuggester)) {}

  std::wstring name;
  int argumentCount;
  std::wstring helpText;
  ConsoleCommand::Handler handler;
  ConsoleCommand::Suggester suggester;  // empty: Tab offers no arguments
};

// A receiver's commands, in the order in which they are registered.
using ConsoleCommandTable = std::vector<ConsoleCommandRow>;

// Appends lead + the name of every object (anything with getName()) whose
// name begins with prefix, case and all: the usual argument suggestion.
template <class Objects>
void suggestNames(const Objects& objects, const std::wstring& prefix, std::vector<std::wstring>& suggestions,
                  const std::wstring& lead = std::wstring()) {
  for (const auto& object : objects) {
    const auto& name = object->getName();
    if (name.compare(0, prefix.size(), prefix) == 0) suggestions.push_back(lead + name);
  }
}

// One typed line (a plain value type).
class TypedConsoleCommand {
 public:
  // Parses the line; reply and suggestion texts empty, cursor -1.
  explicit TypedConsoleCommand(const std::wstring& line = std::wstring());
  TypedConsoleCommand(const TypedConsoleCommand&) = default;
  TypedConsoleCommand& operator=(const TypedConsoleCommand&) = default;

  // Splits the line at blanks (character 32 only; tabs are ordinary
  // characters, there is no quoting): the first token is the command name,
  // the others are the arguments. A line without a token keeps the whole
  // line as its command name and has no arguments. Reply, suggestion and
  // cursor are left as they were.
  void parse(const std::wstring& line);

  // True when text equals the command name ignoring the case of A..Z.
  bool isCommand(const std::wstring& text) const;

  const std::wstring& getLine() const { return m_line; }
  const std::wstring& getLineLower() const { return m_lineLower; }
  const std::wstring& getCommandName() const { return m_command; }
  const std::wstring& getCommandNameLower() const { return m_commandLower; }
  const std::vector<std::wstring>& getArguments() const { return m_arguments; }
  const std::vector<std::wstring>& getArgumentsLower() const { return m_argumentsLower; }
  int getArgumentCount() const { return static_cast<int>(m_arguments.size()); }

  // The argument as typed / lower-cased; empty when the index is out of range.
  std::wstring getArgument(const int& index) const;
  std::wstring getArgumentLower(const int& index) const;

  // Numeric readers of the lower-cased argument with the C run time's rules
  // (leading white space, sign, digits up to the first other character; no
  // number gives 0; integers saturate at 32 bits). Out of range: 0 / false.
  std::int32_t getInt(const int& index) const;   // decimal
  std::uint32_t getHex(const int& index) const;  // hexadecimal, "0x" allowed
  bool getBool(const int& index) const;          // decimal, true when not 0
  double getDouble(const int& index) const;
  float getFloat(const int& index) const;  // beyond float range: +-inf

  // The answer shown after execution (help text or the handler's reply).
  const std::wstring& getReply() const { return m_reply; }
  void setReply(const std::wstring& reply) { m_reply = reply; }
  // The completion list shown by the console.
  const std::wstring& getSuggestion() const { return m_suggestion; }
  void setSuggestion(const std::wstring& suggestion) { m_suggestion = suggestion; }
  // The console's cursor in the raw line; -1 marks a new or executed line.
  int getCursor() const { return m_cursor; }
  void setCursor(int cursor) { m_cursor = cursor; }

 private:
  std::wstring m_line;
  std::wstring m_lineLower;
  std::wstring m_command;
  std::wstring m_commandLower;
  std::vector<std::wstring> m_arguments;
  std::vector<std::wstring> m_argumentsLower;
  std::wstring m_reply;
  std::wstring m_suggestion;
  int m_cursor = -1;
};

// Base of every module that offers console commands. Connected to the hub
// from construction to destruction; owns the commands registered with it.
class ConsoleCommandReceiver : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Connects to the hub's complete signal, then to its execute signal.
  ConsoleCommandReceiver();
  // Deletes every registered command; the base disconnects from the hub.
  ~ConsoleCommandReceiver() override;
  // A receiver owns its commands: copying would share them.
  ConsoleCommandReceiver(const ConsoleCommandReceiver&) = delete;
  ConsoleCommandReceiver& operator=(const ConsoleCommandReceiver&) = delete;

  // Executes one of this receiver's commands; the base runs the command's
  // handler.
  virtual void onCommand(ConsoleCommand& command, TypedConsoleCommand& typed);
  // Appends possible arguments for the typed command (whose lower-cased name
  // is one of this receiver's commands); the base asks the typed command's
  // suggester (nothing for a name that is not one of its commands).
  virtual void suggestArguments(const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions);

  // Registers a command for every row, in the table's order. A name that
  // is taken keeps its first command, as with addCommand.
  void addCommands(ConsoleCommandTable table);
  // Takes ownership of a heap-allocated command and registers it under its
  // lower-cased name. When the name is taken in this receiver the new command
  // is deleted at once and the old one stays. Null is ignored.
  void addCommand(ConsoleCommand* command);
  // The command registered under name (any case of A..Z), or nullptr.
  ConsoleCommand* getCommand(const std::wstring& name) const;
  std::size_t getCommandCount() const { return m_commands.size(); }

  // Slot of the hub's execute signal: when the typed name is one of this
  // receiver's commands, sets handled; with too few arguments the reply
  // becomes the help text, otherwise the command's signal fires and
  // onCommand runs.
  void execute(TypedConsoleCommand& typed, bool& handled);
  // Slot of the hub's complete signal: appends the names of commands that
  // begin with the typed name, or, for a complete name, "NAME suggestion"
  // for each suggested argument.
  void complete(const TypedConsoleCommand& typed, std::vector<std::wstring>& completions);

 private:
  // Marks the running slot calls of this receiver when it is destroyed by
  // one of its own handlers.
  struct CallGuard {
    explicit CallGuard(ConsoleCommandReceiver* receiver);
    ~CallGuard();
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
    ConsoleCommandReceiver* receiver;
    CallGuard* next;
    bool destroyed = false;
  };

  std::unordered_map<std::wstring, ConsoleCommand*> m_commands;  // owned
  CallGuard* m_calls = nullptr;
};

// The process-wide pair of signals that joins the in-game console to every
// receiver. Receivers are called in the order in which they were constructed.
class ConsoleCommandHub {
 public:
  static ConsoleCommandHub& getInstance();
  ConsoleCommandHub(const ConsoleCommandHub&) = delete;
  ConsoleCommandHub& operator=(const ConsoleCommandHub&) = delete;

  // Emits the execute signal with a handled flag that starts false. An
  // unknown command leaves the reply as the caller preset it.
  void execute(TypedConsoleCommand& typed);
  // Emits the complete signal; completions are appended to the list.
  void complete(const TypedConsoleCommand& typed, std::vector<std::wstring>& completions);

  sigslot::signal2<TypedConsoleCommand&, bool&> executeSignal;
  sigslot::signal2<const TypedConsoleCommand&, std::vector<std::wstring>&> completeSignal;

 private:
  ConsoleCommandHub() = default;
};

}  // namespace Trov
