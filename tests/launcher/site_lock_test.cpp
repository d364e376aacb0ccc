/*
 * Tests the site lock. SitePolicy admits a page address only when it matches an entry of an
 * allowed_sites list, which read_allowed_sites reads from a record stored either as a multi-string
 * or as text split on ";". placement_admitted applies a policy to where the control is placed.
 * Init takes an optional callback giving that Placement. When the record or any key above it up to
 * the vendor key carries a list, every such list must admit the page, or Init returns 0 and stores
 * nothing. A record with no list anywhere on its path never calls the callback.
 */
#include "launcher/site_lock.h"

#include <gtest/gtest.h>

#include "launcher/site_list.h"
#include "launcher/site_policy.h"

#include <string>
#include <vector>

#include "install_record.h"
#include "launcher/launcher_impl.h"
#include "site_lock_cases.h"

namespace {

using testing_support::InstallRecord;
using testing_support::site_cases;
using testing_support::site_list;
using testing_support::write_site_list;

const wchar_t kAllowedSites[] = L"allowed_sites";

// Unlike the other helper of this name, no terminator is added, so callers append one where a case
// needs it.
std::vector<BYTE> bytes_of(const std::wstring& units) {
  const BYTE* first = reinterpret_cast<const BYTE*>(units.data());
  return std::vector<BYTE>(first, first + units.size() * sizeof(wchar_t));
}

// present tells whether the value exists; entries receives whatever list was read.
std::vector<std::wstring> read_back(InstallRecord& rec, bool& present) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Quendalor\\" + rec.name()).c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  std::vector<std::wstring> entries;
  present = read_allowed_sites(key, entries);
  RegCloseKey(key);
  return entries;
}

// Wraps an address as a placement of kind kAddress.
Placement at(const std::wstring& address) { return {Placement::Kind::kAddress, address}; }

// The whole literal, NULs included.
template <std::size_t N>
std::wstring whole(const wchar_t (&text)[N]) {
  // N - 1 drops only the literal's final terminator and keeps any embedded NUL: L"a\0b" has N = 4
  // and gives 3 units.
  return std::wstring(text, N - 1);
}

// Builds a fresh policy from just the given entries.
bool admits(const std::vector<std::wstring>& entries, const std::wstring& address) {
  return SitePolicy(entries).Admits(address);
}

TEST(SiteLock, PageAddressesMatchTheListAsThePlatformParsesThem) {
  const SitePolicy policy(site_list());
  for (const auto& c : site_cases()) {
    EXPECT_EQ(policy.Admits(c.address), c.allowed) << ::testing::PrintToString(std::wstring(c.address));
  }
}

TEST(SiteLock, AnAddressHoldingANulOrMalformedIsRefused) {
  const SitePolicy policy(site_list());
  // A NUL at any place in the address, a port above 65535, a port that is not a number, a
  // bracketed host name and a space in the host are each refused.
  const std::wstring cases[] = {
      whole(L"https://play.quendalor.example\0.evil.example/"),
      whole(L"https://play.quendalor.example/\0"),
      whole(L"https://play.quendalor.example\0"),
      whole(L"\0https://play.quendalor.example/"),
      L"https://play.quendalor.example:99999/",
      L"https://play.quendalor.example:port/",
      L"https://[play.quendalor.example]/",
      L"https://play quendalor.example/",
  };
  for (const std::wstring& address : cases) {
    EXPECT_FALSE(policy.Admits(address)) << ::testing::PrintToString(address);
  }
  // The same page without the NUL is admitted: the refusal is the NUL's.
  EXPECT_TRUE(policy.Admits(L"https://play.quendalor.example/"));
}

