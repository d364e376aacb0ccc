// The type library embedded in Tessavo1.dll as "TYPELIB" 1, read back by the
// automation runtime: the identifiers the code uses, and the members, ids and
// parameter names a script sees.
#include "server_host.h"

#include <oleauto.h>

#include <string>
#include <vector>

#include "guid_text.h"
#include "stored_type_library.h"
#include "test_files.h"

namespace {

using host::Ref;
using host::Text;

class TypeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = testing_support::built_file(L"Tessavo1.dll").wstring();
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library_.put()), S_OK);
  }
  // Asks the library, rather than a type's attributes, for the kind at `index`. The result starts
  // as TKIND_MAX, which is the enum's end marker and no real type kind, so a failed call also
  // fails the caller's comparison.
  TYPEKIND KindOf(UINT index) {
    TYPEKIND kind = TKIND_MAX;
    EXPECT_EQ(library_->GetTypeInfoType(index, &kind), S_OK);
    return kind;
  }
  // Each test loads the library afresh from the built Tessavo1.dll. With REGKIND_NONE,
  // LoadTypeLibEx reads the embedded resource without writing registry entries. library_ holds the
  // only reference, and it is released when the fixture goes.
  Ref<ITypeLib> library_;
};

// Gives a GUID in the braced form StringFromGUID2 writes, so a mismatch prints readable text. The
// buffer of 40 holds the 38 characters of that form plus the terminator.
std::wstring text_of(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

TEST_F(TypeLibrary, CarriesTheIdentifiersTheCodeUses) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(text_of(attr->guid), text_of(LIBID_Tessavo1Lib));
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  // EXPECT rather than ASSERT between GetLibAttr and ReleaseTLibAttr, so a mismatch still reaches
  // the release of the attribute block.
  EXPECT_EQ(attr->lcid, 0u) << "locale-neutral, found for every caller's locale";
  // Each architecture's library describes its own vtable layout.
  EXPECT_EQ(attr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  // Only the runtime's own "loaded from a file" mark; no flag of ours.
  EXPECT_EQ(attr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE, 0);
  library_->ReleaseTLibAttr(attr);

  Text name;
  // Index -1 asks for the library's own name rather than a type's.
  ASSERT_EQ(library_->GetDocumentation(-1, name.put(), nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(name.str(), L"Tessavo1Lib");

  // ASSERT so the loop never indexes past a library with fewer types; the table follows the stored
  // order index by index.
  ASSERT_EQ(library_->GetTypeInfoCount(), 3u);
  struct Expected {
    const GUID* guid;
    TYPEKIND kind;
    const wchar_t* name;
  };
  const Expected types[] = {
      {&DIID__ITessavoCtrlEvents, TKIND_DISPATCH, L"_ITessavoCtrlEvents"},
      {&CLSID_TessavoCtrl, TKIND_COCLASS, L"TessavoCtrl"},
      {&IID_ITessavoCtrl, TKIND_DISPATCH, L"ITessavoCtrl"},
  };
  for (UINT i = 0; i < 3; ++i) {
    Ref<ITypeInfo> info;
    ASSERT_EQ(library_->GetTypeInfo(i, info.put()), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(text_of(type->guid), text_of(*types[i].guid)) << i;
    // The kind from the library's GetTypeInfoType must agree with the type found at the same
    // index.
    EXPECT_EQ(KindOf(i), types[i].kind) << i;
    info->ReleaseTypeAttr(type);
    Text type_name;
    ASSERT_EQ(library_->GetDocumentation(static_cast<INT>(i), type_name.put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(type_name.str(), types[i].name);
  }
}

TEST_F(TypeLibrary, RegistryTextFormsMatchTheIdentifiers) {
  // The text macros that registry scripts use must spell the same GUIDs as the compiled constants.
  // The AppID has no constant, so its text is parsed and printed back; it only round-trips if it
  // is already braced upper-case text.
  EXPECT_EQ(text_of(CLSID_TessavoCtrl), TESSAVO_CLSID_TESSAVOCTRL_TEXT);
  EXPECT_EQ(text_of(IID_ITessavoCtrl), TESSAVO_IID_ITESSAVOCTRL_TEXT);
  EXPECT_EQ(text_of(DIID__ITessavoCtrlEvents), TESSAVO_DIID_ITESSAVOCTRLEVENTS_TEXT);
  EXPECT_EQ(text_of(LIBID_Tessavo1Lib), TESSAVO_LIBID_TESSAVO1LIB_TEXT);
  GUID appid = {};
  EXPECT_EQ(CLSIDFromString(TESSAVO_APPID_TESSAVO1_TEXT, &appid), S_OK);
  EXPECT_EQ(text_of(appid), TESSAVO_APPID_TESSAVO1_TEXT) << "braced upper-case text";
}

// Each member as "name id kind(param,...)", read from the type information;
// a retval parameter ends in '*'. Names are looked up by member id, which
// finds the getter of a property, so a putter's parameter shows as '_'.
// Restricted members (those inherited from IUnknown and IDispatch, which
// Wine lists in a dispinterface too) are not shown: script never sees them.
std::vector<std::wstring> members_of(ITypeInfo* info) {
  std::vector<std::wstring> members;
  TYPEATTR* type = nullptr;
  // A type whose attributes cannot be read yields an empty list, which fails any caller's
  // comparison.
  if (info->GetTypeAttr(&type) != S_OK) return members;
  // Only the count is needed, so the attribute block is released at once.
  const WORD count = type->cFuncs;
  info->ReleaseTypeAttr(type);
  for (WORD i = 0; i < count; ++i) {
    FUNCDESC* func = nullptr;
    if (info->GetFuncDesc(i, &func) != S_OK) continue;
    if ((func->wFuncFlags & FUNCFLAG_FRESTRICTED) != 0) {
      info->ReleaseFuncDesc(func);
      continue;
    }
    // Eight slots hold the member's name and up to seven parameter names. `got` says how many were
    // filled, and only those are freed below.
    BSTR names[8] = {};
    UINT got = 0;
    info->GetNames(func->memid, names, 8, &got);
    const bool put = func->invkind == INVOKE_PROPERTYPUT;
    // For the argMode getter with id 1, the line starts "argMode 1 ".
    std::wstring line = std::wstring(names[0]) + L" " + std::to_wstring(func->memid) + L" ";
    line += func->invkind == INVOKE_PROPERTYGET ? L"get" : put ? L"put" : L"method";
    line += L"(";
    for (SHORT n = 0; n < func->cParams; ++n) {
      if (n > 0) line += L",";
      // Index 0 is the member's own name, so parameter n's name is at n+1. For FileExist the names
      // are FileExist, fileName, retValue, which gives "FileExist 4 method(fileName,retValue*)".
      const UINT at = static_cast<UINT>(n) + 1;
      line += !put && at < got ? std::wstring(names[at]) : L"_";
      if (func->lprgelemdescParam[n].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) line += L"*";
    }
    line += L")";
    for (UINT n = 0; n < got; ++n) SysFreeString(names[n]);
    info->ReleaseFuncDesc(func);
    members.push_back(line);
  }
  return members;
}

TEST_F(TypeLibrary, DescribesTheAutomationMembersInTableOrder) {
  Ref<ITypeInfo> dispatch;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(IID_ITessavoCtrl, dispatch.put()), S_OK);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(dispatch->GetTypeAttr(&type), S_OK);
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FDUAL);
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FNONEXTENSIBLE);
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
  dispatch->ReleaseTypeAttr(type);

  // The vtable half of the dual interface.
  HREFTYPE ref = 0;
  // On a dual dispinterface, implemented-type index -1 reaches the paired vtable interface rather
  // than the dispatch view.
  ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
  Ref<ITypeInfo> vtable;
  ASSERT_EQ(dispatch->GetRefTypeInfo(ref, vtable.put()), S_OK);
  ASSERT_EQ(vtable->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->typekind, TKIND_INTERFACE);
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
  // For example, 17 pointer-sized slots make 136 bytes in a 64-bit build and 68 in a 32-bit one.
  EXPECT_EQ(type->cbSizeVft, (7 + 10) * sizeof(void*)) << "IDispatch's seven entries, then the ten members";
  vtable->ReleaseTypeAttr(type);
  // Each property appears as a getter and then a putter sharing one id, in vtable order; putters
  // show '_' because their names come through the getter.
  const std::vector<std::wstring> expected = {
      L"argMode 1 get(pVal*)",  L"argMode 1 put(_)",
      L"argName 2 get(pVal*)",  L"argName 2 put(_)",
      L"argument 3 get(pVal*)", L"argument 3 put(_)",
      L"FileExist 4 method(fileName,retValue*)",
      L"GetVersion 5 method(fileName,retValue*)",
      L"Init 6 method(regPath,retValue*)",
      L"Launch 7 method(retValue*)",
  };
  EXPECT_EQ(members_of(vtable.get()), expected);
}

TEST_F(TypeLibrary, EventInterfaceHasOnlyOnLauncherReady) {
  Ref<ITypeInfo> events;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(DIID__ITessavoCtrlEvents, events.put()), S_OK);
  EXPECT_EQ(members_of(events.get()), std::vector<std::wstring>{L"OnLauncherReady 1 method(ctrlVer)"});

  Ref<ITypeInfo> coclass;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(CLSID_TessavoCtrl, coclass.put()), S_OK);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&type), S_OK);
  // Lets clients create the class; the two implemented types must be the incoming interface and
  // the event source.
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FCANCREATE);
  ASSERT_EQ(type->cImplTypes, 2);
  coclass->ReleaseTypeAttr(type);
  INT flags = 0;
  EXPECT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
  // Index 0 is the default incoming interface, and index 1 is the default source, which hosts
  // connect their event sinks to.
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(coclass->GetImplTypeFlags(1, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
}

// The names of the bases of `info`, nearest first, following the first
// implemented type down to a type without one.
std::vector<std::wstring> bases_of(ITypeInfo* info) {
  std::vector<std::wstring> names;
  Ref<ITypeInfo> current;
  // The caller keeps its own reference; this AddRef gives `current` one to release when it is
  // replaced or goes out of scope.
  info->AddRef();
  *current.put() = info;
  // Eight levels bound the walk even if bases formed a loop; the chains expected here are two
  // deep.
  for (int depth = 0; depth < 8; ++depth) {
    HREFTYPE ref = 0;
    Ref<ITypeInfo> base;
    // A type with no implemented type, such as IUnknown at the bottom, fails here and ends the
    // walk.
    if (current->GetRefTypeOfImplType(0, &ref) != S_OK || current->GetRefTypeInfo(ref, base.put()) != S_OK) break;
    Text name;
    base->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
    TYPEATTR* type = nullptr;
    if (base->GetTypeAttr(&type) != S_OK) break;
    // Each entry is the name, a space and the braced GUID, so a look-alike name with a different
    // GUID does not match.
    names.push_back(name.str() + L" " + text_of(type->guid));
    base->ReleaseTypeAttr(type);
    // Moves down one level, handing base's reference over to `current`.
    current.reset();
    *current.put() = base.detach();
  }
  return names;
}

TEST_F(TypeLibrary, EveryInterfaceDerivesThroughIDispatchFromIUnknown) {
  const std::vector<std::wstring> automation = {L"IDispatch " + text_of(IID_IDispatch),
                                                L"IUnknown " + text_of(IID_IUnknown)};
  Ref<ITypeInfo> dispatch;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(IID_ITessavoCtrl, dispatch.put()), S_OK);
  EXPECT_EQ(bases_of(dispatch.get()), automation) << "the dispatch view of ITessavoCtrl";
  HREFTYPE ref = 0;
  Ref<ITypeInfo> vtable;
  // Index -1 again reaches the vtable half of the dual interface.
  ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
  ASSERT_EQ(dispatch->GetRefTypeInfo(ref, vtable.put()), S_OK);
  EXPECT_EQ(bases_of(vtable.get()), automation) << "the vtable view of ITessavoCtrl";
  Ref<ITypeInfo> events;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(DIID__ITessavoCtrlEvents, events.put()), S_OK);
  EXPECT_EQ(bases_of(events.get()), automation) << "_ITessavoCtrlEvents";
}

