# Control quality on the motor simulator: each way of tuning against a reference PID found by
# direct search in the same run. A program of its own, run by hand (a few minutes; --quick for a
# smoke run), not a Google Benchmark.
vantor_add_bench(control_quality SOURCES control_quality.cpp quality_run.cpp quality_run.h
  LIBS vantor_engine)
