#include "service/transcription/speaker_means.h"

#include <gtest/gtest.h>

namespace mirla::service {
namespace {

using Mean = SpeakerMeans::Mean;

TEST(SpeakerMeans, EachSpeakerStartsFromTheirOwnElseFromTheLatestOfAnyone) {
    SpeakerMeans means(8);
    EXPECT_EQ(means.start_for("7"), std::nullopt) << "before any stream ended";
    means.remember("7", Mean{1, 2});
    means.remember("", Mean{3, 4});  // legacy direct mode: nobody in particular
    means.remember("9", Mean{5, 6});
    EXPECT_EQ(means.start_for("7"), (Mean{1, 2}));
    EXPECT_EQ(means.start_for("12"), (Mean{5, 6})) << "a speaker not yet heard gets the latest";
    EXPECT_EQ(means.start_for(""), (Mean{5, 6})) << "nobody in particular has no own mean";
    means.remember("7", Mean{7, 8});
    EXPECT_EQ(means.start_for("7"), (Mean{7, 8}));
    EXPECT_EQ(means.size(), 2u);
}

TEST(SpeakerMeans, TheLeastRecentlyUsedSpeakerGoesFirstWhenFull) {
    SpeakerMeans means(2);
    means.remember("a", Mean{1});
    means.remember("b", Mean{2});
    ASSERT_EQ(means.start_for("a"), Mean{1});  // a is now the more recent
    means.remember("c", Mean{3});
    EXPECT_EQ(means.size(), 2u);
    EXPECT_EQ(means.start_for("a"), Mean{1});
    EXPECT_EQ(means.start_for("b"), Mean{3}) << "b went, and gets the latest of anyone";
    EXPECT_EQ(means.start_for("c"), Mean{3});
}

}  // namespace
}  // namespace mirla::service
