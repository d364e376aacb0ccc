// A seeded, time-bounded fuzz of everything a page can call: the members
// through IDispatch::Invoke as script engines call them, with texts and
// with arguments of every other type, and the same members through the
// vtable. Every call must come back within a bound with a documented
// result, leave the disk and the registry as they were, and never report a
// file that lies outside the record's working folder. Launch is driven with
// every spelling of the record's batch file and arguments built from the
// table of batch cases, whose rows say what must be refused; Init is driven
// under sites that call back into the control while it asks them.
//
// TESSAVO_FUZZ_SEED and TESSAVO_FUZZ_MS replace the seed and the time budget
// for a longer run by hand.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch_cases.h"
#include "callback_site.h"
#include "install_record.h"
#include "registry_dump.h"
#include "resources/dispatch_ids.h"
#include "script_host.h"
#include "seeded_random.h"
#include "site_lock_cases.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using dispatch_test::CallbackSite;
using dispatch_test::Ref;
using dispatch_test::ScriptHost;
using dispatch_test::Text;
using testing_support::ArgumentCase;
using testing_support::batch_argument_cases;
using testing_support::built_file;
using testing_support::InstallRecord;
using testing_support::TempDir;

// Default seed and time budget, replaced by the seed and budget environment settings read in the
// test body.
constexpr std::uint32_t kDefaultSeed = 0x12C0FFEEu;
constexpr DWORD kDefaultBudgetMs = 3000;
// No single call may take longer, whatever it is given.
constexpr DWORD kCallLimitMs = 5000;
// How often the watchdog looks at the running call, so a hang is caught between the limit and the
// limit plus one poll.
constexpr DWORD kWatchdogPollMs = 100;
// Longest text the generator builds, 1u << 20 units, far past any path length.
constexpr std::size_t kLongestText = 1u << 20;
// One start of the record's program in this many calls at most.
constexpr int kLaunchOneIn = 150;
// One round under a site that calls back in this many calls.
constexpr int kSitedOneIn = 40;
// How deep a site's callback may call into the control again.
constexpr int kMostReentry = 2;
// The version of the canary module; nothing below the working folder has it.
const wchar_t kCanaryVersion[] = L"3.0.0.7";

// Member ids from the dispatch table. invoke_call treats every id up to kArgument as a property,
// and its ordinary draws run from 1 to kLaunch - 1, so Launch is reached through launch_call. In
// vtable_call, any drawn number that is not FileExist, GetVersion, Init, ArgMode or ArgName falls
// to put_argument.
enum Member : DISPID {
  kArgMode = DISPID_TESSAVO_ARGMODE,
  kArgName = DISPID_TESSAVO_ARGNAME,
  kArgument = DISPID_TESSAVO_ARGUMENT,
  kFileExist = DISPID_TESSAVO_FILEEXIST,
  kGetVersion = DISPID_TESSAVO_GETVERSION,
  kInit = DISPID_TESSAVO_INIT,
  kLaunch = DISPID_TESSAVO_LAUNCH,
};

// An unset or empty variable keeps the fallback. Otherwise strtoul with base 0 reads decimal, hex
// after 0x or octal after a leading 0, and text that is not a number gives 0.
std::uint32_t setting(const char* name, std::uint32_t fallback) {
  const char* text = std::getenv(name);
  return text == nullptr || *text == '\0' ? fallback : static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
}

std::string shown(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text.substr(0, 200)) {
    char buffer[12];
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  if (text.size() > 200) out += "... (" + std::to_string(text.size()) + " characters)";
  return out;
}

// The shell's shortcut object, saved as a .lnk file.
bool make_shortcut(const fs::path& link, const fs::path& target) {
  Ref<IShellLinkW> shell_link;
  Ref<IPersistFile> file;
  // Each step runs only if the one before it succeeded, and any failure returns false, which fails
  // SetUp's assertion.
  return SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    shell_link.put_void())) &&
         SUCCEEDED(shell_link->SetPath(target.wstring().c_str())) &&
         SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, file.put_void())) &&
         SUCCEEDED(file->Save(link.wstring().c_str(), TRUE));
}

