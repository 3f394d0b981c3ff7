// Windows only: the module imports Node-API from "node.exe" with delayed
// binding. This hook answers the notification that comes just before that
// library is loaded with the handle of the running executable, so the module
// binds to whatever program hosts it, whatever its file name.

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <delayimp.h>
#include <string.h>

namespace {

FARPROC WINAPI loadExecutableHook(unsigned int event, PDelayLoadInfo info) {
  if (event != dliNotePreLoadLibrary) return nullptr;
  if (_stricmp(info->szDll, "node.exe") != 0 &&
      _stricmp(info->szDll, "iojs.exe") != 0) {
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(GetModuleHandle(nullptr));
}

}  // namespace

// The toolchains' headers disagree on whether the hook pointer is const;
// decltype takes whichever this one declares.
decltype(__pfnDliNotifyHook2) __pfnDliNotifyHook2 = loadExecutableHook;

#endif  // _WIN32
