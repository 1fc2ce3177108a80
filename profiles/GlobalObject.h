#pragma once

#include <map>
#include <string>
#include <vector>

namespace profiles {

// Folders the shell knows by role.
enum class TSpecialFolder {
  sfCommonAppData,  // the folder of the two settings files
  sfHome,
  sfDesktop,
  sfDocuments,
  sfVideos,
  sfPictures,
};

// The one global object: the paths of the two INI files, the application's
// title and version text, the web addresses, and a few shell services.
class TGlobalObject {
 public:
  static constexpr const char* kSettingsFileName = "tarvex.ini";
  static constexpr const char* kCatalogueFileName = "tarvexformat.ini";

  TGlobalObject();

  const std::string& HelpPageAddress() const { return helpPageAddress_; }
  const std::string& SettingsFile() const { return settingsFile_; }
  const std::string& CatalogueFile() const { return catalogueFile_; }
  const std::string& AppTitle() const { return appTitle_; }
  const std::string& VersionText() const { return versionText_; }
  const std::string& WebsiteAddress() const { return websiteAddress_; }

  // Each setter ignores a value its field does not accept: the addresses, the
  // title and the version text must not be empty, the file paths must be
  // longer than 3 characters.
  void SetHelpPageAddress(const std::string& value);
  void SetSettingsFile(const std::string& value);
  void SetCatalogueFile(const std::string& value);
  void SetAppTitle(const std::string& value);
  void SetVersionText(const std::string& value);
  void SetWebsiteAddress(const std::string& value);

  // Points both INI paths into `folder` (a trailing "/" is added).
  void UseConfigFolder(const std::string& folder);

  // Services.
  static std::string SpecialFolder(TSpecialFolder folder);  // ends with "/"
  static std::string UserName();
  // True when a temporary file with the prefix "DA" can be created in the
  // folder and removed again.
  static bool FolderIsWritable(const std::string& folder);
  // " major.minorreleasebuild ": a blank, the major number, a point, the
  // other three numbers without separators and a closing blank; 1.8.0.0
  // gives " 1.800 ".
  static std::string BuildVersionText(int major, int minor, int release, int build);
  // The version text of this program.
  static std::string ProgramVersionText();
  // The version shown after the title: " ver " and the version the build
  // gives the program (the project's version, which tarvex-cli version
  // prints too), then a blank.
  static std::string ProductVersionText();

  // Profile values that hold for this run only, in place of the settings
  // file's values of every profile ("paraQuality" -> "20" for a command
  // line's --quality 20). Never written to the settings file.
  std::map<std::string, std::string>& RunProfileValues() { return runProfileValues_; }
  const std::map<std::string, std::string>& RunProfileValues() const { return runProfileValues_; }

 private:
  std::map<std::string, std::string> runProfileValues_;
  std::string helpPageAddress_;
  std::string settingsFile_;
  std::string catalogueFile_;
  std::string appTitle_;
  std::string versionText_;
  std::string websiteAddress_;
};

// The process-wide instance.
TGlobalObject& GlobalObject();

// Folders searched for the shipped copies of the two INI files: beside the
// program first, then the installed data folder.
std::vector<std::string> ShippedDataFolders();

// The path of the file `name` in the first of `shippedFolders` that holds it;
// empty when none does.
std::string FindShippedFile(const std::string& name,
                            const std::vector<std::string>& shippedFolders);

// Copies each of the two INI files that is missing in `configFolder` from the
// first of `shippedFolders` that holds it; creates `configFolder` when needed.
// Existing files are never touched. Returns false when a missing file could
// not be provided, and then sets *reason (when given) to why: the folder
// that could not be made or the file that could not be copied, with the
// system's reason, or the file that no shipped folder holds.
bool InstallShippedSettings(const std::string& configFolder,
                            const std::vector<std::string>& shippedFolders,
                            std::string* reason = nullptr);

}  // namespace profiles