TEST(SiteLock, EntriesOfAnyOtherFormMatchNothing) {
  const struct {
    const wchar_t* entry;
    const wchar_t* page;
  } cases[] = {
      {L"https://play.quendalor.example/launch", L"https://play.quendalor.example/launch"},
      {L"https://user@play.quendalor.example", L"https://user@play.quendalor.example/"},
      {L"https://play.quendalor.example/?q=1", L"https://play.quendalor.example/?q=1"},
      {L"https://play.quendalor.example/#top", L"https://play.quendalor.example/"},
      {L"ftp://play.quendalor.example", L"ftp://play.quendalor.example/"},
      {L"file:///C:/Games", L"file:///C:/Games/launch.html"},
      {L"play.quendalor.example", L"https://play.quendalor.example/"},
      {L"*.quendalor.example", L"https://play.quendalor.example/"},
      {L"https://*", L"https://play.quendalor.example/"},
      {L"https://*.", L"https://play.quendalor.example/"},
      {L"https://a*.quendalor.example", L"https://ab.quendalor.example/"},
      {L"https://*play.quendalor.example", L"https://xplay.quendalor.example/"},
      {L"", L"https://play.quendalor.example/"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(admits({c.entry}, c.page)) << ::testing::PrintToString(std::wstring(c.entry));
  }
}

TEST(SiteLock, AnUnsitedControlIsAllowedAndOneWithoutAnAddressIsNot) {
  // An unsited placement passes even with a list, while kNoAddress fails. An empty list admits no
  // addressed page.
  EXPECT_TRUE(placement_admitted(SitePolicy(site_list()), Placement()));
  EXPECT_FALSE(placement_admitted(SitePolicy(site_list()), {Placement::Kind::kNoAddress, L""}));
  EXPECT_FALSE(placement_admitted(SitePolicy({}), {Placement::Kind::kNoAddress, L""}));
  EXPECT_FALSE(placement_admitted(SitePolicy({}), at(L"https://play.quendalor.example/")));
}

TEST(SiteLockValue, BothValueTypesGiveTheSameList) {
  InstallRecord multi;
  // true stores the list as a multi-string, false as ";"-separated text.
  write_site_list(multi, true);
  InstallRecord text;
  write_site_list(text, false);
  for (InstallRecord* rec : {&multi, &text}) {
    bool present = false;
    EXPECT_EQ(read_back(*rec, present), site_list());
    EXPECT_TRUE(present);
  }
}

TEST(SiteLockValue, ReadsWhatAnInstallerMightWrite) {
  const struct {
    const char* what;
    DWORD type;
    std::vector<BYTE> bytes;
    std::vector<std::wstring> entries;
  } cases[] = {
      {"empty separators", REG_SZ, bytes_of(std::wstring(L";https://a.example;;https://b.example;") + L'\0'),
       {L"https://a.example", L"https://b.example"}},
      {"text cut at its NUL", REG_SZ, bytes_of(std::wstring(L"https://a.example\0https://b.example", 35) + L'\0'),
       {L"https://a.example"}},
      {"text without terminator", REG_SZ, bytes_of(L"https://a.example"), {L"https://a.example"}},
      {"empty text", REG_SZ, {}, {}},
      {"empty list", REG_MULTI_SZ, bytes_of(std::wstring(1, L'\0')), {}},
      {"list with an empty string inside", REG_MULTI_SZ,
       bytes_of(std::wstring(L"https://a.example\0\0https://b.example\0\0", 37)), {L"https://a.example"}},
      {"a number", REG_DWORD, {1, 0, 0, 0}, {}},
      {"expandable text", REG_EXPAND_SZ, bytes_of(std::wstring(L"https://a.example") + L'\0'), {}},
  };
  for (const auto& c : cases) {
    InstallRecord rec;
    rec.set_raw(kAllowedSites, c.type, c.bytes);
    bool present = false;
    const std::vector<std::wstring> entries = read_back(rec, present);
    // Every case counts as present, even a number or expandable text, which give no entries, so
    // such a list admits no addressed page.
    EXPECT_TRUE(present) << c.what;
    EXPECT_EQ(entries, c.entries) << c.what;
  }
  InstallRecord without;
  bool present = true;
  EXPECT_TRUE(read_back(without, present).empty());
  EXPECT_FALSE(present);
}

class SiteLockInit : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    rec_.set_string(L"start", L"C:\\Games\\client.exe");
    rec_.set_string(L"work_path", L"C:\\Games");
    rec_.set_string(L"version", L"2.5");
    // The parameter picks the value type the list is stored in.
    write_site_list(rec_, GetParam());
  }
  InstallRecord rec_;
};

TEST_P(SiteLockInit, OnlyListedPagesSelectTheRecordAndARefusalStoresNothing) {
  for (const auto& c : site_cases()) {
    Launcher_impl l;
    EXPECT_EQ(l.Init(rec_.name(), [&] { return at(c.address); }), c.allowed ? 1 : 0)
        << ::testing::PrintToString(std::wstring(c.address));
    // A refused page leaves even key_path at its sentinel, unlike a missing record, which still
    // stores key_path.
    if (!c.allowed) {
      EXPECT_EQ(l.key_path, L"ODD_PATH");
      EXPECT_EQ(l.start, L"ODD_PATH");
      EXPECT_EQ(l.work_path, L"ODD_PATH");
      EXPECT_EQ(l.version, L"No Version");
    } else {
      EXPECT_EQ(l.version, L"2.5");
    }
  }
}

