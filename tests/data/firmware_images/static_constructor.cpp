// An object with a constructor that runs code: the compiler registers it in .init_array, which no
// loader will ever walk before the module's entry. The image check must reject it.
struct Settings {
  int value;
  Settings();
};
Settings::Settings() : value(7) {}
const Settings kSettings;

extern "C" int Entry() { return kSettings.value; }
