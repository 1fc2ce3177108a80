// The settings dialog on the offscreen platform, over the shipped catalogue
// and settings copied into a fresh settings folder for every test function.

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "engine/options/CustomFFmpeg.h"
#include "engine/options/LegacyNames.h"
#include "engine/transcode/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/LibEntries.h"
#include "media/LibraryIO.h"
#include "profiles/ChoiceList.h"
#include "profiles/EncoderLabels.h"
#include "profiles/GlobalObject.h"
#include "profiles/OptionBuilder.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfileList.h"
#include "profiles/dialogs/Settings.h"
#include "profiles/dialogs/SettingsProfileList.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

using namespace profiles;
using namespace profiles::dialogs;

namespace {

constexpr int32_t kVideoProfile = 603;  // H.264/MPEG-4 AVC Video (*.mp4)
constexpr int32_t kAudioProfile = 700;  // MP3 MPEG Layer-3 Audio (*.mp3)
// The caption the dialog is built with; refused typed values report their message under it, except
// the frame-size rounding message, which comes with "Input Error!".
constexpr const char* kTitle = "Tarvex";

// Reads the whole file in binary mode, so tests can compare the settings file byte for byte before
// and after an action; a file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Pairs a profile code with its built-in format name, the form in which Prepare takes the chosen
// profile.
TProfileChoice ChoiceOf(int32_t code) {
  return {code, BuiltInFormatName(code)};
}

// fromStdString reads the bytes as UTF-8, so catalogue entries compare with the combo texts as Qt
// shows them.
QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// Qt Test runs each private slot as one test function, calling init before and cleanup after every
// one, so every function starts from a fresh settings folder and a new dialog.
class SettingsDialogTest : public QObject {
  Q_OBJECT

 private:
  // Fresh per test function; output files and the hand-made catalogues are written under it, and
  // cleanup removes it.
  std::string folder_;
  // Holds the Settings and Catalogue ini files found in the config folder; Settings is the file
  // the dialog writes on Ok and the tests read back.
  TProfileFiles files_;
  // Records what the dialog shows through Messages (text and caption); tests clear it when only
  // one action's messages should count.
  std::unique_ptr<TFixedAnswerPrompts> prompts_;
  // The dialog keeps a reference to *prompts_, so prompts_ must outlive it; members are destroyed
  // in reverse order, and cleanup also resets the dialog first.
  std::unique_ptr<TfrmSettings> dialog_;

  // Each call refills every list from the catalogue and the stored settings, so tests call it
  // again after Ok or Cancel to see what the next opening shows.
  void Open(int32_t code) { dialog_->Prepare(files_.Settings, files_.Catalogue, ChoiceOf(code)); }
  QComboBox* List(TSettingList list) { return dialog_->List(list); }
  // "<missing>" is never a stored value, so a test can tell an absent key from an empty one.
  std::string Stored(int32_t code, const char* key) {
    return files_.Settings.ReadString(ProfileSection(code), key, "<missing>");
  }