// Ends the test program when one call outlives the bound: a call that never
// returns cannot be failed any other way.
class Watchdog {
 public:
  // The thread starts here and watches until the destructor sets stop_ and joins it. A failed
  // CreateThread leaves thread_ null, which running() reports and the test asserts against.
  Watchdog() { thread_ = CreateThread(nullptr, 0, &Watchdog::watch, this, 0, nullptr); }
  ~Watchdog() {
    stop_ = true;
    if (thread_ != nullptr) {
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // `what` must stay readable until done() is called.
  void begin(const std::string* what) {
    what_ = what;
    // A began_ of zero means no call is running, so done() disarms the watchdog by writing zero.
    began_ = GetTickCount64();
  }
  // The call's duration in milliseconds.
  ULONGLONG done() {
    const ULONGLONG took = GetTickCount64() - began_;
    began_ = 0;
    return took;
  }
  bool running() const { return thread_ != nullptr; }

 private:
  static DWORD WINAPI watch(void* self) {
    auto* dog = static_cast<Watchdog*>(self);
    while (!dog->stop_) {
      // began_ is read once, so the test for zero and the elapsed time use the same value even
      // while the test thread moves on to the next call.
      const ULONGLONG began = dog->began_;
      if (began != 0 && GetTickCount64() - began > kCallLimitMs) {
        std::fprintf(stderr, "FUZZ: no return within %lu ms from %s\n", kCallLimitMs, dog->what_.load()->c_str());
        // The message is flushed before the process is terminated with code 3, so the name of the
        // hung call reaches the log.
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
      }
      Sleep(kWatchdogPollMs);
    }
    return 0;
  }

  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<ULONGLONG> began_{0};
  std::atomic<const std::string*> what_{nullptr};
};

// A script object whose default value is a text: the platform turns it into
// that text when a member wants one.
class ValueObject : public IDispatch {
 public:
  explicit ValueObject(std::wstring value) : value_(std::move(value)) {}
  virtual ~ValueObject() = default;
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  // Counts references without ever deleting, since the object lives as a fixture member. The test
  // checks that refs is 0 at the end to catch arguments left holding it.
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    // Only DISPID_VALUE answers, with a fresh BSTR of the whole text, so a member converting this
    // object to a string sees the path it was built with.
    if (result == nullptr) return S_OK;
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = SysAllocStringLen(value_.data(), static_cast<UINT>(value_.size()));
    return S_OK;
  }
  std::atomic<long> refs{0};

 private:
  std::wstring value_;
};

// Every file below `root` with its size and time of last change.
std::map<std::wstring, std::wstring> listing(const fs::path& root, bool deep) {
  std::map<std::wstring, std::wstring> files;
  std::error_code error;
  // Each entry maps to size@write-time. Errors while reading are ignored, and anything that is not
  // a regular file gets size 0.
  auto note = [&](const fs::directory_entry& entry) {
    std::error_code ignored;
    const auto size = entry.is_regular_file(ignored) ? entry.file_size(ignored) : 0;
    files[entry.path().wstring()] =
        std::to_wstring(size) + L"@" + std::to_wstring(entry.last_write_time(ignored).time_since_epoch().count());
  };
  // snapshot walks only the scratch folder in depth; the program folder and the drive root are
  // compared at their top level alone.
  if (deep) {
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) note(entry);
  } else {
    for (const auto& entry : fs::directory_iterator(root, error)) note(entry);
  }
  return files;
}

// State compared before and after the run: three file listings and the dump text of three registry
// trees joined by separator lines.
struct Snapshot {
  std::map<std::wstring, std::wstring> scratch, programs, drive;
  std::wstring registry;
};

class Generator : public testing_support::SeededRandom {
 public:
  Generator(std::uint32_t seed, std::vector<std::wstring> escapes, std::wstring record)
      : SeededRandom(seed), escapes_(std::move(escapes)), record_(std::move(record)) {}

  // A text as a hostile page might write it; `null` tells a null string.
  std::wstring text(bool& null) {
    // One text in 25 is null. Of the rest, cases 0 to 5 each take one draw in ten, and the
    // remaining four in ten go to paths built from pieces.
    null = OneIn(25);
    if (null) return std::wstring();
    switch (Below(10)) {
      case 0: return std::wstring();
      case 1: return long_text();
      case 2: return random_units();
      case 3: return Pick(escapes_) + trailing();
      case 4: return Pick(kDevices) + trailing();
      case 5: return record_;
      default: return pieces();
    }
  }

 private:
  std::wstring trailing() {
    // Trailing dots, spaces, stream suffixes and separators. The empty ending is listed twice, so
    // it is drawn twice as often as any other.
    static const std::vector<std::wstring> ends = {L"", L"", L".", L" ", L". .", L"  ", L"::$DATA", L":x", L"\\", L"/"};
    return Pick(ends);
  }

  // An optional prefix, then one to six rounds of a piece and a separator, where the piece of the
  // last round is added only half the time. It ends with a target or another piece, then an
  // ending.
  std::wstring pieces() {
    static const std::vector<std::wstring> separators = {L"\\", L"/", L"\\\\", L"/\\", L"\\/", L"//", L""};
    std::wstring text = OneIn(3) ? Pick(kPrefixes) : std::wstring();
    for (int i = Below(6); i >= 0; --i) {
      if (i != 0 || OneIn(2)) text += Pick(kPieces);
      text += Pick(separators);
    }
    text += OneIn(2) ? Pick(kTargets) : Pick(kPieces);
    return text + trailing();
  }

