#pragma once
// The identifiers of the library's registry scripts, shared by the resource
// script that embeds them and the code that applies them. Plain defines:
// the resource compiler reads this file too.
#define TESSAVO_MODULE_SCRIPT_ID 101
#define TESSAVO_CONTROL_SCRIPT_ID 106
#define TESSAVO_LINK_SCRIPT_ID 107
