// TCustomFFmpeg: the option part of a conversion task (settings, option table, presets, targets).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/FFmpegException.h"
#include "engine/options/FFmpegOptions.h"
#include "engine/options/OptionSettings.h"
#include "media/FFmpegLogger.h"
#include "media/LibPointers.h"
#include "media/LibraryIO.h"

// The option part of a conversion task: the settings block, the option
// contexts of the libraries, the option table, option lines, presets and
// device targets.
namespace engine {

using TOptionLine = std::pair<std::string, std::string>;  // name, value
using TOptionLineList = std::vector<TOptionLine>;

// One input file opened by the task. The I/O object serves "unicode:"
// addresses and outlives the context (members are destroyed in reverse order).
struct TInputFile {
  std::unique_ptr<media::LibraryIO> IO;
  media::InputContextPtr Context;
  std::string FileName;  // as the caller gave it (UTF-8)
};

// What applying an output's record leaves for the time after the output has
// been opened: the record as copied into the task, the defaults ("def_acodec"
// ...), the pending codec/preset/size/filter lines and the new-stream lines.
struct TPendingOutput {
  TOutputOptions Options;
  std::map<std::string, std::string> Defaults;
  TOptionLineList Pending;
  TOptionLineList NewStreamLines;
};

class TCustomFFmpeg {
 public:
  TCustomFFmpeg();
  virtual ~TCustomFFmpeg();
  TCustomFFmpeg(const TCustomFFmpeg&) = delete;
  TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

  // Resets the settings block to its defaults, forgets the set option names
  // and re-creates the option contexts (with the current scaler flags). The
  // codec libraries must be loaded. Throws FFmpegException when a context
  // cannot be made.
  void InitOptions();

  TOptionSettings& Settings() { return settings_; }
  const TOptionSettings& Settings() const { return settings_; }

  // Expected total duration in µs for progress reports; -1 when unknown.
  std::int64_t TotalDuration() const { return totalDuration_; }
  void SetTotalDuration(std::int64_t value) { totalDuration_ = value; }

  // True once an output asked for its video frames to pass the custom hook.
  bool CustomHookRequested() const { return customHookRequested_; }

  // Text of the last failure of input or output setup.
  const std::string& LastErrorText() const { return lastErrorText_; }

  // Hands a line to the logger with this task as its sender: every line a
  // conversion writes goes through here, so that a log handler can tell
  // which task it came from.
  void Log(media::TLogLevel level, const std::string& text) const;

  // ---- option contexts ------------------------------------------------------
  // The library-side option store of the generic fallback: a codec context
  // per stream kind, a format context and a scaler context.
  AVCodecContext* CodecOptionContext(TStreamKind kind) const;
  AVFormatContext* FormatOptionContext() const { return formatOptions_.get(); }
  // Null until a scaler option has been set.
  SwsContext* ScalerOptionContext() const { return scalerOptions_.get(); }
  // Option names set on the contexts so far, one entry per successful setting.
  const std::vector<std::string>& SetOptionNames() const { return setOptionNames_; }
  // Options that belong to an encoder's or muxer's own option set (libx264's
  // "partitions", the MPEG muxers' "muxrate"), in the order set, one entry per
  // name. Output setup hands them to avcodec_open2 / avformat_write_header.
  const TOptionLineList& EncoderPrivateOptions(TStreamKind kind) const;
  const TOptionLineList& FormatPrivateOptions() const { return formatPrivateOptions_; }
  media::DictionaryPtr EncoderPrivateOptionDictionary(TStreamKind kind) const;
  media::DictionaryPtr FormatPrivateOptionDictionary() const;

  // Copies every recorded option whose flags contain all bits of mask from
  // an option context to a real context (both AVClass-enabled objects).
  void CopyOptions(void* source, void* target, int mask) const;

  // ---- options ----------------------------------------------------------------
  // One option of the option table, or the generic library option. Throws
  // FFmpegException (or EConvertError / EAssertionFailed) on failure.
  void SetOption(const std::string& name, const std::string& value);
  // One row of the option table: a name the engine handles itself and its
  // handler (task, option name, value).
  struct TOptionRow {
    const char* Name;
    void (*Handler)(TCustomFFmpeg& task, const std::string& name, const std::string& value);
  };
  // The option table, in the order the names are tested.
  static std::span<const TOptionRow> OptionRows();
  // The generic library option; false when no context took it.
  bool SetLibraryOption(const std::string& name, const std::string& value);
  // Option lines joined by line breaks or "<CRLF>"; throws like SetOption.
  void ApplyOptionLines(const std::string& text, bool includeCodecOptions);
  // The text of a preset: built-in, codec-prefixed built-in, or a file.
  // presetName receives the name used in messages. Throws FFmpegException
  // for a preset that is neither built in nor a readable file.
  std::string LoadPreset(const std::string& optionName, const std::string& value,
                         std::string& presetName) const;
  // Loads and applies a preset ("apre", "vpre", "spre", "fpre"); throws
  // FFmpegException as LoadPreset does and for a line that does not apply.
  void ApplyPreset(const std::string& optionName, const std::string& value);
  // Device target with norm text and fallback norm text; throws
  // FFmpegException for an unknown target and when an option of it fails.
  void SetTarget(const std::string& target, const std::string& norm,
                 const std::string& fallbackNorm);

