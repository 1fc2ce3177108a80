/*
 * The file information dialog. Its fields are refreshed each time it is shown: FormShow applies
 * the skin, clears the name and duration labels, and shows any failure text. It then sizes the
 * window to fit, loads the codec libraries through encoder_, reads the current source file's
 * details and passes them to Fill. The source file is fetched through the sourceFile_ callback on
 * each show, so the dialog always follows whatever file the callback currently gives. Both ways of
 * closing the dialog clear the encoder's tasks.
 */
#include "app/windows/FileInfoDialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "media/FFmpegLoader.h"
#include "ui/Skin.h"

namespace app::windows {

namespace {

// The window's default and least size.
constexpr int kMinimumWidth = 420;
constexpr int kMinimumHeight = 460;

// Read-only line edits let the user select and copy a value without being able to change it.
QLineEdit* ValueField() {
  auto* field = new QLineEdit;
  field->setReadOnly(true);
  return field;
}

}  // namespace

// The callback is stored rather than its result, so each show asks again which file to describe.
TfrmFileInfo::TfrmFileInfo(std::function<std::string()> sourceFile, QWidget* parent)
    : QDialog(parent), sourceFile_(std::move(sourceFile)) {
  setObjectName(QStringLiteral("frmFileInfo"));
  setWindowTitle(QStringLiteral("File information"));
  resize(kMinimumWidth, kMinimumHeight);
  setMinimumSize(kMinimumWidth, kMinimumHeight);

  lblSourceName = new QLabel;
  lblFileLength = new QLabel;
  lblSourceName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblFailure = new QLabel;
  lblFailure->setObjectName(QStringLiteral("lblFailure"));
  lblFailure->setWordWrap(true);
  lblFailure->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblFailure->setStyleSheet(QStringLiteral("color: #b00020;"));
  // The failure label stays hidden until FormShow finds some failure text.
  lblFailure->hide();
  edtFormat = ValueField();
  edtResloution = ValueField();
  edtFrameRate = ValueField();
  edtTotalFrame = ValueField();
  edtBitRate = ValueField();
  edtAudioForamt = ValueField();
  edtSampleRate = ValueField();
  edtChannel = ValueField();
  edtAudioBitRate = ValueField();

  auto* top = new QFormLayout;
  top->addRow(QStringLiteral("File Name:"), lblSourceName);
  top->addRow(QStringLiteral("Duration:"), lblFileLength);

  auto* video = new QGroupBox(QStringLiteral("Video "));
  auto* videoForm = new QFormLayout(video);
  videoForm->addRow(QStringLiteral("Format:"), edtFormat);
  videoForm->addRow(QStringLiteral("Resloution:"), edtResloution);  // the program's fixed label
  videoForm->addRow(QStringLiteral("Frame Rate:"), edtFrameRate);
  videoForm->addRow(QStringLiteral("Total Frame:"), edtTotalFrame);
  videoForm->addRow(QStringLiteral("Bit Rate:"), edtBitRate);

  auto* audio = new QGroupBox(QStringLiteral("Audio"));
  auto* audioForm = new QFormLayout(audio);
  audioForm->addRow(QStringLiteral("Format:"), edtAudioForamt);
  audioForm->addRow(QStringLiteral("Sample Rate:"), edtSampleRate);
  audioForm->addRow(QStringLiteral("Channel:"), edtChannel);
  audioForm->addRow(QStringLiteral("Bit Rate:"), edtAudioBitRate);

  auto* ok = new QPushButton(QStringLiteral("&Ok"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(lblFailure);
  layout->addWidget(video);
  layout->addWidget(audio);
  layout->addStretch();
  layout->addLayout(buttons);
}

void TfrmFileInfo::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmFileInfo::FormShow() {
  ui::TakeSkinTheme(*this);
  lblSourceName->clear();
  lblFileLength->clear();
  // With no failure callback set, the text is empty and the label stays hidden.
  const std::string failure = failureText_ ? failureText_() : std::string();
  lblFailure->setText(QStringLiteral("Conversion failed: ") + QString::fromStdString(failure));
  lblFailure->setVisible(!failure.empty());
  // The layout is activated first so the size queries below see the label's new text.
  if (layout() != nullptr) layout()->activate();
  // A long failure text wraps onto more lines than the window's default
  // height leaves room for: the window grows to what its layout needs at its
  // width, and keeps that as its least height while the text is shown.
  const int needed = hasHeightForWidth() ? heightForWidth(width()) : minimumSizeHint().height();
  setMinimumHeight(std::max(kMinimumHeight, needed));
  if (height() < needed) resize(width(), needed);
  const std::string source = sourceFile_ ? sourceFile_() : std::string();
  // With no source, the two labels are left cleared and the value fields keep whatever they showed
  // before.
  if (source.empty()) return;
  // If the libraries don't load, an empty field set clears every field.
  if (!encoder_.LoadCodecLibraries(media::DefaultLibraryFolder())) {
    Fill({});
    return;
  }
  Fill(ReadFileInfo(encoder_, source));
}

void TfrmFileInfo::Fill(const TFileInfoFields& f) {
  auto set = [](auto* widget, const std::string& text) {
    widget->setText(QString::fromStdString(text));
  };
  set(lblSourceName, f.Name);
  // The full path goes in the tooltip, while the label shows f.Name.
  lblSourceName->setToolTip(QString::fromStdString(sourceFile_ ? sourceFile_() : std::string()));
  set(lblFileLength, f.Duration);
  set(edtFormat, f.Format);
  set(edtResloution, f.Resolution);
  set(edtFrameRate, f.FrameRate);
  set(edtTotalFrame, f.TotalFrame);
  set(edtBitRate, f.BitRate);
  set(edtAudioForamt, f.AudioFormat);
  set(edtSampleRate, f.SampleRate);
  set(edtChannel, f.Channel);
  set(edtAudioBitRate, f.AudioBitRate);
}

// Closing through the window frame comes here.
void TfrmFileInfo::closeEvent(QCloseEvent* event) {
  encoder_.ClearTasks();
  QDialog::closeEvent(event);
}

// Ok and Escape end through done, so the encoder's tasks are also cleared on that path.
void TfrmFileInfo::done(int result) {
  encoder_.ClearTasks();
  QDialog::done(result);
}

}  // namespace app::windows
