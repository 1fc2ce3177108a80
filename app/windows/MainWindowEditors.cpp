// The main window's part of the per-file editors: the trim, crop and
// watermark editors opened on the focused row, and the row and its job record
// following their OK.

#include <QDesktopServices>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>

#include "app/DataFiles.h"
#include "app/windows/MainWindow.h"
#include "editors/dialogs/Crop.h"
#include "editors/dialogs/Trim.h"
#include "editors/dialogs/WaterMark.h"
#include "profiles/GlobalObject.h"

namespace app::windows {

namespace {

// The row an editor opens on: the focused row, or the first row made the
// selection when none has the focus (Fallback); none for an empty list or a
// row without its record.
struct TEditedRow {
  int Row = -1;
  bool Fallback = false;
  TlvFilesRecord* Record = nullptr;
};

std::optional<TEditedRow> EditedRow(TSourceList& list) {
  if (list.Empty()) return std::nullopt;
  TEditedRow edited;
  edited.Row = list.Focused();
  if (edited.Row < 0 || edited.Row >= list.RowCount()) {
    edited.Fallback = true;
    list.Select(0);
    edited.Row = 0;
  }
  edited.Record = list.Record(edited.Row);
  if (edited.Record == nullptr) return std::nullopt;
  return edited;
}

}  // namespace

void TfrmMain::TrimClick() {
  TSourceList& list = SourceList();
  const std::optional<TEditedRow> edited = EditedRow(list);
  if (!edited) return;
  const int row = edited->Row;
  const bool fallback = edited->Fallback;
  TlvFilesRecord* record = edited->Record;
  // One preview plays at a time.
  StopPreview();

  editors::dialogs::TTrimSubject subject;
  subject.SourceFile = record->SourceFile;
  subject.TrimStart = record->TrimStart;
  subject.TrimLength = record->TrimLength;
  subject.FirstRowFallback = fallback;
  subject.Mute = Settings().ReadInteger(profiles::kSettingsSection, "mute", 0) == 1;
  editors::dialogs::TfrmTrim form(this);
  if (!form.Edit(subject)) return;
  // The list cannot change while the editor is open: the row is still the file's.
  const editors::TTrimOutcome& outcome = form.Outcome();
  record->TrimStart = outcome.TrimStart;
  record->TrimLength = outcome.TrimLength;
  if (outcome.LengthCell) list.SetCell(row, colTrimmedLength, std::to_string(*outcome.LengthCell));
  // The record's new range is kept with the list.
  session_->SaveList();
}

void TfrmMain::CropClick() {
  const std::optional<TEditedRow> edited = EditedRow(SourceList());
  if (!edited) return;
  TlvFilesRecord* record = edited->Record;
  // One preview plays at a time.
  StopPreview();

  editors::dialogs::TCropSubject subject;
  subject.SourceFile = record->SourceFile;
  editors::dialogs::TCropValues& values = subject.Values;
  values.ZoomMode = record->ZoomMode;
  values.ViewCropTop = record->ViewCropTop;
  values.ViewCropLeft = record->ViewCropLeft;
  values.ViewCropBottom = record->ViewCropBottom;
  values.ViewCropRight = record->ViewCropRight;
  values.CropTop = record->CropTop;
  values.CropLeft = record->CropLeft;
  values.CropBottom = record->CropBottom;
  values.CropRight = record->CropRight;
  values.Brightness = record->Brightness;
  values.Contrast = record->Contrast;
  values.Saturation = record->Saturation;
  values.Exposure = record->Exposure;
  values.ProcessText = record->ProcessText;
  values.ProcessImage = record->ProcessImage;
  {
    const profiles::IniFile settings = Settings();
    subject.Volume = settings.ReadInteger(profiles::kSettingsSection, "volume", 0);
    subject.Mute = settings.ReadInteger(profiles::kSettingsSection, "mute", 0) == 1;
  }
  // The editor's volume bar and mute button are stored as they change.
  subject.StoreVolume = [this](int volume) {
    profiles::IniFile settings = Settings();
    Stored(settings.WriteInteger(profiles::kSettingsSection, "volume", volume), settings, "volume");
  };
  subject.StoreMute = [this](bool mute) {
    profiles::IniFile settings = Settings();
    Stored(settings.WriteInteger(profiles::kSettingsSection, "mute", mute ? 1 : 0), settings,
           "mute");
  };
  bool accepted = false;
  {
    editors::dialogs::TfrmCrop form(this);
    accepted = form.Edit(subject);
    if (accepted) {
      // The list cannot change while the editor is open: the row is still the file's.
      const editors::dialogs::TCropValues& outcome = form.Outcome();
      record->ZoomMode = outcome.ZoomMode;
      record->ViewCropTop = outcome.ViewCropTop;
      record->ViewCropLeft = outcome.ViewCropLeft;
      record->ViewCropBottom = outcome.ViewCropBottom;
      record->ViewCropRight = outcome.ViewCropRight;
      record->CropTop = outcome.CropTop;
      record->CropLeft = outcome.CropLeft;
      record->CropBottom = outcome.CropBottom;
      record->CropRight = outcome.CropRight;
      record->Brightness = outcome.Brightness;
      record->Contrast = outcome.Contrast;
      record->Saturation = outcome.Saturation;
      record->Exposure = outcome.Exposure;
      record->ProcessText = outcome.ProcessText;
      record->ProcessImage = outcome.ProcessImage;
    }
  }
  if (accepted) session_->SaveList();
  // The editor may have changed the volume and mute: the panel follows.
  ApplyVolumeAndMute();
}

void TfrmMain::WaterMarkClick() {
  const std::optional<TEditedRow> edited = EditedRow(SourceList());
  if (!edited) return;
  TlvFilesRecord* record = edited->Record;
  // One preview plays at a time.
  StopPreview();

  editors::dialogs::TWaterMarkSubject subject;
  subject.SourceFile = record->SourceFile;
  for (const auto& item : record->WaterMarks)
    if (item) subject.Items.push_back(*item);
  subject.CropTop = record->CropTop;
  subject.CropLeft = record->CropLeft;
  subject.CropBottom = record->CropBottom;
  subject.CropRight = record->CropRight;
  subject.Mute = Settings().ReadInteger(profiles::kSettingsSection, "mute", 0) == 1;
  subject.OpenHelp = [this] {
    const std::string page = FindDataFile("help/index.html");
    if (page.empty()) {
      prompts_->ShowMessage("Warning", "The manual (help/index.html) is not installed.");
      return;
    }
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(page));
    url.setFragment(QStringLiteral("watermarks"));
    QDesktopServices::openUrl(url);
  };
  bool accepted = false;
  {
    editors::dialogs::TfrmWaterMark form(this);
    accepted = form.Edit(subject);
    if (accepted) {
      // The list cannot change while the editor is open: the row is still
      // the file's. Existing items are reused, missing ones made.
      const std::vector<editors::TWmRec>& items = form.Outcome();
      record->WaterMarks.resize(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!record->WaterMarks[i]) record->WaterMarks[i] = std::make_shared<editors::TWmRec>();
        *record->WaterMarks[i] = items[i];
      }
    }
  }
  if (accepted) session_->SaveList();
}

}  // namespace app::windows
