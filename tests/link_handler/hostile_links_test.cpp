// The link handler against hostile command lines, in-process: one table of
// every way a link is refused, each row judged by the handler's own entry
// point, and canaries proving that none of them started anything. Allowed
// links start the record's client with exactly the listed argument in the
// record's working folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launch_record.h"
#include "link_handler/handle_link.h"
#include "link_record.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using link_testing::LinkRecord;
using testing_support::built_file;
using testing_support::Started;
using testing_support::TempDir;
using testing_support::wait_for_client;

// The handler's quoted path plus one blank; each row's text starts right after that blank, so the
// empty row leaves a command line ending in a blank.
const wchar_t kProgram[] = L"\"C:\\Program Files\\Tessavo1\\TessavoLink.exe\" ";
// A batch file that leaves a mark whenever it runs at all.
const char kMarker[] = "@echo off\r\n>>\"%~dp0started.txt\" echo [%*]\r\n";
// How long a refused link gets to start something anyway.
constexpr DWORD kCanaryWaitMs = 3000;

// The records the table's rows name, written once for the whole table.
// In a row, $X stands for the name of record X.
class Records {
 public:
  // Each record is shaped for one refusal in the table; no_consent_ keeps only what LinkRecord's
  // constructor writes.
  Records() {
    consenting_.set_number(L"link_launch", 1);
    consenting_.set_list(L"link_arguments", {L"-server eu1", L"-windowed"});
    zero_.set_number(L"link_launch", 0);
    // The table expects this REG_SZ "1" to be refused as kLinksNotAllowed, so consent must be
    // stored as a number.
    text_.set_string(L"link_launch", L"1");
    no_list_.set_number(L"link_launch", 1);
    locked_.set_number(L"link_launch", 1);
    locked_.set_list(L"link_arguments", {L"-windowed"});
    // locked_ consents and lists the argument its row asks for, so that row's kSiteLocked can only
    // come from allowed_sites.
    locked_.set_list(L"allowed_sites", {L"https://play.quendalor.example"});
    // A publisher who listed arguments the command interpreter would act on.
    batch_record_.set_number(L"link_launch", 1);
    // Every row naming these arguments expects kNotStarted, so being listed is not enough for them
    // to reach a batch file.
    batch_record_.set_list(L"link_arguments", {L"x & mkdir pwned", L"%COMSPEC%", L"a|b", L"ok"});
    incomplete_.set_number(L"link_launch", 1);
    // A key without its start value, which the table expects to be treated as kUnknownRecord.
    incomplete_.remove(L"start");
  }

  // Replaces each two-character $X token with its record's name; $U maps to a name no record here
  // creates.
  std::wstring expand(const std::wstring& row) const {
    std::wstring text = row;
    const std::pair<const wchar_t*, std::wstring> names[] = {
        {L"$C", consenting_.name()}, {L"$N", no_consent_.name()}, {L"$Z", zero_.name()},
        {L"$S", text_.name()},       {L"$L", no_list_.name()},    {L"$K", locked_.name()},
        {L"$B", batch_record_.name()}, {L"$I", incomplete_.name()},   {L"$U", L"TessavoNeverInstalled"},
    };
    for (const auto& [token, name] : names) {
      // Searching resumes after the inserted name, so text inside a name is never expanded again;
      // "$C x $C" gets both tokens replaced.
      for (std::size_t at = text.find(token); at != std::wstring::npos; at = text.find(token, at + name.size())) {
        text.replace(at, 2, name);
      }
    }
    return text;
  }

  // Nothing ran: no client report, no batch mark, no injected folder.
  ::testing::AssertionResult nothing_started() const {
    // One pause covers the whole table: all rows run first, then 3000 ms gives anything they
    // started time to leave a mark.
    Sleep(kCanaryWaitMs);
    // Three canaries: the client's report, the batch file's started.txt written by kMarker, and
    // the folder the ampersand row's mkdir would make.
    for (const wchar_t* canary : {L"sample_client.log", L"started.txt", L"pwned"}) {
      if (fs::exists(dir_.path() / canary)) return ::testing::AssertionFailure() << "found " << fs::path(canary);
    }
    return ::testing::AssertionSuccess();
  }

