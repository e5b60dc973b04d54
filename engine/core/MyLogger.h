// The main log and the per-module logs.
//
// The main log (MyLogger) writes every line to the terminal console and to
// "logs\logfile.log", filtered by message type and priority and indented by
// nesting depth. Module logs (MyLogFile) write their module's lines
// unfiltered into a file of their own under "logs\" and forward each line to
// the main log. Nothing is written while the process-wide logging counter is
// 0 or below. The "logs" folder is never created by the logs themselves: a
// missing folder silently loses the file output.
//
// What reaches the files survives a crash of the process: an error or a
// warning line is handed to the system at once, every other line when the
// engine ends its frame (flushPendingLogs) or the log is closed. Lines wait
// in the files' buffers only until then, so logging costs the frame no
// system call per line.
#pragma once

#include <atomic>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "platform/win32/win32.h"

namespace Trov {

// Message types.
constexpr unsigned LOG_TYPE_ERROR = 0;
constexpr unsigned LOG_TYPE_WARNING = 1;
constexpr unsigned LOG_TYPE_INFO = 2;
constexpr unsigned LOG_TYPE_MISC = 3;

// Type bits for thresholds (info and misc share one threshold).
constexpr int LOG_BIT_ERROR = 1;
constexpr int LOG_BIT_WARNING = 2;
constexpr int LOG_BIT_INFO = 4;
constexpr int LOG_BITS_ALL = LOG_BIT_ERROR | LOG_BIT_WARNING | LOG_BIT_INFO;

// The process-wide logging counter (starts at 1). All writing happens only
// while it is above 0.
int& loggingCounter();

// Decrements the logging counter for the lifetime of the guard.
class LogSilence {
 public:
  LogSilence() { --loggingCounter(); }
  ~LogSilence() { ++loggingCounter(); }
  LogSilence(const LogSilence&) = delete;
  LogSilence& operator=(const LogSilence&) = delete;
};

// Stream buffer of the console: collects up to 100 characters and hands them
// to WriteConsoleW on the console handle (none until the console exists;
// output flushed before that is lost).
class MyLogger_buff : public std::wstreambuf {
 public:
  static constexpr std::size_t kBufferSize = 100;

  explicit MyLogger_buff(std::size_t bufferSize = kBufferSize);
  ~MyLogger_buff() override;

  void setHandle(HANDLE handle) { m_handle = handle; }
  HANDLE getHandle() const { return m_handle; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void flushBuffer();

  wchar_t* m_buffer = nullptr;
  std::size_t m_size = 0;
  HANDLE m_handle = nullptr;
};

// Stream buffer writing wide text to a file as UTF-8 (independent of the C
// locale, so no character can put the stream into a failed state). Text
// written since the last sync is pending: flushPendingLogs hands it to the
// system. Any thread may write; open, close and destruction belong to the
// thread that owns the log.
class Utf8FileBuf : public std::wstreambuf {
 public:
  Utf8FileBuf() = default;
  ~Utf8FileBuf() override;
  Utf8FileBuf(const Utf8FileBuf&) = delete;
  Utf8FileBuf& operator=(const Utf8FileBuf&) = delete;
  bool open(const std::wstring& winPath);
  bool isOpen() const { return m_file != nullptr; }
  void close();
  // True while written text waits in the buffer.
  bool hasPending() const { return m_pending.load(std::memory_order_relaxed); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const wchar_t* s, std::streamsize n) override;
  int sync() override;

 private:
  friend void flushPendingLogs();
  void markPending();
  void forgetPending();

  std::FILE* m_file = nullptr;
  std::atomic<bool> m_pending{false};
};

// Hands the pending text of every log file to the system, so that it
// survives a crash of the process. The engine calls it at the end of each
// pass of its main loop; with nothing pending it costs one atomic load.
void flushPendingLogs();

class MyLogger {
 public:
  // The main log of the process.
  static MyLogger& getInstance();

  // A main log on the given file. Installs its console buffer into
  // std::wcout and its file buffer into std::wclog when installStreams is
  // set; the destructor gives them back their old buffers.
  explicit MyLogger(const std::wstring& fileName = L"logs\\logfile.log", bool installStreams = true);
  ~MyLogger();
  MyLogger(const MyLogger&) = delete;
  MyLogger& operator=(const MyLogger&) = delete;

  void write(int priority, unsigned type, const std::wostringstream& message, bool indent = true);
  void write(int priority, unsigned type, const std::wstring& message, bool indent = true);

  // Sets the threshold of every type whose bit is set; returns value.
  int setThreshold(int value, const int& typeBits);
  // The threshold of one type bit; 0 for any other value.
  int getThreshold(const int& typeBit) const;

  void beginBlock() { ++m_level; }
  void endBlock() { --m_level; }
  int getLevel() const { return m_level; }

