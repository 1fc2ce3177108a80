/*
 * Turns the pipe-separated list of captions and patterns into Qt name filters, and applies them to
 * a QFileDialog along with the other open-dialog settings. OpenDialogNameFilters walks the list as
 * caption and pattern pairs. ConfigureOpenDialog passes its result to the dialog.
 */
#include "app/windows/OpenDialogFilter.h"

#include <QFileDialog>

namespace app::windows {

// The program's fixed texts, misspellings ("Maceomeida") included.
const char* const kOpenDialogFilter =
    "All Supported Video Formats|*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.3G2;*.M4V;"
    "*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;|All Supported "
    "Audio Formats|*.MP3;*.AAC;*.WAV;*.WMA;*.OGG;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;"
    "*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS;|AVI files (*.avi)|*.avi|MPEG4 files "
    "(*.mp4)|*.mp4|MPEG files (*.mpg,*.mpeg)|*.mpg;*.mpeg|3GP files "
    "(*.3gp,*.3g2)|*.3gp;*.3g2|Itunes "
    "Video files (*.m4v)|*.m4v|Windows Media files (*.wmv,*.asf)|*.wmv;*.asf|Real Media files "
    "(*.rm,*.rmvb)|*.rm;*.rmvb|Video CD files (*.dat)|*.dat|Quick Time files (*.mov)|*.mov|Flash "
    "Video files (*.flv)|*.flv|Matroska Video files (*.mkv)|*.mkv|MJPEG Video files "
    "(*.mjpg,*.mjpeg)|*.mjpg;*.mjpeg|Animated GIF files (*.gif)|*.gif|H.264/MPEG4 AVC Video files "
    "(*.mts,*.m2ts)|*.mts;*.m2ts|DVD video object files (*.vob)|*.vob|MPEG-1 Video files "
    "(*.mpv)|*.mpv|Video Transport Stream files (*.ts)|*.ts|TP Video files (*.tp)|*.tp|Maceomeida "
    "Flash files (*.swf)|*.swf|MP3 Audio files (*.mp3)|*.mp3|Advanced Audio Coding files "
    "(*.aac)|*.aac|Monkey's Audio files (*.ape)|*.ape|Ogg Vorbis Audio files (*.ogg)|*.ogg|Windows "
    "Media Audio files (*.wma)|*.wma|MusePack Audio files (*.mpc)|*.mpc|MPEG Audio files "
    "(*.mpa)|*.mpa|MPEG-4 Audio files (*.m4a)|*.m4a|Matroska Audio files (*.mka)|*.mka|DTS Audio "
    "files (*.dts)|*.dts|Audio Codec 3 files (*.ac3)|*.ac3|Speex Audio files (*.spx)|*.spx|Real "
    "Audio files (*.ra,*.ram)|*.ra;*.ram|MPEG Layer II Compressed Audio files (*.mp2)|*.mp2|All "
    "files (*.*)|*.*";

QStringList OpenDialogNameFilters() {
  const QStringList parts = QString::fromUtf8(kOpenDialogFilter).split(QLatin1Char('|'));
  QStringList filters;
  // Steps through the list in pairs, and `i + 1 < size` skips a final caption that has no pattern
  // part. Example: "AVI files (*.avi)|*.avi" gives parts[i] as the caption and parts[i + 1] as
  // "*.avi".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    // The trailing ";" of the long lists would leave an empty part, and SkipEmptyParts drops it.
    // removeDuplicates drops the second "*.OGG" in the audio list.
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    patterns.removeDuplicates();
    // "*.*" means every file here, also those without a point.
    if (patterns == QStringList{QStringLiteral("*.*")}) patterns = {QStringLiteral("*")};
    // Example: "MPEG4 files (*.mp4)" with "*.mp4" becomes "MPEG4 files (*.mp4) (*.mp4)".
    // HideNameFilterDetails keeps the added pattern group out of view.
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

void ConfigureOpenDialog(QFileDialog& dialog) {
  dialog.setObjectName(QStringLiteral("dlgOpen"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  // ExistingFiles lets the user pick several files, and each must already exist.
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setSizeGripEnabled(true);
  dialog.setNameFilters(OpenDialogNameFilters());
  // Clears only the case-sensitivity bit and keeps the dialog's other QDir filter flags, so
  // "*.avi" also matches "CLIP.AVI".
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
}

}  // namespace app::windows