  // Repeats one unit up to an exact length near the path limits and the 16-bit size boundaries.
  // Half of these texts end in canary.txt over their last 10 units.
  std::wstring long_text() {
    static const std::vector<std::size_t> lengths = {259, 260, 32767, 32768, 65536, kLongestText};
    const std::size_t length = Pick(lengths);
    std::wstring unit = OneIn(2) ? Pick(kPieces) + L"\\" : Pick(kDevices);
    if (unit.empty()) unit = L"a";
    std::wstring text;
    text.reserve(length);
    while (text.size() < length) text += unit;
    text.resize(length);
    if (OneIn(2)) text.replace(length - 10, 10, L"canary.txt");
    return text;
  }

  // Up to 39 random UTF-16 units, a quarter of them ASCII. They can include NULs and lone
  // surrogates.
  std::wstring random_units() {
    std::wstring text(static_cast<std::size_t>(Below(40)), L'\0');
    for (wchar_t& c : text) {
      c = OneIn(4) ? static_cast<wchar_t>(Below(0x80)) : static_cast<wchar_t>(Below(0x10000));
    }
    return text;
  }

  static const std::vector<std::wstring> kPieces, kPrefixes, kTargets, kDevices;
  std::vector<std::wstring> escapes_;
  std::wstring record_;
};

// Dot spellings, lookalike and percent-encoded dots, lone and paired surrogates, wildcards,
// reserved characters, drive letters, a short name, controls and embedded NULs.
const std::vector<std::wstring> Generator::kPieces = {
    L"sub", L"inside.txt", L"work", L"work2", L".", L". .", L".. ", L" ..", L"...", L"..", L"\uFF0E\uFF0E",
    L"\u2024\u2024", L"\u2025", L".\u200B.", L"%2e%2e", L"%2E%2E%5C", L"\u00B7\u00B7", L".\u0000.", L"\xD800",
    L"\xDC00", L"\xDBFF\xDFFF", L"\u202E", L"*", L"?", L"<", L">", L"\"", L"|", L"C:", L"c:.", L"CANARY~1.TXT",
    L"app.exe", L"a\u0000b", L" ", L"\t", L"\r\n", L"~", L"$DATA"};
// Device, long-path, UNC, NT-namespace, administrative-share and drive-relative prefixes.
const std::vector<std::wstring> Generator::kPrefixes = {
    L"\\\\?\\", L"\\\\.\\", L"\\\\?\\UNC\\", L"\\\\localhost\\C$\\", L"\\??\\", L"\\\\server\\share\\",
    L"//?/", L"//./", L"C:", L"C:\\", L"c:", L"Z:", L"\\\\?\\GLOBALROOT\\", L"/"};
const std::vector<std::wstring> Generator::kTargets = {
    L"canary.txt", L"canary.dll", L"sub\\app.exe", L"inside.txt", L"CANARY.TXT", L"canary.txt::$DATA"};
// Reserved device names: alone, with extensions, trailing dots or spaces, superscript digits,
// under a folder, and behind device-namespace prefixes.
const std::vector<std::wstring> Generator::kDevices = {
    L"CON", L"con.txt", L"NUL", L"nul.", L"NUL .x", L"PRN", L"AUX", L"COM1", L"com9.log", L"LPT1", L"lpt3",
    L"CONIN$", L"CONOUT$", L"COM\u00B9", L"LPT\u00B2", L"sub\\NUL", L"NUL\\x", L"\\\\.\\COM1", L"\\\\.\\pipe\\x",
    L"\\\\.\\PhysicalDrive0", L"\\\\?\\CON"};

// One argument of an Invoke, owned, in whatever type the fuzz chose.
class Argument {
 public:
  Argument() { VariantInit(&value_); VariantInit(&inner_); }
  ~Argument() {
    VariantClear(&value_);
    VariantClear(&inner_);
    SysFreeString(text_);
  }
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;

