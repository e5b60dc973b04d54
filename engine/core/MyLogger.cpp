/*
 * Filters, indents and colours log lines, then sends them to a console buffer and a UTF-8 file
 * buffer. A module log writes to its own file first and passes the unformatted message on to the
 * main log, which applies its own thresholds and nesting. File text stays in the C runtime's
 * buffer, with the file on a shared pending list, until a sync, a close or flushPendingLogs.
 * Errors and warnings sync their file at once. The module logs are built during static start-up,
 * after the main log.
 */
#include "engine/core/MyLogger.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/system.h"
#include "platform/win32/textcodec.h"

namespace Trov {

int& loggingCounter() {
  // A function-local static, so logs used during static start-up in any source file find the
  // counter initialised.
  static int counter = 1;
  return counter;
}

// ---------------------------------------------------------------- MyLogger_buff

MyLogger_buff::MyLogger_buff(std::size_t bufferSize) : m_size(bufferSize) {
  // With size 0 there is no put area, and each character reaches the console through overflow on
  // its own.
  if (m_size > 0) {
    m_buffer = new wchar_t[m_size];
    setp(m_buffer, m_buffer + m_size);
  }
}

MyLogger_buff::~MyLogger_buff() {
  // Must come before the delete and the closing of the handle, as it needs both the buffer and the
  // console.
  flushBuffer();
  delete[] m_buffer;
  if (m_handle) {
    CloseHandle(m_handle);
    FreeConsole();
  }
}

void MyLogger_buff::flushBuffer() {
  if (!m_buffer) return;
  const auto n = static_cast<DWORD>(pptr() - pbase());
  if (n > 0 && m_handle) {
    DWORD written = 0;
    WriteConsoleW(m_handle, pbase(), n, &written, nullptr);
  }
  // Empties the buffer even when there was no console to write to; otherwise it would stay full
  // and overflow would find no room.
  setp(m_buffer, m_buffer + m_size);
}

MyLogger_buff::int_type MyLogger_buff::overflow(int_type c) {
  flushBuffer();
  // An eof argument asks only for the flush. The 0 returned here and below differs from eof, so
  // the stream does not go into a failed state.
  if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
  const wchar_t ch = traits_type::to_char_type(c);
  if (m_buffer && pptr() < epptr()) {
    *pptr() = ch;
    pbump(1);
  } else if (m_handle) {
    DWORD written = 0;
    WriteConsoleW(m_handle, &ch, 1, &written, nullptr);
  }
  return 0;
}

int MyLogger_buff::sync() {
  flushBuffer();
  return 0;
}

// ------------------------------------------------------------------ Utf8FileBuf

namespace {

// The files with pending text. The list lives as long as the process: logs
// are static objects that may be closed after any other static is gone.
struct PendingFiles {
  std::mutex mutex;
  std::vector<Utf8FileBuf*> files;
  // Set whenever a file is listed, so that a flush with nothing to do can return without taking
  // the mutex.
  std::atomic<bool> any{false};
};

PendingFiles& pendingFiles() {
  static PendingFiles* const pending = new PendingFiles;
  return *pending;
}

bool isUrgent(unsigned type) { return type == LOG_TYPE_ERROR || type == LOG_TYPE_WARNING; }

}  // namespace

void flushPendingLogs() {
  PendingFiles& pending = pendingFiles();
  if (!pending.any.load(std::memory_order_acquire)) return;
  std::lock_guard lock(pending.mutex);
  // Cleared under the lock: a writer waiting to list its file sets the flag again once it gets the
  // mutex.
  pending.any.store(false, std::memory_order_relaxed);
  for (Utf8FileBuf* file : pending.files) {
    // Cleared before the flush: text written meanwhile marks the file again.
    file->m_pending.store(false, std::memory_order_relaxed);
    if (file->m_file) std::fflush(file->m_file);
  }
  pending.files.clear();
}

void Utf8FileBuf::markPending() {
  // Only the write that turns the flag on takes the lock and lists the file; later writes stop
  // here, so a file is not listed twice between flushes.
  if (m_pending.exchange(true, std::memory_order_acq_rel)) return;
  PendingFiles& pending = pendingFiles();
  std::lock_guard lock(pending.mutex);
  pending.files.push_back(this);
  pending.any.store(true, std::memory_order_release);
}

void Utf8FileBuf::forgetPending() {
  if (!m_pending.exchange(false, std::memory_order_acq_rel)) return;
  PendingFiles& pending = pendingFiles();
  std::lock_guard lock(pending.mutex);
  // Takes the file off the list, so that no later flush follows a pointer to a closed or destroyed
  // buffer.
  pending.files.erase(std::remove(pending.files.begin(), pending.files.end(), this), pending.files.end());
}

Utf8FileBuf::~Utf8FileBuf() { close(); }

bool Utf8FileBuf::open(const std::wstring& winPath) {
  close();
  m_file = win32::openFile(winPath, "wb");
  return m_file != nullptr;
}

void Utf8FileBuf::close() {
  // Dropping the mark loses no text, because fclose writes out what is still buffered.
  forgetPending();
  if (m_file) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

Utf8FileBuf::int_type Utf8FileBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
  const wchar_t ch = traits_type::to_char_type(c);
  // This buffer sets no put area, so single characters arrive here and take the same path as whole
  // strings.
  xsputn(&ch, 1);
  return c;
}

std::streamsize Utf8FileBuf::xsputn(const wchar_t* s, std::streamsize n) {
  if (m_file && n > 0) {
    const std::string utf8 = win32::wideToUtf8(std::wstring_view(s, static_cast<std::size_t>(n)));
    std::fwrite(utf8.data(), 1, utf8.size(), m_file);
    markPending();
  }
  // Reports all characters as taken even without an open file, so a missing log file does not make
  // the writing stream fail.
  return n;
}

int Utf8FileBuf::sync() {
  // The mark goes before the flush, so text another thread adds after this point marks the file as
  // pending again.
  forgetPending();
  if (m_file) std::fflush(m_file);
  return 0;
}

// --------------------------------------------------------------------- MyLogger

MyLogger& MyLogger::getInstance() {
  static MyLogger instance;
  return instance;
}

MyLogger::MyLogger(const std::wstring& fileName, bool installStreams) {
  m_fileBuf.open(fileName);
  if (installStreams) {
    // The old buffers are kept because the destructor has to put them back.
    m_oldOut = std::wcout.rdbuf(&m_consoleBuf);
    m_oldLog = std::wclog.rdbuf(&m_fileBuf);
    m_installed = true;
  }
}

MyLogger::~MyLogger() {
  flush();
  if (m_installed) {
    // Both buffers are members and die right after this body; std::wcout and std::wclog would
    // otherwise keep pointers to them.
    std::wcout.rdbuf(m_oldOut);
    std::wclog.rdbuf(m_oldLog);
  }
}

void MyLogger::flush() {
  m_consoleBuf.pubsync();
  m_fileBuf.pubsync();
}

void MyLogger::writeText(const std::wstring& consoleText, const std::wstring& fileText) {
  // Writes to the buffers directly, so it works the same when the streams were not installed.
  m_consoleBuf.sputn(consoleText.data(), static_cast<std::streamsize>(consoleText.size()));
  m_fileBuf.sputn(fileText.data(), static_cast<std::streamsize>(fileText.size()));
}

void MyLogger::write(int priority, unsigned type, const std::wostringstream& message, bool indent) {
  write(priority, type, message.str(), indent);
}

void MyLogger::write(int priority, unsigned type, const std::wstring& message, bool indent) {
  // Tested before anything else, so a LogSilence guard suppresses errors too.
  if (loggingCounter() <= 0) return;
  WORD colour = 0;
  switch (type) {
    case LOG_TYPE_ERROR:
      // A priority equal to the threshold passes: with a threshold of 50, 50 is written and 49 is
      // dropped.
      if (priority < m_thresholdError) return;
      colour = 4;
      break;
    case LOG_TYPE_WARNING:
      if (priority < m_thresholdWarning) return;
      colour = 6;
      break;
    case LOG_TYPE_INFO:
      if (priority < m_thresholdInfo) return;
      colour = 2;
      break;
    case LOG_TYPE_MISC:
      if (priority < m_thresholdInfo) return;
      colour = 7;
      break;
    default:
      break;  // never filtered, colour unchanged
  }
  if (colour && m_consoleBuf.getHandle()) {
    // Pending text keeps the colour it was written in.
    m_consoleBuf.pubsync();
    SetConsoleTextAttribute(m_consoleBuf.getHandle(), colour);
  }
  std::wstring consoleText;
  std::wstring fileText;
  if (indent) {
    // At level 2 the console gets four spaces and the file two tabs. A level below 0 gives no
    // indent.
    for (int i = 0; i < m_level; ++i) {
      consoleText += L"  ";
      fileText += L'\t';
    }
  }
  if (type == LOG_TYPE_ERROR) {
    consoleText += L"ERROR ";
    fileText += L"ERROR ";
  }
  consoleText += message;
  fileText += message;
  writeText(consoleText, fileText);
  // A std::endl inside the message has only put a newline into the text, so the file needs this
  // explicit sync.
  if (isUrgent(type)) m_fileBuf.pubsync();
}

// Bits can be combined: 3 sets the error and warning thresholds and leaves the one shared by info
// and misc.
int MyLogger::setThreshold(int value, const int& typeBits) {
  if (typeBits & LOG_BIT_ERROR) m_thresholdError = value;
  if (typeBits & LOG_BIT_WARNING) m_thresholdWarning = value;
  if (typeBits & LOG_BIT_INFO) m_thresholdInfo = value;
  return value;
}

// Expects exactly one bit; a combination such as 3 falls to the default and gives 0.
int MyLogger::getThreshold(const int& typeBit) const {
  switch (typeBit) {
    case LOG_BIT_ERROR:
      return m_thresholdError;
    case LOG_BIT_WARNING:
      return m_thresholdWarning;
    case LOG_BIT_INFO:
      return m_thresholdInfo;
    default:
      return 0;
  }
}

void MyLogger::createConsole() {
  // AllocConsole fails when the process already has a console, so that one is detached and the
  // call repeated.
  if (!AllocConsole()) {
    FreeConsole();
    AllocConsole();
  }
  m_consoleBuf.setHandle(GetStdHandle(STD_OUTPUT_HANDLE));
  const int width = 660 + 2 * GetSystemMetrics(SM_CXFRAME);
  const int height = 430 + GetSystemMetrics(SM_CYFRAME);
  // Subtracting the width puts the right edge at the full-screen width: 1920 with a frame of 4
  // gives a width of 668 and a left edge at 1252.
  SetWindowPos(GetConsoleWindow(), HWND_NOTOPMOST, GetSystemMetrics(SM_CXFULLSCREEN) - width,
               GetSystemMetrics(SM_CYFULLSCREEN) - 410, width, height, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
  SetConsoleTextAttribute(m_consoleBuf.getHandle(), 4);
}

void MyLogger::showConsole(const bool& show) {
  // Hiding never creates a console; only the first show does.
  if (!m_consoleBuf.getHandle() && show) createConsole();
  ShowWindow(GetConsoleWindow(), show ? SW_SHOW : SW_HIDE);
}

// -------------------------------------------------------------------- MyLogFile

MyLogFile::MyLogFile(const std::wstring& fileName, bool forward, MyLogger* mainLog)
    : std::wostream(nullptr), m_main(mainLog), m_forward(forward) {
  // The base is built before m_buf exists and so starts with a null buffer. Setting the real one
  // here also clears the badbit that the null buffer caused.
  rdbuf(&m_buf);
  // The failbit stops output through the stream operators, while write goes around the stream
  // state and still forwards.
  if (!m_buf.open(fileName)) setstate(std::ios_base::failbit);
}

MyLogFile::~MyLogFile() {
  flush();
  // Detaches m_buf, which is destroyed before the stream base.
  rdbuf(nullptr);
}

bool MyLogFile::open(const std::wstring& fileName) {
  flush();
  // Removes the failbit of an earlier failed open; otherwise the stream operators would stay
  // silent on the new file.
  clear();
  if (m_buf.open(fileName)) return true;
  setstate(std::ios_base::failbit);
  return false;
}

MyLogger& MyLogFile::mainLog() { return m_main ? *m_main : MyLogger::getInstance(); }

void MyLogFile::write(int priority, unsigned type, const std::wostringstream& message, bool indent) {
  write(priority, type, message.str(), indent);
}

void MyLogFile::write(int priority, unsigned type, const std::wstring& message, bool indent) {
  if (loggingCounter() <= 0) return;
  if (priority >= m_threshold && m_buf.isOpen()) {
    std::wstring text;
    // A negative indentation is held to 0, since the cast would turn it into a huge length.
    if (indent) text.append(static_cast<std::size_t>(m_indentation > 0 ? m_indentation : 0), L'\t');
    if (type == LOG_TYPE_ERROR) text += L"ERROR ";
    text += message;
    m_buf.sputn(text.data(), static_cast<std::streamsize>(text.size()));
    if (isUrgent(type)) m_buf.pubsync();
  }
  // Forwards even when the line was below this log's threshold or its file is not open. The
  // original message goes along, because the main log adds its own indent and "ERROR ".
  if (m_forward) mainLog().write(priority, type, message, indent);
}

void MyLogFile::beginBlock() {
  ++m_indentation;
  // The main log's level is shared, so an open block here also indents the lines other modules
  // forward to it.
  if (m_forward) mainLog().beginBlock();
}

void MyLogFile::endBlock() {
  --m_indentation;
  if (m_forward) mainLog().endBlock();
}

// ----------------------------------------------------------------- module logs

namespace {

// Indexed by LogModule, so the order must match the enum. Count fixes the size: an entry left out
// would be a null pointer at the end, not a compile error.
constexpr std::array<const wchar_t*, static_cast<std::size_t>(LogModule::Count)> kModuleFiles = {
    L"logs\\MyXML.log",
    L"logs\\TrovEngine.log",
    L"logs\\TrovFile.log",
    L"logs\\TrovGOBFile.log",
    L"logs\\TrovGOBManager.log",
    L"logs\\TrovFileManager.log",
    L"logs\\TrovTexture2D.log",
    L"logs\\TrovTexture3D.log",
    L"logs\\TrovTextureCube.log",
    L"logs\\TrovTextureManager.log",
    L"logs\\TrovRenderInterface.log",
    L"logs\\SoundInterface.log",
    L"logs\\TrovInputInterface.log",
    L"logs\\mysocketplayer.log",
    L"logs\\mysocket.log",
    L"logs\\TrovStreet.log",
    L"logs\\TrovMesh.log",
    L"logs\\TrovMeshManager.log",
    L"logs\\TrovAniMesh.log",
    L"logs\\TrovEffect.log",
    L"logs\\TrovEffectManager.log",
};

struct ModuleLogs {
  std::array<std::unique_ptr<MyLogFile>, static_cast<std::size_t>(LogModule::Count)> logs;
  ModuleLogs() {
    for (std::size_t i = 0; i < logs.size(); ++i) logs[i] = std::make_unique<MyLogFile>(kModuleFiles[i], true);
  }
};

ModuleLogs& allModuleLogs() {
  // The main log is constructed first so that it outlives the module logs.
  MyLogger::getInstance();
  static ModuleLogs logs;
  return logs;
}

// Static start-up: every log exists before the program entry runs.
const bool g_logsCreated = (createAllLogs(), true);

}  // namespace

// The index is not checked; LogModule::Count is not a valid argument here or in moduleLog.
const wchar_t* moduleLogFileName(LogModule module) { return kModuleFiles[static_cast<std::size_t>(module)]; }

MyLogFile& moduleLog(LogModule module) { return *allModuleLogs().logs[static_cast<std::size_t>(module)]; }

// The first call builds the logs; later calls find the static object and open nothing again.
void createAllLogs() { allModuleLogs(); }

}  // namespace Trov
