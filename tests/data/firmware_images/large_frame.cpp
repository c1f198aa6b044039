// A function whose own frame is over the frame budget: the image check must reject it from the
// compiler's stack-usage data.

extern "C" int Entry() {
  volatile unsigned char buffer[5000];
  for (int i = 0; i < 5000; i += 512) buffer[i] = static_cast<unsigned char>(i);
  return buffer[512] + buffer[4608];
}
