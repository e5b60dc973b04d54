#include "engine/core/AppInfo.h"

#include <vector>

#include "platform/win32/paths.h"

// The build passes the project version (major, minor, patch, tweak).
#if !defined(TOLVO_VERSION_MAJOR) || !defined(TOLVO_VERSION_MINOR) || !defined(TOLVO_VERSION_PATCH) || \
    !defined(TOLVO_VERSION_TWEAK)
#error "AppInfo.cpp needs TOLVO_VERSION_MAJOR/MINOR/PATCH/TWEAK from the build"
#endif

namespace Trov {

namespace {

// The version information of the product. A part the project version does
// not name (usually the tweak number) is passed empty and counts as 0.
constexpr int kVersion[4] = {TOLVO_VERSION_MAJOR + 0, TOLVO_VERSION_MINOR + 0, TOLVO_VERSION_PATCH + 0,
                             TOLVO_VERSION_TWEAK + 0};
constexpr const wchar_t* kProductName = L"Tolvo";
constexpr const wchar_t* kFileDescription = L"Tolvo - 3D racing game";
constexpr const wchar_t* kLegalCopyright = L"Copyright (C) the Tolvo developers";
constexpr const wchar_t* kHomepage = L"https://tolvo.example.org/";
constexpr const wchar_t* kUpdatePage = L"https://tolvo.example.org/update";

std::wstring versionText(const int (&v)[4]) {
  return std::to_wstring(v[0]) + L"." + std::to_wstring(v[1]) + L"." + std::to_wstring(v[2]) + L"." +
         std::to_wstring(v[3]);
}

}  // namespace

AppInfo& AppInfo::getInstance() {
  static AppInfo info;
  return info;
}

std::wstring AppInfo::toSystemPath(const std::wstring& platformPath) {
  std::wstring path = platformPath;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

AppInfo::AppInfo() {
  // Working directory: kept whole. A buffer of 1,024 characters first; a
  // longer directory gets the size the call asks for.
  std::vector<wchar_t> buffer(1024, L'\0');
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length >= buffer.size()) {
    buffer.assign(length + 1, L'\0');
    length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  if (length > 0 && length < buffer.size()) m_workingDirectory = toSystemPath(std::wstring(buffer.data(), length));

  // The program's own path; grown while the call fills the whole buffer.
  std::vector<wchar_t> module(MAX_PATH, L'\0');
  for (;;) {
    length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (length < module.size() || module.size() >= 32768) break;
    module.assign(module.size() * 2, L'\0');
  }
  if (length > 0 && length < module.size()) {
    m_executablePath = toSystemPath(std::wstring(module.data(), length));
    const std::size_t slash = m_executablePath.rfind(L'\\');
    m_executableFileName = slash == std::wstring::npos ? m_executablePath : m_executablePath.substr(slash + 1);
  }

  for (int i = 0; i < 4; ++i) {
    m_productVersion[i] = kVersion[i];
    m_fileVersion[i] = kVersion[i];
  }
  m_productVersionText = versionText(m_productVersion);
  m_fileVersionText = versionText(m_fileVersion);
  m_productName = kProductName;
  m_fileDescription = kFileDescription;
  m_legalCopyright = kLegalCopyright;
  m_homepage = kHomepage;
  m_updatePage = kUpdatePage;
}

void AppInfo::getProductVersion(int& major, int& minor, int& build, int& revision) const {
  major = m_productVersion[0];
  minor = m_productVersion[1];
  build = m_productVersion[2];
  revision = m_productVersion[3];
}

void AppInfo::getFileVersion(int& major, int& minor, int& build, int& revision) const {
  major = m_fileVersion[0];
  minor = m_fileVersion[1];
  build = m_fileVersion[2];
  revision = m_fileVersion[3];
}

}  // namespace Trov