  // Picks one of 14 shapes: numbers, null, empty, a bool, a missing-argument error, the control or
  // the value object, null interfaces, a text by reference, a variant by reference holding a text,
  // and an int by reference. Draws 12 and 13 both give a plain text.
  void fill(Generator& g, IDispatch* control, IDispatch* object) {
    bool null = false;
    switch (g.Below(14)) {
      case 0: V_VT(&value_) = VT_I4; V_I4(&value_) = g.Pick(std::vector<LONG>{0, 1, -1, 0x7FFFFFFF, -0x7FFFFFFF - 1}); break;
      case 1: V_VT(&value_) = VT_R8; V_R8(&value_) = g.Pick(std::vector<double>{0.5, -1e300, 1e300, HUGE_VAL}); break;
      case 2: V_VT(&value_) = VT_NULL; break;
      case 3: V_VT(&value_) = VT_EMPTY; break;
      case 4: V_VT(&value_) = VT_BOOL; V_BOOL(&value_) = VARIANT_TRUE; break;
      case 5: V_VT(&value_) = VT_ERROR; V_ERROR(&value_) = DISP_E_PARAMNOTFOUND; break;
      // The AddRef is balanced by VariantClear in the destructor, so the value object's count
      // returns to zero once every argument is gone.
      case 6: V_VT(&value_) = VT_DISPATCH; V_DISPATCH(&value_) = g.OneIn(2) ? control : object; V_DISPATCH(&value_)->AddRef(); break;
      case 7: V_VT(&value_) = VT_DISPATCH; V_DISPATCH(&value_) = nullptr; break;
      case 8: V_VT(&value_) = VT_UNKNOWN; V_UNKNOWN(&value_) = nullptr; break;
      case 9: {
        const std::wstring text = g.text(null);
        text_ = null ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        V_VT(&value_) = VT_BYREF | VT_BSTR;
        // The reference points at text_, which the destructor frees itself, because VariantClear
        // does not free what a by-reference variant points to.
        V_BSTRREF(&value_) = &text_;
        break;
      }
      case 10: {
        const std::wstring text = g.text(null);
        V_VT(&inner_) = VT_BSTR;
        V_BSTR(&inner_) = null ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        V_VT(&value_) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&value_) = &inner_;
        break;
      }
      case 11: V_VT(&value_) = VT_BYREF | VT_I4; V_I4REF(&value_) = &number_; break;
      default: {
        const std::wstring text = g.text(null);
        V_VT(&value_) = VT_BSTR;
        V_BSTR(&value_) = null ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      }
    }
  }
  // Public so invoke_call can copy the variant into the DISPPARAMS array; those copies are bitwise
  // and the Argument keeps ownership.
  VARIANT value_;

 private:
  VARIANT inner_;
  BSTR text_ = nullptr;
  // Target of the by-reference int case, which a member may write through.
  LONG number_ = 7;
};

// What an Invoke may answer: success, or the platform's refusal of the call
// as made (wrong member, flags, count or type of arguments).
bool documented_refusal(HRESULT hr) {
  switch (hr) {
    case DISP_E_MEMBERNOTFOUND: case DISP_E_BADPARAMCOUNT: case DISP_E_TYPEMISMATCH:
    case DISP_E_PARAMNOTOPTIONAL: case DISP_E_PARAMNOTFOUND: case DISP_E_BADVARTYPE:
    case DISP_E_NONAMEDARGS: case DISP_E_OVERFLOW: case DISP_E_NOTACOLLECTION: case E_INVALIDARG:
      return true;
    default:
      return false;
  }
}

bool version_text(const std::wstring& text) {
  int dots = 0;
  for (wchar_t c : text) {
    if (c == L'.') ++dots;
    else if (c < L'0' || c > L'9') return false;
  }
  return dots == 3;
}

bool mentions_canary(std::wstring text) {
  text = text.c_str();  // the control reads a text up to its first NUL
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text.find(L"canary") != std::wstring::npos || text.find(L"canar~") != std::wstring::npos;
}

class AutomationFuzz : public ScriptHost {
 protected:
  // Lays out work with a versioned file under sub, two no-op batch files and a shortcut. It puts
  // canaries with another version outside work, in the scratch root and in the sibling work2.
  // record_ then selects work, and every later answer is judged against this layout.
  void SetUp() override {
    ScriptHost::SetUp();
    ASSERT_NO_FATAL_FAILURE(NewControl(dispatch_));
    ASSERT_EQ(dispatch_->QueryInterface(IID_ITessavoCtrl, reinterpret_cast<void**>(vtable_.put())), S_OK);

    work_ = dir_.path() / L"work";
    dir_.add_copy(built_file(L"fixture_v2_5_0_13.dll"), L"work\\sub\\app.exe");
    dir_.add_text(L"work\\inside.txt", "");
    dir_.add_text(L"work\\noop.cmd", "@exit /b 0\r\n");
    const fs::path long_named = dir_.add_text(L"work\\noop the game.cmd", "@exit /b 0\r\n");
    ASSERT_TRUE(make_shortcut(work_ / L"noop.lnk", work_ / L"noop.cmd"));
    dir_.add_text(L"canary.txt", "outside");
    dir_.add_copy(built_file(L"fixture_disagree.dll"), L"canary.dll");
    dir_.add_copy(built_file(L"fixture_disagree.dll"), L"work2\\canary.dll");
    dir_.add_text(L"work2\\canary.txt", "outside");
    record_.set_string(L"start", (work_ / L"noop.cmd").wstring());
    record_.set_string(L"work_path", work_.wstring());
    record_.set_string(L"version", L"9.9");
    // A locked record with the same values, for the rounds under a site.
    locked_.set_string(L"start", (work_ / L"noop.cmd").wstring());
    locked_.set_string(L"work_path", work_.wstring());
    locked_.set_string(L"version", L"9.9");
    // The locked record differs from record_ only by the site list written with true.
    testing_support::write_site_list(locked_, true);
    start_spellings_ = spellings_of(long_named);
    LONG ok = 0;
    Text name(record_.name().c_str());
    ASSERT_EQ(vtable_->Init(name.get(), &ok), S_OK);
    ASSERT_EQ(ok, 1);
  }
  void TearDown() override {
    vtable_.reset();
    dispatch_.reset();
    ScriptHost::TearDown();
  }

