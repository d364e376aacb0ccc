#include "registration_leftovers.h"

#include <windows.h>

#include <initializer_list>

#include "guid_text.h"

namespace testing_support {

namespace {

// Every key registration makes below a classes root, named by identity.
const wchar_t* const kOurKeys[] = {
    L"CLSID\\" TESSAVO_CLSID_TESSAVOCTRL_TEXT,
    L"Tessavo1.TessavoCtrl",
    L"Tessavo1.TessavoCtrl.1",
    L"TypeLib\\" TESSAVO_LIBID_TESSAVO1LIB_TEXT,
    L"Interface\\" TESSAVO_IID_ITESSAVOCTRL_TEXT,
    L"Interface\\" TESSAVO_DIID_ITESSAVOCTRLEVENTS_TEXT,
};

void remove_below(HKEY root, REGSAM view) {
  HKEY classes = nullptr;
  if (RegOpenKeyExW(root, L"Software\\Classes", 0, KEY_ALL_ACCESS | view, &classes) != ERROR_SUCCESS) return;
  for (const wchar_t* key : kOurKeys) RegDeleteTreeW(classes, key);
  // RegDeleteTree empties a key and removes it; a key it cannot open in
  // full is removed as far as it goes.
  for (const wchar_t* key : kOurKeys) RegDeleteKeyExW(classes, key, view, 0);
  RegCloseKey(classes);
}

}  // namespace

void remove_registration_leftovers() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) remove_below(root, view);
  }
}

}  // namespace testing_support