  // ---- application order ------------------------------------------------------
  // What a task applies before it opens an input: option lines (codec
  // options included), FileFormat, StartTime, ProgramID.
  void ApplyInputOptions(const TInputOptions& options);
  // What a task applies before it opens an output (copy, pending list,
  // target, codec names, presets, option lines, record fields, frame size
  // and filters, custom hook).
  // These four throw FFmpegException (or the EConvertError family) when an
  // option or line fails, as SetOption does.
  TPendingOutput ApplyOutputOptions(const TOutputOptions& options, const std::string& fileName);
  // After the output has been opened: replays the new-stream lines, each
  // after its pending codec, preset, size and filter lines.
  void ReplayNewStreamLines(TPendingOutput& output);
  // Applies one pending name: the first pending line with that name, else
  // the "def_" value.
  void ApplyPendingOption(TPendingOutput& output, const std::string& name);

  // Both steps around OpenOutputFile; without a record the output is opened
  // with Join false. Returns the result of OpenOutputFile; throws as
  // ApplyOutputOptions and OpenOutputFile do.
  int SetOutputFile(const std::string& fileName, const TOutputOptions* options);

  // ---- inputs ---------------------------------------------------------------
  int InputFileCount() const { return static_cast<int>(inputFiles_.size()); }
  AVFormatContext* InputFile(int index) const;
  // The name an input was opened with; empty when there is no such input.
  std::string InputFileName(int index) const;
  // Registers an opened (and probed) input and takes its stream parameters
  // into the settings (TakeInputStreamSettings). Throws FFmpegException
  // "max input files %d reached" beyond kMaxFiles inputs.
  void AddInputFile(TInputFile input);
  // Frame size, aspect ratio, pixel format and frame rate of the video
  // streams, channels, sample rate, format and layout of the audio streams.
  void TakeInputStreamSettings(const AVFormatContext* input);

 protected:
  // Output side seams: the output setup of the task provides them.
  virtual int OutputFileCount() const { return 0; }
  virtual void NewStream(TStreamKind kind, int outputIndex);
  virtual int OpenOutputFile(const std::string& fileName, bool join);
  // Makes the last opened output keep existing files when it is committed
  // (TOutputOptions::KeepExistingFiles).
  virtual void KeepExistingFiles(std::function<std::string(const std::string& taken)> nextFreeName);
  // Frame hook modules ("vhook"); returns 0 on success.
  virtual int AddVideoHook(const std::string& arguments);

  std::string lastErrorText_;

 private:
  void ResetOptionContexts();
  // The scaler's option context, made on first use.
  SwsContext* ScalerOptions();
  void RecordSetOptionName(const char* name);
  bool SetContextOption(void* context, const std::string& name, const std::string& value,
                        const AVOption*& found, int& result);
  bool SetLegacyOption(const std::string& name, const std::string& value, bool& handled);
  bool SetEncoderPrivateOption(TStreamKind kind, const std::string& name, const std::string& value,
                               bool legacyX264);
  bool SetFormatPrivateOption(const std::string& name, const std::string& value);
  void StorePrivateOption(TOptionLineList& list, const std::string& name, const std::string& value);
  AVCodecContext* ScratchEncoderContext(const AVCodec* codec);

  void SetCodecName(TStreamKind kind, const std::string& value);
  void SetFrameCrop(const std::string& name, const std::string& value);
  void SetQuantMatrix(const std::string& name, const std::string& value);
  void SetTimeValue(const std::string& name, const std::string& value);
  void SetBitRateOption(const std::string& name, const std::string& value);
  void SetCodecTag(std::uint32_t& tag, const std::string& value, const char* kindWord);
  void SetBitstreamFilter(std::vector<TBitstreamFilterEntry>& chain, const std::string& value);
  void SetAspect(const std::string& value);
  void SetPixelFormat(const std::string& value);
  void SetSampleFormat(const std::string& value);
  void AddNewStream(TStreamKind kind);
  void ApplyOutputRecordFields(const TOutputOptions& options);
  void ApplyPresetText(const std::string& presetName, const std::string& text);
  int ResolveNorm(const std::string& norm, const std::string& fallbackNorm);

  TOptionSettings settings_;
  std::int64_t totalDuration_ = -1;
  bool customHookRequested_ = false;

  media::CodecContextPtr codecOptions_[5];
  media::FormatContextPtr formatOptions_;
  media::SwsContextPtr scalerOptions_;  // made on first use (ScalerOptions)
  std::vector<std::string> setOptionNames_;
  std::vector<std::string> kindOptionNames_[5];  // names set on each kind's codec context
  TOptionLineList encoderPrivateOptions_[5];
  TOptionLineList formatPrivateOptions_;
  unsigned legacyPartitions_ = 0;  // accumulated legacy "partitions" flags
  std::map<const AVCodec*, media::CodecContextPtr> scratchContexts_;

  std::vector<TInputFile> inputFiles_;
};

}  // namespace engine
