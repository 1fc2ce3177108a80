// Comparing what two runs wrote, stream by stream and packet by packet.
#pragma once

#include <string>

#include "tests/support/MediaFile.h"

namespace enginetest {

// The first difference between two files' streams, in words ("stream 1
// (audio) packet 37: pts 1234 against 1250"); empty when both hold the same
// streams with the same packets: parameters, data bytes, pts, dts, duration
// and key flag, in the same order within each stream. The interleaving of
// the streams in the files does not count. Without data, the packets' bytes
// and the codec headers are left out (an encoder whose output is not
// repeatable from one run to the next).
enum class Compare { Everything, WithoutData };
std::string DescribeDifference(const testsupport::FilePackets& first,
                               const testsupport::FilePackets& second,
                               Compare what = Compare::Everything);

}  // namespace enginetest
