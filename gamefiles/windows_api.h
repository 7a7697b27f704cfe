#pragma once
// <windows.h> for the few Windows-only files, without its min and max macros and its rarely used
// parts.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
