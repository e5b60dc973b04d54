// What the program knows about itself: the working directory, its own path,
// and its version information (product and file version, product name,
// description, copyright, home page and update page).
//
// The version values are the product's own, compiled in from the build's
// project version. Paths are kept in the system's backslash form
// ("\home\me\tolvo"), so the file layer can combine them with its own paths.
#pragma once

#include <string>

namespace Trov {

class AppInfo {
 public:
  // The process-wide object, built on first use.
  static AppInfo& getInstance();

  // Reads the working directory and the program's path now (getInstance
  // keeps the values of its first call).
  AppInfo();

  // The working directory, whole (also when a folder name has a dot in it).
  const std::wstring& getWorkingDirectory() const { return m_workingDirectory; }
  const std::wstring& getExecutableFileName() const { return m_executableFileName; }
  const std::wstring& getExecutablePath() const { return m_executablePath; }

  void getProductVersion(int& major, int& minor, int& build, int& revision) const;
  const std::wstring& getProductVersionText() const { return m_productVersionText; }
  void getFileVersion(int& major, int& minor, int& build, int& revision) const;
  const std::wstring& getFileVersionText() const { return m_fileVersionText; }

  const std::wstring& getProductName() const { return m_productName; }
  const std::wstring& getFileDescription() const { return m_fileDescription; }
  const std::wstring& getLegalCopyright() const { return m_legalCopyright; }
  const std::wstring& getHomepage() const { return m_homepage; }
  const std::wstring& getUpdatePage() const { return m_updatePage; }

  // A path of the platform ("/home/me") in the system's form ("\home\me").
  static std::wstring toSystemPath(const std::wstring& platformPath);

 private:
  std::wstring m_workingDirectory;
  std::wstring m_executableFileName;
  std::wstring m_executablePath;
  int m_productVersion[4] = {0, 0, 0, 0};
  std::wstring m_productVersionText;
  int m_fileVersion[4] = {0, 0, 0, 0};
  std::wstring m_fileVersionText;
  std::wstring m_productName;
  std::wstring m_fileDescription;
  std::wstring m_legalCopyright;
  std::wstring m_homepage;
  std::wstring m_updatePage;
};

}  // namespace Trov
