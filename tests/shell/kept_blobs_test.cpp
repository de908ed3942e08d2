// The shell's store of byte arrays the page named by id: where named blobs go back, what is
// refused, and what the bound lets go.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/blobs.hpp"
#include "shell/kept_blobs.hpp"

namespace pagemint::shell {
namespace {

using Blobs = std::vector<SharedBytes>;

TEST(KeptBlobs, NamedBlobsTakeTheirIndicesAndTheBodysOwnFillTheRest) {
  KeptBlobs store(1000);
  Blobs first{{1, 1}, {2, 2}, {3}};
  ASSERT_TRUE(resolve_kept_blobs(store, "a,,c", "", first));
  EXPECT_EQ(first, (Blobs{{1, 1}, {2, 2}, {3}}));
  // "a" and "c"; the unnamed one is not kept, but its bytes stay alive with the body the two
  // share, so they are counted
  EXPECT_EQ(store.bytes_held(), 5 + KeptBlobs::entry_cost("a") + KeptBlobs::entry_cost("c"));
  EXPECT_EQ(store.find("a")->data(), first[0].data());  // kept without a copy

  struct Case { const char* name; const char* kept; Blobs own; Blobs all; };
  const Case cases[] = {
      {"named_first", "0:a", {{9}}, {{1, 1}, {9}}},
      {"named_last", "1:c", {{9}}, {{9}, {3}}},
      {"named_between", "1:a", {{8}, {9}}, {{8}, {1, 1}, {9}}},
      {"named_only", "0:c,1:a", {}, {{3}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blobs blobs = c.own;
    ASSERT_TRUE(resolve_kept_blobs(store, "", c.kept, blobs));
    EXPECT_EQ(blobs, c.all);
  }
}

TEST(KeptBlobs, MalformedListsAndGoneIdsAreRefusedBeforeAnythingIsKept) {
  const std::string malformed = "Invalid invoke request: malformed blob id list";
  const std::string long_id(65, 'a');
  struct Case { const char* name; const char* keep; const char* kept; std::string error; };
  const Case cases[] = {
      {"gone", "", "0:nope", kept_blob_gone_text()},
      {"more_ids_than_blobs", "x,y,z", "", malformed},
      {"bad_id_character", "x/y", "", malformed},
      {"id_too_long", long_id.c_str(), "", malformed},
      {"no_index", "", "held", malformed},
      {"index_not_a_number", "", "1x:held", malformed},
      {"indices_out_of_order", "", "1:held,0:held", malformed},
      {"index_beyond_all_blobs", "", "5:held", malformed},
      {"index_leaves_a_gap", "", "2:held", malformed},
      {"gap_beside_a_blob_to_keep", "fresh", "2:held", malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptBlobs store(1000);
    Blobs held{{7}};
    ASSERT_TRUE(resolve_kept_blobs(store, "held", "", held));
    Blobs blobs{{1}};
    auto r = resolve_kept_blobs(store, c.keep, c.kept, blobs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(store.bytes_held(), 1 + KeptBlobs::entry_cost("held"));
  }
}

TEST(KeptBlobs, TheBoundsLetTheLeastRecentlyUsedGo) {
  const std::size_t entry = 4 + KeptBlobs::entry_cost("a");
  KeptBlobs store(2 * entry + 2);
  store.keep("a", std::vector<std::uint8_t>(4, 1));
  store.keep("b", std::vector<std::uint8_t>(4, 2));
  ASSERT_TRUE(store.find("a"));  // a is now the more recent
  store.keep("c", std::vector<std::uint8_t>(4, 3));
  EXPECT_TRUE(store.find("a"));
  EXPECT_FALSE(store.find("b"));
  EXPECT_TRUE(store.find("c"));
  EXPECT_EQ(store.bytes_held(), 2 * entry);
  store.keep("huge", std::vector<std::uint8_t>(2 * entry, 4));  // larger than the bound: not kept
  EXPECT_FALSE(store.find("huge"));
  store.keep("a", std::vector<std::uint8_t>(2, 5));  // kept again under its id: replaced
  EXPECT_EQ(*store.find("a"), std::vector<std::uint8_t>(2, 5));
  EXPECT_EQ(store.bytes_held(), 2 * entry - 2);

  // Many tiny blobs: the count is bounded as well as the bytes, and blobs below the least size
  // are not kept at all.
  KeptBlobs counted(1 << 20, 3, 2);
  for (int i = 0; i < 1000; ++i) counted.keep("id" + std::to_string(i), std::vector<std::uint8_t>(2, 1));
  counted.keep("tiny", std::vector<std::uint8_t>(1, 1));
  EXPECT_EQ(counted.entries(), 3u);
  EXPECT_FALSE(counted.find("tiny"));
  EXPECT_TRUE(counted.find("id999"));
  EXPECT_FALSE(counted.find("id996"));
}

TEST(KeptBlobs, WhatABlobKeepsAliveIsWhatIsCounted) {
  // A blob that shares a larger body (storage left over from reading it) is counted by that
  // storage, not by its own size.
  KeptBlobs store(1 << 24);
  Blobs blobs{SharedBytes(std::vector<std::uint8_t>(70000, 1))};
  ASSERT_TRUE(resolve_kept_blobs(store, "a", "", blobs, 70000 + 40000));
  EXPECT_EQ(store.find("a")->data(), blobs[0].data());
  EXPECT_EQ(store.bytes_held(), 110000 + KeptBlobs::entry_cost("a"));
  // A body mostly of other bytes: the kept blob is copied out and counted by its own size.
  Blobs mixed{SharedBytes(std::vector<std::uint8_t>(70000, 2)), SharedBytes(std::vector<std::uint8_t>(200000, 3))};
  ASSERT_TRUE(resolve_kept_blobs(store, "b", "", mixed, 270000));
  EXPECT_NE(store.find("b")->data(), mixed[0].data());
  EXPECT_EQ(store.bytes_held(), 110000 + KeptBlobs::entry_cost("a") + 70000 + KeptBlobs::entry_cost("b"));
}

TEST(KeptBlobs, ANewPageLoadForgetsEveryIdAndWhatTheOldOneStillSends) {
  KeptBlobs store(1 << 20);
  const std::uint64_t old = store.generation();
  Blobs blobs{{1, 2, 3}};
  ASSERT_TRUE(resolve_kept_blobs(store, "a", "", blobs, 0, old));
  ASSERT_TRUE(store.find("a"));
  store.clear();  // the page is loaded again
  EXPECT_FALSE(store.find("a"));
  // A hand-over of the old page that was still under way is not kept for the new one.
  Blobs late{{4, 5}};
  ASSERT_TRUE(resolve_kept_blobs(store, "b", "", late, 0, old));
  EXPECT_FALSE(store.find("b"));
  EXPECT_EQ(store.entries(), 0u);
  ASSERT_TRUE(resolve_kept_blobs(store, "b", "", late, 0, store.generation()));
  EXPECT_TRUE(store.find("b"));
}

TEST(KeptBlobs, ABlobOutweighedByTheRestOfItsBodyIsKeptAsACopy) {
  KeptBlobs store(1 << 20);
  Blobs blobs{{1, 2}, SharedBytes(std::vector<std::uint8_t>(100000, 9))};
  ASSERT_TRUE(resolve_kept_blobs(store, "small", "", blobs));
  EXPECT_NE(store.find("small")->data(), blobs[0].data());
  EXPECT_EQ(*store.find("small"), (std::vector<std::uint8_t>{1, 2}));
}

TEST(KeptBlobs, BlobsAreSharedAndOneNamedTwiceIsInBothPlaces) {
  Blobs blobs{{1, 2, 3}, {4}};
  auto v = json::parse_with_blobs(R"({"a":{"\u0000bytes":0},"b":[{"\u0000bytes":1},{"\u0000bytes":0}]})", blobs);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find("a")->bytes().data(), blobs[0].data());
  const std::vector<std::uint8_t> first(v->find("a")->bytes().begin(), v->find("a")->bytes().end());
  const std::vector<std::uint8_t> again(v->find("b")->items()[1].bytes().begin(), v->find("b")->items()[1].bytes().end());
  EXPECT_EQ(first, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(again, first);
  EXPECT_EQ(v->find("b")->items()[0].size(), 1u);
  EXPECT_FALSE(json::parse_with_blobs(R"({"a":{"\u0000bytes":2}})", Blobs{{1}}));
}

}  // namespace
}  // namespace pagemint::shell
