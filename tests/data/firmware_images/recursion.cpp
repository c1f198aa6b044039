// A call chain that calls itself has no worst-case depth: the image check must reject it.
extern "C" __attribute__((noinline)) int Walk(int n) {
  volatile int local = n;
  return n <= 0 ? local : Walk(n - 1) + local;
}

extern "C" int Entry() { return Walk(3); }