TEST_F(TypeLibrary, CoclassRefersToItsOwnInterfaces) {
  Ref<ITypeInfo> coclass;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(CLSID_TessavoCtrl, coclass.put()), S_OK);
  const GUID* expected[] = {&IID_ITessavoCtrl, &DIID__ITessavoCtrlEvents};
  for (UINT i = 0; i < 2; ++i) {
    HREFTYPE ref = 0;
    Ref<ITypeInfo> implemented;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, implemented.put()), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(implemented->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(text_of(type->guid), text_of(*expected[i])) << i;
    implemented->ReleaseTypeAttr(type);
  }
}

// Unlike members_of, this keeps restricted members, so the dispatch view lists IDispatch's seven
// functions before the ten own ones.
TEST_F(TypeLibrary, DispatchViewReadsAllSeventeenFunctionsByName) {
  Ref<ITypeInfo> dispatch;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(IID_ITessavoCtrl, dispatch.put()), S_OK);
  std::vector<std::wstring> names;
  TYPEATTR* type = nullptr;
  ASSERT_EQ(dispatch->GetTypeAttr(&type), S_OK);
  const WORD count = type->cFuncs;
  dispatch->ReleaseTypeAttr(type);
  for (WORD i = 0; i < count; ++i) {
    FUNCDESC* func = nullptr;
    // Markers keep each position aligned with the expected list, so a single bad slot shows where
    // it is.
    if (dispatch->GetFuncDesc(i, &func) != S_OK) {
      names.push_back(L"<unreadable>");
      continue;
    }
    Text name;
    UINT got = 0;
    names.push_back(dispatch->GetNames(func->memid, name.put(), 1, &got) == S_OK && got == 1 ? name.str()
                                                                                           : L"<unnamed>");
    dispatch->ReleaseFuncDesc(func);
  }
  const std::vector<std::wstring> expected = {
      L"QueryInterface", L"AddRef",   L"Release",  L"GetTypeInfoCount", L"GetTypeInfo", L"GetIDsOfNames",
      L"Invoke",         L"argMode",  L"argMode",  L"argName",          L"argName",     L"argument",
      L"argument",       L"FileExist", L"GetVersion", L"Init",          L"Launch"};
  EXPECT_EQ(names, expected);
}

