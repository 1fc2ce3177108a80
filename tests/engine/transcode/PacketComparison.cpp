/*
 * Finds the first difference between two read-back files and puts it into words, or returns an
 * empty string when there is none. DescribeDifference checks that both files opened and hold the
 * same number of streams, then walks the stream pairs by index. streamDifference compares stream
 * parameters in a fixed order, then the packets pair by pair through packetDifference, and only
 * then the packet counts. Each level stops at the first difference, so one difference is reported
 * at most; Compare::WithoutData skips packet bytes and codec headers.
 */
#include "tests/engine/transcode/PacketComparison.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace enginetest {
namespace {

using testsupport::ReadPacket;
using testsupport::StreamPackets;

// Kinds other than video, audio and subtitle are all named "other".
const char* typeName(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return "video";
    case AVMEDIA_TYPE_AUDIO:
      return "audio";
    case AVMEDIA_TYPE_SUBTITLE:
      return "subtitle";
    default:
      return "other";
  }
}

std::string stampText(std::int64_t value) {
  // Missing timestamps show as "none" rather than as the AV_NOPTS_VALUE number.
  return value == AV_NOPTS_VALUE ? std::string("none") : std::to_string(value);
}

// The first field in which two packets differ, with both values; empty when
// they are the same.
std::string packetDifference(const ReadPacket& a, const ReadPacket& b, Compare what) {
  std::ostringstream text;
  // The bytes are compared first, and only with Compare::Everything; the four-iterator mismatch
  // copes with different lengths, so 10 equal bytes against 12 reports the first difference at
  // byte 10.
  if (what == Compare::Everything && a.Data != b.Data) {
    const auto mismatch = std::mismatch(a.Data.begin(), a.Data.end(), b.Data.begin(), b.Data.end());
    text << "data differ (" << a.Data.size() << " against " << b.Data.size()
         << " bytes, first difference at byte " << (mismatch.first - a.Data.begin()) << ")";
  } else if (a.Pts != b.Pts) {
    text << "pts " << stampText(a.Pts) << " against " << stampText(b.Pts);
  } else if (a.Dts != b.Dts) {
    text << "dts " << stampText(a.Dts) << " against " << stampText(b.Dts);
  } else if (a.Duration != b.Duration) {
    text << "duration " << a.Duration << " against " << b.Duration;
  } else if (a.Key != b.Key) {
    text << "key flag " << a.Key << " against " << b.Key;
  }
  return text.str();
}

std::string streamDifference(const StreamPackets& a, const StreamPackets& b, Compare what) {
  std::ostringstream text;
  // Parameters are checked in the order kind, codec, time base, picture size, sound, codec header;
  // the packets are looked at only when all of them agree.
  if (a.Type != b.Type) {
    text << "kind " << typeName(a.Type) << " against " << typeName(b.Type);
  } else if (a.Codec != b.Codec) {
    text << "codec " << a.Codec << " against " << b.Codec;
  } else if (a.TimeBase.num != b.TimeBase.num || a.TimeBase.den != b.TimeBase.den) {
    text << "time base " << a.TimeBase.num << "/" << a.TimeBase.den << " against " << b.TimeBase.num
         << "/" << b.TimeBase.den;
  } else if (a.Width != b.Width || a.Height != b.Height) {
    text << "picture size " << a.Width << "x" << a.Height << " against " << b.Width << "x"
         << b.Height;
  } else if (a.SampleRate != b.SampleRate || a.Channels != b.Channels) {
    text << "sound " << a.SampleRate << " Hz " << a.Channels << " ch against " << b.SampleRate
         << " Hz " << b.Channels << " ch";
  } else if (what == Compare::Everything && a.Extradata != b.Extradata) {
    text << "codec header (" << a.Extradata.size() << " against " << b.Extradata.size()
         << " bytes)";
  } else {
    // Only the packets both streams hold are compared pair by pair, so a differing packet is
    // reported before the count; 40 packets against 38 with the first 38 equal gives "40 packets
    // against 38".
    const std::size_t common = std::min(a.Packets.size(), b.Packets.size());
    for (std::size_t i = 0; i < common; ++i) {
      const std::string difference = packetDifference(a.Packets[i], b.Packets[i], what);
      if (!difference.empty()) return "packet " + std::to_string(i) + ": " + difference;
    }
    if (a.Packets.size() != b.Packets.size())
      text << a.Packets.size() << " packets against " << b.Packets.size();
  }
  return text.str();
}

}  // namespace

std::string DescribeDifference(const testsupport::FilePackets& first,
                               const testsupport::FilePackets& second, Compare what) {
  if (!first.opened || !second.opened)
    return std::string("cannot read ") + (first.opened ? "the second" : "the first") + " file";
  if (first.Streams.size() != second.Streams.size())
    return std::to_string(first.Streams.size()) + " streams against " +
           std::to_string(second.Streams.size());
  for (std::size_t i = 0; i < first.Streams.size(); ++i) {
    const std::string difference = streamDifference(first.Streams[i], second.Streams[i], what);
    // The prefix uses the first file's stream kind, e.g. "stream 1 (audio) packet 37: pts 1234
    // against 1250".
    if (!difference.empty())
      return "stream " + std::to_string(i) + " (" + typeName(first.Streams[i].Type) + ") " +
             difference;
  }
  return {};
}

}  // namespace enginetest
