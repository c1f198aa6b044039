// A counter in a section whose name no naming rule would call data: still allocated and writable,
// so in flash it could never change. The image check must reject it by its flags.
__attribute__((section(".fwstate"), used)) volatile int g_bootCount = 1;

extern "C" int Entry() {
  g_bootCount = g_bootCount + 1;
  return g_bootCount;
}