// The event interface has one member, and the library stores it alone: one
// element, one function record, the event's id and name. Wine's reader
// derives a dispinterface's function count from the stored virtual-table
// size instead, which the platform's writer always fills with IDispatch's
// table plus the events (it does so even for a dispinterface with no base),
// so through that reader IDispatch's seven functions come first; they are
// IDispatch's own, restricted, and the event is the only other.
TEST_F(TypeLibrary, TheEventInterfaceStoresTheEventAlone) {
  using type_library_bytes::StoredType;
  const std::string bytes =
      type_library_bytes::TypeLibraryResource(testing_support::built_file(L"Tessavo1.dll").wstring(), 1);
  ASSERT_FALSE(bytes.empty());
  const std::vector<StoredType> types = type_library_bytes::ReadStoredTypes(bytes);
  // ReadStoredTypes returns nothing for bytes it cannot follow, so this count both confirms the
  // parse and matches the three types the runtime reports.
  ASSERT_EQ(types.size(), 3u) << "the stored records could not be read";
  const StoredType* events = nullptr;
  const StoredType* control = nullptr;
  // Looked up by name, so the test does not depend on the stored record order.
  for (const StoredType& type : types) {
    if (type.name == "_ITessavoCtrlEvents") events = &type;
    if (type.name == "ITessavoCtrl") control = &type;
  }
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->kind, TKIND_DISPATCH);
  EXPECT_EQ(events->functions, 1);
  EXPECT_EQ(events->variables, 0);
  EXPECT_EQ(events->member_records, 1);
  EXPECT_EQ(events->member_ids, std::vector<std::int32_t>{1});
  EXPECT_EQ(events->member_names, std::vector<std::string>{"OnLauncherReady"});
  // The same reading of the dual interface finds its ten members.
  ASSERT_NE(control, nullptr);
  // The dual interface stores only its own ten members, not IDispatch's, matching the ten counted
  // in the vtable size.
  EXPECT_EQ(control->functions, 10);
  EXPECT_EQ(control->member_records, 10);
  EXPECT_EQ(control->member_names.back(), "Launch");

  Ref<ITypeInfo> reader;
  ASSERT_EQ(library_->GetTypeInfoOfGuid(DIID__ITessavoCtrlEvents, reader.put()), S_OK);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(reader->GetTypeAttr(&type), S_OK);
  const WORD shown = type->cFuncs;
  reader->ReleaseTypeAttr(type);
  const std::vector<std::wstring> dispatch = {L"QueryInterface", L"AddRef",      L"Release", L"GetTypeInfoCount",
                                              L"GetTypeInfo",    L"GetIDsOfNames", L"Invoke"};
  // Either reading passes: 1 from a reader that trusts the stored count, or 8 from one that
  // derives the count from the virtual-table size. Any other count stops the test before the loop.
  ASSERT_TRUE(shown == 1 || shown == 1 + dispatch.size()) << shown;
  // With 8 functions, indices 0 to 6 must be IDispatch's functions in table order, all restricted,
  // and index 7 the event; with 1 function, index 0 is the event.
  for (WORD i = 0; i < shown; ++i) {
    FUNCDESC* func = nullptr;
    ASSERT_EQ(reader->GetFuncDesc(i, &func), S_OK);
    Text name;
    UINT got = 0;
    reader->GetNames(func->memid, name.put(), 1, &got);
    // The flags and id are copied out before the descriptor is released.
    const bool restricted = (func->wFuncFlags & FUNCFLAG_FRESTRICTED) != 0;
    const MEMBERID id = func->memid;
    reader->ReleaseFuncDesc(func);
    if (i + 1u == shown) {
      EXPECT_EQ(name.str(), L"OnLauncherReady");
      EXPECT_EQ(id, 1);
      EXPECT_FALSE(restricted);
    } else {
      EXPECT_EQ(name.str(), dispatch[i]);
      EXPECT_TRUE(restricted) << i;
    }
  }
}

}  // namespace