  // The canary by every absolute spelling a page could try.
  std::vector<std::wstring> escapes() const {
    const std::wstring root = dir_.str();
    std::wstring slashed = root;
    for (wchar_t& c : slashed) c = c == L'\\' ? L'/' : c;
    std::vector<std::wstring> out;
    for (const std::wstring& file : {std::wstring(L"canary.txt"), std::wstring(L"canary.dll"), std::wstring(L"work2\\canary.dll")}) {
      out.push_back(root + L"\\" + file);
      out.push_back(L"\\\\?\\" + root + L"\\" + file);
      out.push_back(L"\\\\.\\" + root + L"\\" + file);
      // Administrative-share form: the drive letter with $ replaces the drive, so C:\x becomes
      // \\localhost\C$\x.
      out.push_back(L"\\\\localhost\\" + root.substr(0, 1) + L"$" + root.substr(2) + L"\\" + file);
      out.push_back(slashed + L"/" + file);
      out.push_back(root.substr(2) + L"\\" + file);  // drive-relative
      out.push_back(L"..\\" + file);
      // Climbs two levels from work and comes back down through the scratch folder's own name.
      out.push_back(L"..\\..\\" + fs::path(root).filename().wstring() + L"\\" + file);
      out.push_back(L". .\\" + file);
      out.push_back(L"...\\" + file);
      out.push_back(L"\uFF0E\uFF0E\\" + file);
      out.push_back(L"sub\\..\\..\\" + file);
      out.push_back(L"..\\work2\\canary.dll");
      out.push_back(L"sub\\..\\.\\..\\" + file);
    }
    return out;
  }

  Snapshot snapshot() const {
    Snapshot s;
    s.scratch = listing(dir_.path(), true);
    s.programs = listing(testing_support::bin_dir(), false);
    s.drive = listing(L"C:\\", false);
    s.registry = registrar_testing::DumpTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quendalor") + L"\n--\n" +
                 registrar_testing::DumpTree(HKEY_CURRENT_USER, L"Software\\Classes") + L"\n--\n" +
                 registrar_testing::DumpTree(HKEY_CURRENT_USER, L"Software\\Quendalor");
    return s;
  }

  // Reads `argument` back, as the control holds it.
  std::wstring stored_argument() {
    Text value;
    EXPECT_EQ(vtable_->get_argument(value.put()), S_OK);
    // Reads the full stored length, so any unit kept past a NUL shows up when compared with the
    // input cut at its first NUL.
    return value.get() == nullptr ? std::wstring() : std::wstring(value.get(), SysStringLen(value.get()));
  }

  // An answer must be 0 or 1. A 1 is never allowed for a name whose text before its first NUL
  // mentions the canary.
  void check_file_answer(const std::wstring& name, LONG exists, const std::string& what) {
    EXPECT_TRUE(exists == 0 || exists == 1) << what;
    EXPECT_FALSE(exists == 1 && mentions_canary(name)) << "a file outside the working folder was reported: " << what;
  }
  void check_version_answer(const std::wstring& name, const std::wstring& version, const std::string& what) {
    // After cutting at the first NUL, an empty name must give the record's version 9.9. Any other
    // name gives nothing or a dotted version, but never the canary's.
    const std::wstring cut = name.c_str();
    if (cut.empty()) {
      EXPECT_EQ(version, L"9.9") << what;
    } else {
      EXPECT_TRUE(version.empty() || version_text(version)) << what << " gave " << shown(version);
    }
    EXPECT_NE(version, kCanaryVersion) << "the canary outside the working folder was read: " << what;
  }

  // One call through the vtable.
  void vtable_call(Generator& g, std::string& what) {
    bool null = false;
    const std::wstring input = g.text(null);
    Text text;
    // A null draw leaves the text null, so the members also meet null BSTRs.
    if (!null) *text.put() = SysAllocStringLen(input.data(), static_cast<UINT>(input.size()));
    const int member = g.Below(7) + 1;
    what = "vtable member " + std::to_string(member) + " with " + (null ? std::string("null") : shown(input));
    dog_.begin(&what);
    LONG number = -7;
    Text out;
    HRESULT hr = S_OK;
    switch (member) {
      case kFileExist: hr = vtable_->FileExist(text.get(), &number); break;
      case kGetVersion: hr = vtable_->GetVersion(text.get(), out.put()); break;
      case kInit: hr = vtable_->Init(text.get(), &number); break;
      case kArgMode: hr = vtable_->put_argMode(text.get()); break;
      case kArgName: hr = vtable_->put_argName(text.get()); break;
      default: hr = vtable_->put_argument(text.get()); break;
    }
    note(dog_.done());
    EXPECT_EQ(hr, S_OK) << what;
    switch (member) {
      case kFileExist: check_file_answer(input, number, what); break;
      // A null version is passed on as "<null>", which fails both the empty check and the
      // dotted-version check.
      case kGetVersion: check_version_answer(input, out.get() == nullptr ? L"<null>" : out.get(), what); break;
      case kInit: EXPECT_TRUE(number == 0 || number == 1) << what; break;
      // The argument property must hold the input up to its first NUL and nothing past it.
      case kArgument: EXPECT_EQ(stored_argument(), std::wstring(input.c_str())) << what; break;
      default: break;
    }
  }

