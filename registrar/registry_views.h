#pragma once
// 64-bit Windows keeps most keys below a classes root once for both the 32-
// and the 64-bit registry view; only a few are kept per view.

// True for a key directly below a classes root that both views share.
bool IsSharedClassesKey(const wchar_t* name) noexcept;
