// Puente de cobertura para enlazar con libFuzzer código instrumentado por GCC.
// GCC emite __sanitizer_cov_trace_pc, que este libFuzzer ya no admite: scripts/fuzz.sh
// renombra esas llamadas a brevian_trace_pc, que cuenta cada PC en los contadores extra que
// libFuzzer lee de la sección __libfuzzer_extra_counters. También faltan en libFuzzer las
// comparaciones de coma flotante de trace-cmp.
#include <cstdint>

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used)) uint8_t brevian_contadores[1 << 16];

__attribute__((no_sanitize_address, no_sanitize_undefined)) void brevian_trace_pc() {
    auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    uint8_t& c = brevian_contadores[(pc ^ (pc >> 16)) & 0xFFFF];
    if (c < 255) ++c;
}

void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}