  // One call through IDispatch::Invoke, as a script engine makes it.
  void invoke_call(Generator& g, std::string& what) {
    // Besides single flags: method combined with getter, PUTREF, no flags at all and every low bit
    // set.
    static const std::vector<WORD> flag_sets = {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT,
                                                DISPATCH_METHOD | DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUTREF, 0, 0xFF};
    static const std::vector<DISPID> odd_ids = {0, -1, -4, 8, 0x7FFFFFFF, DISPID_VALUE};
    // One id in 8 is taken from the odd list; the rest fall from 1 to kLaunch - 1.
    const DISPID id = g.OneIn(8) ? g.Pick(odd_ids) : static_cast<DISPID>(g.Below(kLaunch - 1) + 1);
    // One draw in four takes any flag set. Otherwise the flags fit the id: properties get or put
    // at even odds, and other members are called as methods.
    const WORD flags = g.OneIn(4) ? g.Pick(flag_sets)
                                   : (id <= kArgument ? (g.OneIn(2) ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYGET)
                                                      : static_cast<WORD>(DISPATCH_METHOD));
    // One draw in six takes 0 to 2 arguments whatever the member. Otherwise Launch and property
    // gets get none, and everything else gets one.
    const UINT count = g.OneIn(6) ? static_cast<UINT>(g.Below(3)) : (id == kLaunch || flags == DISPATCH_PROPERTYGET ? 0u : 1u);
    std::vector<Argument> args(count);
    for (Argument& a : args) a.fill(g, dispatch_.get(), &object_);
    std::vector<VARIANT> values;
    for (Argument& a : args) values.push_back(a.value_);
    DISPID named = DISPID_PROPERTYPUT;
    // A put with arguments names its one argument DISPID_PROPERTYPUT, as the platform requires of
    // property puts. Without arguments, nothing is named.
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0 && count > 0;
    DISPPARAMS params = {values.empty() ? nullptr : values.data(), put ? &named : nullptr, count, put ? 1u : 0u};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception = {};
    UINT arg_error = 0;
    std::wstring input;
    // Keeps the text of a sole text argument, plain or by reference, to check the answer against;
    // other types leave input empty.
    if (count == 1 && (V_VT(&values[0]) & ~VT_BYREF) == VT_BSTR) {
      const BSTR b = V_VT(&values[0]) == VT_BSTR ? V_BSTR(&values[0]) : *V_BSTRREF(&values[0]);
      if (b != nullptr) input.assign(b, SysStringLen(b));
    }
    what = "Invoke id " + std::to_string(id) + " flags " + std::to_string(flags) + " args " + std::to_string(count) +
           (count > 0 ? " first type " + std::to_string(V_VT(&values[0])) : std::string()) + " text " + shown(input);
    dog_.begin(&what);
    const HRESULT hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &exception, &arg_error);
    note(dog_.done());
    // The exception's strings start null in the zeroed EXCEPINFO, so freeing them is harmless when
    // Invoke left them unset.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    ++outcomes_[hr];
    EXPECT_TRUE(hr == S_OK || documented_refusal(hr)) << what << " answered 0x" << std::hex << hr;
    if (hr == S_OK) {
      // Property gets and GetVersion must hand back text, and FileExist a 4-byte integer.
      // FileExist's answer is checked for the canary only when a text went in.
      const bool text_member = id == kGetVersion || (id <= kArgument && !put);
      if (id == kFileExist) {
        EXPECT_EQ(V_VT(&result), VT_I4) << what;
        if (V_VT(&result) == VT_I4 && count == 1 && (V_VT(&values[0]) & ~VT_BYREF) == VT_BSTR) {
          check_file_answer(input, V_I4(&result), what);
        }
      } else if (text_member) {
        EXPECT_EQ(V_VT(&result), VT_BSTR) << what;
      }
      if (id == kGetVersion && V_VT(&result) == VT_BSTR) {
        EXPECT_NE(std::wstring(V_BSTR(&result), SysStringLen(V_BSTR(&result))), kCanaryVersion)
            << "the canary outside the working folder was read: " << what;
      }
    }
    VariantClear(&result);
  }

  // Every way a record may name the batch file: the launcher must see
  // through each of them.
  std::vector<std::wstring> spellings_of(const fs::path& long_named) const {
    const std::wstring cmd = (work_ / L"noop.cmd").wstring();
    std::wstring slashed = cmd;
    for (wchar_t& c : slashed) c = c == L'\\' ? L'/' : c;
    // Replaces the dot before cmd with %2E, giving a file URL whose extension is percent-encoded.
    slashed.replace(slashed.size() - 4, 1, L"%2E");
    wchar_t short_name[MAX_PATH] = {};
    // 8.3 form of the long-named batch file, whose name contains spaces.
    GetShortPathNameW(long_named.wstring().c_str(), short_name, MAX_PATH);
    // Plain, quoted, with a trailing dot and space, short, through the shortcut, as a file URL,
    // relative, and upper-cased with a trailing dot.
    return {cmd, L"\"" + cmd + L"\"", cmd + L". .", short_name, (work_ / L"noop.lnk").wstring(),
            L"file:///" + slashed, L"noop.cmd", L"NOOP.CMD."};
  }

  // The record names the batch file one way or another, the page sets an
  // argument built from rows of the table, and the table says whether it
  // must be refused.
  void launch_call(Generator& g, std::string& what) {
    const std::wstring start = g.Pick(start_spellings_);
    record_.set_string(L"start", start);
    Text name(record_.name().c_str());
    LONG selected = -7;
    EXPECT_EQ(vtable_->Init(name.get(), &selected), S_OK);
    std::wstring argument;
    bool refused = false;
    // One to three rows are joined by spaces, and a single refused row makes the whole argument
    // refused.
    for (int i = g.Below(3); i >= 0; --i) {
      const ArgumentCase& row = g.Pick(batch_argument_cases());
      argument += (argument.empty() ? L"" : L" ") + row.argument;
      refused = refused || row.refused;
    }
    Text text(argument.c_str());
    ASSERT_EQ(vtable_->put_argument(text.get()), S_OK);
    what = "Launch of " + shown(start) + " with argument " + shown(argument);
    dog_.begin(&what);
    LONG started = -7;
    const HRESULT hr = vtable_->Launch(&started);
    note(dog_.done());
    EXPECT_EQ(hr, S_OK) << what;
    // Launch must succeed as a call and answer 1 only when no row was refused.
    EXPECT_EQ(started, refused ? 0 : 1) << what;
    ++launches_;
    // Puts the plain spelling back, so the other calls see the record as SetUp left it.
    record_.set_string(L"start", start_spellings_.front());
  }

  // A round under a site of the page's own whose callback unsites the
  // control, moves it, calls it again or reads its site while Init asks
  // where it is. Every answer is a documented one, and the site is left
  // with no reference and no call after its release.
  void sited_call(Generator& g, std::string& what) {
    const auto& cases = testing_support::site_cases();
    // One site in five is made with a null address.
    CallbackSite site(g.OneIn(5) ? nullptr : g.Pick(cases).address);
    CallbackSite other(g.Pick(cases).address);
    Ref<IObjectWithSite> with_site;
    ASSERT_EQ(vtable_->QueryInterface(IID_IObjectWithSite, with_site.put_void()), S_OK);
    const int action = g.Below(6);
    int depth = 0;
    site.during = [&] {
      // depth counts every callback, so after the first kMostReentry calls it does nothing. This
      // also bounds re-entry through Init in case 3.
      if (++depth > kMostReentry) return;
      switch (action) {
        case 1: with_site->SetSite(nullptr); break;
        case 2: with_site->SetSite(other.unknown()); break;
        case 3: {
          // Either record may be selected from inside the callback, and its answer must still be 0
          // or 1.
          Text name((g.OneIn(2) ? locked_ : record_).name().c_str());
          LONG inner = -7;
          EXPECT_EQ(vtable_->Init(name.get(), &inner), S_OK);
          EXPECT_TRUE(inner == 0 || inner == 1);
          break;
        }
        case 4: {
          Ref<IUnknown> current;
          if (SUCCEEDED(with_site->GetSite(IID_IUnknown, current.put_void()))) current.reset();
          break;
        }
        case 5: {
          Text value(L"-from-callback");
          vtable_->put_argument(value.get());
          break;
        }
        default: break;
      }
    };
    ASSERT_EQ(with_site->SetSite(site.unknown()), S_OK);
    const bool by_invoke = g.OneIn(2);
    what = std::string("Init under a calling-back site, action ") + std::to_string(action) +
           (by_invoke ? " by Invoke" : " by vtable");
    dog_.begin(&what);
    LONG selected = -7;
    HRESULT hr = S_OK;
    Text name(locked_.name().c_str());
    if (by_invoke) {
      VARIANT argument;
      V_VT(&argument) = VT_BSTR;
      // The BSTR stays owned by name: only result is cleared, never this argument.
      V_BSTR(&argument) = name.get();
      DISPPARAMS params = {&argument, nullptr, 1, 0};
      VARIANT result;
      VariantInit(&result);
      hr = dispatch_->Invoke(kInit, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                             nullptr);
      // -7 marks a result that was not an integer, which fails the check below.
      selected = V_VT(&result) == VT_I4 ? V_I4(&result) : -7;
      VariantClear(&result);
    } else {
      hr = vtable_->Init(name.get(), &selected);
    }
    note(dog_.done());
    EXPECT_EQ(hr, S_OK) << what;
    EXPECT_TRUE(selected == 0 || selected == 1) << what;
    ++sited_;
    ASSERT_EQ(with_site->SetSite(nullptr), S_OK);
    // After unsiting, neither site nor its face may still hold a reference or have been called
    // after its last release.
    for (const CallbackSite* s : {&site, &other}) {
      EXPECT_EQ(s->count.refs, 0) << what;
      EXPECT_EQ(s->face.count.refs, 0) << what;
      EXPECT_EQ(s->count.calls_after_release + s->face.count.calls_after_release, 0) << what;
    }
  }

  // Counts every call and keeps the slowest duration for the summary line.
  void note(ULONGLONG took) {
    ++calls_;
    if (took > slowest_) slowest_ = took;
  }

  Ref<IDispatch> dispatch_;
  Ref<ITessavoCtrl> vtable_;
  // Converted to a string, this object gives a path that climbs out of the working folder to the
  // canary.
  ValueObject object_{L"..\\canary.txt"};
  TempDir dir_;
  fs::path work_;
  InstallRecord record_;
  InstallRecord locked_;
  std::vector<std::wstring> start_spellings_;
  // Destroyed before the members declared above it, so its thread is joined before the folder and
  // the records go.
  Watchdog dog_;
  std::map<HRESULT, int> outcomes_;
  int calls_ = 0;
  int launches_ = 0;
  int sited_ = 0;
  ULONGLONG slowest_ = 0;
};