 private slots:
  void init() {
    // A new folder per test function, holding a copy of the shipped settings and catalogue, so no
    // test sees another's writes.
    folder_ = testsupport::FreshFolderWithShippedSettings("settings-dialog");
    TGlobalObject global;
    global.UseConfigFolder(folder_ + "config");
    files_ = TProfileFiles::FromGlobal(global);
    prompts_ = std::make_unique<TFixedAnswerPrompts>(true);
    // The dialog is built once per test function and reused across every Open in it.
    dialog_ = std::make_unique<TfrmSettings>(*prompts_, kTitle);
  }
  void cleanup() {
    // The dialog goes before its folder, and the error_code overload keeps a failed removal from
    // throwing out of cleanup.
    dialog_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Every shipped profile: the nine lists hold the catalogue's entries, the
  // stored positions are selected, and a group without an encoder is grey.
  void listsFollowTheCatalogue() {
    // Counts the profiles whose video encoder entry is the stream-copy label; the shipped
    // catalogue must hold exactly two.
    int copyProfiles = 0;
    for (int32_t code : AllProfileCodes()) {
      const std::string section = ProfileSection(code);
      Open(code);
      QCOMPARE(dialog_->Choice().Code, code);
      // A missing key reads as "null"; the false argument is the EmptyIsOffered flag, so an empty
      // encoder list also counts as not offered and greys its whole group.
      const bool video =
          ChoiceListOffered(files_.Catalogue.ReadString(section, "VideoEncoder", "null"), false);
      const bool audio =
          ChoiceListOffered(files_.Catalogue.ReadString(section, "AudioEncoder", "null"), false);
      // A profile converting by constant quality leaves its bit rate unused.
      const bool qualityOffered =
          ChoiceListOffered(files_.Catalogue.ReadString(section, "Quality", "null"), false);
      // Constant quality is in force only when the profile offers a quality list and its stored
      // paraQuality is not the bit-rate entry; only then is the video bit-rate list expected grey.
      const bool byQuality =
          qualityOffered && Stored(code, "paraQuality") != std::string(kByBitRate);
      for (int i = 0; i < kSettingListCount; ++i) {
        const TSettingListKeys& keys = kSettingLists[i];
        const std::string value = files_.Catalogue.ReadString(section, keys.ListKey, "null");
        // A missing list key gives no entries; any other value, even an empty one, goes through
        // SplitChoiceList.
        const std::vector<std::string> entries =
            value == "null" ? std::vector<std::string>() : SplitChoiceList(value);
        QComboBox* combo = List(static_cast<TSettingList>(i));
        // Failure tag such as "603 " followed by the list's key, so a failure names the profile
        // and the list.
        const QByteArray where = QByteArray::number(code) + " " + keys.ListKey;
        QVERIFY2(combo->count() == static_cast<int>(entries.size()), where);
        for (size_t e = 0; e < entries.size(); ++e)
          QVERIFY2(combo->itemText(static_cast<int>(e)) == Text(entries[e]), where);
        // The drop-down must show every entry at once, without scrolling.
        QVERIFY2(combo->maxVisibleItems() >= combo->count(), where);
        // The list enum puts the video lists first, up to slFrameRate; every later index belongs
        // to the audio group.
        const bool videoList = i <= slFrameRate;
        // A list is enabled only when its own value is offered and its group has an encoder; an
        // audio bit-rate list with no entries is also grey, and so is the video bit rate under
        // constant quality.
        const bool expectEnabled =
            ChoiceListOffered(value, keys.EmptyIsOffered) && (videoList ? video : audio) &&
            !(i == slAudioBitRate && entries.empty()) && !(i == slVideoBitRate && byQuality);
        QVERIFY2(combo->isEnabled() == expectEnabled, where);
        // A stored position inside the list must be selected; a negative one on a typed list means
        // a typed value, shown from ValueKey or the list's typed default; positions past the end
        // are not checked.
        const int stored = files_.Settings.ReadInteger(section, keys.PositionKey, 0);
        if (stored >= 0 && stored < combo->count()) {
          QVERIFY2(combo->currentIndex() == stored, where);
        } else if (stored < 0 && keys.Typed && expectEnabled) {
          QVERIFY2(combo->currentText() == Text(files_.Settings.ReadString(
                                               section, keys.ValueKey,
                                               TypedValueDefault(static_cast<TSettingList>(i)))),
                   where);
        }
      }
      // The quality and speed lists show only for the profiles offering them,
      // with the catalogue's entries and the stored positions.
      for (const TChoiceSetting& keys : kQualitySettings) {
        // kQualitySettings holds the quality and the speed keys; the ListKey picks which of the
        // two combos to check.
        QComboBox* combo =
            std::string(keys.ListKey) == "Quality" ? dialog_->QualityList() : dialog_->SpeedList();
        const QByteArray where = QByteArray::number(code) + " " + keys.ListKey;
        const std::string value = files_.Catalogue.ReadString(section, keys.ListKey, "null");
        const bool offered = ChoiceListOffered(value, false);
        // isVisibleTo asks whether the combo would show within the dialog, which works while the
        // dialog itself is hidden.
        QVERIFY2(combo->isVisibleTo(dialog_.get()) == offered, where);
        QVERIFY2(combo->isEnabled() == offered, where);
        if (!offered) continue;
        const std::vector<std::string> entries = SplitChoiceList(value);
        QVERIFY2(combo->count() == static_cast<int>(entries.size()), where);
        for (size_t e = 0; e < entries.size(); ++e)
          QVERIFY2(combo->itemText(static_cast<int>(e)) == Text(entries[e]), where);
        // -9 is never a combo index, so a missing position key fails the check instead of matching
        // an unselected list's -1.
        QVERIFY2(
            combo->currentIndex() == files_.Settings.ReadInteger(section, keys.PositionKey, -9),
            where);
      }
      QCOMPARE(dialog_->QualityLabel()->isVisibleTo(dialog_.get()), qualityOffered);
      // The zoom fits converted pictures: none in a profile that copies the
      // source's streams.
      const bool copiesStreams =
          files_.Catalogue.ReadString(section, "VideoEncoder", "null") == kStreamCopyLabel;
      QVERIFY2(dialog_->ZoomList()->isEnabled() == (video && !copiesStreams),
               QByteArray::number(code).constData());
      copyProfiles += copiesStreams ? 1 : 0;
      // The zoom list always holds three entries, for every profile.
      QCOMPARE(dialog_->ZoomList()->count(), 3);
      // ZoomPosition gives an optional position for the stored zoom text; the selection is checked
      // only when that position is one of the three entries.
      const auto zoom = ZoomPosition(files_.Settings.ReadString(section, "paraZoom", "full"));
      if (zoom && *zoom < 3) QCOMPARE(dialog_->ZoomList()->currentIndex(), *zoom);
    }
    QCOMPARE(copyProfiles, 2);  // the MP4 and Matroska copies
    // The audio-only profile: every label of the video group is grey.
    Open(kAudioProfile);
    // Labels are found by their shown text, so renaming a label breaks this check.
    for (QLabel* label : dialog_->findChildren<QLabel*>()) {
      const QString text = label->text();
      if (text == QStringLiteral("Frame Size:") || text == QStringLiteral("Zoom:") ||
          text == QStringLiteral("FrameRate (Fps):"))
        QVERIFY2(!label->isEnabled(), qPrintable(text));
    }
    // Grey text in the inactive group, black text in the active one.
    const auto darkest = [](QLabel* label) {
      const QImage image = label->grab().toImage();
      int lowest = 255;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          lowest = std::min(lowest, qGray(image.pixel(x, y)));
      return lowest;
    };
    // In the audio profile the frame-size label belongs to the inactive video group and the
    // sample-rate label to the active audio group.
    QLabel* frameSize = nullptr;
    QLabel* sampleRate = nullptr;
    for (QLabel* label : dialog_->findChildren<QLabel*>()) {
      if (label->text() == QStringLiteral("Frame Size:")) frameSize = label;
      if (label->text() == QStringLiteral("SampleRate (Hz):")) sampleRate = label;
    }
    QVERIFY(frameSize != nullptr && sampleRate != nullptr);
    // Thresholds: the greyed label's darkest pixel must stay above 90, the enabled one's must fall
    // below 40; the failure message carries the measured value.
    QVERIFY2(darkest(frameSize) > 90, QByteArray::number(darkest(frameSize)));
    QVERIFY2(darkest(sampleRate) < 40, QByteArray::number(darkest(sampleRate)));
    // Opening every shipped profile must not have shown a single message.
    QVERIFY(prompts_->Messages.empty());
  }

  // Ok without changes, for every shipped profile, stores values from which
  // the option builder makes a conversion that the engine takes.
  void okWithoutChangesConvertsForEveryProfile() {
    // The conversion check needs the encoder libraries; a failed load reports the loader's own
    // error text.
    QVERIFY2(media::FFLoader().LoadLibs(media::EncoderLibraries),
             media::FFLoader().LastErrorMessage().c_str());
    const std::string clip = testsupport::VideoAudioMp4();
    for (int32_t code : AllProfileCodes()) {
      const std::string section = ProfileSection(code);
      const QByteArray where = QByteArray::number(code);
      Open(code);
      // btnOkClick returns whether the settings were stored.
      QVERIFY2(dialog_->btnOkClick(), where);
      QVERIFY2(Stored(code, "Description") == BuiltInFormatName(code), where);
      const TShownSettings shown = dialog_->Shown();
      // Every position stored by Ok equals the position the dialog reports as shown; -7 as the
      // default makes a missing key fail.
      for (int i = 0; i < kSettingListCount; ++i)
        QVERIFY2(files_.Settings.ReadInteger(section, kSettingLists[i].PositionKey, -7) ==
                     shown.Lists[i].Position,
                 where + " " + kSettingLists[i].PositionKey);

      // The clip is opened through the library's IO; once the open succeeds, ownership of the
      // context passes to input.Context so it is released with the input.
      engine::TInputFile input;
      AVFormatContext* context = nullptr;
      QVERIFY(media::OpenFormatInput(&context, clip, nullptr, nullptr, input.IO) >= 0);
      input.Context.reset(context);
      {
        // Stream probing is done under the shared codec lock, as the engine's own codec calls are.
        std::lock_guard<std::mutex> lock(media::CodecLock());
        QVERIFY(media::lib::avformat_find_stream_info(context, nullptr) >= 0);
      }
      // Fixed source properties (one video stream, 160x120, 44100 Hz) rather than values read from
      // the clip, so every profile is built against the same source.
      TSourceProperties source;
      source.VideoStreamCount = 1;
      source.Width = 160;
      source.Height = 120;
      source.SampleRate = 44100;
      engine::TInputOptions inputOptions;
      engine::TOutputOptions output;
      engine::InitInputOptions(inputOptions);
      engine::InitOutputOptions(output);
      // The output extension comes from the profile's FileExt entry, "mp4" when the catalogue has
      // none.
      const std::string fileName =
          folder_ + "out/out." + files_.Catalogue.ReadString(section, "FileExt", "mp4");
      output.FileName = fileName;
      TJobFitting job;
      // The stored zoom text drives the fitting, "lbox" when the profile stores none.
      job.ZoomMode = files_.Settings.ReadString(section, "paraZoom", "lbox");
      // A separate prompt recorder built with false; the builder must ask no question for any
      // profile.
      TFixedAnswerPrompts builderPrompts(false);
      BuildConversionOptions(job, code, output, source, inputOptions, files_, builderPrompts);
      QVERIFY2(builderPrompts.Questions.empty(), where);
      // "copy" keeps the source's stream and needs no encoder.
      if (!output.VideoCodec.empty() && output.VideoCodec != kStreamCopy)
        QVERIFY2(engine::FindEncoderByName(output.VideoCodec) != nullptr,
                 where + " " + output.VideoCodec.c_str());
      if (output.AudioCodec != kStreamCopy)
        QVERIFY2(engine::FindEncoderByName(output.AudioCodec) != nullptr,
                 where + " " + output.AudioCodec.c_str());
      // The engine must take the built options: input options first, then the opened file (moved,
      // so input no longer holds the context), then the output; any exception fails with the
      // profile code and its message.
      engine::TCustomFFmpeg task;
      task.InitOptions();
      try {
        task.ApplyInputOptions(inputOptions);
        task.AddInputFile(std::move(input));
        task.ApplyOutputOptions(output, fileName);
      } catch (const std::exception& error) {
        QFAIL((where + " " + error.what()).constData());
      }
    }
    QVERIFY(prompts_->Messages.empty());
  }

  // The labels and the extras Ok maps, read from what it stores.
  void storedValuesMapTheLabels() {
    // One set of shown texts and the stored keys expected from it; an empty expected value passes
    // for an absent key and for an empty stored one alike.
    struct Case {
      const char* videoEncoder;
      const char* audioEncoder;
      const char* channel;
      const char* volume;
      // Volume maps at 256 per 100%: "100%" gives 256, "400%" gives 1024, "25%" gives 64; an empty
      // or unknown text stores nothing.
      std::vector<std::pair<std::string, std::string>> expected;  // key, value ("" = absent)
    };
    // Label spellings matter: "pcm_mulaw " with a trailing space still maps, "Stereo 2 channels"
    // with a capital does not, and "theora" and "speex" map to no encoder; with "gsm" the rate and
    // channels become 8000 and 1 whatever the shown texts say.
    const Case cases[] = {
        {"h264",
         "aac",
         "stereo 2 channels",
         "100%",
         {{"paraVideoEncoder", "libx264"},
          {"paraMaxBitrate", "3000"},
          {"paraBufferSize", "4000"},
          {"paraLevel", "31"},
          {"paraGop", "250"},
          {"paraBitExact", ""},
          {"paraQscale", ""},
          {"paraAudioEncoder", "libfaac"},
          {"paraChannel", "2"},
          {"paraVolume", "256"},
          {"paraSampleRate", "44100"}}},
        {"MPEG-4",
         "gsm",
         "as source",
         "400%",
         {{"paraVideoEncoder", "mpeg4"},
          {"paraMaxBitrate", ""},
          {"paraAudioEncoder", "libgsm"},
          {"paraSampleRate", "8000"},
          {"paraChannel", "1"},
          {"paraVolume", "1024"}}},
        {"xvid",
         "pcm_mulaw ",
         "mono 1 channel",
         "25%",
         {{"paraVideoEncoder", "libxvid"},
          {"paraAudioEncoder", "pcm_mulaw"},
          {"paraChannel", "1"},
          {"paraVolume", "64"}}},
        {"theora",
         "speex",
         "5.1",
         "225%",
         {{"paraVideoEncoder", ""},
          {"paraAudioEncoder", ""},
          {"paraChannel", ""},
          {"paraVolume", ""}}},
        {"wmv2",
         "libamr_nb",
         "Stereo 2 channels",
         "",
         {{"paraVideoEncoder", "wmv2"},
          {"paraAudioEncoder", "libopencore_amrnb"},
          {"paraChannel", ""},
          {"paraVolume", ""}}},
    };
    const std::string section = ProfileSection(kVideoProfile);
    for (const Case& c : cases) {
      TShownSettings shown;
      shown.Lists[slVideoEncoder].Text = c.videoEncoder;
      shown.Lists[slAudioEncoder].Text = c.audioEncoder;
      shown.Lists[slChannel].Text = c.channel;
      shown.Lists[slVolume].Text = c.volume;
      shown.Lists[slSampleRate].Text = "44100";
      shown.Zoom = 1;
      // StoredValues returns key/value pairs in write order, possibly with one key more than once;
      // the map keeps each key's last value, which is the one the settings file ends up holding.
      const auto values = StoredValues(shown, "name", files_.Catalogue, section);
      std::map<std::string, std::string> last;
      for (const auto& [key, value] : values)
        last[key] = value;
      QCOMPARE(values.front().first, std::string("Description"));
      // Zoom position 1 is stored as "lbox".
      QCOMPARE(last["paraZoom"], std::string("lbox"));
      for (const auto& [key, value] : c.expected) {
        const auto it = last.find(key);
        QVERIFY2((it == last.end() ? std::string() : it->second) == value,
                 qPrintable(QString::fromLatin1(c.videoEncoder) + " " + Text(key)));
      }
    }
    // The order of the keys: description, the nine positions, then the values.
    TShownSettings shown;
    const auto values = StoredValues(shown, "n", files_.Catalogue, section);
    QCOMPARE(values[1].first, std::string("iVideoSize"));
    QCOMPARE(values[9].first, std::string("iVolume"));
    QCOMPARE(values[10].first, std::string("paraVideoSize"));
  }

  void typedValuesOnLeavingTheField() {
    // One typed text per case, with whether leaving the field accepts it, the expected message and
    // caption, and the text the field shows afterwards.
    struct Case {
      TSettingList list;
      const char* typed;
      bool accepted;
      const char* message;
      const char* caption;
      const char* after;
    };
    // The message texts hold a backslash followed by n, not a line break. Odd sizes are rounded
    // down to even ("321x239" to "320x238") and zero sizes up to 2 ("0x0" to "2x2"); 16384 per
    // side is accepted, 16386 refused; other refusals restore the profile's value, such as
    // "320x240" or "512".
    const Case cases[] = {
        {slVideoSize, "640x480", true, "", "", "640x480"},
        {slVideoSize, "as source", true, "", "", "as source"},
        {slVideoSize, "AS SOURCE", true, "", "", "AS SOURCE"},
        {slVideoSize, "321x239", false,
         "Frame Size must be a multiple of 2.\\nThe correct value:320x238", "Input Error!",
         "320x238"},
        {slVideoSize, "0x0", false, "Frame Size must be a multiple of 2.\\nThe correct value:2x2",
         "Input Error!", "2x2"},
        {slVideoSize, "320X240", false, "Frame Size is not a valid value!", kTitle, "320x240"},
        {slVideoSize, "1x2x4", false, "Frame Size is not a valid value!", kTitle, "320x240"},
        {slVideoSize, "", false, "Frame Size is not a valid value!", kTitle, "320x240"},
        {slVideoSize, "-320x240", false, "Frame Size is not a valid value!", kTitle, "320x240"},
        {slVideoSize, "320x24o", false, "Frame Size is not a valid value!", kTitle, "320x240"},
        {slVideoSize, "16384x16384", true, "", "", "16384x16384"},
        {slVideoSize, "16386x240", false, "Frame Size is not a valid value!", kTitle, "320x240"},
        {slVideoSize, "99999999999x2", false, "Frame Size is not a valid value!", kTitle,
         "320x240"},
        {slVideoBitRate, "0", false, "Video BitRate is not a valid value!", kTitle, "512"},
        {slVideoBitRate, "-800", false, "Video BitRate is not a valid value!", kTitle, "512"},
        {slVideoBitRate, "", false, "Video BitRate is not a valid value!", kTitle, "512"},
        {slAudioBitRate, "0.0", false, "Audio BitRate is not a valid value!", kTitle, "64"},
        {slSampleRate, "-44100", false, "Audio SampleRate is not a valid value!", kTitle, "22050"},
        {slVideoBitRate, "1200", true, "", "", "1200"},
        {slVideoBitRate, "as source", true, "", "", "as source"},
        {slVideoBitRate, "As source", false, "Video BitRate is not a valid value!", kTitle, "512"},
        {slVideoBitRate, "12a", false, "Video BitRate is not a valid value!", kTitle, "512"},
        {slVideoBitRate, "99999999999", false, "Video BitRate is not a valid value!", kTitle,
         "512"},
        {slAudioBitRate, "96.5", true, "", "", "96.5"},
        {slAudioBitRate, "x96", false, "Audio BitRate is not a valid value!", kTitle, "64"},
        {slSampleRate, "22050", true, "", "", "22050"},
        {slSampleRate, "44100.5", false, "Audio SampleRate is not a valid value!", kTitle, "22050"},
    };
    for (const Case& c : cases) {
      // Reopening per case restores the profile's stored selections, and clearing the recorder
      // makes each case count only its own messages.
      Open(kVideoProfile);
      prompts_->Messages.clear();
      QComboBox* combo = List(c.list);
      combo->setEditText(QString::fromLatin1(c.typed));
      const QByteArray where = QByteArray(kSettingLists[c.list].ObjectName) + " " + c.typed;
      // LeaveTypedField runs the check that leaving the field triggers and returns whether the
      // typed text was accepted.
      QVERIFY2(dialog_->LeaveTypedField(c.list) == c.accepted, where);
      if (c.accepted) {
        QVERIFY2(prompts_->Messages.empty(), where);
      } else {
        QVERIFY2(prompts_->Messages.size() == 1, where);
        QVERIFY2(prompts_->Messages[0].Text == c.message, where);
        QVERIFY2(prompts_->Messages[0].Caption == c.caption, where);
      }
      QVERIFY2(combo->currentText() == QString::fromLatin1(c.after),
               where + " -> " + combo->currentText().toUtf8());
    }
  }

  void keysTypedIntoTheFields() {
    Open(kVideoProfile);
    // The frame-size field filters keys as they are typed: digits and a single "x" pass, so
    // "320xx24a0y" becomes "320x240", and these refusals show no message.
    QLineEdit* size = List(slVideoSize)->lineEdit();
    size->clear();
    size->setFocus();
    QTest::keyClicks(size, QStringLiteral("320xx24a0y"));
    QCOMPARE(size->text(), QStringLiteral("320x240"));
    QTest::keyClick(size, Qt::Key_Backspace);
    QCOMPARE(size->text(), QStringLiteral("320x24"));
    // An empty field takes any first key.
    size->clear();
    // In an empty field the first key passes whatever it is: "axyx2" keeps "a", then "x" and "2",
    // dropping "y" and the second "x".
    QTest::keyClicks(size, QStringLiteral("axyx2"));
    QCOMPARE(size->text(), QStringLiteral("ax2"));
    QVERIFY(prompts_->Messages.empty());

    QLineEdit* rate = List(slSampleRate)->lineEdit();
    rate->clear();
    // The sample-rate field takes digits only: "4a4.1" keeps "441", and the two refused keys ("a"
    // and ".") each show "Please enter numerical." under the dialog's caption.
    QTest::keyClicks(rate, QStringLiteral("4a4.1"));
    QCOMPARE(rate->text(), QStringLiteral("441"));
    QCOMPARE(prompts_->Messages.size(), size_t(2));
    QCOMPARE(prompts_->Messages[0].Text, std::string("Please enter numerical."));
    QCOMPARE(prompts_->Messages[0].Caption, std::string(kTitle));
  }

  void typedValueIsStoredAndShownAgain() {
    Open(kVideoProfile);
    // Texts typed into editable lists are stored as position -1 plus the text under their value
    // key, and the next opening shows the text again.
    List(slVideoBitRate)->setEditText(QStringLiteral("1234"));
    List(slVideoSize)->setEditText(QStringLiteral("352x288"));
    QVERIFY(dialog_->btnOkClick());
    QCOMPARE(Stored(kVideoProfile, "iVideoBitRate"), std::string("-1"));
    QCOMPARE(Stored(kVideoProfile, "paraVideoBitRate"), std::string("1234"));
    QCOMPARE(Stored(kVideoProfile, "iVideoSize"), std::string("-1"));
    QCOMPARE(Stored(kVideoProfile, "paraVideoSize"), std::string("352x288"));
    Open(kVideoProfile);
    QCOMPARE(List(slVideoBitRate)->currentText(), QStringLiteral("1234"));
    QCOMPARE(List(slVideoSize)->currentText(), QStringLiteral("352x288"));
    // Ok with a refused typed value resets it and stays open.
    List(slSampleRate)->setEditText(QStringLiteral("44k"));
    const std::string before = ReadBytes(files_.Settings.path());
    QVERIFY(!dialog_->btnOkClick());
    QCOMPARE(ReadBytes(files_.Settings.path()), before);
    QCOMPARE(List(slSampleRate)->currentText(), List(slSampleRate)->itemText(1));
  }

  void defaultThenCancelWritesNothing() {
    const std::string before = ReadBytes(files_.Settings.path());
    Open(kVideoProfile);
    const std::string section = ProfileSection(kVideoProfile);
    // Moves every list to its last entry and the zoom to its last position, so Default has
    // something to undo.
    for (int i = 0; i < kSettingListCount; ++i)
      List(static_cast<TSettingList>(i))
          ->setCurrentIndex(List(static_cast<TSettingList>(i))->count() - 1);
    dialog_->ZoomList()->setCurrentIndex(2);
    dialog_->btnDefaultClick();
    // Default selects the catalogue's positions (0 when the catalogue gives none) and zoom
    // position 0.
    for (int i = 0; i < kSettingListCount; ++i)
      QCOMPARE(List(static_cast<TSettingList>(i))->currentIndex(),
               files_.Catalogue.ReadInteger(section, kSettingLists[i].PositionKey, 0));
    QCOMPARE(dialog_->ZoomList()->currentIndex(), 0);
    dialog_->btnCancelClick();
    QCOMPARE(dialog_->result(), int(QDialog::Rejected));
    // Cancel closes with Rejected and leaves the settings file unchanged byte for byte.
    QCOMPARE(ReadBytes(files_.Settings.path()), before);
    // The next opening shows the stored values again, not the cancelled ones.
    Open(kVideoProfile);
    // ZoomPosition of the stored zoom text is dereferenced here, so the shipped settings must hold
    // a zoom text it knows.
    QCOMPARE(dialog_->ZoomList()->currentIndex(),
             *ZoomPosition(files_.Settings.ReadString(section, "paraZoom", "full")));
  }

  void profileChangeRefillsAndKeepsTheOtherProfile() {
    Open(kVideoProfile);
    // A change in the video profile's list that must not reach the file once another profile is
    // chosen.
    List(slVideoSize)->setCurrentIndex(2);
    TProfileListModel& model = dialog_->ProfileModel();
    const int category = model.RowOfCode(7, true);
    // Opens the category if it is collapsed before the audio profile's row is looked up and
    // chosen.
    if (model.RowAt(category).Info.Collapsed) model.ToggleCategory(category);
    dialog_->ChooseFormat(model.RowOfCode(kAudioProfile, false));
    QCOMPARE(dialog_->Choice().Code, kAudioProfile);
    QCOMPARE(dialog_->findChild<QLineEdit*>(QStringLiteral("edtFormat"))->text(),
             Text(BuiltInFormatName(kAudioProfile)));
    // The audio profile has no video lists, so the video-size list is emptied and the whole video
    // group, zoom included, is grey.
    QCOMPARE(List(slVideoSize)->count(), 0);
    QVERIFY(!List(slVideoSize)->isEnabled());
    QVERIFY(!List(slVideoEncoder)->isEnabled());
    QVERIFY(!dialog_->ZoomList()->isEnabled());
    QVERIFY(List(slAudioBitRate)->isEnabled());
    QCOMPARE(List(slAudioEncoder)->currentText(), QStringLiteral("mp3"));
    // Stored positions below 0 leave their list without a selection here.
    QCOMPARE(List(slVideoBitRate)->currentIndex(), -1);
    List(slAudioBitRate)->setCurrentIndex(1);
    const std::string before = ReadBytes(files_.Settings.path());
    const std::string videoSize = Stored(kVideoProfile, "paraVideoSize");
    QVERIFY(dialog_->btnOkClick());
    // Position 1 of the audio bit-rate list is "32"; Ok stores both the position and the text,
    // maps the "mp3" label to libmp3lame, and writes no video encoder key for an audio profile.
    QCOMPARE(Stored(kAudioProfile, "paraAudioBitRate"), std::string("32"));
    QCOMPARE(Stored(kAudioProfile, "iAudioBitRate"), std::string("1"));
    QCOMPARE(Stored(kAudioProfile, "paraAudioEncoder"), std::string("libmp3lame"));
    QCOMPARE(Stored(kAudioProfile, "paraVideoEncoder"), std::string("<missing>"));
    QCOMPARE(Stored(kVideoProfile, "paraVideoSize"), videoSize);
    // Only the audio profile's section and the list state changed.
    const std::string after = ReadBytes(files_.Settings.path());
    // Cuts a profile's section from the header to the next line starting with "["; with no later
    // section the count runs past the end and substr takes the rest, while a missing header makes
    // substr throw.
    const auto sectionText = [](const std::string& text, int32_t code) {
      const std::string header = "[" + ProfileSection(code) + "]";
      const size_t begin = text.find(header);
      return text.substr(begin, text.find("\n[", begin + 1) - begin);
    };
    QCOMPARE(sectionText(after, kVideoProfile), sectionText(before, kVideoProfile));
    QVERIFY(sectionText(after, kAudioProfile) != sectionText(before, kAudioProfile));
  }

  void unwritableSettingsFile() {
    Open(kVideoProfile);
    // A folder in the settings file's place: nothing can replace it.
    const std::string blocked = folder_ + "blocked.ini";
    std::filesystem::create_directory(blocked);
    dialog_->Prepare(IniFile(blocked), files_.Catalogue, ChoiceOf(kVideoProfile));
    // The failed store returns false, shows exactly one message naming the path, and leaves the
    // directory as it was.
    QVERIFY(!dialog_->btnOkClick());
    QCOMPARE(prompts_->Messages.size(), size_t(1));
    QVERIFY2(prompts_->Messages[0].Text.find(blocked) != std::string::npos,
             prompts_->Messages[0].Text.c_str());
    QVERIFY(std::filesystem::is_directory(blocked));
  }

  // Settings changed in the dialog reach the converted file: frame size,
  // encoder, sample rate and channels read back from the output, for a
  // profile of every category.
  void changedSettingsReachTheWrittenFile() {
    QVERIFY2(media::FFLoader().LoadLibs(media::EncoderLibraries),
             media::FFLoader().LastErrorMessage().c_str());
    // Keeps only error-level messages from the media libraries during the conversions.
    media::FFLogger().SetLogLevel(media::llError);
    const std::string clip = testsupport::VideoAudioMp4();
    // One profile per category, each with a video encoder label (nullptr for the audio profile)
    // and the sample rate to type.
    struct Case {
      int32_t code;
      const char* videoEncoder;  // nullptr: an audio profile
      const char* sampleRate;
    } cases[] = {{0, "mpeg-4", "22050"},   {100, "h264", "32000"},   {200, "h263", "16000"},
                 {300, "mpeg-4", "22050"}, {400, "mpeg-4", "44100"}, {500, "wmv1", "22050"},
                 {604, "xvid", "32000"},   {700, nullptr, "22050"}};
    for (const Case& c : cases) {
      const QByteArray where = QByteArray::number(c.code);
      Open(c.code);
      // The audio profile has no frame-size, encoder or zoom fields to change.
      if (c.videoEncoder != nullptr) {
        List(slVideoSize)->setEditText(QStringLiteral("176x144"));
        List(slVideoEncoder)->setCurrentIndex(List(slVideoEncoder)->findText(c.videoEncoder));
        dialog_->ZoomList()->setCurrentIndex(0);
      }
      List(slSampleRate)->setEditText(QString::fromLatin1(c.sampleRate));
      // Mono is chosen by its text, because its position can differ between profiles.
      List(slChannel)->setCurrentIndex(List(slChannel)->findText(QStringLiteral("mono 1 channel")));
      QVERIFY2(dialog_->btnOkClick(), where);

      const std::string section = ProfileSection(c.code);
      // Unlike the conversion check above, the source properties here are read back from the clip
      // itself.
      const testsupport::WrittenFile source = testsupport::ReadBack(clip);
      TSourceProperties properties;
      properties.VideoStreamCount = source.videoStreams;
      properties.Width = source.width;
      properties.Height = source.height;
      properties.VideoBitRate = source.videoBitRate;
      properties.SampleRate = source.sampleRate;
      properties.AudioBitRate = source.audioBitRate;
      engine::TInputOptions input;
      engine::TOutputOptions output;
      engine::InitInputOptions(input);
      engine::InitOutputOptions(output);
      const std::string destination = folder_ + "out/changed" + std::to_string(c.code) + "." +
                                      files_.Catalogue.ReadString(section, "FileExt", "mp4");
      output.FileName = destination;
      TJobFitting job;
      // As the conversion would, the fitting follows the zoom just stored by Ok.
      job.ZoomMode = files_.Settings.ReadString(section, "paraZoom", "lbox");
      TFixedAnswerPrompts builderPrompts(false);
      BuildConversionOptions(job, c.code, output, properties, input, files_, builderPrompts);
      engine::TFFmpeg task;
      task.ApplyInputOptions(input);
      QVERIFY2(task.OpenInputFile(clip), where + " " + task.LastErrorText().c_str());
      // The test requires SetOutputFile to return at least 1; on failure the engine's last error
      // text is shown.
      QVERIFY2(task.SetOutputFile(destination, &output) >= 1,
               where + " " + task.LastErrorText().c_str());
      // RunTask converts the whole clip before Completed is read.
      task.RunTask();
      QVERIFY2(task.Completed(), where + " " + task.ErrorMessage().c_str());

      // The written file is opened again to read what actually reached it: rate, channels, size
      // and video codec.
      const testsupport::WrittenFile written = testsupport::ReadBack(destination);
      QVERIFY2(written.opened, where);
      QVERIFY2(written.sampleRate == std::stoi(c.sampleRate),
               where + " rate " + QByteArray::number(written.sampleRate));
      QVERIFY2(written.channels == 1, where + " channels " + QByteArray::number(written.channels));
      if (c.videoEncoder != nullptr) {
        QVERIFY2(written.width == 176 && written.height == 144,
                 where + " " + QByteArray::number(written.width) + "x" +
                     QByteArray::number(written.height));
        // The written video codec must be that of the encoder the label maps to;
        // VideoEncoderForLabel's optional is dereferenced, so every label here must map.
        QVERIFY2(
            written.video == engine::FindEncoderByName(*VideoEncoderForLabel(c.videoEncoder))->id,
            where);
      } else {
        // An audio profile's output has no video stream.
        QVERIFY2(written.video == AV_CODEC_ID_NONE, where);
      }
    }
  }

  // An encoder that this machine's libraries lack, or a label that names
  // none, is greyed in its list with the reason as its tooltip.
  void unavailableEncodersAreMarked() {
    QVERIFY2(media::FFLoader().LoadLibs(media::EncoderLibraries),
             media::FFLoader().LastErrorMessage().c_str());
    const std::string catalogue = folder_ + "own-catalogue.ini";
    // A one-section catalogue mixing encoders that exist, ones the libraries may lack, and labels
    // that name no encoder.
    std::ofstream(catalogue) << "[formatInfo0]\nVideoEncoder=mpeg-4,theora,wmv3,3gp\n"
                                "AudioEncoder=mp3,aac,speex,ogg\nAudioBitRate=64,96\n";
    dialog_->Prepare(files_.Settings, IniFile(catalogue), ChoiceOf(0));
    struct Case {
      TSettingList list;
      int row;
      bool available;
      const char* reasonPart;
    } cases[] = {
        {slVideoEncoder, 0, true, ""},
        {slVideoEncoder, 1, false, "\"theora\" is no encoder this program knows."},
        {slVideoEncoder, 2, false, "have no \"wmv3\" encoder"},
        {slVideoEncoder, 3, true, ""},
        {slAudioEncoder, 0, true, ""},
        {slAudioEncoder, 1, true, ""},  // "libfaac" converts with the native AAC encoder
        {slAudioEncoder, 2, false, "\"speex\" is no encoder"},
        {slAudioEncoder, 3, engine::FindEncoderByName("vorbis") != nullptr, "\"vorbis\""},
    };
    for (const Case& c : cases) {
      QComboBox* combo = List(c.list);
      // The combo's model must be a QStandardItemModel so each entry carries its own enabled flag
      // and tooltip.
      const auto* model = qobject_cast<const QStandardItemModel*>(combo->model());
      QVERIFY(model != nullptr);
      const QStandardItem* item = model->item(c.row);
      const QByteArray where = item->text().toUtf8();
      QVERIFY2(item->isEnabled() == c.available, where);
      // An entry has a tooltip exactly when it is unavailable; the tooltip holds the reason.
      QVERIFY2(item->toolTip().isEmpty() == c.available, where);
      if (!c.available)
        QVERIFY2(item->toolTip().contains(QString::fromLatin1(c.reasonPart)), where);
    }
    // The list's own tooltip names the reason of the selected entry.
    List(slVideoEncoder)->setCurrentIndex(2);
    QVERIFY(List(slVideoEncoder)->toolTip().contains(QStringLiteral("wmv3")));
    List(slVideoEncoder)->setCurrentIndex(0);
    QVERIFY(List(slVideoEncoder)->toolTip().isEmpty());
  }

  void summaryLine() {
    // Shown texts, stream flags and source length, with the summary line expected from them.
    struct Case {
      const char* ext;
      bool video, audio;
      std::array<const char*, kSettingListCount> texts;  // in the dialog's list order
      double seconds;
      const char* expected;
    } cases[] = {
        {"mp4",
         true,
         true,
         {"320x240", "h264", "1000", "25", "44100", "aac", "stereo 2 channels", "128", "100%"},
         60,
         "Output: MP4 | video h264, 320x240, 25 fps, 1000 kbit/s | audio aac, 44100 Hz, "
         "stereo 2 channels, 128 kbit/s | about 8.5 MB for 1:00"},
        {"avi",
         true,
         true,
         {"as source", "mpeg-4", "as source", "as source", "as source", "mp3", "as source", "96",
          "100%"},
         90,
         "Output: AVI | video mpeg-4, size as source, frame rate as source, bit rate as source | "
         "audio mp3, sample rate as source, channels as source, 96 kbit/s | the size for 1:30 "
         "depends on the source"},
        {"mp3",
         false,
         true,
         {"", "", "", "", "22050", "gsm", "as source", "12.2", "100%"},
         0,
         "Output: MP3 | audio gsm, 8000 Hz, mono 1 channel, 12.2 kbit/s"},
        {"wma",
         false,
         true,
         {"", "", "", "", "44100", "wma2", "mono 1 channel", "64", ""},
         125,
         "Output: WMA | audio wma2, 44100 Hz, mono 1 channel, 64 kbit/s | about 1.0 MB for 2:05"},
        {"mp3",
         false,
         true,
         {"", "", "", "", "44100", "mp3", "stereo 2 channels", "32", "100%"},
         2,
         "Output: MP3 | audio mp3, 44100 Hz, stereo 2 channels, 32 kbit/s | about 8 kB for 0:02"},
    };
    for (const Case& c : cases) {
      TShownSettings shown;
      for (int i = 0; i < kSettingListCount; ++i)
        shown.Lists[i].Text = c.texts[i];
      QCOMPARE(QString::fromStdString(SummaryLine(c.ext, shown, c.video, c.audio, c.seconds)),
               QString::fromLatin1(c.expected));
    }
    // Constant quality names the quality and the speed; the size then
    // depends on the picture.
    TShownSettings byQuality;
    const std::array<const char*, kSettingListCount> texts = {
        "as source", "h265", "4000", "as source", "48000", "aac", "as source", "160", "100%"};
    for (int i = 0; i < kSettingListCount; ++i)
      byQuality.Lists[i].Text = texts[i];
    // With quality "24" at position 2 the video part names quality and speed and drops the bit
    // rate; the size then depends on the source.
    byQuality.Quality = TShownList{2, "24"};
    byQuality.Speed = TShownList{5, "medium"};
    QCOMPARE(QString::fromStdString(SummaryLine("mp4", byQuality, true, true, 60)),
             QStringLiteral("Output: MP4 | video h265, size as source, frame rate as source, "
                            "quality 24, speed medium | audio aac, 48000 Hz, channels as source, "
                            "160 kbit/s | the size for 1:00 depends on the source"));
    // The "bit rate" quality entry at position 0 brings the 4000 kbit/s back before the speed.
    byQuality.Quality = TShownList{0, "bit rate"};
    QVERIFY(QString::fromStdString(SummaryLine("mp4", byQuality, true, true, 60))
                .contains(QStringLiteral("4000 kbit/s, speed medium")));
    // The dialog's line follows its lists.
    dialog_->SetSourceLength(60);
    Open(kAudioProfile);
    List(slAudioBitRate)->setCurrentIndex(List(slAudioBitRate)->findText(QStringLiteral("128")));
    QVERIFY2(dialog_->SummaryText().endsWith(QStringLiteral("128 kbit/s | about 960 kB for 1:00")),
             qPrintable(dialog_->SummaryText()));
    List(slAudioBitRate)->setCurrentIndex(List(slAudioBitRate)->findText(QStringLiteral("320")));
    QVERIFY2(dialog_->SummaryText().endsWith(QStringLiteral("320 kbit/s | about 2.4 MB for 1:00")),
             qPrintable(dialog_->SummaryText()));
  }

  // The constant quality and the speed: shown with the encoder's range,
  // chosen or typed, checked on leaving the field, stored under their own
  // keys, shown again at the next opening, and turned into the encoder's
  // options by the option builder.
  void qualityAndSpeedAreShownAndStored() {
    constexpr int32_t kH265 = 1001;  // MP4 H.265 + AAC
    constexpr int32_t kVp9 = 1002;   // WebM VP9 + Opus
    // Finds an entry by its text and selects it; a missing entry fails the check.
    const auto select = [](QComboBox* combo, const char* text) {
      const int index = combo->findText(QString::fromLatin1(text));
      QVERIFY2(index >= 0, text);
      combo->setCurrentIndex(index);
    };
    // What the option builder makes of the stored choices.
    const auto built = [this](int32_t code) {
      TSourceProperties source;
      source.VideoStreamCount = 1;
      source.Width = 320;
      source.Height = 240;
      source.SampleRate = 48000;
      engine::TInputOptions input;
      engine::TOutputOptions output;
      engine::InitInputOptions(input);
      engine::InitOutputOptions(output);
      TFixedAnswerPrompts builderPrompts(false);
      BuildConversionOptions(TJobFitting(), code, output, source, input, files_, builderPrompts);
      return output;
    };

    Open(kH265);
    // The label shows the encoder's CRF range; the H.265 profile's defaults are 26 and "medium",
    // and under quality its bit rate is grey.
    QCOMPARE(dialog_->QualityLabel()->text(), QStringLiteral("Quality (CRF 0-51):"));
    QCOMPARE(dialog_->QualityList()->currentText(), QStringLiteral("26"));
    QCOMPARE(dialog_->SpeedList()->currentText(), QStringLiteral("medium"));
    QVERIFY(!List(slVideoBitRate)->isEnabled());
    select(dialog_->QualityList(), "20");
    select(dialog_->SpeedList(), "slow");
    QVERIFY(dialog_->btnOkClick());
    // "20" sits at quality position 1 and "slow" at speed position 6; both are stored as a
    // position plus text.
    QCOMPARE(Stored(kH265, "iQuality"), std::string("1"));
    QCOMPARE(Stored(kH265, "paraQuality"), std::string("20"));
    QCOMPARE(Stored(kH265, "iSpeed"), std::string("6"));
    QCOMPARE(Stored(kH265, "paraSpeed"), std::string("slow"));
    engine::TOutputOptions output = built(kH265);
    QCOMPARE(output.VideoCodec, std::string("libx265"));
    // Under quality the bit rate is -1 and the quality and preset go into ExtOptions, one
    // name=value per line.
    QCOMPARE(output.VideoBitrate, -1);
    QVERIFY2(Text(output.ExtOptions).split('\n').contains(QStringLiteral("crf=20")),
             output.ExtOptions.c_str());
    QVERIFY2(Text(output.ExtOptions).split('\n').contains(QStringLiteral("preset=slow")),
             output.ExtOptions.c_str());

    // The next opening shows them; "bit rate" gives the bit rate back.
    Open(kH265);
    QCOMPARE(dialog_->QualityList()->currentText(), QStringLiteral("20"));
    QCOMPARE(dialog_->SpeedList()->currentText(), QStringLiteral("slow"));
    select(dialog_->QualityList(), "bit rate");
    QVERIFY(List(slVideoBitRate)->isEnabled());
    select(List(slVideoBitRate), "2000");
    QVERIFY(dialog_->btnOkClick());
    QCOMPARE(Stored(kH265, "paraQuality"), std::string("bit rate"));
    output = built(kH265);
    // The list's 2000 (kbit/s) becomes 2000000 bit/s once "bit rate" is chosen, and no crf option
    // is left.
    QCOMPARE(output.VideoBitrate, 2000000);
    QVERIFY2(!Text(output.ExtOptions).contains(QStringLiteral("crf=")), output.ExtOptions.c_str());

    // A typed value: within the range it is stored as typed and shown again;
    // beyond it the user is told the value and the range, and the field
    // shows the profile's default.
    struct Case {
      int32_t code;
      const char* typed;
      bool accepted;
      const char* after;
    };
    // H.265 takes 0..51 and falls back to 26, VP9 takes 0..63 and falls back to 31; " 0 " is
    // trimmed and stored as "0". Refused values come back on Ok rather than on leaving the field.
    const Case cases[] = {
        {kH265, "33", true, "33"},  {kH265, "52", false, "26"}, {kH265, "-1", false, "26"},
        {kH265, "2x", false, "26"}, {kVp9, "52", true, "52"},   {kVp9, "64", false, "31"},
        {kVp9, " 0 ", true, "0"},
    };
    for (const Case& c : cases) {
      const QByteArray where = QByteArray::number(c.code) + " " + c.typed;
      Open(c.code);
      prompts_->Messages.clear();
      dialog_->QualityList()->setEditText(QString::fromLatin1(c.typed));
      QVERIFY2(dialog_->btnOkClick() == c.accepted, where);
      if (c.accepted) {
        // A typed quality is stored with position -1 and its text, shown again at the next
        // opening, and built into the crf option.
        QVERIFY2(Stored(c.code, "iQuality") == "-1", where);
        QVERIFY2(Stored(c.code, "paraQuality") == c.after, where);
        Open(c.code);
        QVERIFY2(dialog_->QualityList()->currentText() == QString::fromLatin1(c.after), where);
        QVERIFY2(built(c.code).ExtOptions.find(std::string("crf=") + c.after) != std::string::npos,
                 where);
      } else {
        QVERIFY2(prompts_->Messages.size() == 1, where);
        const QString message = Text(prompts_->Messages[0].Text);
        // The message names the typed text, trimmed, and the encoder's range.
        QVERIFY2(message.contains(QString::fromLatin1(c.typed).trimmed()), qPrintable(message));
        QVERIFY2(
            message.contains(c.code == kVp9 ? QStringLiteral("0..63") : QStringLiteral("0..51")),
            qPrintable(message));
        QVERIFY2(dialog_->QualityList()->currentText() == QString::fromLatin1(c.after), where);
      }
    }
    Open(kVp9);
    QCOMPARE(dialog_->QualityLabel()->text(), QStringLiteral("Quality (CRF 0-63):"));

    // Default shows the catalogue's choices again.
    select(dialog_->QualityList(), "bit rate");
    select(dialog_->SpeedList(), "0");
    // Default brings back the catalogue's quality 31 and speed 4 for the VP9 profile.
    dialog_->btnDefaultClick();
    QCOMPARE(dialog_->QualityList()->currentText(), QStringLiteral("31"));
    QCOMPARE(dialog_->SpeedList()->currentText(), QStringLiteral("4"));

    // A profile of the older categories has neither list, and Ok stores neither key.
    Open(kVideoProfile);
    // Profiles of the older categories hide both lists, and Ok writes neither key.
    QVERIFY(!dialog_->QualityList()->isVisibleTo(dialog_.get()));
    QVERIFY(!dialog_->SpeedList()->isVisibleTo(dialog_.get()));
    QVERIFY(dialog_->btnOkClick());
    QCOMPARE(Stored(kVideoProfile, "paraQuality"), std::string("<missing>"));
    QCOMPARE(Stored(kVideoProfile, "paraSpeed"), std::string("<missing>"));
  }

  // The dialog's own profile list drops down below its format field, opens
  // and closes categories and chooses a format.
  void profileListDropsDownBelowTheField() {
    Open(kVideoProfile);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    auto* field = dialog_->findChild<QLineEdit*>(QStringLiteral("edtFormat"));
    auto* button = dialog_->findChild<QToolButton*>(QStringLiteral("btnFormat"));
    auto* list = dialog_->findChild<QListWidget*>(QStringLiteral("lstFormat"));
    QVERIFY(field != nullptr && button != nullptr && list != nullptr);
    // The tool button beside the format field drops the list down; its rows match the model's row
    // count.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(list->isVisible());
    TProfileListModel& model = dialog_->ProfileModel();
    QCOMPARE(list->count(), model.RowCount());
    // The list's top-left corner lies on the field's last pixel row, so list and field overlap by
    // one pixel.
    QCOMPARE(list->mapToGlobal(QPoint(0, 0)), field->mapToGlobal(QPoint(0, field->height() - 1)));
    // The height comes from DropDownHeight for the model's row count and the 247 passed here.
    QCOMPARE(list->height(), TProfileListModel::DropDownHeight(model.RowCount(), 247));
    // The current row on opening is the open profile's format row.
    QCOMPARE(list->currentRow(), model.RowOfCode(kVideoProfile, false));

    // A press in the 20 leftmost pixels of a closed category opens it.
    const int category = model.RowOfCode(7, true);
    const bool wasClosed = model.RowAt(category).Info.Collapsed;
    const int rowsBefore = list->count();
    // A click at x 8, inside the 20 leftmost pixels, on the category row toggles it, which changes
    // the list's row count.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(8, list->visualItemRect(list->item(category)).center().y()));
    QCOMPARE(model.RowAt(category).Info.Collapsed, !wasClosed);
    QVERIFY(list->count() != rowsBefore);
    // Opens the category again if the click closed it, so the audio profile's row is in the list.
    if (model.RowAt(category).Info.Collapsed) model.ToggleCategory(category);
    list->scrollToItem(list->item(model.RowOfCode(kAudioProfile, false)));
    // A press on a format row chooses it and closes the list; the settings
    // file is not written until Ok.
    const std::string before = ReadBytes(files_.Settings.path());
    // lstFormat is cast to TSettingsProfileList to call Rebuild before the row is looked up,
    // scrolled to and clicked.
    static_cast<TSettingsProfileList*>(list)->Rebuild();
    const int row = model.RowOfCode(kAudioProfile, false);
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(row)).center());
    // Choosing a format closes the list, switches the dialog's choice and field text, and writes
    // nothing to the settings file.
    QVERIFY(!list->isVisible());
    QCOMPARE(dialog_->Choice().Code, kAudioProfile);
    QCOMPARE(field->text(), Text(BuiltInFormatName(kAudioProfile)));
    QCOMPARE(ReadBytes(files_.Settings.path()), before);
  }

