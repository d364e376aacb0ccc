// What a well-formed link asks for, as the platform's parser read it and
// after one pass of percent-decoding. Every refused form is a row of the
// hostile-link table (hostile_links_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "launcher/link_address.h"

namespace {

struct Accepted {
  const wchar_t* link;
  const wchar_t* record;
  bool has_argument;
  const wchar_t* argument;
};

const Accepted kAccepted[] = {
    {L"tessavo://launch/Game", L"Game", false, L""},
    {L"TESSAVO://LAUNCH/Game", L"Game", false, L""},
    {L"Tessavo://Launch/game", L"game", false, L""},
    {L"tessavo://launch/Game?argument=-server%20eu1", L"Game", true, L"-server eu1"},
    {L"tessavo://launch/Game?argument=-windowed", L"Game", true, L"-windowed"},
    // Decoded exactly once: "%2541" is the text "%41", never "A".
    {L"tessavo://launch/Game?argument=%2541", L"Game", true, L"%41"},
    {L"tessavo://launch/100%25?argument=a%25b", L"100%", true, L"a%b"},
    // '+' is a plus sign, not a blank.
    {L"tessavo://launch/Game?argument=a+b", L"Game", true, L"a+b"},
    // UTF-8 in both parts.
    {L"tessavo://launch/Qu%C3%A9ndalor?argument=%E2%82%AC5", L"Qu\u00E9ndalor", true, L"\u20AC5"},
    // A record name with a dot, and characters a page may leave unencoded.
    {L"tessavo://launch/Game.Beta", L"Game.Beta", false, L""},
    {L"tessavo://launch/Game?argument=x%26y%3Dz", L"Game", true, L"x&y=z"},
    {L"tessavo://launch/Game?argument=it's(1)*!", L"Game", true, L"it's(1)*!"},
};

TEST(LinkAddress, ReadsRecordAndArgumentDecodedOnce) {
  for (const Accepted& c : kAccepted) {
    LinkRequest request;
    ASSERT_EQ(read_link(c.link, request), LinkFault::kNone) << c.link;
    EXPECT_EQ(request.record, c.record) << c.link;
    EXPECT_EQ(request.has_argument, c.has_argument) << c.link;
    EXPECT_EQ(request.argument, c.argument) << c.link;
  }
}

TEST(LinkAddress, LongestLinkIsReadOneMoreIsNot) {
  const std::wstring head = L"tessavo://launch/Game?argument=";
  const std::wstring longest = head + std::wstring(kLongestLink - head.size(), L'a');
  LinkRequest request;
  EXPECT_EQ(read_link(longest, request), LinkFault::kNone);
  EXPECT_EQ(request.argument.size(), kLongestLink - head.size());
  EXPECT_EQ(read_link(longest + L"a", request), LinkFault::kTooLong);
}

TEST(LinkAddress, LongestRecordNameIsReadOneMoreIsNot) {
  LinkRequest request;
  const std::wstring name(kLongestRecordName, L'r');
  EXPECT_EQ(read_link(L"tessavo://launch/" + name, request), LinkFault::kNone);
  EXPECT_EQ(request.record, name);
  EXPECT_EQ(read_link(L"tessavo://launch/" + name + L"r", request), LinkFault::kBadRecordName);
}

TEST(LinkAddress, RefusalLeavesTheRequestAlone) {
  LinkRequest request;
  request.record = L"before";
  EXPECT_NE(read_link(L"tessavo://launch/Game?argument=%zz", request), LinkFault::kNone);
  EXPECT_EQ(request.record, L"before");
  EXPECT_FALSE(request.has_argument);
}

}  // namespace