 private:
  TempDir dir_;
  // Members initialize in declaration order, so dir_ exists before client_ and batch_ are made
  // from it, and those before the records that name them; in reverse, the records are deleted
  // before dir_ goes.
  std::wstring client_ = dir_.add_copy(built_file(L"QuendalorClient.exe"), L"bin\\client.exe").wstring();
  // Used only as batch_record_'s start, so its listed arguments would reach the command
  // interpreter.
  std::wstring batch_ = dir_.add_text(L"run.cmd", kMarker).wstring();
  // Every record uses dir_ as its working folder, so one set of canaries in dir_ covers them all.
  LinkRecord consenting_{client_, dir_.str()};
  LinkRecord no_consent_{client_, dir_.str()};
  LinkRecord zero_{client_, dir_.str()};
  LinkRecord text_{client_, dir_.str()};
  LinkRecord no_list_{client_, dir_.str()};
  LinkRecord locked_{client_, dir_.str()};
  LinkRecord batch_record_{batch_, dir_.str()};
  LinkRecord incomplete_{client_, dir_.str()};
};

// One table row: a label for failure messages, the command-line text with $ tokens still
// unexpanded, and the expected outcome.
struct Hostile {
  const wchar_t* what;
  std::wstring after_program;  // the command line after the handler's name
  LinkOutcome outcome;
};

// Builds the oversized rows: 256 'r' for the record name and 2100 'a' for the argument.
std::wstring repeated(wchar_t c, std::size_t count) { return std::wstring(count, c); }

