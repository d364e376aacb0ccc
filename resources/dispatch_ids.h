/* The dispatch identifiers of the control's members and of its event, read
   by widl for the type library and by the C++ code that dispatches and
   fires them. Plain defines, so that both languages take the file. */
#ifndef TESSAVO_DISPATCH_IDS_H
#define TESSAVO_DISPATCH_IDS_H

#define DISPID_TESSAVO_ARGMODE 1
#define DISPID_TESSAVO_ARGNAME 2
#define DISPID_TESSAVO_ARGUMENT 3
#define DISPID_TESSAVO_FILEEXIST 4
#define DISPID_TESSAVO_GETVERSION 5
#define DISPID_TESSAVO_INIT 6
#define DISPID_TESSAVO_LAUNCH 7

#define DISPID_TESSAVO_ONLAUNCHERREADY 1

#endif