  // Shows or hides the console, creating it on the first show.
  void showConsole(const bool& show);
  void createConsole();
  bool hasConsole() const { return m_consoleBuf.getHandle() != nullptr; }
  HANDLE getConsoleHandle() const { return m_consoleBuf.getHandle(); }

  // Flushes both outputs (used at exit and by tests).
  void flush();
  // The file's text waits for the end of the frame.
  bool hasPendingFileText() const { return m_fileBuf.hasPending(); }

 private:
  void writeText(const std::wstring& consoleText, const std::wstring& fileText);

  MyLogger_buff m_consoleBuf;
  Utf8FileBuf m_fileBuf;
  std::wstreambuf* m_oldOut = nullptr;
  std::wstreambuf* m_oldLog = nullptr;
  bool m_installed = false;
  int m_thresholdInfo = 0;
  int m_thresholdWarning = 0;
  int m_thresholdError = 0;
  int m_level = 0;
};

// A module log: a file of its own (UTF-8 text) that takes all lines at or
// above its threshold (0) and forwards every line to the main log.
class MyLogFile : public std::wostream {
 public:
  MyLogFile(const std::wstring& fileName, bool forward, MyLogger* mainLog = nullptr);
  ~MyLogFile() override;

  // Moves the log to another file (created or truncated); what the old file
  // took stays there. False, and no file, when it cannot be opened. For
  // tools and tests that keep a log elsewhere.
  bool open(const std::wstring& fileName);

  void write(int priority, unsigned type, const std::wostringstream& message, bool indent = true);
  void write(int priority, unsigned type, const std::wstring& message, bool indent = true);

  void beginBlock();
  void endBlock();

  void setThreshold(int value) { m_threshold = value; }
  int getThreshold() const { return m_threshold; }
  int getIndentation() const { return m_indentation; }
  bool isOpen() const { return m_buf.isOpen(); }
  void flushFile() { flush(); }
  // The file's text waits for the end of the frame.
  bool hasPendingText() const { return m_buf.hasPending(); }

 private:
  MyLogger& mainLog();

  Utf8FileBuf m_buf;
  MyLogger* m_main;
  int m_threshold = 0;
  int m_indentation = 0;
  bool m_forward;
};

// The module logs of the engine, each on its file under "logs\".
enum class LogModule {
  XML,              // "MyXML.log"
  Engine,           // "TrovEngine.log"
  File,             // "TrovFile.log"
  GOBFile,          // "TrovGOBFile.log"
  GOBManager,       // "TrovGOBManager.log"
  FileManager,      // "TrovFileManager.log"
  Texture2D,        // "TrovTexture2D.log"
  Texture3D,        // "TrovTexture3D.log"
  TextureCube,      // "TrovTextureCube.log"
  TextureManager,   // "TrovTextureManager.log"
  RenderInterface,  // "TrovRenderInterface.log"
  Sound,            // "SoundInterface.log"
  Input,            // "TrovInputInterface.log"
  SocketPlayer,     // "mysocketplayer.log"
  Socket,           // "mysocket.log"
  Street,           // "TrovStreet.log"
  Mesh,             // "TrovMesh.log"
  MeshManager,      // "TrovMeshManager.log"
  AniMesh,          // "TrovAniMesh.log"
  Effect,           // "TrovEffect.log"
  EffectManager,    // "TrovEffectManager.log"
  Count
};

MyLogFile& moduleLog(LogModule module);
const wchar_t* moduleLogFileName(LogModule module);

// Opens every module log; runs during static start-up so that all logs
// exist before the program entry and die after every singleton.
void createAllLogs();

}  // namespace Trov

// Composes a message in a wide string stream and writes it to a log (the
// main log or a module log): TROV_LOG(Trov::moduleLog(Trov::LogModule::XML),
// 100, Trov::LOG_TYPE_ERROR, L"Trov::XMLNode::load failed" << std::endl);
#define TROV_LOG(log, priority, type, expr)                  \
  do {                                                       \
    std::wostringstream trov_log_stream_;                    \
    trov_log_stream_ << expr;                                \
    (log).write((priority), (type), trov_log_stream_, true); \
  } while (0)

namespace Trov {

// Indents a log by one block for the life of the guard, so every return of a
// function closes the block it opened:
//   TROV_LOG(log, 10, LOG_TYPE_INFO, L"Trov::Mesh::load" << std::endl);
//   LogBlock block(log);
// Works on the main log and on module logs.
template <class Log>
class LogBlock {
 public:
  explicit LogBlock(Log& log) : m_log(log) { m_log.beginBlock(); }
  ~LogBlock() { m_log.endBlock(); }
  LogBlock(const LogBlock&) = delete;
  LogBlock& operator=(const LogBlock&) = delete;

 private:
  Log& m_log;
};

}  // namespace Trov