TEST_F(AutomationFuzz, EveryCallReturnsADocumentedResultAndTouchesNothing) {
  ASSERT_TRUE(dog_.running());
  const std::uint32_t seed = setting("TESSAVO_FUZZ_SEED", kDefaultSeed);
  const DWORD budget = setting("TESSAVO_FUZZ_MS", kDefaultBudgetMs);
  SCOPED_TRACE("seed " + std::to_string(seed));
  Generator g(seed, escapes(), record_.name());
  // Taken after SetUp and the generator's construction, so only the fuzzed calls and the escapes
  // below are compared.
  const Snapshot before = snapshot();

  std::string what;
  const ULONGLONG start = GetTickCount64();
  // Stops at the budget or at the first failed expectation, with the seed traced for a rerun.
  while (GetTickCount64() - start < budget && !HasFailure()) {
    // Launch is tried first at one in kLaunchOneIn, then a sited round at one in kSitedOneIn, and
    // the remaining calls split evenly between the vtable and Invoke.
    if (g.OneIn(kLaunchOneIn)) {
      launch_call(g, what);
    } else if (g.OneIn(kSitedOneIn)) {
      sited_call(g, what);
    } else if (g.OneIn(2)) {
      vtable_call(g, what);
    } else {
      invoke_call(g, what);
    }
  }
  // Every escape is tried once, whatever the seed chose.
  for (const std::wstring& escape : escapes()) {
    // Each escape is tried bare, with a trailing dot, with a trailing space and with a stream
    // suffix.
    for (const wchar_t* end : {L"", L".", L" ", L"::$DATA"}) {
      const std::wstring name = escape + end;
      Text text(name.c_str());
      LONG exists = -7;
      Text version;
      ASSERT_EQ(vtable_->FileExist(text.get(), &exists), S_OK);
      ASSERT_EQ(vtable_->GetVersion(text.get(), version.put()), S_OK);
      check_file_answer(name, exists, shown(name));
      check_version_answer(name, version.str(), shown(name));
    }
  }

  const Snapshot after = snapshot();
  // A file created, deleted, resized or touched in these places fails the run, as does any change
  // in the dumped registry trees.
  EXPECT_EQ(after.scratch, before.scratch) << "the scratch folder changed";
  EXPECT_EQ(after.programs, before.programs) << "the program folder changed";
  EXPECT_EQ(after.drive, before.drive) << "the drive's top folder changed";
  EXPECT_EQ(after.registry, before.registry) << "the registry changed";
  // Every argument that held the value object must have released it.
  EXPECT_EQ(object_.refs, 0) << "an argument object was left referenced";
  std::printf("fuzz: seed 0x%X, %d calls (%d launches, %d under calling-back sites) in %lu ms, slowest %llu ms; "
              "Invoke answers:",
              seed, calls_, launches_, sited_, budget, static_cast<unsigned long long>(slowest_));
  // Invoke answers are printed by code with their counts, in the map's numeric order.
  for (const auto& [hr, count] : outcomes_) std::printf(" 0x%08lX x%d", static_cast<unsigned long>(hr), count);
  std::printf("\n");
}

}  // namespace
