// The player's event ring: same-kind overwrite and dropping of the oldest.

#include <gtest/gtest.h>

#include <vector>

#include "media/player/RERededuEventRing.h"

namespace {

using media::TEventRing;

// Takes entries until Take reports none are left, keeping them in the order they come out.
std::vector<TEventRing::TEntry> Drain(TEventRing& ring) {
  std::vector<TEventRing::TEntry> entries;
  TEventRing::TEntry entry;
  while (ring.Take(entry))
    entries.push_back(entry);
  return entries;
}

// Ten position posts in a row collapse into one entry holding the last value, 10000. HasData is
// set while that entry waits and is clear once it has been drained.
TEST(PlayerEventRing, SameKindInARowKeepsOnlyTheLatest) {
  TEventRing ring;
  for (int i = 1; i <= 10; ++i)
    ring.Post({TEventRing::ekPosition, media::psPlay, i * 1000});
  EXPECT_TRUE(ring.HasData().isSet());
  const auto entries = Drain(ring);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Position, 10000);
  EXPECT_FALSE(ring.HasData().isSet());
}

// Alternating kinds never merge, and the ring holds nine. Of twelve posts the first three are
// dropped, so entry k is post k + 3; the first kept entry, post 3, is a state.
TEST(PlayerEventRing, AlternatingKindsBeyondNineDropTheOldest) {
  TEventRing ring;
  // Twelve alternating entries: the ring keeps the newest nine.
  for (int i = 0; i < 12; ++i) {
    if (i % 2 == 0)
      ring.Post({TEventRing::ekPosition, media::psPlay, i});
    else
      ring.Post({TEventRing::ekState, media::psPause, i});
  }
  const auto entries = Drain(ring);
  ASSERT_EQ(entries.size(), 9u);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const int i = static_cast<int>(k) + 3;
    EXPECT_EQ(entries[k].Kind, i % 2 == 0 ? TEventRing::ekPosition : TEventRing::ekState);
    if (entries[k].Kind == TEventRing::ekPosition) {
      EXPECT_EQ(entries[k].Position, i);
    }
  }
}

// Once an entry has been taken its slot is gone, so a later state post adds a new entry instead of
// overwriting the taken one.
TEST(PlayerEventRing, TakenEntriesAreNotOverwritten) {
  TEventRing ring;
  ring.Post({TEventRing::ekState, media::psPlay, 0});
  TEventRing::TEntry entry;
  ASSERT_TRUE(ring.Take(entry));
  EXPECT_EQ(entry.State, media::psPlay);
  // The ring is empty now, so a new state entry is a new entry.
  ring.Post({TEventRing::ekState, media::psEnd, 0});
  ring.Post({TEventRing::ekQuit, media::psStop, 0});
  const auto entries = Drain(ring);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].State, media::psEnd);
  EXPECT_EQ(entries[1].Kind, TEventRing::ekQuit);
}

}  // namespace
