/* The platform's interface and class identifiers the library uses, defined
   here from the platform's own headers (the C view of them defines every
   identifier in a section of its own, and the link keeps the ones used).
   The platform's import library of identifiers holds them all in one
   object: taking one from there would bring about 40 KB of identifiers
   into the library. */
#include <initguid.h>

#include <windows.h>
#include <objbase.h>
#include <oaidl.h>
#include <objsafe.h>
#include <ocidl.h>
#include <oleidl.h>
#include <servprov.h>

/* The two the headers only declare. */
DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
DEFINE_GUID(CLSID_StdGlobalInterfaceTable, 0x00000323, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