  // Enter is Ok, also in a typed field; Escape is Cancel.
  void keyboardOkAndCancel() {
    const std::string before = ReadBytes(files_.Settings.path());
    Open(kVideoProfile);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    List(slVideoBitRate)->setEditText(QStringLiteral("700"));
    // Escape in a typed field closes the dialog as Rejected, and the typed 700 never reaches the
    // file.
    QTest::keyClick(List(slVideoBitRate)->lineEdit(), Qt::Key_Escape);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(dialog_->result(), int(QDialog::Rejected));
    QCOMPARE(ReadBytes(files_.Settings.path()), before);

    Open(kVideoProfile);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    List(slVideoBitRate)->setEditText(QStringLiteral("700"));
    // Return with the focus inside the typed field accepts the dialog, and the typed text is
    // stored.
    List(slVideoBitRate)->lineEdit()->setFocus();
    QTest::keyClick(List(slVideoBitRate)->lineEdit(), Qt::Key_Return);
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QCOMPARE(Stored(kVideoProfile, "paraVideoBitRate"), std::string("700"));
  }

  // A profile without a catalogue section shows every list disabled; one
  // with malformed lists shows what they hold; Ok still stores the section.
  void catalogueSectionMissingOrMalformed() {
    const std::string catalogue = folder_ + "odd-catalogue.ini";
    // formatInfo1 has a three-empty-entry size list, empty frame-rate and audio encoder lists, and
    // a default size position of 9; profile 0 has no section here at all.
    std::ofstream(catalogue) << "[formatInfo1]\nVideoEncoder=mpeg-4\nVideoSize=,,\n"
                                "FrameRate=\nAudioEncoder=\niVideoSize=9\n";
    // With no section every list and the zoom are grey, yet Ok still stores profile 0's
    // description.
    dialog_->Prepare(files_.Settings, IniFile(catalogue), ChoiceOf(0));
    for (int i = 0; i < kSettingListCount; ++i)
      QVERIFY2(!List(static_cast<TSettingList>(i))->isEnabled(), kSettingLists[i].ObjectName);
    QVERIFY(!dialog_->ZoomList()->isEnabled());
    QVERIFY(dialog_->btnOkClick());
    QCOMPARE(Stored(0, "Description"), BuiltInFormatName(0));

    dialog_->Prepare(files_.Settings, IniFile(catalogue), ChoiceOf(1));
    // Empty entries, as the list syntax splits them.
    QCOMPARE(List(slVideoSize)->count(), static_cast<int>(SplitChoiceList(",,").size()));
    QVERIFY(List(slVideoSize)->count() >= 2);
    QVERIFY(List(slVideoSize)->isEnabled());
    // The frame-rate list counts an empty value as offered, unlike the encoder lists.
    QVERIFY(List(slFrameRate)->isEnabled());  // an empty frame-rate list is offered
    QVERIFY(!List(slAudioEncoder)->isEnabled());
    QVERIFY(!List(slSampleRate)->isEnabled());
    // Default selects the catalogue's size position 9, which lies beyond the list, so nothing is
    // selected.
    dialog_->btnDefaultClick();  // a default position beyond the list selects nothing
    QCOMPARE(List(slVideoSize)->currentIndex(), -1);
  }

