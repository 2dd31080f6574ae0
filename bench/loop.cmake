# The closed loop on the motor simulator in virtual time: simulation speed, CPU time of one
# control step against its period, and the loop latency for several output delays.
vantor_add_bench(loop_bench SOURCES loop_cycle.cpp loop_latency.cpp LIBS vantor_engine)
