// A Windows program that does nothing, to measure what Wine itself costs a process:
// the console build sleeps, the window build shows an empty window and waits for
// messages, as the daemon and the desktop client do when idle. Each argument names a
// system DLL to load first, so that the program can carry the same system libraries
// as the one it is compared with.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!LoadLibraryW(argv[i])) std::fwprintf(stderr, L"cannot load %ls\n", argv[i]);
  }
#ifdef IDLE_WINDOW
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"idle";
  RegisterClassW(&windowClass);
  CreateWindowW(L"idle", L"idle", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                nullptr, nullptr, windowClass.hInstance, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
#else
  Sleep(INFINITE);
#endif
  return 0;
}
