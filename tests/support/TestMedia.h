#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Small media files synthesized through the codec libraries for the tests:
// a moving test pattern and a tone. Files are made on first request into the
// build tree's test-media folder and reused by later requests and by other
// test processes. Every function loads the encoder libraries when they are not
// loaded yet and throws std::runtime_error when a file cannot be made.
//
// The picture of frame n (0-based) of a W x H video, in BT.601 limited range:
// - top half (y < H/2): four vertical bars of width W/4, left to right red,
//   green, blue and white (RGB 255,0,0 / 0,255,0 / 0,0,255 / 255,255,255);
// - bottom half: black, with a white square of side S = H/4 whose left edge
//   is at x = (4 * n) mod (W - S) and top edge at y = H/2 + H/8.
// The sound is a sine tone of toneHz at half of full scale on every channel.
namespace testsupport {

struct MediaRecipe {
  std::string container = "mp4";       // muxer name: "mp4", "avi", "mp3", "wav", "matroska" ...
  std::string videoCodec = "libx264";  // encoder name; empty for no video
  std::string audioCodec = "aac";      // encoder name; empty for no audio
  int width = 160;
  int height = 120;
  // The coded picture format ("yuv422p", "yuv420p10le", ...); empty for
  // yuv420p. The pattern is drawn in yuv420p and converted to it.
  std::string pixelFormat;
  int frameRateNum = 25;
  int frameRateDen = 1;
  // A pixel aspect ratio that only the container declares (the coded
  // pictures say nothing); 0/1 for none.
  int containerAspectNum = 0;
  int containerAspectDen = 1;
  double seconds = 2.0;
  // Damage: the number of pictures written (-1: as many as seconds holds;
  // 0: the video stream is declared and gets no packet).
  int videoFrames = -1;
  // Damage: the audio stream is declared and gets no packet.
  bool audioEmpty = false;
  int sampleRate = 44100;
  int channels = 2;
  double toneHz = 440.0;
  // The audio stream begins this much after the video.
  double audioStartSeconds = 0.0;
  // A text subtitle stream ("subrip" or "ass") with kSubtitleEvents; empty for none.
  std::string subtitleCodec;
  // Chapters of the file: start and end in seconds and a title each.
  struct Chapter {
    double startSeconds;
    double endSeconds;
    std::string title;
  };
  std::vector<Chapter> chapters;
  std::map<std::string, std::string> metadata;       // container metadata
  std::map<std::string, std::string> audioMetadata;  // metadata of the audio stream
  std::map<std::string, std::string> videoMetadata;  // metadata of the video stream
  // Damage: from this time of a stream's own time line on (seconds), its
  // packets carry time stamps jumpSeconds later (0: no jump).
  double videoJumpAtSeconds = 0;
  double videoJumpSeconds = 0;
  double audioJumpAtSeconds = 0;
  double audioJumpSeconds = 0;
  // A cover picture attached to the file, drawn like frame 0 at 64x48 and
  // coded by this encoder ("mjpeg" or "png"; empty for none): a picture
  // stream marked as attached, or in Matroska an attachment.
  std::string coverCodec;
  // Damage: the cover keeps only its first coverBytes bytes (0: all).
  int coverBytes = 0;
};

// The temporary folder of this process (created on first use, ends with "/").
std::string TempFolder();
// An empty folder of that name in TempFolder(), made anew (ends with "/").
std::string FreshFolder(const std::string& name);
// FreshFolder(name) holding "config/" with copies of the shipped settings
// files (tarvex.ini and tarvexformat.ini beside the test program) and an
// empty "out/".
std::string FreshFolderWithShippedSettings(const std::string& name);
// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder);

// Makes (or reuses) fileName in TempFolder() from recipe; returns the full path.
std::string MakeMedia(const MediaRecipe& recipe, const std::string& fileName);

// The variants the tests share.
std::string VideoAudioMp4();    // H.264 + AAC in MP4, 160x120, 25 fps, 2 s, 44.1 kHz stereo
std::string VideoAudioAvi();    // MPEG-4 + MP3 in AVI, 160x120, 25 fps, 2 s, 44.1 kHz stereo
std::string AudioMp3Tagged();   // MP3 with ID3v2 title, artist, album; 2 s
std::string AudioWav();         // PCM 16-bit WAV, 22.05 kHz mono, 2 s
std::string VideoOnlyMp4();     // H.264 in MP4, no audio, 25 fps, 2 s
std::string Video2997Mp4();     // H.264 + AAC in MP4 at 30000/1001 fps, 2 s
std::string VideoAudio25Avi();  // MPEG-4 + MP3 in AVI at 25 fps, 176x144
std::string WithMetadataMkv();  // Matroska with title, artist, album and an audio language "eng"
std::string ExactSizeFile(std::size_t bytes);  // a WAV file (8 kHz mono 16-bit silence) of exactly
                                               // that many bytes; bytes >= 46
std::string TruncatedMp4();                    // the first 3000 bytes of VideoAudioMp4()
std::string GarbageFile();                     // 4096 bytes of noise
// Damaged inputs: a well-formed 2-second Matroska file whose video (or
// audio) time stamps jump 3 hours ahead after 1 s; a Matroska file cut after
// half of its bytes; an MPEG transport stream and a Matroska file written
// twice in a row into one file (the time stamps start again halfway).
std::string VideoJumpMkv();
std::string AudioJumpMkv();
std::string TruncatedMkv();
std::string DuplicatedTs();
std::string DuplicatedMkv();

// Streams declared without packets: Matroska with one H.264 picture and a
// Vorbis stream that gets no packet; AVI with an H.264 video stream that gets
// no packet (so no picture decodes) and 2 s of MP3.
std::string EmptyAudioMkv();
std::string EmptyVideoAvi();

// AVI with one H.264 video track (160x120, 25 fps, 2 s) whose packets are
// slices without parameter sets: no picture decodes, so the picture format
// stays unknown.
std::string UndecodableVideoAvi();

// The subtitle events of a file with subtitles: text, start and end in ms.
struct SubtitleEvent {
  const char* text;
  int startMs;
  int endMs;
};
inline constexpr SubtitleEvent kSubtitleEvents[] = {{"Hello", 500, 1000}, {"World", 1200, 1800}};

std::string WithSubtitlesMkv();  // WithMetadataMkv's streams plus a SubRip subtitle stream
// Matroska, H.264 + AAC, 2 s, tagged (title "Chaptered", artist, album), with
// two chapters: 0-1 s "Opening" and 1-2 s "Closing".
std::string ChapteredMkv();

// Files with a cover picture: M4A (AAC, 2 s, tagged) with a JPEG cover;
// FLAC (2 s, tagged) with a PNG cover; Matroska H.264 + AAC (2 s, tagged)
// with a JPEG cover attached; M4A like the first whose JPEG is cut after 100
// bytes (damage).
std::string AudioWithCoverM4a();
std::string AudioWithCoverFlac();
std::string VideoWithCoverMkv();
std::string AudioWithCutCoverM4a();

// Left edge of the moving square in frame n of a W x H picture.
int SquareLeft(int frameIndex, int width, int height);

}  // namespace testsupport
