#pragma once
// The web link that starts an install record from any browser:
//   tessavo://launch/<record>
//   tessavo://launch/<record>?argument=<percent-encoded UTF-8>
// Scheme and "launch" in any letter case. The platform's URL parser reads
// the link; record and argument are then percent-decoded exactly once.
#include <string>

enum class LinkFault {
  kNone,
  kTooLong,         // longer than kLongestLink characters
  kMalformed,       // not of the form above, as written or as the parser read it
  kBadEscape,       // a '%' not followed by two hexadecimal digits, or bytes that are not UTF-8
  kBadCharacter,    // a control or text-direction character once decoded
  kBadRecordName,   // empty, too long, holding a separator or ".."
};

// What a well-formed link asks for.
struct LinkRequest {
  std::wstring record;
  bool has_argument = false;
  std::wstring argument;
};

// A longer link is no link a page offers; it is refused unread.
constexpr std::size_t kLongestLink = 2048;
// The longest key name the registry takes.
constexpr std::size_t kLongestRecordName = 255;

// Reads `link`; on kNone `request` holds the record and argument.
LinkFault read_link(const std::wstring& link, LinkRequest& request);
