#pragma once

// TfrmSettings ("Settings"): picks an output profile and adjusts its video and
// audio settings. The nine lists offer the entries of the profile's section
// in the catalogue; Ok stores the choices in the profile's section of the
// settings file, where the option builder reads them, in one replacement of
// the file. The dialog is created once and re-reads both files every time it
// is opened, so nothing of a cancelled editing survives.

#include <QDialog>

#include <array>

#include "profiles/IniFile.h"
#include "profiles/ProfileList.h"
#include "profiles/UserPrompts.h"
#include "profiles/dialogs/SettingsValues.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace profiles::dialogs {

class TSettingsProfileList;

class TfrmSettings : public QDialog {
  Q_OBJECT
 public:
  // `prompts` shows the messages about typed values and a failed write;
  // `appTitle` is the caption of messages that name none.
  TfrmSettings(UserPrompts& prompts, std::string appTitle, QWidget* parent = nullptr);
  ~TfrmSettings() override;

  // Re-reads everything for an opening with `current` as the current profile:
  // the dialog's profile list, the nine lists and the stored choices.
  void Prepare(const IniFile& settings, const IniFile& catalogue, const TProfileChoice& current);
  // Prepare, then shows the dialog modally. True after Ok.
  bool Open(const IniFile& settings, const IniFile& catalogue, const TProfileChoice& current);

  // The length in seconds of the file the summary line estimates the output
  // size for (the selected row's trimmed length); 0 for none.
  void SetSourceLength(double seconds) { sourceSeconds_ = seconds; }
  QString SummaryText() const;

  // The profile chosen in the dialog (the one Ok stored).
  const TProfileChoice& Choice() const { return choice_; }
  TProfileListModel& ProfileModel() { return model_; }
  QComboBox* List(TSettingList list) const { return lists_[list]; }
  QComboBox* ZoomList() const { return cmbZoom_; }
  // The constant-quality and speed lists, shown for a profile that offers them.
  QComboBox* QualityList() const { return cmbQuality_; }
  QComboBox* SpeedList() const { return cmbSpeed_; }
  QLabel* QualityLabel() const { return lblQuality_; }

  // The commands, as their buttons and the profile list run them.
  void ChooseFormat(int row);
  void btnDefaultClick();
  // Stores and closes; false (the dialog stays open) when the settings file
  // could not be written, which the user is told.
  bool btnOkClick();
  void btnCancelClick();
  // Leaving a typed field: its check, with the message and the reset of an
  // invalid value. True when the value was accepted as it stood.
  bool LeaveTypedField(TSettingList list);
  // Leaving the typed quality field: a value outside the encoder's range is
  // refused with a message and the field shows the profile's default again.
  bool LeaveQualityField();

  // What the lists show now, as Ok would store it.
  TShownSettings Shown() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildForm();
  void ShowProfileList();
  // Fills the nine lists from the catalogue section of the current profile.
  void FillLists();
  // Fills the quality and speed lists and shows their rows when the profile
  // offers them.
  void FillQualityLists();
  // The quality label names the chosen encoder's range; the bit rate is
  // unused while a quality value is chosen.
  void UpdateQualityRules();
  // Selects the stored positions; `typedValues`: a stored position below 0
  // shows the stored value (opening), else no selection (profile change).
  void SelectStored(bool typedValues);
  void ApplyGroupRules();
  void UpdateSummary();
  // Greys the entries of an encoder list that cannot convert on this machine,
  // with the reason as their tooltip.
  void MarkUnavailableEncoders(QComboBox& combo, bool video);
  void ShowEncoderReason(QComboBox& combo);
  bool TypedKeyPress(TSettingList list, QKeyEvent& event);
  void Message(const std::string& caption, const std::string& text);
  std::string Section() const;

  UserPrompts& prompts_;
  std::string appTitle_;
  IniFile settings_;
  IniFile catalogue_;
  TProfileListModel model_;
  TProfileChoice choice_;

  QLineEdit* edtFormat_ = nullptr;
  QToolButton* btnFormat_ = nullptr;
  TSettingsProfileList* lstFormat_ = nullptr;
  std::array<QComboBox*, kSettingListCount> lists_{};
  std::array<bool, kSettingListCount> offered_{};
  QComboBox* cmbZoom_ = nullptr;
  QComboBox* cmbQuality_ = nullptr;
  QComboBox* cmbSpeed_ = nullptr;
  QLabel* lblQuality_ = nullptr;
  QLabel* lblSpeed_ = nullptr;
  bool qualityOffered_ = false;
  bool speedOffered_ = false;
  std::vector<QLabel*> videoLabels_;
  std::vector<QLabel*> audioLabels_;
  QLabel* lblAudioBitRate_ = nullptr;
  QLabel* lblSummary_ = nullptr;
  double sourceSeconds_ = 0;
  QPushButton* btnDefault_ = nullptr;
  QPushButton* btnOk_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace profiles::dialogs