  void screenshots() {
    // TARVEX_SCREENSHOT_DIR comes from the build as a string literal; mkpath creates the folder
    // when it is missing.
    QDir().mkpath(QStringLiteral(TARVEX_SCREENSHOT_DIR));
    for (int32_t code : {kVideoProfile, kAudioProfile}) {
      Open(code);
      dialog_->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
      // The dialog's minimum size is 475x370, and the shown window is at least that large.
      QCOMPARE(dialog_->minimumSize(), QSize(475, 370));
      QVERIFY(dialog_->width() >= 475 && dialog_->height() >= 370);
      const QString name = code == kVideoProfile ? QStringLiteral("settings_video")
                                                 : QStringLiteral("settings_audio");
      QVERIFY(dialog_->grab().save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/") + name +
                                   QStringLiteral(".png")));
      dialog_->hide();
    }
    // A profile with constant quality and a speed preset.
    Open(1003);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    QVERIFY(dialog_->grab().save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/settings_quality.png")));
    dialog_->hide();
    // The dialog with its profile list dropped down, drawn where it stands.
    Open(kVideoProfile);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
    QTest::mouseClick(dialog_->findChild<QToolButton*>(QStringLiteral("btnFormat")),
                      Qt::LeftButton);
    auto* list = dialog_->findChild<QListWidget*>(QStringLiteral("lstFormat"));
    QVERIFY(list->isVisible());
    // The dropped-down list's own grab is painted onto the dialog's picture at its place, mapped
    // from global to dialog coordinates; the painter's scope ends before the picture is saved.
    QPixmap picture = dialog_->grab();
    {
      QPainter painter(&picture);
      painter.drawPixmap(dialog_->mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
    }
    QVERIFY(picture.save(QStringLiteral(TARVEX_SCREENSHOT_DIR "/settings_profile_list.png")));
  }
};

// QTEST_MAIN builds main to run every private slot; the moc include is needed because a Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
