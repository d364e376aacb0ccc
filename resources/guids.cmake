# The identifiers of the server, fixed once. The interface definition, the
# C++ code and the registry scripts are all generated from these values.
# The type library's identifier ends in 0D: widl writes that byte as 0D
# whatever the source says, so any other value would not survive the build.
set(TESSAVO_CLSID_TESSAVOCTRL      8315EA0A-C806-4C0A-AD0D-B15BCD593177)
set(TESSAVO_IID_ITESSAVOCTRL       A3B0058D-2951-4943-B594-FEE5BD95E810)
set(TESSAVO_DIID_ITESSAVOCTRLEVENTS C631CA98-B25F-4A13-8DE9-F0E97A29A0AE)
set(TESSAVO_LIBID_TESSAVO1LIB      59DB8629-8B4F-4FEA-B5EF-BD2104D92F0D)
set(TESSAVO_APPID_TESSAVO1         2A00C5A0-58AD-4967-81B4-149826D7E124)