// A function-local static, so the table is built once on first call; rows hold std::wstring so the
// long ones can be built by concatenation.
const std::vector<Hostile>& hostile_links() {
  // Close pairs differ only in one respect. "unquoted blank" is kNotOneLink while "blank inside
  // quotes" is kMalformed. "%2520" decodes once to "%20", so its row is kArgumentRefused. A
  // fullwidth dot decodes to a well-formed but unknown name, so its row is kUnknownRecord.
  static const std::vector<Hostile> rows = {
      // The command line holds something other than exactly one link.
      {L"nothing", L"", LinkOutcome::kNotOneLink},
      {L"only blanks", L"   ", LinkOutcome::kNotOneLink},
      {L"empty quotes", L"\"\"", LinkOutcome::kNotOneLink},
      {L"two links", L"\"tessavo://launch/$C\" \"tessavo://launch/$C\"", LinkOutcome::kNotOneLink},
      {L"link and a flag", L"\"tessavo://launch/$C\" --evil", LinkOutcome::kNotOneLink},
      {L"quote splits the link", L"\"tessavo://launch/$C?argument=x\" \"--evil\"", LinkOutcome::kNotOneLink},
      {L"quote inside", L"\"tessavo://launch/$C?argument=a\"b\"", LinkOutcome::kNotOneLink},
      {L"escaped quote inside", L"\"tessavo://launch/$C?argument=a\\\"b\"", LinkOutcome::kNotOneLink},
      {L"backslash before the closing quote", L"\"tessavo://launch/$C\\\"", LinkOutcome::kNotOneLink},
      {L"unterminated quote", L"\"tessavo://launch/$C", LinkOutcome::kNotOneLink},
      {L"text after the quote", L"\"tessavo://launch/$C\"x", LinkOutcome::kNotOneLink},
      {L"unquoted blank", L"tessavo://launch/$C?argument=-server eu1", LinkOutcome::kNotOneLink},
      {L"tab splits", L"tessavo://launch/$C\t-windowed", LinkOutcome::kNotOneLink},
      // Not the link's form, as written or as the platform reads it.
      {L"blank inside quotes", L"\"tessavo://launch/$C?argument=-server eu1\"", LinkOutcome::kMalformed},
      {L"no slashes", L"\"tessavo:launch/$C\"", LinkOutcome::kMalformed},
      {L"three slashes", L"\"tessavo:///launch/$C\"", LinkOutcome::kMalformed},
      {L"no record", L"\"tessavo://launch\"", LinkOutcome::kMalformed},
      {L"empty record", L"\"tessavo://launch/\"", LinkOutcome::kMalformed},
      {L"trailing slash", L"\"tessavo://launch/$C/\"", LinkOutcome::kMalformed},
      {L"other path", L"\"tessavo://launch/$C/more\"", LinkOutcome::kMalformed},
      {L"other verb", L"\"tessavo://play/$C\"", LinkOutcome::kMalformed},
      {L"look-alike host", L"\"tessavo://launch.evil.example/$C\"", LinkOutcome::kMalformed},
      {L"user info", L"\"tessavo://evil@launch/$C\"", LinkOutcome::kMalformed},
      {L"host in user info", L"\"tessavo://launch@evil/$C\"", LinkOutcome::kMalformed},
      {L"port", L"\"tessavo://launch:80/$C\"", LinkOutcome::kMalformed},
      {L"encoded host", L"\"tessavo://la%75nch/$C\"", LinkOutcome::kMalformed},
      {L"backslash for slash", L"\"tessavo://launch\\$C\"", LinkOutcome::kMalformed},
      {L"fragment", L"\"tessavo://launch/$C#-windowed\"", LinkOutcome::kMalformed},
      {L"empty query", L"\"tessavo://launch/$C?\"", LinkOutcome::kMalformed},
      {L"empty argument", L"\"tessavo://launch/$C?argument=\"", LinkOutcome::kMalformed},
      {L"repeated argument", L"\"tessavo://launch/$C?argument=-windowed&argument=-windowed\"",
       LinkOutcome::kMalformed},
      {L"other parameter beside", L"\"tessavo://launch/$C?argument=-windowed&x=1\"", LinkOutcome::kMalformed},
      {L"other parameter", L"\"tessavo://launch/$C?x=-windowed\"", LinkOutcome::kMalformed},
      {L"parameter name in capitals", L"\"tessavo://launch/$C?ARGUMENT=-windowed\"", LinkOutcome::kMalformed},
      {L"other scheme", L"\"http://launch/$C\"", LinkOutcome::kMalformed},
      {L"longer scheme", L"\"tessavo2://launch/$C\"", LinkOutcome::kMalformed},
      {L"fullwidth look-alike scheme", L"\"\uFF54essavo://launch/$C\"", LinkOutcome::kMalformed},
      {L"raw non-ASCII record", L"\"tessavo://launch/$C\u00E9\"", LinkOutcome::kMalformed},
      {L"escape cut short", L"\"tessavo://launch/$C?argument=%2\"", LinkOutcome::kMalformed},
      {L"escape not hexadecimal", L"\"tessavo://launch/$C?argument=%zz\"", LinkOutcome::kMalformed},
      {L"lone UTF-8 lead byte", L"\"tessavo://launch/$C?argument=%C3\"", LinkOutcome::kMalformed},
      {L"overlong UTF-8 dot", L"\"tessavo://launch/$C?argument=%C0%AE\"", LinkOutcome::kMalformed},
      {L"UTF-8 surrogate", L"\"tessavo://launch/$C?argument=%ED%A0%80\"", LinkOutcome::kMalformed},
      {L"encoded NUL in argument", L"\"tessavo://launch/$C?argument=-windowed%00\"", LinkOutcome::kMalformed},
      {L"encoded NUL in record", L"\"tessavo://launch/$C%00\"", LinkOutcome::kMalformed},
      {L"encoded line break", L"\"tessavo://launch/$C?argument=-windowed%0Adel\"", LinkOutcome::kMalformed},
      {L"encoded tab", L"\"tessavo://launch/$C?argument=-server%09eu1\"", LinkOutcome::kMalformed},
      {L"text-direction override", L"\"tessavo://launch/$C?argument=%E2%80%AE-windowed\"", LinkOutcome::kMalformed},
      {L"zero-width space in record", L"\"tessavo://launch/$C%E2%80%8B\"", LinkOutcome::kMalformed},
      {L"parent record", L"\"tessavo://launch/%2E%2E\"", LinkOutcome::kMalformed},
      {L"climbing record", L"\"tessavo://launch/..%5C$C\"", LinkOutcome::kMalformed},
      {L"sub-record by backslash", L"\"tessavo://launch/$C%5CSub\"", LinkOutcome::kMalformed},
      {L"sub-record by slash", L"\"tessavo://launch/x%2F$C\"", LinkOutcome::kMalformed},
      {L"record name too long", L"\"tessavo://launch/" + repeated(L'r', 256) + L"\"", LinkOutcome::kMalformed},
      {L"link too long", L"\"tessavo://launch/$C?argument=" + repeated(L'a', 2100) + L"\"",
       LinkOutcome::kMalformed},
      // Well-formed, but no installed record of that name.
      {L"unknown record", L"\"tessavo://launch/$U\"", LinkOutcome::kUnknownRecord},
      {L"look-alike record name", L"\"tessavo://launch/$C%EF%BC%8E\"", LinkOutcome::kUnknownRecord},
      {L"record without its values", L"\"tessavo://launch/$I\"", LinkOutcome::kUnknownRecord},
      // Records that do not consent to links.
      {L"no link_launch", L"\"tessavo://launch/$N\"", LinkOutcome::kLinksNotAllowed},
      {L"no link_launch, with argument", L"\"tessavo://launch/$N?argument=-windowed\"",
       LinkOutcome::kLinksNotAllowed},
      {L"link_launch 0", L"\"tessavo://launch/$Z\"", LinkOutcome::kLinksNotAllowed},
      {L"link_launch as text", L"\"tessavo://launch/$S\"", LinkOutcome::kLinksNotAllowed},
      {L"record locked to sites", L"\"tessavo://launch/$K?argument=-windowed\"", LinkOutcome::kSiteLocked},
      // Arguments the record does not list, exactly.
      {L"argument in other case", L"\"tessavo://launch/$C?argument=-server%20EU1\"", LinkOutcome::kArgumentRefused},
      {L"argument with a trailing blank", L"\"tessavo://launch/$C?argument=-server%20eu1%20\"",
       LinkOutcome::kArgumentRefused},
      {L"part of an argument", L"\"tessavo://launch/$C?argument=-server\"", LinkOutcome::kArgumentRefused},
      {L"argument and more", L"\"tessavo://launch/$C?argument=-server%20eu1%20-debug\"",
       LinkOutcome::kArgumentRefused},
      {L"plus is no blank", L"\"tessavo://launch/$C?argument=-server+eu1\"", LinkOutcome::kArgumentRefused},
      {L"doubly encoded", L"\"tessavo://launch/$C?argument=-server%2520eu1\"", LinkOutcome::kArgumentRefused},
      {L"argument without a list", L"\"tessavo://launch/$L?argument=-windowed\"", LinkOutcome::kArgumentRefused},
      // Listed, but the launcher refuses to hand them to a batch file.
      {L"batch target, ampersand", L"\"tessavo://launch/$B?argument=x%20%26%20mkdir%20pwned\"",
       LinkOutcome::kNotStarted},
      {L"batch target, variable", L"\"tessavo://launch/$B?argument=%25COMSPEC%25\"", LinkOutcome::kNotStarted},
      {L"batch target, pipe", L"\"tessavo://launch/$B?argument=a%7Cb\"", LinkOutcome::kNotStarted},
  };
  return rows;
}

