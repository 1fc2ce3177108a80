#include "engine/transcode/AttachedPictures.h"

#include <cstring>

#include "engine/FFmpegException.h"
#include "engine/FFmpegUtils.h"

namespace engine {
namespace {

// How a container keeps a cover picture.
enum class TCoverKind { None, PictureStream, Attachment };

TCoverKind CoverKindOf(const AVOutputFormat* format) {
  const std::string name = format->name;
  // The MP4 family keeps it in its "covr" tag, FLAC in a PICTURE block, MP3
  // in an ID3 APIC frame: each from a picture stream marked as attached.
  if (name == "mp4" || name == "mov" || name == "ipod" || name == "flac" || name == "mp3")
    return TCoverKind::PictureStream;
  // Matroska keeps files attached to it; a picture among them is the cover.
  if (name == "matroska") return TCoverKind::Attachment;
  return TCoverKind::None;
}

// The picture codecs every cover-holding container takes, with the MIME type
// an attachment names them by.
const char* MimeTypeOf(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_MJPEG:
      return "image/jpeg";
    case AV_CODEC_ID_PNG:
      return "image/png";
    default:
      return nullptr;
  }
}

std::string CodecName(AVCodecID codec) {
  const AVCodecDescriptor* descriptor = media::lib::avcodec_descriptor_get(codec);
  return descriptor ? descriptor->name : "unknown";
}

std::string DictionaryValue(const AVDictionary* dictionary, const char* key) {
  const AVDictionaryEntry* entry = media::lib::av_dict_get(dictionary, key, nullptr, 0);
  return entry && entry->value ? entry->value : "";
}

std::string LeftOutText(int streamIndex, const std::string& reason) {
  return Format("The cover picture of the source (stream #0:%d) is left out: %s", streamIndex,
                reason.c_str());
}

// Adds the picture of `in` as an attachment of a Matroska output: its bytes,
// a file name and a MIME type.
void AddAttachment(const AVStream* in, AVFormatContext* output, const char* mimeType) {
  AVStream* stream = media::lib::avformat_new_stream(output, nullptr);
  if (!stream) throw FFmpegException("Could not alloc stream");
  const AVPacket& picture = in->attached_pic;
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_ATTACHMENT;
  par->codec_id = in->codecpar->codec_id;
  par->extradata = static_cast<std::uint8_t*>(media::lib::av_mallocz(
      static_cast<std::size_t>(picture.size) + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) throw FFmpegException("Out of memory");
  std::memcpy(par->extradata, picture.data, static_cast<std::size_t>(picture.size));
  par->extradata_size = picture.size;
  std::string fileName = DictionaryValue(in->metadata, "filename");
  if (fileName.empty())
    fileName = in->codecpar->codec_id == AV_CODEC_ID_PNG ? "cover.png" : "cover.jpg";
  media::lib::av_dict_set(&stream->metadata, "filename", fileName.c_str(), 0);
  media::lib::av_dict_set(&stream->metadata, "mimetype", mimeType, 0);
  const std::string title = DictionaryValue(in->metadata, "title");
  if (!title.empty()) media::lib::av_dict_set(&stream->metadata, "title", title.c_str(), 0);
}

// Adds the picture of `in` as a picture stream marked as attached, with the
// packet that carries its bytes.
TCopiedPicture AddPictureStream(const AVStream* in, AVFormatContext* output) {
  AVStream* stream = media::lib::avformat_new_stream(output, nullptr);
  if (!stream) throw FFmpegException("Could not alloc stream");
  if (media::lib::avcodec_parameters_copy(stream->codecpar, in->codecpar) < 0)
    throw FFmpegException("Out of memory");
  stream->codecpar->codec_tag = 0;
  stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
  stream->time_base = AVRational{1, 90000};
  media::lib::av_dict_copy(&stream->metadata, in->metadata, 0);
  TCopiedPicture copied;
  copied.OutputStream = stream->index;
  copied.Packet.reset(media::lib::av_packet_clone(&in->attached_pic));
  if (!copied.Packet) throw FFmpegException("Out of memory");
  copied.Packet->stream_index = stream->index;
  copied.Packet->pts = copied.Packet->dts = 0;
  copied.Packet->duration = 0;
  copied.Packet->flags |= AV_PKT_FLAG_KEY;
  return copied;
}

}  // namespace

bool IsAttachedPicture(const AVStream* stream) {
  return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
         (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

TAttachedPictureCopy AddAttachedPictures(const AVFormatContext* input, AVFormatContext* output) {
  TAttachedPictureCopy copy;
  const TCoverKind kind = CoverKindOf(output->oformat);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* in = input->streams[i];
    if (!IsAttachedPicture(in)) continue;
    const int index = static_cast<int>(i);
    const AVCodecID codec = in->codecpar->codec_id;
    if (kind == TCoverKind::None) {
      copy.LeftOut.push_back(
          LeftOutText(index, Format("the %s container cannot hold one", output->oformat->name)));
      continue;
    }
    const char* mimeType = MimeTypeOf(codec);
    if (!mimeType) {
      copy.LeftOut.push_back(
          LeftOutText(index, Format("a %s picture cannot go into the %s container",
                                    CodecName(codec).c_str(), output->oformat->name)));
      continue;
    }
    if (in->attached_pic.size <= 0 || !in->attached_pic.data) {
      copy.LeftOut.push_back(LeftOutText(index, "the source holds no bytes of it"));
      continue;
    }
    // A picture whose size could not be read from its bytes is damaged: the
    // containers' headers refuse it.
    if (in->codecpar->width <= 0 || in->codecpar->height <= 0) {
      copy.LeftOut.push_back(LeftOutText(index, "it is damaged (its size cannot be read)"));
      continue;
    }
    if (kind == TCoverKind::Attachment)
      AddAttachment(in, output, mimeType);
    else
      copy.Pictures.push_back(AddPictureStream(in, output));
  }
  return copy;
}

std::vector<std::string> WriteAttachedPictures(AVFormatContext* output,
                                               TAttachedPictureCopy& copy) {
  std::vector<std::string> failures;
  for (TCopiedPicture& picture : copy.Pictures) {
    if (!picture.Packet) continue;
    const int result = media::lib::av_interleaved_write_frame(output, picture.Packet.get());
    picture.Packet.reset();
    if (result < 0)
      failures.push_back(Format("The cover picture (output stream #%d) could not be written: %s",
                                picture.OutputStream, media::ErrorString(result).c_str()));
  }
  return failures;
}

}  // namespace engine