TEST_P(SiteLockInit, AnUnsitedControlMayAndASiteWithoutAnAddressMayNot) {
  Launcher_impl unsited;
  EXPECT_EQ(unsited.Init(rec_.name()), 1);
  // Placement() is an unsited control and is admitted, as with no callback at all.
  EXPECT_EQ(unsited.Init(rec_.name(), [] { return Placement(); }), 1);
  Launcher_impl nameless;
  EXPECT_EQ(nameless.Init(rec_.name(), [] { return Placement{Placement::Kind::kNoAddress, L""}; }), 0);
  EXPECT_EQ(nameless.version, L"No Version");
}

INSTANTIATE_TEST_SUITE_P(ValueTypes, SiteLockInit, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "MultiString" : "Text"; });

TEST(SiteLockInitWithout, ARecordWithoutAListAcceptsEveryPageAndNeverAsks) {
  InstallRecord rec{{{L"start", L"s"}, {L"work_path", L"w"}, {L"version", L"v"}}};
  int asked = 0;
  Launcher_impl l;
  EXPECT_EQ(l.Init(rec.name(), [&] {
    ++asked;
    return Placement{Placement::Kind::kNoAddress, L""};
  }), 1);
  // With no list to check, the callback is never called.
  EXPECT_EQ(asked, 0);
}

// A lock on a record covers the records below it: every list from the
// vendor key down to the selected record must admit the page.
class SiteLockBelow : public ::testing::Test {
 protected:
  Placement page(const wchar_t* address) { return at(address); }
  // Runs Init with a callback that returns the address and, when asked is given, counts each call.
  int init(const std::wstring& name, const wchar_t* address, int* asked = nullptr) {
    Launcher_impl l;
    return l.Init(name, [&] {
      if (asked != nullptr) ++*asked;
      return at(address);
    });
  }
};

TEST_F(SiteLockBelow, EveryListOnThePathMustAdmitThePage) {
  const wchar_t* const allowed = L"https://play.quendalor.example/";
  const wchar_t* const cdn = L"https://a.cdn.quendalor.example/";
  const wchar_t* const evil = L"https://evil.example/";
  InstallRecord parent{{{L"start", L"s"}, {L"work_path", L"w"}, {L"version", L"parent"}}};
  write_site_list(parent, true);
  InstallRecord child(parent.name() + L"\\Sub", {{L"start", L"s"}, {L"work_path", L"w"}, {L"version", L"child"}});
  InstallRecord grandchild(child.name() + L"\\Deeper", {{L"start", L"s"}, {L"work_path", L"w"}, {L"version", L"v"}});

  // The sub-records carry no list of their own: the parent's holds.
  for (const std::wstring& name : {child.name(), grandchild.name(), child.name() + L"/", parent.name() + L"/Sub"}) {
    EXPECT_EQ(init(name, evil), 0) << ::testing::PrintToString(name);
    EXPECT_EQ(init(name, allowed), 1) << ::testing::PrintToString(name);
  }
  // A list below narrows the one above; it never widens it.
  write_site_list(child, false, {L"https://*.cdn.quendalor.example", L"https://evil.example"});
  EXPECT_EQ(init(child.name(), evil), 0);
  EXPECT_EQ(init(child.name(), allowed), 0);
  EXPECT_EQ(init(child.name(), cdn), 1);
  EXPECT_EQ(init(grandchild.name(), cdn), 1);
  EXPECT_EQ(init(grandchild.name(), allowed), 0);
  // The placement is asked for once, however many lists are met.
  int asked = 0;
  EXPECT_EQ(init(grandchild.name(), cdn, &asked), 1);
  // One call, although two lists lie on the grandchild's path.
  EXPECT_EQ(asked, 1);
  // Without a site the sub-record opens as before.
  Launcher_impl unsited;
  // Without a callback no list is checked and the sub-record opens.
  EXPECT_EQ(unsited.Init(grandchild.name()), 1);
}

TEST_F(SiteLockBelow, TheVendorKeysListCoversEveryRecord) {
  InstallRecord rec{{{L"start", L"s"}, {L"work_path", L"w"}, {L"version", L"v"}}};
  EXPECT_EQ(init(rec.name(), L"https://evil.example/"), 1);
  // An empty name is the vendor key itself; its list covers every record below it, including Init
  // with an empty name.
  InstallRecord vendor(L"", {});
  write_site_list(vendor, true, {L"https://play.quendalor.example"});
  EXPECT_EQ(init(rec.name(), L"https://evil.example/"), 0);
  EXPECT_EQ(init(rec.name(), L"https://play.quendalor.example/x"), 1);
  EXPECT_EQ(init(L"", L"https://evil.example/"), 0);
}

}  // namespace