// All rows share one Records and one canary check after the loop; outcomes are compared as ints so
// a mismatch prints plain numbers, and fs::path lets the wide label be printed.
TEST(HostileLinks, EveryRowIsRefusedAsExpectedAndNothingStarts) {
  const Records records;
  for (const Hostile& row : hostile_links()) {
    const std::wstring command_line = kProgram + records.expand(row.after_program);
    const LinkResult result = handle_link(command_line.c_str());
    EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(row.outcome)) << fs::path(row.what);
  }
  EXPECT_TRUE(records.nothing_started());
}

// A lock on the vendor key covers every record below it, including one
// that consents to links: a link carries no page address to judge.
TEST(HostileLinks, TheVendorKeysSiteListRefusesLinksAsSiteLocked) {
  // A fresh record that consents and lists nothing, so only the vendor key's site list can refuse
  // it.
  TempDir dir;
  const std::wstring client = dir.add_copy(built_file(L"QuendalorClient.exe"), L"bin\\client.exe").wstring();
  LinkRecord record(client, dir.str());
  record.set_number(L"link_launch", 1);
  const std::wstring command_line = kProgram + (L"\"tessavo://launch/" + record.name() + L"\"");
  {
    // Opens the vendor root rather than creating it, so the record above must exist first; the
    // block ends the lock before the canary wait.
    link_testing::VendorSiteList locked({L"https://play.quendalor.example"});
    const LinkResult result = handle_link(command_line.c_str());
    EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(LinkOutcome::kSiteLocked));
  }
  Sleep(kCanaryWaitMs);
  EXPECT_FALSE(fs::exists(dir.path() / L"sample_client.log"));
}

