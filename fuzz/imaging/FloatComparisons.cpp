// g++ reports float comparisons to the coverage hooks too; libFuzzer has no use for them.
extern "C" {
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}
