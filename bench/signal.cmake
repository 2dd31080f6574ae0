# Decoder, synthesiser and PID step against memcpy / memset of the same buffers.
vantor_add_bench(signal_bench SOURCES signal_bench.cpp LIBS vantor_control)