// The table's records do start from a link they allow: the canary above
// would have seen it.
TEST(HostileLinks, TheTablesRecordsStartFromAllowedLinks) {
  // The positive control: a started client does write sample_client.log, so the absence checks
  // elsewhere prove something.
  TempDir dir;
  const std::wstring client = dir.add_copy(built_file(L"QuendalorClient.exe"), L"bin\\client.exe").wstring();
  LinkRecord record(client, dir.str());
  record.set_number(L"link_launch", 1);
  record.set_list(L"link_arguments", {L"-server eu1"});
  const std::wstring command_line = kProgram + (L"\"tessavo://launch/" + record.name() + L"?argument=-server%20eu1\"");
  // The link's %20 decodes to the blank in the listed "-server eu1".
  EXPECT_EQ(static_cast<int>(handle_link(command_line.c_str()).outcome), static_cast<int>(LinkOutcome::kStarted));
  Started started;
  ASSERT_TRUE(wait_for_client(dir.path(), started));
  EXPECT_EQ(started.parameters, L"-server eu1");
  // fs::equivalent compares the folders themselves, so different spellings of the same path still
  // match.
  EXPECT_TRUE(fs::equivalent(started.directory, dir.path()));
}

// has_list separates an absent link_arguments value from a present one; listed is written only
// when has_list is true.
struct Allowed {
  const wchar_t* what;
  const wchar_t* link_tail;  // after tessavo://launch/<record>
  std::vector<std::wstring> listed;
  bool has_list;
  const wchar_t* parameters;
};

TEST(AllowedLinks, StartTheClientWithExactlyTheArgumentInTheWorkingFolder) {
  const Allowed cases[] = {
      {L"listed argument", L"?argument=-server%20eu1", {L"-windowed", L"-server eu1"}, true, L"-server eu1"},
      {L"bare link, list present", L"", {L"-windowed"}, true, L""},
      {L"bare link, no list", L"", {}, false, L""},
      {L"argument with quotes and percent", L"?argument=%22a%20b%22%25", {L"\"a b\"%"}, true, L"\"a b\"%"},
      {L"UTF-8 argument", L"?argument=-name%20Qu%C3%A9ndalor", {L"-name Qu\u00E9ndalor"}, true,
       L"-name Qu\u00E9ndalor"},
  };
  for (const Allowed& c : cases) {
    // Each case gets its own folder and record, so wait_for_client sees only that case's client.
    TempDir dir;
    const std::wstring client = dir.add_copy(built_file(L"QuendalorClient.exe"), L"bin\\client.exe").wstring();
    LinkRecord record(client, dir.str());
    record.set_number(L"link_launch", 1);
    if (c.has_list) record.set_list(L"link_arguments", c.listed);
    // Scheme and host are written in mixed case to show they are matched regardless of case; a
    // bare link starts the client with empty parameters.
    const std::wstring command_line = kProgram + (L"\"TESSAVO://Launch/" + record.name() + c.link_tail + L"\"");
    const LinkResult result = handle_link(command_line.c_str());
    EXPECT_EQ(static_cast<int>(result.outcome), static_cast<int>(LinkOutcome::kStarted)) << fs::path(c.what);
    // The outcome also carries the record name the link named.
    EXPECT_EQ(result.record, record.name());
    Started started;
    ASSERT_TRUE(wait_for_client(dir.path(), started)) << fs::path(c.what);
    EXPECT_EQ(started.parameters, c.parameters) << fs::path(c.what);
    EXPECT_TRUE(fs::equivalent(started.directory, dir.path())) << fs::path(c.what);
  }
}

}  // namespace
